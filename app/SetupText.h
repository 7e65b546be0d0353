// Forming the setup's texts: the message caption and "%s" patterns.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// "ValdoroSys Food Setup": the window caption and the caption of every message box.
std::string SetupCaption();

// Replaces each "%s" of the pattern, in order, with the next argument (like Format with only
// string arguments); surplus "%s" stay as they are.
inline std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    std::size_t from = 0;
    for (;;) {
        auto at = pattern.find("%s", from);
        if (at == std::string_view::npos || next == args.end()) break;
        out.append(pattern.substr(from, at - from)).append(*next++);
        from = at + 2;
    }
    out.append(pattern.substr(from));
    return out;
}

// "%s을(를) 설치하지 못했습니다.\r" with the component's name, followed directly by the system's
// text for the last error the failed operation left.
std::string InstallFailedText(const std::string& name);
// "%s(%s) 파일을 복사하지 못했습니다.\r" with the component and the file, followed directly by the
// system's text for the last error.
std::string CopyFailedText(const std::string& name, const std::string& fileName);
// "%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다." with the component and the file.
std::string DownloadFailedText(const std::string& name, const std::string& fileName);
