// The windows of a simulated PC's programs in the state store: what a simulated program opens
// through pcsim and what the platform's window functions see. Internal to the sim backend and
// pcsim.
#pragma once

#include "platform/Windows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Store;

struct WindowInfo {
    win::HWND hwnd = 0;
    win::HWND parent = 0; // 0: a top-level window
    std::string owner;    // the holder of the program that opened it (Session.h)
    std::string className;
    std::string title;
    bool visible = true;
};

// A top-level window with child buttons (class "Button", the caption as title). Returns its
// handle.
win::HWND OpenWindow(Store& store, const std::string& owner, const std::string& className,
                     const std::string& title, bool visible, const std::vector<std::string>& buttons);
// Closes a window with its children; false when there is no such window.
bool CloseWindow(Store& store, win::HWND hwnd);
// Windows whose program has ended are gone.
std::vector<WindowInfo> ListWindows(Store& store); // top-level windows, topmost first
std::vector<WindowInfo> ListChildren(Store& store, win::HWND parent);
bool GetWindow(Store& store, win::HWND hwnd, WindowInfo& window);

// What the owning program got from WaitForWindowMessage.
struct WindowMessage {
    enum class Kind { Click, QueryEndSession, Close, TimedOut, Gone };
    Kind kind = Kind::Gone;
    std::string button; // the clicked button's caption
};
// The owning program's message loop for one window: answers messages sent to the window or its
// buttons until one of BM_CLICK, WM_QUERYENDSESSION (answered with endSession) or WM_CLOSE
// arrives, the window goes, or timeoutMs passes (negative: no limit).
WindowMessage WaitForWindowMessage(Store& store, win::HWND hwnd, bool endSession, std::int64_t timeoutMs);

// How long SendMessage waits for a program's answer: VALDORO_SEND_TIMEOUT_MS, else 5 seconds.
std::int64_t SendMessageLimitMs();

} // namespace sim
