// Fonts of the session through gdi32, and the broadcast that tells running programs.
#include "platform/win32/Win32.h"

namespace win {

int AddFontResource(const std::string& fileName) {
    return ::AddFontResourceW(win32::Wide(fileName).c_str());
}

bool RemoveFontResource(const std::string& fileName) {
    return ::RemoveFontResourceW(win32::Wide(fileName).c_str()) != 0;
}

bool SendNotifyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendNotifyMessageW(reinterpret_cast<::HWND>(hWnd), msg, wParam, lParam) != 0;
}

} // namespace win
