// The downloader against the real update server on loopback, with injected faults.
#include "SetupFormFixture.h"
#include "TestSupport.h"
#include "UpdateServerProcess.h"
#include "CannedHttpServer.h"

#include "app/Settings.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::UpdateServerProcess;

const std::string Source = "C:\\Temp\\Src\\";
const std::string SetupExe = "C:\\Setup\\ValdoroSysSetup.exe";
const std::string CommonPath = "/FTP/Update/Common/Setup/";
const std::string ProductPath = "/FTP/Update/Food/Setup/";
constexpr win::DWORD Untouched = 1234; // a last-error code the downloader must leave alone
constexpr std::int64_t Hour = 3600;
constexpr std::int64_t ServerTime = 1600000001; // an odd second

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "FTP" / "Update" / "Common" / "Setup");
        form().SourceFolder = Source;
        ASSERT_TRUE(win::ForceDirectories(Source));
        ASSERT_TRUE(win::ForceDirectories("C:\\Setup"));
        ASSERT_TRUE(win::WriteFileBytes(SetupExe, "running setup"));
        ASSERT_TRUE(win::SetFileTime(SetupExe, ServerTime));
        form().SQLDBFileLabel->SetCaption("ValdoroSys 푸드 데이터베이스 파일");
    }
    void TearDown() override { server_.reset(); }

    TSetupMainForm& form() { return fixture_.Form(); }
    testsupport::RecordingFrontEnd& ui() { return fixture_.Ui(); }

    // A file on the server, "Common/X" or "Food/X", with its modification time.
    void Publish(const std::string& folderAndName, const std::string& content,
                 std::int64_t mtime = ServerTime) {
        const auto slash = folderAndName.find('/');
        const fs::path file = root_ / "FTP" / "Update" / folderAndName.substr(0, slash) / "Setup" /
                              folderAndName.substr(slash + 1);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        const struct utimbuf times { static_cast<time_t>(mtime), static_cast<time_t>(mtime) };
        ASSERT_EQ(::utime(file.c_str(), &times), 0);
    }

    // Changes a published file as a new upload would: written beside and renamed over, so that
    // an answer being sent goes on with the old file.
    void Republish(const std::string& folderAndName, const std::string& content, std::int64_t mtime) {
        Publish(folderAndName + ".new", content, mtime);
        const auto slash = folderAndName.find('/');
        const fs::path folder = root_ / "FTP" / "Update" / folderAndName.substr(0, slash) / "Setup";
        fs::rename(folder / (folderAndName.substr(slash + 1) + ".new"), folder / folderAndName.substr(slash + 1));
    }

    // The server's answers to GETs, in order, each as "STATUS" or "STATUS RANGE-ASKED".
    std::vector<std::string> Gets() const {
        std::vector<std::string> gets;
        for (const std::string& line : server_->RequestLog()) {
            if (line.rfind("GET ", 0) != 0) continue;
            std::istringstream words(line.substr(0, line.find(" [fault:")));
            std::string method, path, status, word;
            words >> method >> path >> status;
            // The folder's signed hash list is asked for once before its files: not a file's GET.
            if (path.find("/SHA256SUMS") != std::string::npos) continue;
            while (words >> word)
                if (word.rfind("range=", 0) == 0) status += " " + word.substr(6);
            gets.push_back(status);
        }
        return gets;
    }

    void StartServer(const std::string& rules = "") {
        fs::path rulesFile;
        if (!rules.empty()) rulesFile = UpdateServerProcess::WriteRules(scratch_ / "faults.txt", rules);
        server_ = std::make_unique<UpdateServerProcess>(root_, rulesFile);
        SetupSettings.UpdateServerHost = server_->HostPort();
    }

    void PutLocal(const std::string& name, const std::string& content, std::int64_t mtime) {
        ASSERT_TRUE(win::WriteFileBytes(Source + name, content));
        ASSERT_TRUE(win::SetFileTime(Source + name, mtime));
    }

    static std::string Local(const std::string& name) {
        std::string data;
        return win::ReadFileBytes(Source + name, data) ? data : std::string("<missing>");
    }
    static std::int64_t LocalTime(const std::string& name) {
        std::int64_t time = -1;
        win::GetFileTime(Source + name, time);
        return time;
    }
    // Only the files named are left in the source folder (no partial transfer behind).
    static std::vector<std::string> SourceFiles() {
        std::vector<win::FindData> found;
        win::FindFiles(Source + "*", found);
        std::vector<std::string> names;
        for (const auto& entry : found)
            names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The first bytes of the next `times` bodies make the progress event throw, as an exception
    // raised in the middle of a transfer would. The bar goes back to 0 first, so that the next
    // body moves it again whatever its size.
    void ThrowFromProgress(int times) {
        throwsLeft_ = times;
        ui().onControlChanged = [this](TControl* control) {
            TProgressBar* bar = form().ProgressBar;
            if (control == bar && bar->Position() > 0 && throwsLeft_ > 0) {
                --throwsLeft_;
                bar->SetPosition(0);
                throw std::runtime_error("the progress event failed");
            }
        };
    }

    THTTPResult Download(const std::vector<std::string>& names, bool dateCheck, const std::string& base,
                         const std::string& title = "") {
        THTTPResult results;
        win::SetLastError(Untouched);
        form().DownloadFiles(title, names, dateCheck, base, results);
        return results;
    }

    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
    testsupport::ScopedEnv exe_{"VALDORO_EXE", SetupExe};
    fs::path scratch_ = testsupport::ScratchFolder("valdoro-dl");
    fs::path root_ = scratch_ / "root";
    std::unique_ptr<UpdateServerProcess> server_;
    testsupport::ScopedSettings settings_;
    int throwsLeft_ = 0;

public:
    ~DownloaderTest() override {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
};

// ---- Failure rows, each with a good older copy in the source folder -----------------------

struct FaultCase {
    const char* name;
    const char* rules; // for the path of "A.bin"
    bool fetched;      // the server's copy replaced the local one
    win::DWORD lastError;
    int throwing = 0;  // GET attempts ended by an exception from the progress event
};

// Rules for "A.bin", separated by ";".
std::string FormatRules(const std::string& words) {
    std::string rules;
    std::istringstream lines(words);
    for (std::string line; std::getline(lines, line, ';');)
        rules += CommonPath + "A.bin " + line + "\n";
    return rules;
}

class DownloaderFaultTest : public DownloaderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloaderFaultTest, KeepsTheOlderCopyUnlessATransferCompletes) {
    const FaultCase& c = GetParam();
    Publish("Common/A.bin", std::string(200000, 'n'));
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    StartServer(c.rules[0] ? FormatRules(c.rules) : "");
    SetupSettings.DownloadReadTimeoutMs = 400;
    ThrowFromProgress(c.throwing);

