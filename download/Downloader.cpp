// Fetching files from the update server into the source folder: HEAD, freshness, GET, retries.
#include "app/SetupMain.h"

#include "app/Settings.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "platform/BackendFailure.h"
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

// One GET into the working file, created new (an existing one, or a link planted under its
// name, was removed first and is never written through). Only a "200" whose body arrived whole
// is the file: a partial or empty answer is a failed attempt. Counts the bytes, so that a body
// shorter than its Content-Length never passes for a complete one. False with localError set
// when the file system failed rather than the transfer.
bool ReceiveBody(net::THttpClient& http, const std::string& url, const std::string& working,
                 win::DWORD& localError) {
    localError = win::ERROR_SUCCESS;
    win::FileWriter writer;
    if (!writer.CreateNew(working)) {
        localError = win::GetLastError();
        return false;
    }
    std::int64_t received = 0;
    const bool transferred = http.Get(url, [&writer, &received](const char* data, std::size_t size) {
        if (!writer.Write(data, size)) return false;
        received += static_cast<std::int64_t>(size);
        return true;
    });
    const bool closed = writer.Close();
    const std::int64_t expected = http.Response.ContentLength;
    return transferred && closed && http.Response.ResponseCode == 200 && (expected < 0 || received == expected);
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
    net::THttpClient http;
    http.ConnectTimeout = ConnectTimeoutMs;
    http.TrustedCertificates = SetupSettings.UpdateServerCertificates;
    http.OnWork = [this](std::int64_t count) { HTTPWork(nullptr, WorkModeRead, count); };

    const std::string base = BaseURL.empty() ? ProductBaseURL() : BaseURL;
    for (std::size_t i = 0; i < FileNames.size(); ++i) {
        const std::string& local = localNames[i];
        const std::string url = base + FileNames[i];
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
        const std::string working = DownloadWorkingName(target);
        // The user closed the window: nothing of this transfer is kept.
        auto cancel = [&] {
            win::DeleteFile(working);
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
                win::DeleteFile(working); // left by an earlier run, or planted: never written through
                win::DWORD localError = win::ERROR_SUCCESS;
                const bool received = ReceiveBody(http, url, working, localError);
                if (Tag == 1) {
                    cancel();
                    return;
                }
                if (localError != win::ERROR_SUCCESS) {
                    // No working file could be made: the file system's error, not the network's.
                    stop(localError);
                    return;
                }
                // A file that is not what the signed list says is never kept.
                if (received && !HashListMatches(base, FileNames[i], working)) {
                    win::DeleteFile(working);
                    stop(win::TRUST_E_BAD_DIGEST);
                    return;
                }
                if (!received || !win::MoveFile(working, target, win::MoveMode::ReplaceExisting)) {
                    win::DeleteFile(working);
                    continue;
                }
                // The database archive keeps the time at which it was written.
                const bool databaseArchive = !Title.empty() && Title == SQLDBFileLabel->Caption();
                if (!databaseArchive && serverTime && *serverTime >= EarliestStamp && *serverTime <= LatestStamp)
                    win::SetFileTime(target, *serverTime);
                saved = true;
            } catch (const win::EBackendFailure&) {
                throw;
            } catch (const std::exception&) {
                win::DeleteFile(working);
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
