// Text rules shared by the setup, the backends and the tools. Windows compares names without
// case for ASCII letters only; Hangul and other UTF-8 bytes have no case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace win {

inline char LowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char UpperAsciiChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = LowerAsciiChar(c);
    return text;
}

inline std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = UpperAsciiChar(c);
    return text;
}

// Equal but for the case of ASCII letters.
inline bool SameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

inline bool EndsWithText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// Blanks are spaces and tabs unless the caller names others.
constexpr std::string_view Blanks = " \t";

inline std::string TrimLeft(std::string_view text, std::string_view blanks = Blanks) {
    const auto first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

inline std::string TrimRight(std::string_view text, std::string_view blanks = Blanks) {
    const auto last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

inline std::string Trim(std::string_view text, std::string_view blanks = Blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Length in UTF-16 code units of UTF-8 text, as Windows counts a path against MAX_PATH.
inline std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units; // a lead byte starts a character
        if ((c & 0xF8) == 0xF0) ++units; // outside the basic plane: a surrogate pair
    }
    return units;
}

} // namespace win
