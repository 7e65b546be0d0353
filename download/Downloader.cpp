// Fetching files from the update server into the source folder: HEAD, freshness, GET, retries.
#include "app/SetupMain.h"

#include "app/Settings.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "platform/BackendFailure.h"
#include "download/Resume.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "platform/ui/FrontEnd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

const char* const CommonSetupPath = "/FTP/Update/Common/Setup/";
const char* const ProductSetupPath = "/FTP/Update/%s/Setup/";
const char* const DefaultPort = ":84";

constexpr int HeadAttempts = 3;
constexpr int GetAttempts = 3;
constexpr int HeadReadTimeoutMs = 1000;
constexpr int ConnectTimeoutMs = 1000;
constexpr int WorkModeRead = 0;

// File times outside what Windows' file dates hold (1980-01-01 .. 2107-12-31) are not set.
constexpr std::int64_t EarliestStamp = 315532800;
constexpr std::int64_t LatestStamp = 4354819199;

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The part of a requested name after its first "/".
std::string LocalNameOf(const std::string& requested) {
    const auto slash = requested.find('/');
    return slash == std::string::npos ? requested : requested.substr(slash + 1);
}

// A local name must name a file inside the source folder: a server-supplied list could
// otherwise write over any file the user may write.
bool StaysInSourceFolder(const std::string& local) {
    if (local.empty() || local.find_first_of("\\:") != std::string::npos || local.front() == '/')
        return false;
    std::size_t start = 0;
    for (;;) {
        const auto end = local.find('/', start);
        const std::string part =
            local.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string ServerURL() {
    std::string host = SetupSettings.UpdateServerHost;
    std::string scheme = "http://";
    if (host.rfind("https://", 0) == 0) {
        scheme = "https://";
        host.erase(0, scheme.size());
    }
    const auto colon = host.rfind(':');
    const auto bracket = host.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) host += DefaultPort;
    return scheme + host;
}

// Restores the window after a download, on every path out of DownloadFiles.
class DownloadWindowState {
public:
    explicit DownloadWindowState(TSetupMainForm& form) : form_(form) {
        form_.CloseButton->SetEnabled(true);
        form_.CloseButton->SetCaption("취소");
        form_.BorderIcons = {TBorderIcon::biSystemMenu};
        form_.ProgressBar->SetVisible(true);
    }
    ~DownloadWindowState() {
        form_.CloseButton->SetEnabled(false);
        form_.CloseButton->SetCaption("닫기");
        form_.BorderIcons = {};
        form_.ProgressBar->SetVisible(false);
    }
    DownloadWindowState(const DownloadWindowState&) = delete;
    DownloadWindowState& operator=(const DownloadWindowState&) = delete;

private:
    TSetupMainForm& form_;
};

int LowWord32(std::int64_t value) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The request URL of a requested name: each path segment percent-encoded, so that a name with
// a blank, a '#', a '%' or Korean letters reaches the server as itself. What a segment may hold
// as it is (RFC 3986 pchar) stays.
std::string EncodePath(const std::string& name) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 15];
        }
    }
    return url;
}

// The working file of one file, kept from one GET attempt to the next: created new (an
// existing one, or a link planted under its name, is removed first and never written through),
// and what it holds is known, so that a later attempt asks only for the rest.
class WorkingFile {
public:
    explicit WorkingFile(std::string path) : path_(std::move(path)) {}
    ~WorkingFile() { Discard(); }
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    const std::string& Path() const { return path_; }
    // The part held, when it is of a known file.
    std::optional<resume::Part>& Part() { return part_; }

    // Starts afresh; false with the file system's error as the last error.
    bool Start() {
        Discard();
        if (!writer_.CreateNew(path_)) return false;
        written_ = 0;
        return true;
    }
    bool Append(const char* data, std::size_t size) {
        if (!writer_.Write(data, size)) return false;
        written_ += static_cast<std::int64_t>(size);
        if (part_) part_->Have = written_;
        return true;
    }
    std::int64_t Written() const { return written_; }
    // Flushes and closes; the file is then ready to be renamed.
    bool Finish() { return writer_.Close(); }
    // Leaves the last-error code as it was: a failure reported just before stays reported.
    void Discard() {
        const win::DWORD error = win::GetLastError();
        if (writer_.IsOpen()) writer_.Close();
        win::DeleteFile(path_);
        part_.reset();
        written_ = 0;
        win::SetLastError(error);
    }

private:
    std::string path_;
    win::FileWriter writer_;
    std::optional<resume::Part> part_;
    std::int64_t written_ = 0;
};

// The outcome of one GET attempt.
struct Attempt {
    bool Complete = false;                      // the working file holds the whole file
    win::DWORD LocalError = win::ERROR_SUCCESS; // the file system failed, not the transfer
};