    // Date check off: the transfer is attempted although a copy is present.
    const THTTPResult results = Download({"A.bin"}, false, form().CommonBaseURL());

    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]); // present before, so available whatever happened
    EXPECT_EQ(win::GetLastError(), c.lastError);
    EXPECT_EQ(Local("A.bin"), c.fetched ? std::string(200000, 'n') : "old copy");
    EXPECT_EQ(SourceFiles(), std::vector<std::string>{"A.bin"});
    ASSERT_EQ(ui().downloads.size(), 1u);
    EXPECT_EQ(ui().downloads[0].url, server_->BaseUrl() + CommonPath + "A.bin");
    // The transcript says 0 for a file that is available; the caller's code stays in place.
    EXPECT_EQ(ui().downloads[0].lastError, c.lastError == Untouched ? win::ERROR_SUCCESS : c.lastError);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloaderFaultTest,
    ::testing::Values(
        FaultCase{"served", "", true, Untouched},
        FaultCase{"head_404", "status=404", false, win::ERROR_FILE_NOT_FOUND},
        FaultCase{"head_503_three_times", "status=503 method=HEAD", false, win::ERROR_UNEXP_NET_ERR},
        FaultCase{"head_503_twice", "status=503 method=HEAD first=2", true, Untouched},
        // The server takes longer than the HEAD's 1000 ms read time-out.
        FaultCase{"never_answers", "delay=1500 method=HEAD", false, win::ERROR_UNEXP_NET_ERR},
        FaultCase{"body_cut_short", "cut=5000 method=GET", false, win::ERROR_UNEXP_NET_ERR},
        FaultCase{"body_stalls", "stall=5000:3000 method=GET", false, win::ERROR_UNEXP_NET_ERR},
        FaultCase{"dropped_every_time", "drop method=GET", false, win::ERROR_UNEXP_NET_ERR},
        FaultCase{"third_get_succeeds", "drop method=GET first=1;cut=100 method=GET first=1", true,
                  Untouched},
        FaultCase{"error_status_on_get", "status=500 method=GET", false, win::ERROR_UNEXP_NET_ERR},
        // An exception in the middle of a transfer ends that attempt only, and counts as one of
        // the three: dropped, thrown, dropped is three failed attempts.
        FaultCase{"get_throws_once", "", true, Untouched, 1},
        FaultCase{"get_dropped_then_throws", "drop method=GET first=1", true, Untouched, 1},
        FaultCase{"get_dropped_throws_dropped", "drop method=GET first=1;delay=1 method=GET first=1;drop method=GET",
                  false, win::ERROR_UNEXP_NET_ERR, 1}),
    testsupport::ByName());

