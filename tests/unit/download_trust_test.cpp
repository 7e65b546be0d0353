// Downloads checked against the signed hash list of their folder, and the update server over
// HTTPS: the real update server on loopback, lists made and signed by the publisher's tool.
#include "SetupFormFixture.h"
#include "TestSupport.h"
#include "UpdateServerProcess.h"

#include "app/Settings.h"
#include "download/HashList.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::UpdateServerProcess;

// The source folder on the test PC that downloads are saved into; SetUp points the form at it, and
// Local and SourceFiles read it back.
const std::string Source = "C:\\Temp\\Src\\";
// Download sets this as the last error before each call, so a row that still sees it afterwards
// knows the downloader set no error, which here means the file arrived.
constexpr win::DWORD Untouched = 1234;
// Holds the test signing keys and the HTTPS certificate, key and authority used below.
const fs::path Keys = fs::path(VALDORO_SOURCE_DIR) / "samples" / "keys";
// The URL path every list's folder line must name; CommonBaseURL is expected to end with it.
const std::string CommonFolder = "/FTP/Update/Common/Setup/";

// Reads a host file whole, in binary; a file that cannot be opened gives an empty string.
std::string ReadHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parent folders are made first, and the file is truncated, so a rewrite replaces all of the old
// content.
void WriteHostFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Runs a command line of the host; fails the test when it does not succeed.
void RunHost(const std::string& command) {
    // Output is thrown away through shell redirection; std::system returns 0 only when the command
    // exits with 0.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// The publisher's tool, called below with "keygen" and "sign".
std::string Publisher() {
    return (fs::path(VALDORO_SOURCE_DIR) / "scripts" / "valdoro-publish").string();
}

// The key line the settings take: the base64 body of a PEM public key.
std::string KeyLine(const fs::path& pem) {
    // Lines starting with five dashes (the BEGIN and END lines) are dropped and the rest are
    // joined, so the PEM's line breaks vanish.
    std::string line;
    std::istringstream in(ReadHostFile(pem));
    std::string base64;
    while (std::getline(in, line))
        if (!line.starts_with("-----")) base64 += line;
    return base64;
}

// ---- The list's text -----------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string text;
    std::string problem; // "" when the list is good
};

// H1 is 64 lowercase hex digits; H2 mixes cases, and the good rows expect it stored lowered.
const std::string H1(64, 'a');
const std::string H2 = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

class HashListText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HashListText, IsReadWholeOrRefusedNamingTheLine) {
    const ParseCase& c = GetParam();
    // The map starts with an entry that no list names: a good list must leave exactly its own
    // entries, and a refused one must leave this entry in place.
    std::map<std::string, std::string> hashes{{"left", "over"}};
    std::string problem;
    // The parser's result must be true exactly when the row expects no problem.
    EXPECT_EQ(ParseHashList(c.text, CommonFolder, hashes, problem), c.problem.empty());
    EXPECT_EQ(problem, c.problem);
    if (c.problem.empty()) {
        // Names are stored lowered, for example "Skin/Main bmp.bmp" becomes "skin/main bmp.bmp",
        // which is also why "A.exe" and "a.EXE" count as the same name.
        const std::map<std::string, std::string> expected{{"a.exe", H1},
                                                          {"skin/main bmp.bmp", win::LowerAscii(H2)}};
        EXPECT_EQ(hashes, expected);
    } else {
        EXPECT_EQ(hashes.count("left"), 1u); // a refused list changes nothing
    }
}

