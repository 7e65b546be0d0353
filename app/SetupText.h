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
