// Top-level windows of other programs: enumeration, titles, visibility, child buttons and
// messages, as the setup uses them to answer installers' dialogs and to ask the product's
// programs to end.
#pragma once

#include "platform/Process.h"
#include "platform/WinTypes.h"

#include <functional>
#include <string>

namespace win {

constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT WM_QUERYENDSESSION = 0x0011;

// EnumWindows: calls the callback once per top-level window until it returns false.
bool EnumWindows(const std::function<bool(HWND)>& callback);
// GetWindowTextW with a buffer of `bufferSize` characters: the title, cut to bufferSize - 1.
std::string GetWindowText(HWND window, int bufferSize);
bool IsWindowVisible(HWND window);
bool ShowWindow(HWND window, int command);
// FindWindowW: by class and/or title; an empty text matches any. 0 when none.
HWND FindWindow(const std::string& className, const std::string& title);
// FindWindowExW: a child of parent after `after` (0: the first) with that class and text.
HWND FindWindowEx(HWND parent, HWND after, const std::string& className, const std::string& title);
// SendMessageW: delivered to the window's program, which answers before this returns.
LPARAM SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace win