// ---- Resuming a cut transfer -----------------------------------------------------------------
// Rows for one client and one server: nothing in them depends on which HTTP client runs them.

const std::string Body200k = [] {
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 253) % 26);
    return data;
}();

struct ResumeCase {
    const char* name;
    const char* rules; // for the path of "A.bin", separated by ";"
    bool changeAtCut;  // the file changes on the server once 100000 bytes have arrived
    const char* result; // "whole", "changed" (the new file) or "old" (the older copy stays)
    win::DWORD lastError;
    std::vector<std::string> gets; // the server's answers to GETs, with the range asked
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloaderResumeTest : public DownloaderTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(DownloaderResumeTest, ACutTransferGoesOnFromWhatArrived) {
    const ResumeCase& c = GetParam();
    Publish("Common/A.bin", Body200k);
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    StartServer(FormatRules(c.rules));
    const std::string changed(150000, 'c');
    bool republished = false;
    if (c.changeAtCut) {
        ui().onControlChanged = [&](TControl* control) {
            if (control == form().ProgressBar && form().ProgressBar->Position() >= 100000 && !republished) {
                republished = true;
                Republish("Common/A.bin", changed, ServerTime + Hour);
            }
        };
    }

    const THTTPResult results = Download({"A.bin"}, false, form().CommonBaseURL());

    EXPECT_EQ(results, THTTPResult{true}); // present before, so available whatever happened
    EXPECT_EQ(win::GetLastError(), c.lastError);
    const std::string result = c.result;
    const std::string expected = result == "whole" ? Body200k : result == "changed" ? changed : "old copy";
    const std::string local = Local("A.bin");
    EXPECT_EQ(local.size(), expected.size());
    EXPECT_TRUE(local == expected) << "the saved file differs from " << c.result;
    EXPECT_EQ(SourceFiles(), std::vector<std::string>{"A.bin"}); // whole or absent, never partial
    EXPECT_EQ(Gets(), c.gets);
    EXPECT_EQ(republished, c.changeAtCut);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloaderResumeTest,
    ::testing::Values(
        ResumeCase{"cut_at_10_percent", "cut=20000 method=GET first=1", false, "whole", Untouched,
                   {"200", "206 bytes=20000-"}},
        ResumeCase{"cut_at_50_percent", "cut=100000 method=GET first=1", false, "whole", Untouched,
                   {"200", "206 bytes=100000-"}},
        ResumeCase{"cut_at_99_percent", "cut=198000 method=GET first=1", false, "whole", Untouched,
                   {"200", "206 bytes=198000-"}},
        // If-Range names the old stamp: the changed file comes whole and replaces the part.
        ResumeCase{"file_changed_between_attempts", "cut=100000 method=GET first=1", true, "changed", Untouched,
                   {"200", "200 bytes=100000-"}},
        ResumeCase{"server_ignores_range", "cut=100000 method=GET first=1;range=ignore", false, "whole",
                   Untouched, {"200", "200 bytes=100000-"}},
        // A 206 that is not the rest asked for is refused; the next attempt starts from zero.
        ResumeCase{"content_range_starts_elsewhere", "cut=100000 method=GET first=1;range=wrong-start", false,
                   "whole", Untouched, {"200", "206 bytes=100000-", "200"}},
        ResumeCase{"content_range_of_another_length", "cut=100000 method=GET first=1;range=wrong-length", false,
                   "whole", Untouched, {"200", "206 bytes=100000-", "200"}},
        ResumeCase{"206_not_asked_for", "range=unasked method=GET first=1", false, "whole", Untouched,
                   {"206", "200"}},
        ResumeCase{"206_never_asked_for", "range=unasked method=GET", false, "old", win::ERROR_UNEXP_NET_ERR,
                   {"206", "206", "206"}},
        // Each attempt goes on from the last; the third failure is the failure it always was.
        ResumeCase{"three_cuts_in_a_row", "cut=50000 method=GET", false, "old", win::ERROR_UNEXP_NET_ERR,
                   {"200", "206 bytes=50000-", "206 bytes=100000-"}},
        ResumeCase{"cut_then_no_answer_then_resumed", "cut=100000 method=GET first=1;drop method=GET first=1",
                   false, "whole", Untouched, {"200", "444 bytes=100000-", "206 bytes=100000-"}},
        // Without a stamp a changed file could not be told: no part is kept.
        ResumeCase{"no_stamp_no_resume", "cut=100000 method=GET first=1 no-last-modified;no-last-modified", false,
                   "whole", Untouched, {"200", "200"}}),
    testsupport::ByName());

// The HEAD's connection carries the GET. When it closes without an answer, that is the attempt:
// the request is not sent again behind the downloader's back, so three dropped GETs are three
// failed attempts.
TEST_F(DownloaderTest, ADroppedKeptConnectionIsOneFailedAttempt) {
    Publish("Common/A.bin", "new");
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    StartServer(CommonPath + "A.bin drop method=GET first=3\n");

    EXPECT_EQ(Download({"A.bin"}, false, form().CommonBaseURL()), THTTPResult{true});
    EXPECT_EQ(win::GetLastError(), win::ERROR_UNEXP_NET_ERR);
    EXPECT_EQ(Local("A.bin"), "old copy");
    EXPECT_EQ(Gets(), (std::vector<std::string>{"444", "444", "444"}));
}

// ---- The final rename, the request URL ---------------------------------------------------

struct RenameCase {
    const char* name;
    win::DWORD lastError; // the rename's own
};

class DownloaderRenameTest : public DownloaderTest, public ::testing::WithParamInterface<RenameCase> {};

// A rename that fails is not the network's fault and fetching again mends nothing: its own error
// is reported after one GET, and nothing of the transfer stays.
TEST_P(DownloaderRenameTest, AFailedRenameReportsItsOwnErrorAtOnce) {
    const RenameCase& c = GetParam();
    const std::string name = c.name;
    Publish("Common/A.bin", "new");
    StartServer();
    std::string requested = "A.bin";
    std::vector<std::string> left{"A.bin"};
    if (name == "folder_in_the_way") {
        ASSERT_TRUE(win::ForceDirectories(Source + "A.bin"));
    } else if (name == "file_held_open") {
        PutLocal("A.bin", "old", ServerTime - Hour);
        fs::path host;
        win::DWORD error = 0;
        ASSERT_TRUE(sim::Pc::Current().ResolvePath(Source + "A.bin", host, error, sim::ResolveMode::Existing));
        sim::Pc::Current().GetStore().Lock(host, "pos");
    } else { // a newer setup program is saved as "Update_" + its name, too long for this folder
        const std::string folder = "C:\\" + std::string(233, 'd') + "\\";
        ASSERT_TRUE(win::ForceDirectories(folder));
        form().SourceFolder = folder;
        Publish("Common/ValdoroSysSetup.exe", "new setup", ServerTime + Hour);
        requested = "ValdoroSysSetup.exe";
        left.clear();
    }

    // The date check makes the newer setup program's copy an "Update_" one; for the others it
    // is off, so that what is in the way is fetched over, not judged current.
    const bool dateCheck = requested != "A.bin";
    const THTTPResult results = Download({requested, "Later.bin"}, dateCheck, form().CommonBaseURL());

    EXPECT_EQ(win::GetLastError(), c.lastError);
    EXPECT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1]); // never attempted
    EXPECT_EQ(Gets().size(), 1u);
    std::vector<win::FindData> found;
    win::FindFiles(form().SourceFolder + "*", found);
    std::vector<std::string> names;
    for (const auto& entry : found)
        names.push_back(entry.name);
    EXPECT_EQ(names, left);
    if (name == "file_held_open") {
        EXPECT_EQ(Local("A.bin"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloaderRenameTest,
                         ::testing::Values(RenameCase{"folder_in_the_way", win::ERROR_ACCESS_DENIED},
                                           RenameCase{"file_held_open", win::ERROR_SHARING_VIOLATION},
                                           RenameCase{"name_too_long_for_the_disk", win::ERROR_FILENAME_EXCED_RANGE}),
                         testsupport::ByName());

// Every path segment reaches the server as itself, whatever it holds.
TEST_F(DownloaderTest, NamesAreSentPercentEncoded) {
    struct Case {
        const char* requested;
        const char* local;
        const char* urlPath;
    } cases[] = {{"My File.bin", "My File.bin", "My%20File.bin"},
                 {"100%#1.bin", "100%#1.bin", "100%25%231.bin"},
                 {"Sub Dir/a+b(1).bin", "a+b(1).bin", "Sub%20Dir/a+b(1).bin"},
                 {"한글.txt", "한글.txt", "%ED%95%9C%EA%B8%80.txt"}};
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Publish(std::string("Common/") + c.requested, c.local);
        ui().downloads.clear();
        EXPECT_TRUE(form().DownloadFile("", c.requested, false, form().CommonBaseURL()));
        EXPECT_EQ(Local(c.local), c.local);
        ASSERT_EQ(ui().downloads.size(), 1u);
        EXPECT_EQ(ui().downloads[0].url, server_->BaseUrl() + CommonPath + c.urlPath);
    }
}

// A fault that lasts through all three attempts is no network failure: the last attempt's
// exception goes on to the general error report, with the older copy and the window as before.
TEST_F(DownloaderTest, AnExceptionInEveryAttemptGoesOnToTheCaller) {
    Publish("Common/A.bin", std::string(200000, 'n'));
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    StartServer();
    ThrowFromProgress(3);

    EXPECT_THROW(Download({"A.bin"}, false, form().CommonBaseURL()), std::runtime_error);

    EXPECT_EQ(ui().progress, std::vector<std::string>(3, "A.bin 다운로드 중..."));
    EXPECT_EQ(Local("A.bin"), "old copy");
    EXPECT_EQ(SourceFiles(), std::vector<std::string>{"A.bin"});
    EXPECT_FALSE(form().ProgressBar->Visible());
    EXPECT_EQ(form().CloseButton->Caption(), "닫기");
    // The next call finds the client and the window ready.
    EXPECT_EQ(Download({"A.bin"}, false, form().CommonBaseURL()), THTTPResult{true});
    EXPECT_EQ(Local("A.bin"), std::string(200000, 'n'));
}

TEST_F(DownloaderTest, A404OnTheSecondOfThreeStopsTheCall) {
    Publish("Common/A.bin", "a");
    Publish("Common/C.bin", "c new");
    PutLocal("C.bin", "c old", ServerTime - Hour);
    StartServer(CommonPath + "B.bin status=404\n");

    const THTTPResult results = Download({"A.bin", "B.bin", "C.bin"}, false, form().CommonBaseURL());

    EXPECT_EQ(results, (THTTPResult{true, false, true})); // C keeps its initial value
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Local("A.bin"), "a");
    EXPECT_EQ(Local("C.bin"), "c old"); // never attempted
    ASSERT_EQ(ui().downloads.size(), 2u);
    EXPECT_EQ(ui().downloads[1].lastError, win::ERROR_FILE_NOT_FOUND);
}