// The good rows show that a " *" binary marker, CRLF line ends, blank lines and a missing final
// newline are all accepted; each problem names the 1-based line where reading stopped.
INSTANTIATE_TEST_SUITE_P(
    Lists, HashListText,
    ::testing::Values(
        ParseCase{"good", "# comment\n# folder /FTP/Update/Common/Setup/\n" + H1 + "  A.exe\n" + H2 + "  Skin/Main bmp.bmp\n", ""},
        ParseCase{"crlf_binary_marker_blank_lines",
                  "# folder /FTP/Update/Common/Setup/\r\n\r\n" + H1 + " *A.exe\r\n" + H2 + "  Skin/Main bmp.bmp", ""},
        ParseCase{"no_folder_line", H1 + "  A.exe\n", "line 1: an entry before the folder line"},
        ParseCase{"empty", "", "no folder line"},
        ParseCase{"other_folder", "# folder /FTP/Update/Food/Setup/\n",
                  "line 1: the list is for /FTP/Update/Food/Setup/, not /FTP/Update/Common/Setup/"},
        ParseCase{"two_folder_lines", "# folder /FTP/Update/Common/Setup/\n# folder /FTP/Update/Common/Setup/\n",
                  "line 2: a second folder line"},
        ParseCase{"parent_segment", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  ../Food/Setup/DB.7z\n",
                  "line 2: the name ../Food/Setup/DB.7z is not a path inside the folder"},
        ParseCase{"absolute", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  /etc/passwd\n",
                  "line 2: the name /etc/passwd is not a path inside the folder"},
        ParseCase{"backslash", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  Sub\\A.exe\n",
                  "line 2: the name Sub\\A.exe is not a path inside the folder"},
        ParseCase{"empty_segment", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  Sub//A.exe\n",
                  "line 2: the name Sub//A.exe is not a path inside the folder"},
        ParseCase{"twice_in_other_case", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  A.exe\n" + H1 + "  a.EXE\n",
                  "line 3: the name a.EXE is listed twice"},
        ParseCase{"short_hash", "# folder /FTP/Update/Common/Setup/\n" + H1.substr(1) + "  A.exe\n",
                  "line 2: expected a SHA-256 in hex, two blanks and a name"},
        ParseCase{"one_blank", "# folder /FTP/Update/Common/Setup/\n" + H1 + " A.exe\n",
                  "line 2: expected a SHA-256 in hex, two blanks and a name"},
        ParseCase{"no_name", "# folder /FTP/Update/Common/Setup/\n" + H1 + "  \n",
                  "line 2: expected a SHA-256 in hex, two blanks and a name"}),
    testsupport::ByName());

// ---- Downloads against signed trees --------------------------------------------------------

class TrustTest : public ::testing::Test {
public:
    // Signs every folder under root_, leaving SHA256SUMS and SHA256SUMS.sig beside the files; with
    // an empty second key, only a trailing blank is added to the command.
    void Sign(const fs::path& key = Keys / "TEST-update-list-key.pem", const fs::path& secondKey = {}) {
        RunHost(Publisher() + " sign " + root_.string() + " " + key.string() + " " + secondKey.string());
    }

protected:
    // One extra key pair serves the whole suite; keygen writes other.pem and, as the rows read it,
    // other.pub.pem.
    static void SetUpTestSuite() {
        otherKeys_ = new fs::path(testsupport::ScratchFolder("valdoro-other-key"));
        RunHost(Publisher() + " keygen " + (*otherKeys_ / "other.pem").string());
    }
    // Errors are ignored so a folder that is already gone does not fail the suite.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*otherKeys_, ec);
        delete otherKeys_;
    }

    // The environment variable names the running setup program; the last argument 1 overwrites any
    // earlier value.
    void SetUp() override {
        ::setenv("VALDORO_EXE", "C:\\Setup\\ValdoroSysSetup.exe", 1);
        form().SourceFolder = Source;
        ASSERT_TRUE(win::ForceDirectories(Source));
        // Each test begins trusting the test key; rows that sign with the other key replace it.
        SetupSettings.DownloadReadTimeoutMs = 5000;
        // Whatever key the build trusts, these trees are signed with the test key.
        SetupSettings.UpdatePublicKey = KeyLine(Keys / "TEST-update-list-key.pub.pem");
        // The tree as published: two files in the common folder, one below it, one in the product's.
        WriteHostFile(common_ / "A.bin", "published A");
        WriteHostFile(common_ / "Sub" / "S.bin", "published S");
        // The product folder gets its own signed list, which list_of_the_other_folder copies over
        // the common one.
        WriteHostFile(root_ / "FTP" / "Update" / "Food" / "Setup" / "A.bin", "the product's A");
    }
    void TearDown() override {
        // The server stops before its root is removed below.
        server_.reset();
        ::unsetenv("VALDORO_EXE");
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    void Serve(const std::vector<std::string>& moreArgs = {}) {
        // The server runs over root_ with no fault rules; rows must finish changing the tree and
        // the settings before calling this.
        server_ = std::make_unique<UpdateServerProcess>(root_, fs::path(), moreArgs);
        SetupSettings.UpdateServerHost = server_->HostPort();
    }
    THTTPResult Download(const std::string& name, bool dateCheck = false) {
        THTTPResult results;
        // Makes a download that sets no error recognisable as the value Untouched.
        win::SetLastError(Untouched);
        form().DownloadFiles("", {name}, dateCheck, form().CommonBaseURL(), results);
        return results;
    }
    static std::string Local(const std::string& name) {
        std::string data;
        // A missing file reads as "<missing>", which is not the same as an empty file.
        return win::ReadFileBytes(Source + name, data) ? data : std::string("<missing>");
    }
    // Names are left unsorted; the refused rows expect none at all, not even the working file.
    static std::vector<std::string> SourceFiles() {
        std::vector<win::FindData> found;
        win::FindFiles(Source + "*", found);
        std::vector<std::string> names;
        for (const auto& entry : found)
            names.push_back(entry.name);
        return names;
    }

    TSetupMainForm& form() { return fixture_.Form(); }

    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
    testsupport::ScopedSettings settings_;
    // Each test gets a fresh scratch folder; root_ mirrors the server's /FTP/Update paths.
    fs::path scratch_ = testsupport::ScratchFolder("valdoro-trust");
    fs::path root_ = scratch_ / "root";
    fs::path common_ = root_ / "FTP" / "Update" / "Common" / "Setup";
    std::unique_ptr<UpdateServerProcess> server_;
    // Set in SetUpTestSuite and freed in TearDownTestSuite; the rows receive the folder it points
    // to.
    static fs::path* otherKeys_;
};