// One GET into the working file: the whole file, or, when the working file holds part of it,
// the rest with Range and If-Range. Only an answer the resume rules accept is written; a 200 to
// a range request starts the file again. `progressBase` is what the working file held before the
// answer's first byte, for the progress bar.
Attempt FetchInto(net::THttpClient& http, const std::string& url, WorkingFile& working,
                  std::int64_t& progressBase) {
    Attempt attempt;
    std::optional<resume::Part> asked;
    if (resume::Resumable(working.Part())) {
        asked = working.Part();
    } else if (!working.Start()) {
        attempt.LocalError = win::GetLastError();
        return attempt;
    }
    progressBase = asked ? asked->Have : 0;
    std::optional<net::HttpRange> range;
    if (asked) range = net::HttpRange{asked->Have, resume::HttpDate(asked->Stamp)};

    std::optional<resume::Use> use;
    bool writeFailed = false;
    // The answer is judged once its headers are in, before a byte of it is written.
    auto judge = [&] {
        use = resume::Judge(http.Response, asked);
        if (*use == resume::Use::Whole && asked) {
            progressBase = 0;
            if (!working.Start()) {
                attempt.LocalError = win::GetLastError();
                return false;
            }
        }
        if (*use == resume::Use::Whole) working.Part() = resume::PartOf(http.Response);
        return *use != resume::Use::Refuse;
    };
    const bool transferred = http.Get(
        url,
        [&](const char* data, std::size_t size) {
            if (!use && !judge()) return false;
            if (working.Append(data, size)) return true;
            writeFailed = true;
            return false;
        },
        range);
    if (transferred && !use) judge(); // an empty body
    if (attempt.LocalError != win::ERROR_SUCCESS) return attempt;
    if (!use || *use == resume::Use::Refuse || writeFailed) {
        // The server's answers to a range cannot be trusted, or the disk failed: start again.
        if (use) working.Discard();
        return attempt;
    }
    // Only a body that arrived whole completes the file: a partial or empty answer is a failed
    // attempt, and the bytes are counted, so a body shorter than its length never passes.
    const std::int64_t expected = *use == resume::Use::Whole ? http.Response.ContentLength : asked->Total;
    attempt.Complete = transferred && (expected < 0 || working.Written() == expected);
    if (!attempt.Complete && !resume::Resumable(working.Part())) working.Discard();
    return attempt;
}

} // namespace

