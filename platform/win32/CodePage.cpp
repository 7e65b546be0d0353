// Code page 949 with Windows' own tables.
#include "platform/win32/Win32.h"

namespace win {

std::string Utf8ToAnsi(const std::string& utf8) {
    const std::wstring wide = win32::Wide(utf8);
    if (wide.empty()) return {};
    // The default character must be a terminated string: for a double-byte code page Windows
    // reads a second byte.
    const char fallback[2] = {'?', '\0'};
    const int n = ::WideCharToMultiByte(949, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, fallback, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0) ::WideCharToMultiByte(949, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, fallback, nullptr);
    return out;
}

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return {};
    const int n = ::MultiByteToWideChar(949, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0) ::MultiByteToWideChar(949, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return win32::Narrow(wide);
}

} // namespace win
