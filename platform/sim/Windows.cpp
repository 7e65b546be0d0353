// Windows of other programs on the simulated PC. Its programs open no windows yet: enumeration
// finds none and every lookup fails as it does on a desktop without them.
#include "platform/Windows.h"

namespace win {

bool EnumWindows(const std::function<bool(HWND)>&) {
    return true;
}

std::string GetWindowText(HWND, int) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return "";
}

bool IsWindowVisible(HWND) {
    return false;
}

bool ShowWindow(HWND, int) {
    return false;
}

HWND FindWindow(const std::string&, const std::string&) {
    return 0;
}

HWND FindWindowEx(HWND, HWND, const std::string&, const std::string&) {
    return 0;
}

LPARAM SendMessage(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

} // namespace win