TEST_F(DownloaderTest, NoServerLeavesPresentFilesAvailable) {
    PutLocal("A.bin", "a", ServerTime);
    PutLocal("B.bin", "b", ServerTime);
    { // a port that just stopped listening
        UpdateServerProcess gone(root_);
        SetupSettings.UpdateServerHost = gone.HostPort();
    }
    EXPECT_EQ(Download({"A.bin", "B.bin", "C.bin"}, true, form().CommonBaseURL()),
              (THTTPResult{true, true, false}));
    EXPECT_EQ(win::GetLastError(), win::ERROR_UNEXP_NET_ERR);
}

// ---- Answers a real server would not give, and a server that trickles ----------------------

struct CannedCase {
    const char* name;
    std::string response; // the whole answer to every GET
    int byteDelayMs;      // the body comes a byte at a time with this pause
    bool fetched;
};

void PrintTo(const CannedCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloaderCannedTest : public DownloaderTest, public ::testing::WithParamInterface<CannedCase> {};

TEST_P(DownloaderCannedTest, OnlyAWhole200ReplacesTheFile) {
    const CannedCase& c = GetParam();
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    testsupport::CannedHttpServer server(c.response, c.byteDelayMs);
    SetupSettings.UpdateServerHost = server.HostPort();
    SetupSettings.DownloadReadTimeoutMs = 400;

    const THTTPResult results = Download({"A.bin"}, false, form().CommonBaseURL());

    EXPECT_EQ(results, THTTPResult{true}); // present before, so available whatever happened
    EXPECT_EQ(win::GetLastError(), c.fetched ? Untouched : win::ERROR_UNEXP_NET_ERR);
    EXPECT_EQ(Local("A.bin"), c.fetched ? std::string(100, 'n') : "old copy");
    EXPECT_EQ(SourceFiles(), std::vector<std::string>{"A.bin"});
    EXPECT_EQ(server.Gets(), c.fetched ? 1 : 3);
}

const std::string Hundred(100, 'n');

INSTANTIATE_TEST_SUITE_P(
    Rows, DownloaderCannedTest,
    ::testing::Values(
        CannedCase{"whole_200", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + Hundred, 0, true},
        CannedCase{"partial_206",
                   "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\nContent-Range: bytes 0-9/100\r\n\r\n" +
                       Hundred.substr(0, 10),
                   0, false},
        // Without a body the connection stays usable for curl: the canned server, which closes
        // it after each answer, says so, or a later attempt may go out on it as it closes.
        CannedCase{"no_content_204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", 0, false},
        CannedCase{"conflicting_lengths",
                   "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 100\r\n\r\n" + Hundred, 0, false},
        CannedCase{"length_list_of_one_value", "HTTP/1.1 200 OK\r\nContent-Length: 100, 100\r\n\r\n" + Hundred, 0,
                   true},
        CannedCase{"length_list_of_two_values", "HTTP/1.1 200 OK\r\nContent-Length: 50, 100\r\n\r\n" + Hundred, 0,
                   false},
        // A byte every 200 ms never lets the 400 ms read time-out expire; the stall rule ends it.
        CannedCase{"trickle", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + Hundred, 200, false}),
    testsupport::ByName());

// ---- Names: the limit of a path, devices, links planted under the working name ----------

TEST_F(DownloaderTest, EveryNameThatFitsIsSavedAndOneThatDoesNotIsAPathError) {
    struct Case {
        std::size_t pathLength; // of Source + name, in characters
        bool fits;
    } cases[] = {{255, true}, {259, true}, {260, false}, {300, false}};
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathLength);
        const std::string name = std::string(c.pathLength - Source.size() - 4, 'a') + ".bin";
        if (c.fits) Publish("Common/" + name, "long");
        const THTTPResult results = Download({name}, false, form().CommonBaseURL());
        EXPECT_EQ(results, THTTPResult{c.fits});
        EXPECT_EQ(win::GetLastError(), c.fits ? Untouched : win::ERROR_FILENAME_EXCED_RANGE);
        if (c.fits) {
            EXPECT_EQ(Local(name), "long");
        }
        ASSERT_TRUE(win::ShellDelete(Source + "*") == 0 || SourceFiles().empty());
        EXPECT_TRUE(SourceFiles().empty());
    }
}

