// The window front end on Windows: the toolkit's forms as windows of Windows' own controls
// (common controls 6), message boxes through MessageBoxW, the folder browser through
// SHBrowseForFolderW. Without a script a person uses it; with a user script the script's actions
// are performed as input messages on the windows, and the transcript is written as by the
// headless front end.
#pragma once

#include "platform/ui/headless/Headless.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class TControl;
class TWinControl;

namespace ui::window {

// An RGB picture (3 bytes a pixel, rows top to bottom).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t Pixel(int x, int y) const; // 0xRRGGBB; 0 outside
};

// A PNG file of the picture, written by the program itself (stored deflate blocks).
bool WritePng(const std::string& path, const Picture& picture);
// Takes the screen area covered by the process's shown windows. False when there is nothing.
bool CaptureScreen(Picture& picture);

class WindowFrontEnd : public headless::HeadlessFrontEnd {
public:
    // scripted false: a person answers every box and closes the window; the script is empty.
    WindowFrontEnd(headless::Script script, const std::string& transcriptPath, bool scripted);
    ~WindowFrontEnd() override;

    // Windows always has a screen to draw on.
    static bool DisplayAvailable() { return true; }

    int MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) override;
    bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                         std::string& path) override;
    void FormShown(TForm* form) override;
    void FormClosed(TForm* form) override;
    void ControlChanged(TControl* control) override;
    void FocusChanged(TForm* form) override;
    // The toolkit's timers are real timers of a window of the front end's (WM_TIMER): they fire
    // in every message loop, a message box's or the folder browser's too.
    bool OwnsTimers() const override { return true; }
    void TimerChanged(TTimer* timer, bool alive) override;
    void PumpUserInput(TApplication& app) override;
    bool IdleUserAction(TApplication& app) override;

    // The window of a showing form and of a control (an HWND; null when there is none).
    void* WindowOf(TForm* form) const;
    void* HandleOf(TControl* control) const;

    // Called by the window procedures.
    long long WindowMessage(void* hwnd, unsigned message, unsigned long long wParam, long long lParam, bool& handled);

protected:
    bool DoClick(TControl* control) override;
    bool DoSelect(TComboBox* combo, int index) override;
    bool DoType(TEdit* edit, const std::string& text) override;
    bool DoKey(TForm* form, const headless::ScriptAction& action) override;
    void DoCloseWindow(TForm* form) override;
    void DoScreenshot(const headless::ScriptAction& action) override;

private:
    struct Item;
    struct FormWindow;

    void Build(TForm* form, FormWindow& window, TWinControl* parent, void* parentHwnd);
    void Create(TForm* form, FormWindow& window, TControl* control, void* parentHwnd);
    void Apply(TControl* control);
    void ApplyForm(TForm* form);
    void Flush();
    void Pump();
    // A key-down message: the form's key handling first (scriptedShift -1: the keyboard's own
    // state; 0 or 1: a script's key, with Shift when 1). False leaves it to the focused window.
    bool KeyMessage(void* msg, int scriptedShift);
    void FollowFocus();
    void ControlEvent(TControl* control, unsigned notification);
    TControl* DrawnAt(TWinControl* parent, int x, int y) const;
    TForm* FormOfWindow(void* hwnd) const;
    void* OwnerWindow(TForm* owner) const;

    bool scripted_;
    std::map<TForm*, FormWindow*> windows_;
    std::map<TControl*, Item*> items_;
    std::map<void*, TControl*> byHandle_;
    std::vector<FormWindow*> closed_; // hidden windows of closed forms, destroyed at the end
    int eventsHandled_ = 0;           // user events delivered to controls, for the scripted user
    int syncing_ = 0;                 // the program sets a control: its notifications are not the user's
    TControl* pressed_ = nullptr;     // the drawn control under a pressed mouse button
    void* timerWindow_ = nullptr;     // a message-only window that gets the timers' WM_TIMER
    std::set<TTimer*> timers_;        // the timers running now
};

} // namespace ui::window