std::string DownloadWorkingName(const std::string& target) {
    const auto slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    std::uint32_t hash = 2166136261u; // FNV-1a of the name without case
    for (char c : name) {
        hash ^= static_cast<unsigned char>(win::LowerAsciiChar(c));
        hash *= 16777619u;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", hash);
    std::string working = std::string("~") + digits + ".tmp";
    // A folder so long that this does not fit leaves at least the target name's own length.
    const std::size_t used = win::Utf16Length(folder);
    const std::size_t room = used < win::MAX_PATH - 1 ? win::MAX_PATH - 1 - used : 1;
    if (working.size() > room) working.resize(std::max<std::size_t>(room, 1));
    if (win::SameText(working, name)) working.back() = working.back() == '0' ? '1' : '0';
    return folder + working;
}

std::string TSetupMainForm::CommonBaseURL() const {
    return ServerURL() + CommonSetupPath;
}

std::string TSetupMainForm::ProductBaseURL() const {
    return ServerURL() + FormatText(ProductSetupPath, {ProductEdition});
}

void TSetupMainForm::DownloadFiles(const std::string& Title, const std::vector<std::string>& FileNames,
                                   bool DateCheck, const std::string& BaseURL, THTTPResult& Results) {
    const win::DWORD callerError = win::GetLastError();
    const std::string setupProgram = FileNameOf(Application->ExeName());
    std::vector<std::string> localNames;
    for (const std::string& name : FileNames)
        localNames.push_back(LocalNameOf(name));

    Results.assign(FileNames.size(), false);
    for (std::size_t i = 0; i < FileNames.size(); ++i) {
        if (win::SameText(localNames[i], setupProgram))
            Results[i] = true;
        else if (StaysInSourceFolder(localNames[i]))
            Results[i] = win::FileExists(SourceFolder + localNames[i]);
    }

    DownloadWindowState windowState(*this);
    // One client for the whole list: its connection goes on from file to file.
    net::THttpClient http;
    http.ConnectTimeout = ConnectTimeoutMs;
    http.TrustedCertificates = SetupSettings.UpdateServerCertificates;
    std::int64_t progressBase = 0; // bytes a resumed file held before the current answer
    http.OnWork = [this, &progressBase](std::int64_t count) {
        HTTPWork(nullptr, WorkModeRead, progressBase + count);
    };

    const std::string base = BaseURL.empty() ? ProductBaseURL() : BaseURL;
    for (std::size_t i = 0; i < FileNames.size(); ++i) {
        const std::string& local = localNames[i];
        const std::string url = base + EncodePath(FileNames[i]);
        auto stop = [&](win::DWORD code) {
            win::SetLastError(code);
            ui::Current().ReportDownload(url, Results[i], code);
        };

        if (!StaysInSourceFolder(local)) {
            Results[i] = false;
            stop(win::ERROR_INVALID_NAME);
            return;
        }
        // A name the file system cannot hold (too long, a device, a missing folder) is a path
        // error, found before anything is requested.
        if (win::GetFileAttributes(SourceFolder + local) == win::INVALID_FILE_ATTRIBUTES &&
            win::GetLastError() != win::ERROR_FILE_NOT_FOUND) {
            stop(win::GetLastError());
            return;
        }

        // A folder with a signed hash list serves only what the list names.
        if (win::DWORD refusal = 0; !HashListAllows(base, FileNames[i], refusal)) {
            stop(refusal);
            return;
        }

        bool answered = false;
        for (int attempt = 1; attempt <= HeadAttempts && !answered; ++attempt) {
            http.ReadTimeout = HeadReadTimeoutMs;
            answered = http.Head(url);
            if (!answered && http.Response.ResponseCode == 404) {
                stop(win::ERROR_FILE_NOT_FOUND);
                return;
            }
        }
        if (!answered) {
            stop(win::ERROR_UNEXP_NET_ERR);
            return;
        }
        ProgressBar->Max = std::max(0, LowWord32(http.Response.ContentLength));
        ProgressBar->SetPosition(0);
        // Without a Last-Modified time every local copy counts as current.
        const std::optional<std::int64_t> serverTime = http.Response.LastModified;

        bool isSetupProgram = false;
        if (DateCheck && Results[i]) {
            std::int64_t localTime = 0;
            bool known = false;
            if (win::SameText(local, setupProgram)) {
                isSetupProgram = true;
                known = win::GetFileTime(Application->ExeName(), localTime);
            } else {
                known = win::GetFileTime(SourceFolder + local, localTime);
            }
            if ((!serverTime || (known && localTime >= *serverTime)) &&
                (isSetupProgram || HashListMatches(base, FileNames[i], SourceFolder + local))) {
                win::SetLastError(callerError);
                ui::Current().ReportDownload(url, true, win::ERROR_SUCCESS);
                continue;
            }
        }

        const std::string target = SourceFolder + (isSetupProgram ? "Update_" : "") + local;
        // Left by an earlier run, or planted: never written through (Start removes it first).
        WorkingFile working(DownloadWorkingName(target));
        // The user closed the window: nothing of this transfer is kept.
        auto cancel = [&] {
            working.Discard();
            win::SetLastError(callerError);
            ui::Current().ReportDownload(url, Results[i], callerError);
        };
        bool saved = false;
        for (int attempt = 1; attempt <= GetAttempts && !saved; ++attempt) {
            // Any exception ends the attempt, which then counts as failed; the last attempt's
            // goes on to the caller, so that a fault that lasts is reported as what it is.
            try {
                ShowProgress(FormatText("%s 다운로드 중...", {Title.empty() ? local : Title}));
                http.ReadTimeout = SetupSettings.DownloadReadTimeoutMs;
                const Attempt got = FetchInto(http, url, working, progressBase);
                if (Tag == 1) {
                    cancel();
                    return;
                }
                if (got.LocalError != win::ERROR_SUCCESS) {
                    // No working file could be made: the file system's error, not the network's.
                    stop(got.LocalError);
                    return;
                }
                if (!got.Complete) continue; // a part stays for the next attempt to go on from
                if (!working.Finish()) {
                    working.Discard();
                    continue;
                }
                // A file that is not what the signed list says is never kept.
                if (!HashListMatches(base, FileNames[i], working.Path())) {
                    working.Discard();
                    stop(win::TRUST_E_BAD_DIGEST);
                    return;
                }
                if (!win::MoveFile(working.Path(), target, win::MoveMode::ReplaceExisting)) {
                    // A folder in the way, a name the disk refuses, a file held open: fetching
                    // again changes none of them, so the rename's own error is the answer.
                    const win::DWORD renameError = win::GetLastError();
                    working.Discard();
                    stop(renameError);
                    return;
                }
                // The database archive keeps the time at which it was written.
                const bool databaseArchive = !Title.empty() && Title == SQLDBFileLabel->Caption();
                if (!databaseArchive && serverTime && *serverTime >= EarliestStamp &&
                    *serverTime <= LatestStamp)
                    win::SetFileTime(target, *serverTime);
                saved = true;
            } catch (const win::EBackendFailure&) {
                throw;
            } catch (const std::exception&) {
                working.Discard();
                if (attempt == GetAttempts) throw;
                // Closed during the failed attempt: no further one.
                if (Tag == 1) {
                    cancel();
                    return;
                }
            }
        }
        if (!saved) {
            stop(win::ERROR_UNEXP_NET_ERR);
            return;
        }
        Results[i] = true;
        win::SetLastError(callerError);
        ui::Current().ReportDownload(url, true, win::ERROR_SUCCESS);
    }
}

bool TSetupMainForm::DownloadFile(const std::string& Title, const std::string& FileName, bool DateCheck,
                                  const std::string& BaseURL) {
    THTTPResult results;
    DownloadFiles(Title, {FileName}, DateCheck, BaseURL, results);
    return results.size() == 1 && results[0];
}

void TSetupMainForm::HTTPWork(TObject*, int, std::int64_t AWorkCount) {
    ProgressBar->SetPosition(LowWord32(AWorkCount));
    Application->ProcessMessages();
}
