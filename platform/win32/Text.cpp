// UTF-8 and UTF-16 at Windows' edge, long paths, and the backend's own failures.
#include "platform/win32/Win32.h"

namespace win32 {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* utf16, std::size_t length) {
    if (length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Narrow(const std::wstring& utf16) {
    return Narrow(utf16.data(), utf16.size());
}

std::wstring WidePath(const std::string& utf8) {
    std::wstring path = Wide(utf8);
    // "C:\..." longer than MAX_PATH - 12 (the room CreateDirectory keeps for an 8.3 name).
    const bool absolute = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    if (absolute && path.size() >= MAX_PATH - 12) {
        // The prefix turns off Windows' own clean-up: do it here.
        wchar_t full[32768];
        const ::DWORD n = ::GetFullPathNameW(path.c_str(), 32768, full, nullptr);
        if (n > 0 && n < 32768) path.assign(full, n);
        return L"\\\\?\\" + path;
    }
    return path;
}

bool FailWithLastError() {
    return false;
}

void Broken(const std::string& what) {
    throw win::EBackendFailure(what + " (Windows error " + std::to_string(::GetLastError()) + ")");
}

} // namespace win32
