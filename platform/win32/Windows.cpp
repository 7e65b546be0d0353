// Windows of other programs, through user32.
#include "platform/win32/Win32.h"

namespace win {

namespace {

::HWND Hwnd(HWND window) {
    // Platform window handles are integers; Hwnd and Handle convert between them and user32's
    // pointer handles.
    return reinterpret_cast<::HWND>(window);
}

HWND Handle(::HWND window) {
    return reinterpret_cast<std::intptr_t>(window);
}

// Carries the caller's callback and lParam through EnumWindows' single LPARAM and records whether
// the callback ended the walk.
struct Enumeration {
    WNDENUMPROC callback;
    LPARAM lParam;
    bool stopped = false;
};

BOOL CALLBACK EnumerateOne(::HWND window, ::LPARAM data) {
    auto* e = reinterpret_cast<Enumeration*>(data);
    // A false from the callback marks the walk stopped and returns FALSE, which ends EnumWindows.
    if (e->callback(Handle(window), e->lParam)) return TRUE;
    e->stopped = true;
    return FALSE;
}

// How long another program may take to answer a message before it counts as hung.
constexpr UINT kAnswerLimitMs = 5000;

} // namespace

bool EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    Enumeration e{callback, lParam};
    ::EnumWindows(EnumerateOne, reinterpret_cast<::LPARAM>(&e));
    // True when every window was visited, false when the callback stopped early; EnumWindows' own
    // return value is not consulted.
    return !e.stopped;
}

int GetWindowText(HWND window, std::string& text, int maxCount) {
    text.clear();
    // maxCount includes room for the terminator, so at most maxCount - 1 characters come back. The
    // returned n is the UTF-16 count, not the UTF-8 length of text.
    if (maxCount <= 0) return 0;
    std::wstring buffer(static_cast<std::size_t>(maxCount), L'\0');
    const int n = ::GetWindowTextW(Hwnd(window), buffer.data(), maxCount);
    if (n <= 0) return 0;
    text = win32::Narrow(buffer.data(), static_cast<std::size_t>(n));
    return n;
}

bool IsWindowVisible(HWND window) {
    return ::IsWindowVisible(Hwnd(window)) != 0;
}

bool ShowWindow(HWND window, int command) {
    return ::ShowWindow(Hwnd(window), command) != 0;
}

bool IsWindow(HWND window) {
    return ::IsWindow(Hwnd(window)) != 0;
}

HWND FindWindow(const char* className, const char* windowName) {
    // Searches top-level windows (parent 0) from the first one (childAfter 0).
    return FindWindowEx(0, 0, className, windowName);
}

HWND FindWindowEx(HWND parent, HWND childAfter, const char* className, const char* windowName) {
    // A null name pointer is passed on to Windows as null, not as an empty string.
    const std::wstring wideClass = className ? win32::Wide(className) : std::wstring();
    const std::wstring wideName = windowName ? win32::Wide(windowName) : std::wstring();
    return Handle(::FindWindowExW(Hwnd(parent), Hwnd(childAfter), className ? wideClass.c_str() : nullptr,
                                  windowName ? wideName.c_str() : nullptr));
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // Uses the fixed five-second limit. SMTO_ABORTIFHUNG gives up at once on a hung receiver, and
    // SMTO_BLOCK keeps this thread from handling other messages meanwhile. A failure returns 0,
    // which only the last error tells apart from an answer of 0.
    if (!::SendMessageTimeoutW(Hwnd(window), message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerLimitMs,
                               &result)) {
        if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    return static_cast<LRESULT>(result);
}

bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        LRESULT& result) {
    DWORD_PTR answer = 0;
    // result is zeroed first so that every failure leaves 0 in it.
    result = 0;
    if (!::SendMessageTimeoutW(Hwnd(window), message, wParam, lParam, flags, timeoutMs, &answer)) {
        // A time-out leaves the last error unset before Windows Vista.
        if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_TIMEOUT);
        return false;
    }
    result = static_cast<LRESULT>(answer);
    return true;
}

} // namespace win