TEST_F(DownloaderTest, DeviceNamesAreNeverWrittenAsFiles) {
    StartServer();
    for (const char* name : {"CON", "nul.txt", "Com1", "LPT1.txt", "AUX .log"}) {
        SCOPED_TRACE(name);
        Publish(std::string("Common/") + name, "data");
        EXPECT_EQ(Download({name, "Later.bin"}, false, form().CommonBaseURL()), (THTTPResult{false, false}));
        EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        EXPECT_TRUE(SourceFiles().empty());
    }
}

TEST_F(DownloaderTest, ALinkUnderTheWorkingNameIsNeverWrittenThrough) {
    Publish("Common/A.bin", "new");
    StartServer();
    const fs::path kernel = pc_.Host("C:\\WINDOWS\\system32\\kernel32.dll");
    const fs::path outside = scratch_ / "outside.bin";
    std::ofstream(outside, std::ios::binary) << "outside";
    std::string kernelBefore;
    ASSERT_TRUE(win::ReadFileBytes("C:\\WINDOWS\\system32\\kernel32.dll", kernelBefore));
    struct Case {
        const char* name;
        fs::path linkTarget;
        bool fetched;
        win::DWORD lastError;
    } cases[] = {{"to a file on the PC", kernel, true, Untouched},
                 {"out of the PC", outside, false, win::ERROR_ACCESS_DENIED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutLocal("A.bin", "old", ServerTime - Hour);
        const fs::path working = pc_.Host(DownloadWorkingName(Source + "A.bin"));
        fs::remove(working);
        fs::create_symlink(c.linkTarget, working);
        fs::create_symlink(c.linkTarget, pc_.Host(Source + "A.bin.part"));

        EXPECT_EQ(Download({"A.bin"}, false, form().CommonBaseURL()), THTTPResult{true});
        EXPECT_EQ(win::GetLastError(), c.lastError);
        EXPECT_EQ(Local("A.bin"), c.fetched ? "new" : "old");
        std::string kernelAfter;
        ASSERT_TRUE(win::ReadFileBytes("C:\\WINDOWS\\system32\\kernel32.dll", kernelAfter));
        EXPECT_TRUE(kernelAfter == kernelBefore);
        std::ifstream in(outside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
        fs::remove(pc_.Host(Source + "A.bin.part"));
        fs::remove(working);
    }
}

// ---- Freshness ------------------------------------------------------------------------------

struct FreshnessCase {
    const char* name;
    bool present;
    std::int64_t localOffset; // local time minus the server's
    bool dateCheck;
    bool fetched;
};

class DownloaderFreshnessTest : public DownloaderTest, public ::testing::WithParamInterface<FreshnessCase> {};

TEST_P(DownloaderFreshnessTest, FetchesOnlyWhatIsNotCurrent) {
    const FreshnessCase& c = GetParam();
    Publish("Common/A.bin", "server");
    if (c.present) PutLocal("A.bin", "local", ServerTime + c.localOffset);
    StartServer();

    EXPECT_TRUE(Download({"A.bin"}, c.dateCheck, form().CommonBaseURL())[0]);
    EXPECT_EQ(win::GetLastError(), Untouched);
    EXPECT_EQ(Local("A.bin"), c.fetched ? "server" : "local");
    // A fetched file carries the server's time to the second.
    EXPECT_EQ(LocalTime("A.bin"), c.fetched ? ServerTime : ServerTime + c.localOffset);
    EXPECT_EQ(ui().progress,
              c.fetched ? std::vector<std::string>{"A.bin 다운로드 중..."} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloaderFreshnessTest,
                         ::testing::Values(FreshnessCase{"local_older", true, -1, true, true},
                                           FreshnessCase{"local_equal", true, 0, true, false},
                                           FreshnessCase{"local_newer", true, Hour, true, false},
                                           FreshnessCase{"absent", false, 0, true, true},
                                           FreshnessCase{"no_date_check", true, Hour, false, true}),
                         testsupport::ByName());

TEST_F(DownloaderTest, AStampedFileIsCurrentOnTheNextCall) {
    Publish("Common/A.bin", "first");
    StartServer();
    ASSERT_TRUE(form().DownloadFile("", "A.bin", true, form().CommonBaseURL()));
    // Same time, other content: a second fetch would show.
    Publish("Common/A.bin", "second");
    ASSERT_TRUE(form().DownloadFile("", "A.bin", true, form().CommonBaseURL()));
    EXPECT_EQ(Local("A.bin"), "first");
}

TEST_F(DownloaderTest, WithoutLastModifiedAPresentFileIsCurrent) {
    Publish("Common/A.bin", "server");
    Publish("Common/B.bin", "server b");
    PutLocal("A.bin", "local", ServerTime - Hour);
    StartServer(CommonPath + "*.bin no-last-modified\n");
    EXPECT_EQ(Download({"A.bin", "B.bin"}, true, form().CommonBaseURL()), (THTTPResult{true, true}));
    EXPECT_EQ(Local("A.bin"), "local");
    EXPECT_EQ(Local("B.bin"), "server b");
    EXPECT_GT(LocalTime("B.bin"), ServerTime); // the time it was written
}

TEST_F(DownloaderTest, TheDatabaseArchiveKeepsItsWriteTime) {
    Publish("Food/DB.7z", "archive");
    StartServer();
    const std::string title = form().SQLDBFileLabel->Caption();
    ASSERT_TRUE(form().DownloadFile(title, "DB.7z", true, ""));
    EXPECT_GT(LocalTime("DB.7z"), ServerTime);
    EXPECT_EQ(ui().progress, std::vector<std::string>{title + " 다운로드 중..."});

    // Before the window has its captions, an untitled download is no database archive.
    Publish("Common/A.bin", "a");
    form().SQLDBFileLabel->SetCaption("");
    ASSERT_TRUE(form().DownloadFile("", "A.bin", true, form().CommonBaseURL()));
    EXPECT_EQ(LocalTime("A.bin"), ServerTime);
}

// ---- The running setup program --------------------------------------------------------------

struct SetupNameCase {
    const char* name;
    const char* requested;
    std::int64_t serverOffset; // server time minus the running program's
    bool dateCheck;
    const char* savedAs; // "" when nothing is fetched
};

class DownloaderSetupNameTest : public DownloaderTest, public ::testing::WithParamInterface<SetupNameCase> {};

TEST_P(DownloaderSetupNameTest, ANewerSetupProgramIsSavedBesideIt) {
    const SetupNameCase& c = GetParam();
    Publish(std::string("Common/") + c.requested, "new setup", ServerTime + c.serverOffset);
    StartServer();

    EXPECT_TRUE(Download({c.requested}, c.dateCheck, form().CommonBaseURL())[0]);
    std::vector<std::string> expected;
    if (*c.savedAs) expected.push_back(c.savedAs);
    EXPECT_EQ(SourceFiles(), expected);
    if (*c.savedAs) {
        EXPECT_EQ(Local(c.savedAs), "new setup");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloaderSetupNameTest,
    ::testing::Values(
        SetupNameCase{"newer", "ValdoroSysSetup.exe", 2, true, "Update_ValdoroSysSetup.exe"},
        SetupNameCase{"newer_lower_case", "valdorosyssetup.exe", 2, true, "Update_valdorosyssetup.exe"},
        SetupNameCase{"newer_upper_case", "VALDOROSYSSETUP.EXE", 2, true, "Update_VALDOROSYSSETUP.EXE"},
        SetupNameCase{"same_time", "ValdoroSysSetup.exe", 0, true, ""},
        SetupNameCase{"older", "valdorosyssetup.EXE", -Hour, true, ""},
        SetupNameCase{"no_date_check", "ValdoroSysSetup.exe", -Hour, false, "ValdoroSysSetup.exe"}),
    testsupport::ByName());

TEST_F(DownloaderTest, TheSetupProgramCountsAsAvailableWhenTheServerLacksIt) {
    StartServer();
    EXPECT_TRUE(Download({"ValdoroSysSetup.exe"}, true, form().CommonBaseURL())[0]);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// ---- Names, bases, window, cancellation -----------------------------------------------------

TEST_F(DownloaderTest, EmptyBaseIsTheProductFolderAndSubfoldersAreFlattened) {
    Publish("Food/Sub/Name.dll", "dll");
    StartServer();
    EXPECT_TRUE(form().DownloadFile("", "Sub/Name.dll", false, ""));
    EXPECT_EQ(Local("Name.dll"), "dll");
    ASSERT_EQ(ui().downloads.size(), 1u);
    EXPECT_EQ(ui().downloads[0].url, server_->BaseUrl() + ProductPath + "Sub/Name.dll");
    EXPECT_EQ(ui().progress, std::vector<std::string>{"Name.dll 다운로드 중..."});
}

TEST_F(DownloaderTest, NamesThatWouldLeaveTheSourceFolderAreRefused) {
    Publish("Common/Good.bin", "present");
    PutLocal("Good.bin", "present", ServerTime);
    StartServer();
    for (const char* requested : {"Sub/../Escape.bin", "..\\Escape.bin", "C:Escape.bin", "\\Escape.bin",
                                  "Sub//Escape.bin", "Sub\\..\\Escape.bin", "Sub/"}) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(Download({"Good.bin", requested, "Later.bin"}, true, form().CommonBaseURL()),
                  (THTTPResult{true, false, false}));
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_NAME);
        EXPECT_FALSE(win::FileExists("C:\\Temp\\Escape.bin"));
        EXPECT_FALSE(win::FileExists("C:\\Escape.bin"));
        EXPECT_EQ(SourceFiles(), std::vector<std::string>{"Good.bin"});
    }
}

// A timer due at the next message processing (the first interval counts from creation).
void ArmAtOnce(TTimer& timer) {
    timer.Interval = 1;
    timer.SetEnabled(false);
    timer.SetEnabled(true);
}

struct WindowState {
    bool enabled;
    std::string caption;
    TBorderIcons icons;
    bool barVisible;
    bool operator==(const WindowState&) const = default;
};

WindowState StateOf(TSetupMainForm& form) {
    return {form.CloseButton->Enabled(), form.CloseButton->Caption(), form.BorderIcons,
            form.ProgressBar->Visible()};
}

TEST_F(DownloaderTest, TheWindowShowsADownloadOnlyWhileItRuns) {
    Publish("Common/A.bin", std::string(300000, 'a'));
    // A pause mid-body, so that the timer is due while the transfer runs.
    StartServer(CommonPath + "A.bin stall=1000:300 method=GET\n");
    const WindowState during{true, "취소", {TBorderIcon::biSystemMenu}, true};
    const WindowState after{false, "닫기", {}, false};

    std::vector<WindowState> seen;
    std::vector<int> positions;
    TTimer timer(nullptr);
    ArmAtOnce(timer);
    timer.OnTimer = [&](TObject*) {
        seen.push_back(StateOf(form()));
        positions.push_back(form().ProgressBar->Position());
    };
    form().CloseButton->SetEnabled(true); // as the version check leaves it

    ASSERT_TRUE(form().DownloadFile("", "A.bin", false, form().CommonBaseURL()));
    timer.SetEnabled(false);
    ASSERT_FALSE(seen.empty());
    for (const WindowState& state : seen)
        EXPECT_TRUE(state == during);
    EXPECT_EQ(form().ProgressBar->Max, 300000);
    EXPECT_GT(positions.back(), 0);
    EXPECT_TRUE(StateOf(form()) == after);

    // A failure restores the same way.
    EXPECT_FALSE(form().DownloadFile("", "Missing.bin", false, form().CommonBaseURL()));
    EXPECT_TRUE(StateOf(form()) == after);
}

TEST_F(DownloaderTest, ClosingTheWindowCancelsAfterTheCurrentTransfer) {
    Publish("Common/A.bin", std::string(300000, 'a'));
    Publish("Common/B.bin", "b");
    PutLocal("A.bin", "old copy", ServerTime - Hour);
    StartServer(CommonPath + "A.bin stall=1000:300 method=GET\n");

    // The user clicks the close button while the first file is being received.
    TTimer timer(nullptr);
    ArmAtOnce(timer);
    timer.OnTimer = [&](TObject*) {
        timer.SetEnabled(false);
        EXPECT_TRUE(form().CloseButton->UserClick());
    };
    const THTTPResult results = Download({"A.bin", "B.bin"}, false, form().CommonBaseURL());

    EXPECT_EQ(form().Tag, 1);
    EXPECT_EQ(results, (THTTPResult{true, false})); // initial values
    EXPECT_EQ(win::GetLastError(), Untouched);
    EXPECT_EQ(Local("A.bin"), "old copy");
    EXPECT_EQ(SourceFiles(), std::vector<std::string>{"A.bin"});
    ASSERT_EQ(ui().downloads.size(), 1u); // B was never attempted
}

} // namespace
