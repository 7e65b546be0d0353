// File, version and text utilities that every installation step shares.
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Version.h"
#include "platform/WinTypes.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

const char* const FileInUseQuestion =
    "'%s' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 "
    "'예'를 누르십시오.\r'아니요'를 누르면 설치가 중단됩니다.";
const char* const FolderCreateError = "%s 폴더를 만들 수 없습니다.\r";

// The shell's delete takes a fixed path buffer: a target must fit in MAX_PATH - 1 characters.
constexpr std::size_t MaxShellTarget = win::MAX_PATH - 1;

std::string ExtractFileName(const std::string& path) {
    auto pos = path.find_last_of("\\:");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

} // namespace

std::string TSetupMainForm::GetFileVersionText(const std::string& FileName) {
    if (!win::FileExists(FileName)) return "";
    // A file without a version resource reads as all bits set, as the original reader did.
    win::DWORD version = 0xFFFFFFFF;
    win::VS_FIXEDFILEINFO info;
    if (win::GetFileFixedVersion(FileName, info)) version = info.dwFileVersionMS;
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

std::string TSetupMainForm::GetFileVersionString(const std::string& FileName) {
    if (win::GetFileVersionInfoSize(FileName) == 0) return "";
    win::VS_FIXEDFILEINFO info;
    if (!win::GetFileFixedVersion(FileName, info)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.04d.%.02d.%.02d.%d", static_cast<int>(info.dwFileVersionMS >> 16),
                  static_cast<int>(info.dwFileVersionMS & 0xFFFF),
                  static_cast<int>(info.dwFileVersionLS >> 16),
                  static_cast<int>(info.dwFileVersionLS & 0xFFFF));
    return text;
}

bool TSetupMainForm::ReplaceFile(const std::string& SourceFile, const std::string& TargetFile) {
    for (;;) {
        if (!win::FileExists(TargetFile) || win::DeleteFile(TargetFile))
            return win::CopyFile(SourceFile, TargetFile, false);

        // A shared control or library under the Windows folder that is in use is left as it
        // is: the running copy serves as well, and asking would only stop the installation.
        // An unknown Windows folder matches nothing (an empty text is found in every path).
        std::string target = win::LowerAscii(TargetFile);
        if ((target.find(".ocx") != std::string::npos || target.find(".dll") != std::string::npos) &&
            !WindowsFolder.empty() && target.find(win::LowerAscii(WindowsFolder)) != std::string::npos)
            return true;

        if (!AskQuestion(FormatText(FileInUseQuestion, {ExtractFileName(TargetFile)}))) return false;
    }
}

bool TSetupMainForm::ForceFolder(const std::string& Folder, const std::string& DisplayName) {
    if (win::DirectoryExists(Folder)) return true;
    if (win::ForceDirectories(Folder)) return true;
    win::DWORD error = win::GetLastError();
    if (!DisplayName.empty()) ShowError(FormatText(FolderCreateError, {DisplayName}) + win::SysErrorMessage(error));
    return false;
}

bool TSetupMainForm::DeleteFolder(const std::string& Folder, bool WholeFolder) {
    if (Folder.empty()) return false;
    std::string target = IncludeBackslash(Folder);
    if (!WholeFolder) target += "*.*";
    if (!target.empty() && target.back() == '\\') target.pop_back();
    // Cutting a longer target to the buffer would name a different, shorter path: refuse it.
    if (win::Utf16Length(target) > MaxShellTarget) {
        win::SetLastError(win::ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return win::ShellDelete(target) == 0;
}

int TSetupMainForm::SafeStrToInt(const std::string& Text) {
    // Ten or more characters could overflow 32 bits; the original treated them as zero.
    std::string text = Text.empty() || Text.size() >= 10 ? std::string("0") : Text;
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (!AllDigits(text, start, text.size())) return 0;
    return std::stoi(text); // at most nine digits: always in range
}

double TSetupMainForm::SafeStrToFloat(const std::string& Text) {
    std::string text = Text.empty() ? std::string("0") : Text;
    // Leading and trailing blanks are ignored, as the run-time conversion does.
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);

    // [sign] digits [separator digits] [e [sign] digits], with the point as the separator of
    // the PC's Korean locale.
    std::size_t pos = 0;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    std::size_t mantissaDigits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos, ++mantissaDigits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        std::size_t exponentStart = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == exponentStart) return 0;
    }
    if (pos != text.size()) return 0;
    double value = 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0); // from_chars takes no plus sign
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0; // out of range
    return value;
}

std::string TSetupMainForm::IncludeBackslash(const std::string& Path) {
    if (!Path.empty() && Path.back() != '\\') return Path + "\\";
    return Path;
}
