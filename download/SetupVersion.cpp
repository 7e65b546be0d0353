// The check for a newer setup program published on the update server.
#include "app/SetupMain.h"

#include "app/SetupText.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <array>
#include <cstdint>
#include <optional>

namespace {

const char* const SetupVersionFile = "SetupVersion.ini";

using TVersion = std::array<std::uint32_t, 4>;

// "0001.00.05.10": four dot-separated numbers, blanks around the text ignored. Compared as
// numbers, '.10' is newer than '.9', and a stray blank changes nothing.
std::optional<TVersion> ParseVersion(const std::string& text) {
    const std::string trimmed = win::Trim(text);
    if (trimmed.empty()) return std::nullopt;

    TVersion version{};
    std::size_t part = 0;
    std::size_t digits = 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i <= trimmed.size(); ++i) {
        const char c = i < trimmed.size() ? trimmed[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > UINT32_MAX) return std::nullopt;
            ++digits;
        } else if (c == '.') {
            if (digits == 0 || part == version.size()) return std::nullopt;
            version[part++] = static_cast<std::uint32_t>(value);
            value = 0;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (part != version.size()) return std::nullopt;
    return version;
}

} // namespace

void TSetupMainForm::CheckSetupVersion() {
    std::string published;
    if (DownloadFile(Caption(), SetupVersionFile, true, CommonBaseURL()) &&
        win::FileExists(SourceFolder + SetupVersionFile)) {
        // Read as a string list reads a text file: a byte-order mark names the encoding.
        std::string content;
        if (win::ReadFileBytes(SourceFolder + SetupVersionFile, content)) {
            content = win::TextFileToUtf8(content);
            published = content.substr(0, content.find_first_of("\r\n"));
        }
    }

    // A first line that is not a version is no published version, as an empty file.
    const std::optional<TVersion> newest = ParseVersion(published);
    const std::optional<TVersion> own = ParseVersion(VersionLabel->Caption());
    if (newest && own && *newest > *own) {
        ShowInformation(
            FormatText("%s 새 버전이 등록되었습니다.\r발도로시스 홈페이지에서 새 버전을 다운로드 받은 "
                       "후 설치를 다시 하십시오.",
                       {Caption()}));
        Application->Terminate();
    }
    CloseButton->SetEnabled(true);
}
