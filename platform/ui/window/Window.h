// The window front end: the toolkit's forms drawn as real windows (FLTK on X11), real modal
// message boxes and a folder browser over the PC's drives. Without a script a person uses it;
// with a user script the script's actions are performed as input events on the windows, and
// the transcript is written as by the headless front end.
#pragma once

#include "platform/ui/headless/Headless.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Fl_Widget;
class Fl_Window;
class TWinControl;

namespace ui::window {

class FormWindow;

class WindowFrontEnd : public headless::HeadlessFrontEnd {
public:
    // scripted false: a person answers every box and closes the window; the script is empty.
    WindowFrontEnd(headless::Script script, const std::string& transcriptPath, bool scripted);
    ~WindowFrontEnd() override;

    // Whether the display that DISPLAY names can be used; opens it for the window front end.
    static bool DisplayAvailable();

    int MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) override;
    bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                         std::string& path) override;
    void FormShown(TForm* form) override;
    void FormClosed(TForm* form) override;
    void ControlChanged(TControl* control) override;
    void FocusChanged(TForm* form) override;
    void PumpUserInput(TApplication& app) override;
    bool IdleUserAction(TApplication& app) override;

    // The window of a showing form (tests look at it).
    Fl_Window* WindowOf(TForm* form) const;
    Fl_Widget* WidgetOf(TControl* control) const;

    // Called by the widgets: the user acted on a control.
    void WidgetEvent(TControl* control, Fl_Widget* widget);
    // Called by a form's window: the close box.
    void WindowCloseRequest(TForm* form);
    // Every event of the process passes here first: keys go to the toolkit's form, and a click
    // that moved the keyboard focus tells the toolkit.
    int HandleEvent(int event, Fl_Window* window);
    // Brings every widget of the form up to date with its control.
    void SyncForm(TForm* form);

protected:
    bool DoClick(TControl* control) override;
    bool DoSelect(TComboBox* combo, int index) override;
    bool DoType(TEdit* edit, const std::string& text) override;
    bool DoKey(TForm* form, const headless::ScriptAction& action) override;
    void DoCloseWindow(TForm* form) override;
    void DoScreenshot(const headless::ScriptAction& action) override;

private:
    void BuildChildren(TForm* form, FormWindow* window, TWinControl* parent);
    Fl_Widget* MakeWidget(TControl* control);
    void SyncControl(TControl* control);
    void AddLateControl(TControl* control);
    void SyncFormState(TForm* form);
    void Flush();
    bool KeyEvent(Fl_Window* window);

    bool scripted_;
    std::map<TForm*, FormWindow*> windows_;
    std::map<TControl*, Fl_Widget*> widgets_;
    std::vector<Fl_Window*> closed_; // windows of closed forms, deleted at the end
    int eventsHandled_ = 0; // widget events delivered to controls, for the scripted user
};

// Fl windows of this process that are shown, in stacking order (for screenshots).
std::vector<Fl_Window*> ShownWindows();

// An RGB picture (3 bytes a pixel, rows top to bottom).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t Pixel(int x, int y) const; // 0xRRGGBB; 0 outside
};

// Takes the screen area covered by the shown windows. False when there is nothing to take.
bool CaptureScreen(Picture& picture, int& left, int& top);
bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture& picture);

// Draws a picture the program ships by name (the banner); false for an unknown name.
bool DrawShippedPicture(const std::string& name, int x, int y, int w, int h);

} // namespace ui::window
