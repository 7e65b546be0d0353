// The thread's last-error code is Windows' own; the message text is the system's.
#include "platform/win32/Win32.h"

namespace win {

DWORD GetLastError() {
    return ::GetLastError();
}

void SetLastError(DWORD code) {
    ::SetLastError(code);
}

std::string SysErrorMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const ::DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text = win32::Narrow(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    // Windows ends its texts with a line end; a message box that appends one ends with the sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = UnknownErrorText(code);
    return text;
}

} // namespace win