fs::path* TrustTest::otherKeys_ = nullptr;

struct TrustCase {
    const char* name;
    // Runs before Serve, with the test, the common folder and the folder of the other key.
    std::function<void(TrustTest&, const fs::path& common, const fs::path& otherKeys)> prepare;
    std::string file;       // requested from the common folder
    win::DWORD lastError;   // Untouched when the file arrived
};

class TrustRows : public TrustTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustRows, OnlyAFileTheSignedListVouchesForIsKept) {
    const TrustCase& c = GetParam();
    // The tree is prepared first and served afterwards, so the server sees the final files.
    c.prepare(*this, common_, *otherKeys_);
    Serve();

    const THTTPResult results = Download(c.file);

    const bool arrived = c.lastError == Untouched;
    EXPECT_EQ(results, THTTPResult{arrived});
    EXPECT_EQ(win::GetLastError(), c.lastError);
    // Subfolders are flattened into the source folder, so "Sub/S.bin" is saved as "S.bin"; for
    // "A.bin", rfind gives npos, and npos + 1 wraps to 0, keeping the whole name.
    const std::string name = c.file.substr(c.file.rfind('/') + 1);
    if (arrived) {
        // The comparison is against the host file as it is now, so a file changed after signing
        // cannot pass by matching its old content.
        EXPECT_EQ(Local(name), ReadHostFile(common_ / c.file));
    } else {
        // Nothing of a refused file stays behind, not even the working file.
        EXPECT_EQ(SourceFiles(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrustRows,
    ::testing::Values(
        TrustCase{"signed_tree", [](TrustTest& t, auto&, auto&) { t.Sign(); }, "A.bin", Untouched},
        TrustCase{"signed_tree_subfolder", [](TrustTest& t, auto&, auto&) { t.Sign(); }, "Sub/S.bin",
                  Untouched},
        TrustCase{"changed_after_signing",
                  [](TrustTest& t, const fs::path& common, auto&) {
                      t.Sign();
                      // The signature stays valid, but the file's hash no longer matches its
                      // entry.
                      WriteHostFile(common / "A.bin", "published A, then changed");
                  },
                  "A.bin", win::TRUST_E_BAD_DIGEST},
        TrustCase{"signature_damaged",
                  [](TrustTest& t, const fs::path& common, auto&) {
                      t.Sign();
                      std::string signature = ReadHostFile(common / "SHA256SUMS.sig");
                      // Swaps one base64 character between 'A' and 'B', so the signature always
                      // changes.
                      signature[10] = signature[10] == 'A' ? 'B' : 'A';
                      WriteHostFile(common / "SHA256SUMS.sig", signature);
                  },
                  "A.bin", win::TRUST_E_BAD_DIGEST},
        TrustCase{"signed_by_an_unknown_key",
                  [](TrustTest& t, auto&, const fs::path& other) { t.Sign(other / "other.pem"); }, "A.bin",
                  win::TRUST_E_BAD_DIGEST},
        TrustCase{"that_key_in_the_settings",
                  [](TrustTest& t, auto&, const fs::path& other) {
                      t.Sign(other / "other.pem");
                      // The same tree becomes acceptable once the settings trust the key that
                      // signed it.
                      SetupSettings.UpdatePublicKey = KeyLine(other / "other.pub.pem");
                  },
                  "A.bin", Untouched},
        // While the key is replaced the lists carry both signatures; either key accepts them.
        TrustCase{"signed_with_both_keys_old_trusted",
                  [](TrustTest& t, auto&, const fs::path& other) {
                      // The unknown key signs first and the trusted one second; a single matching
                      // signature is enough.
                      t.Sign(other / "other.pem", Keys / "TEST-update-list-key.pem");
                  },
                  "A.bin", Untouched},
        TrustCase{"signed_with_both_keys_new_trusted",
                  [](TrustTest& t, auto&, const fs::path& other) {
                      t.Sign(Keys / "TEST-update-list-key.pem", other / "other.pem");
                      SetupSettings.UpdatePublicKey = KeyLine(other / "other.pub.pem");
                  },
                  "A.bin", Untouched},
        TrustCase{"list_without_signature",
                  [](TrustTest& t, const fs::path& common, auto&) {
                      t.Sign();
                      // A list without its signature gives NOSIGNATURE, not the BAD_DIGEST of a
                      // bad signature.
                      fs::remove(common / "SHA256SUMS.sig");
                  },
                  "A.bin", win::TRUST_E_NOSIGNATURE},
        TrustCase{"file_not_in_the_list",
                  [](TrustTest& t, const fs::path& common, auto&) {
                      t.Sign();
                      // A file the signed list does not name is refused even though the list
                      // itself is good.
                      WriteHostFile(common / "Late.bin", "added after signing");
                  },
                  "Late.bin", win::TRUST_E_NOSIGNATURE},
        TrustCase{"list_of_the_other_folder",
                  [](TrustTest& t, const fs::path& common, auto&) {
                      t.Sign();
                      // Two parents up from Common/Setup is Update, so this is Update/Food/Setup.
                      const fs::path food = common.parent_path().parent_path() / "Food" / "Setup";
                      // A properly signed list for another folder is refused through its folder
                      // line.
                      fs::copy_file(food / "SHA256SUMS", common / "SHA256SUMS", fs::copy_options::overwrite_existing);
                      fs::copy_file(food / "SHA256SUMS.sig", common / "SHA256SUMS.sig",
                                    fs::copy_options::overwrite_existing);
                  },
                  "A.bin", win::TRUST_E_BAD_DIGEST},
        TrustCase{"signed_entry_outside_the_folder",
                  [](TrustTest&, const fs::path& common, auto&) {
                      // The entry's hash is all zeros and its name leaves the folder; openssl
                      // signs the list directly, so the signature is good and only the name can
                      // cause the refusal.
                      WriteHostFile(common / "SHA256SUMS",
                                    "# folder /FTP/Update/Common/Setup/\n" + std::string(64, '0') +
                                        "  ../../Food/Setup/A.bin\n");
                      // dgst -sign writes a raw signature, which base64 -A turns into a single
                      // line.
                      RunHost("openssl dgst -sha256 -sign " + (Keys / "TEST-update-list-key.pem").string() + " " +
                          (common / "SHA256SUMS").string() + " | openssl base64 -A >" +
                          (common / "SHA256SUMS.sig").string());
                  },
                  "A.bin", win::TRUST_E_BAD_DIGEST},
        TrustCase{"no_list", [](TrustTest&, auto&, auto&) {}, "A.bin", Untouched},
        TrustCase{"no_list_but_required", [](TrustTest&, auto&, auto&) { SetupSettings.RequireHashList = true; },
                  "A.bin", win::TRUST_E_NOSIGNATURE},
        TrustCase{"signed_and_required",
                  [](TrustTest& t, auto&, auto&) {
                      t.Sign();
                      // With RequireHashList set, a signed tree is still accepted; only a missing
                      // list fails.
                      SetupSettings.RequireHashList = true;
                  },
                  "A.bin", Untouched}),
    testsupport::ByName());

// A copy already in the source folder that is newer than the server's but not what the list
// says is fetched again instead of being used.
TEST_F(TrustTest, APresentCopyThatDoesNotMatchIsFetchedAgain) {
    Sign();
    Serve();
    ASSERT_TRUE(win::WriteFileBytes(Source + "A.bin", "planted"));
    // A time far later than the server's file, so the date check alone would keep this copy.
    ASSERT_TRUE(win::SetFileTime(Source + "A.bin", 4000000000));

    // The date check is on, yet the copy is fetched again because its content does not match the
    // list.
    EXPECT_EQ(Download("A.bin", true), THTTPResult{true});
    EXPECT_EQ(Local("A.bin"), "published A");
    // Now it matches: the next call keeps it without a transfer.
    ASSERT_TRUE(win::SetFileTime(Source + "A.bin", 4000000000));
    EXPECT_EQ(Download("A.bin", true), THTTPResult{true});
    std::int64_t time = 0;
    ASSERT_TRUE(win::GetFileTime(Source + "A.bin", time));
    // The time is unchanged, which shows the second call did not transfer the file.
    EXPECT_EQ(time, 4000000000);
}

// ---- HTTPS ---------------------------------------------------------------------------------

struct HttpsCase {
    const char* name;
    bool trustTestAuthority; // the setting names the certificate authority of the test certificate
    std::string host;        // "" for 127.0.0.1
    win::DWORD lastError;
};

class HttpsRows : public TrustTest, public ::testing::WithParamInterface<HttpsCase> {};

TEST_P(HttpsRows, TheServerCertificateIsChecked) {
    const HttpsCase& c = GetParam();
    Serve({"--tls-cert", (Keys / "TEST-https-server.pem").string(), "--tls-key",
           (Keys / "TEST-https-server.key").string()});
    // The scheme comes from the setting; an empty host in a row means 127.0.0.1.
    SetupSettings.UpdateServerHost =
        "https://" + (c.host.empty() ? "127.0.0.1" : c.host) + ":" + std::to_string(server_->Port());
    // The authority's PEM text goes into the setting itself, not a path to it.
    if (c.trustTestAuthority) SetupSettings.UpdateServerCertificates = ReadHostFile(Keys / "TEST-https-ca.pem");

    // The base URL keeps the https scheme and the port from the setting.
    EXPECT_EQ(form().CommonBaseURL(), SetupSettings.UpdateServerHost + CommonFolder);
    EXPECT_EQ(Download("A.bin"), THTTPResult{c.lastError == Untouched});
    EXPECT_EQ(win::GetLastError(), c.lastError);
    // A refused certificate leaves no file behind.
    EXPECT_EQ(Local("A.bin"), c.lastError == Untouched ? "published A" : "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpsRows,
    ::testing::Values(HttpsCase{"known_certificate", true, "", Untouched},
                      HttpsCase{"also_by_name", true, "localhost", Untouched},
                      // The system's authorities do not know the test certificate.
                      HttpsCase{"unknown_certificate", false, "", win::ERROR_UNEXP_NET_ERR}),
    testsupport::ByName());

// A plain client never reaches an HTTPS server: the scheme is what the setting says.
TEST_F(TrustTest, PlainHttpToAnHttpsServerFails) {
    // The server speaks only TLS, while Serve leaves the setting as a bare host and port.
    Serve({"--tls-cert", (Keys / "TEST-https-server.pem").string(), "--tls-key",
           (Keys / "TEST-https-server.key").string()});
    // Trusting the authority does not help, because no TLS handshake is ever attempted.
    SetupSettings.UpdateServerCertificates = ReadHostFile(Keys / "TEST-https-ca.pem");
    EXPECT_EQ(Download("A.bin"), THTTPResult{false});
    EXPECT_EQ(win::GetLastError(), win::ERROR_UNEXP_NET_ERR);
}

} // namespace
