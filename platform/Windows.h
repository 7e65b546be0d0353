// Windows of other programs: enumerating the top-level windows, their titles and visibility,
// finding a window or a child button, and sending a message that the owning program answers.
#pragma once

#include "platform/Process.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace win {

using LRESULT = std::intptr_t; // HWND, WPARAM, LPARAM: WinTypes.h
// EnumWindows calls it once for each top-level window; false stops the enumeration.
using WNDENUMPROC = bool (*)(HWND window, LPARAM lParam);

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT BM_CLICK = 0x00F5;
constexpr int SW_SHOW = 5; // SW_HIDE and SW_SHOWNORMAL: Process.h

// Every top-level window, visible or not, the topmost (most recently opened) first. False when
// the callback stopped it.
bool EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// GetWindowTextW: the title cut to maxCount - 1 UTF-16 characters; the length in UTF-16
// characters (0 for no title, or an invalid window with last error 1400).
int GetWindowText(HWND window, std::string& text, int maxCount);
// True when the window and its parents are visible.
bool IsWindowVisible(HWND window);
// SW_HIDE, SW_SHOW, SW_SHOWNORMAL; returns whether the window was visible before.
bool ShowWindow(HWND window, int command);
bool IsWindow(HWND window);
// FindWindowW: a top-level window whose class and title match (without regard to letter
// case); nullptr matches any. 0 when there is none.
HWND FindWindow(const char* className, const char* windowName);
// FindWindowExW: the next child of parent after childAfter (0: the first) that matches.
HWND FindWindowEx(HWND parent, HWND childAfter, const char* className, const char* windowName);
// SendMessageW to a window of another program: returns when its program has answered. A window
// that is gone, or whose program ends, gives 0 (last error 1400); a program that does not
// answer within the PC's limit gives 0 with last error 1460.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessageTimeoutW: as SendMessage, but gives up after timeoutMs (false, last error 1460) or
// at once when the window is gone (false, 1400); result gets the answer.
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        LRESULT& result);

} // namespace win
