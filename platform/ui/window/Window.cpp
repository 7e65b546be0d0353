// The window front end: forms as FLTK windows and the scripted user acting through input events
// (the message box and the folder browser have files of their own).
#include "platform/ui/window/Window.h"

#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/window/DialogParts.h"
#include "platform/ui/window/Widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>

namespace ui::window {

namespace {

using Clock = std::chrono::steady_clock;

// Sends a left click at a point of a window through FLTK's event dispatch, as the X server's
// button events arrive.
void SendClick(Fl_Window* window, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x_root() + x;
    Fl::e_y_root = window->y_root() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::e_state = 0;
    Fl::handle(FL_MOVE, window);
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, window);
}

// Shows a window and waits until it can be drawn on.
void ShowNow(Fl_Window* window) {
    window->show();
    window->wait_for_expose();
    Fl::flush();
}

// X11: whether the title bar offers a close box.
void SetCloseBox(Fl_Window* window, bool closeBox) {
    if (!window->shown() || !fl_display) return;
    struct {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } hints = {1 | 2, 1 | 4 | 8 | (closeBox ? 32ul : 0ul), 2 | 8 | 16 | 32, 0, 0};
    // Functions: resize off (fixed size), move, minimise, close when offered.
    hints.functions = 4 | 8 | (closeBox ? 32ul : 0ul);
    Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
}

} // namespace

void ClickWidget(Fl_Widget* widget) {
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    if (!window) return;
    SendClick(window, widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
}


void CenterOver(Fl_Window* window, Fl_Window* over) {
    int x, y;
    if (over && over->shown()) {
        x = over->x() + (over->w() - window->w()) / 2;
        y = over->y() + (over->h() - window->h()) / 2;
    } else {
        x = (Fl::w() - window->w()) / 2;
        y = (Fl::h() - window->h()) / 2;
    }
    window->position(std::max(0, x), std::max(0, y));
}


// Shows a message box or the folder browser over whatever window is modal now. FLTK leaves an
// earlier modal window (a dialog) as the one that gets the events, so the box could never be
// answered: the newest modal window takes them, as Windows does.
void ShowModalNow(Fl_Window* window) {
    ShowNow(window);
    Fl::modal_ = window;
}


// ---- A form's window -------------------------------------------------------------------------------

class FormWindow : public Fl_Double_Window {
public:
    FormWindow(TForm* form, WindowFrontEnd* frontEnd, int w, int h)
        : Fl_Double_Window(w, h), form_(form), frontEnd_(frontEnd) {
        end();
        callback([](Fl_Widget* w, void*) {
            auto* window = static_cast<FormWindow*>(w);
            window->frontEnd_->WindowCloseRequest(window->form_);
        });
    }
    TForm* Form() const { return form_; }

    int handle(int event) override {
        // Other keys reach the form through the front end's event hook.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_F + 4 &&
            (Fl::event_state() & FL_ALT)) {
            AltF4();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

    // Alt+F4 closes a window with or without a close box, as on Windows.
    void AltF4() {
        try {
            form_->Close();
        } catch (const std::exception& error) {
            if (Application) Application->ShowException(error);
        }
    }

    bool closeBox = true;
    std::string title;
    bool busyCursor = false;

private:
    TForm* form_;
    WindowFrontEnd* frontEnd_;
};

// ---- The front end --------------------------------------------------------------------------------

namespace {

int Dispatch(int event, Fl_Window* window) {
    if (auto* frontEnd = dynamic_cast<WindowFrontEnd*>(&ui::Current())) return frontEnd->HandleEvent(event, window);
    return Fl::handle_(event, window);
}

// The toolkit's code of an FLTK key, 0 for a key the toolkit leaves to FLTK.
std::uint16_t KeyCode(int key) {
    switch (key) {
    case FL_Tab:
        return win::VK_TAB;
    case FL_Enter:
    case FL_KP_Enter:
        return win::VK_RETURN;
    case FL_Escape:
        return win::VK_ESCAPE;
    case FL_Left:
        return win::VK_LEFT;
    case FL_Right:
        return win::VK_RIGHT;
    case FL_Up:
        return win::VK_UP;
    case FL_Down:
        return win::VK_DOWN;
    case FL_BackSpace:
        return win::VK_BACK;
    case ' ':
        return win::VK_SPACE;
    case '.':
        return win::VK_OEM_PERIOD;
    default:
        if (key >= 'a' && key <= 'z') return static_cast<std::uint16_t>(key - 'a' + 'A');
        if (key >= '0' && key <= '9') return static_cast<std::uint16_t>(key);
        return 0;
    }
}

// The FLTK key and text of a toolkit key, as the script presses it.
int FlKey(std::uint16_t key, const std::string& text) {
    switch (key) {
    case win::VK_TAB:
        return FL_Tab;
    case win::VK_RETURN:
        return FL_Enter;
    case win::VK_ESCAPE:
        return FL_Escape;
    case win::VK_LEFT:
        return FL_Left;
    case win::VK_RIGHT:
        return FL_Right;
    case win::VK_UP:
        return FL_Up;
    case win::VK_DOWN:
        return FL_Down;
    case win::VK_BACK:
        return FL_BackSpace;
    default:
        return text.empty() ? 0 : static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
}

} // namespace

int WindowFrontEnd::HandleEvent(int event, Fl_Window* window) {
    if (event == FL_KEYBOARD && KeyEvent(window)) return 1;
    Fl_Widget* before = Fl::focus();
    const int used = Fl::handle_(event, window);
    // A click into a box or on a button moved FLTK's focus: the toolkit's follows.
    if (event == FL_PUSH && Fl::focus() != before) {
        auto* bound = dynamic_cast<Bound*>(Fl::focus());
        auto* control = bound ? dynamic_cast<TWinControl*>(bound->Control()) : nullptr;
        if (control && WidgetOf(control) && control->CanFocus() && !control->Focused()) control->SetFocus();
    }
    return used;
}

bool WindowFrontEnd::KeyEvent(Fl_Window* window) {
    // Alt and Ctrl combinations (Alt+F4) and keys the toolkit does not know are FLTK's.
    if (Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) return false;
    const std::uint16_t key = KeyCode(Fl::event_key());
    if (key == 0) return false;
    Fl_Window* target = Fl::modal();
    if (!target) target = Fl::focus() ? Fl::focus()->top_window() : window;
    auto* formWindow = dynamic_cast<FormWindow*>(target);
    if (!formWindow) return false; // a message box or the folder browser
    TForm* form = formWindow->Form();
    TWinControl* focused = form->ActiveControl();
    TShiftState shift;
    if (Fl::event_state() & FL_SHIFT) shift.insert(TShiftStateItem::ssShift);
    ++eventsHandled_;
    try {
        if (form->UserKeyDown(key, shift)) {
            Flush();
            return true;
        }
    } catch (const std::exception& error) {
        if (Application) Application->ShowException(error);
        return true;
    }
    // Left to the text box that had the focus: its widget edits the text.
    if (Fl_Widget* widget = focused ? WidgetOf(focused) : nullptr) widget->handle(FL_KEYBOARD);
    return true;
}

WindowFrontEnd::WindowFrontEnd(headless::Script script, const std::string& transcriptPath, bool scripted)
    : HeadlessFrontEnd(std::move(script), transcriptPath), scripted_(scripted) {
    if (!DisplayAvailable()) fl_open_display(); // reports the display it cannot open, and ends
    InstallFonts();
    Fl::scheme("gtk+");
    Fl::background(0xF0, 0xF0, 0xF0);
    Fl::visual(FL_RGB);
    Fl::event_dispatch(Dispatch);
}

WindowFrontEnd::~WindowFrontEnd() {
    Fl::event_dispatch(nullptr);
    for (auto& [form, window] : windows_)
        delete window;
    for (Fl_Window* window : closed_)
        delete window;
}

bool WindowFrontEnd::DisplayAvailable() {
    // FLTK ends the process when it cannot open the display: open it here and hand it over.
    // (Closing a probe connection would let an X server reset just when FLTK connects.)
    if (fl_display) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
    return true;
}

Fl_Window* WindowFrontEnd::WindowOf(TForm* form) const {
    auto it = windows_.find(form);
    return it == windows_.end() ? nullptr : it->second;
}

Fl_Widget* WindowFrontEnd::WidgetOf(TControl* control) const {
    auto it = widgets_.find(control);
    return it == widgets_.end() ? nullptr : it->second;
}

void WindowFrontEnd::BuildChildren(TForm* form, FormWindow* window, TWinControl* parent) {
    // Drawn controls lie under windowed ones, as on Windows; windowed ones follow the tab order.
    std::vector<TControl*> drawn, windowed;
    for (TControl* child : parent->Controls())
        (dynamic_cast<TWinControl*>(child) ? windowed : drawn).push_back(child);
    std::stable_sort(windowed.begin(), windowed.end(), [](const TControl* a, const TControl* b) {
        const int ta = a->TabOrder < 0 ? 1 << 30 : a->TabOrder, tb = b->TabOrder < 0 ? 1 << 30 : b->TabOrder;
        return ta < tb;
    });
    Fl_Group* group = parent == form ? static_cast<Fl_Group*>(window) : WidgetOf(parent)->as_group();
    for (auto* list : {&drawn, &windowed}) {
        for (TControl* child : *list) {
            Fl_Group::current(nullptr);
            Fl_Widget* widget = CreateWidget(child, this);
            widgets_[child] = widget;
            if (group) group->add(widget);
            if (auto* win = dynamic_cast<TWinControl*>(child)) BuildChildren(form, window, win);
        }
    }
}

void WindowFrontEnd::FormShown(TForm* form) {
    HeadlessFrontEnd::FormShown(form);
    if (windows_.count(form)) return;
    const int w = form->ClientWidth > 0 ? form->ClientWidth : std::max(1, form->Width);
    const int h = form->ClientHeight > 0 ? form->ClientHeight : std::max(1, form->Height);
    Fl_Group::current(nullptr);
    auto* window = new FormWindow(form, this, w, h);
    windows_[form] = window;
    BuildChildren(form, window, form);
    window->size_range(w, h, w, h);
    window->color(ScreenColor(form->Color));
    window->box(FL_FLAT_BOX);
    if (Application && Application->MainForm() == form && !Application->Title.empty())
        window->xclass("ValdoroSysSetup");
    SyncForm(form);
    TForm* main = Application ? Application->MainForm() : nullptr;
    switch (form->Position) {
    case TPosition::poScreenCenter:
        CenterOver(window, nullptr);
        break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter:
        CenterOver(window, main && main != form ? WindowOf(main) : nullptr);
        break;
    default:
        window->position(form->Left, form->Top);
        break;
    }
    if (form->Modal()) window->set_modal();
    ShowNow(window);
    SyncFormState(form);
    FocusChanged(form); // a control focused before the window was there
}

void WindowFrontEnd::FocusChanged(TForm* form) {
    if (!WindowOf(form)) return;
    TWinControl* active = form->ActiveControl();
    Fl_Widget* widget = active ? WidgetOf(active) : nullptr;
    if (!widget || Fl::focus() == widget) return;
    SyncControl(active);
    widget->take_focus();
    Fl::flush();
}

void WindowFrontEnd::FormClosed(TForm* form) {
    HeadlessFrontEnd::FormClosed(form);
    auto it = windows_.find(form);
    if (it == windows_.end()) return;
    FormWindow* window = it->second;
    windows_.erase(it);
    for (auto w = widgets_.begin(); w != widgets_.end();)
        w = w->second->window() == window ? widgets_.erase(w) : std::next(w);
    window->hide();
    // Kept until the end: a click on one of its buttons may still be running its handler
    // (a pipeline that closes the window from inside nested message loops). A hidden window
    // gets no events.
    closed_.push_back(window);
    Fl::flush();
}

void WindowFrontEnd::SyncControl(TControl* control) {
    if (auto* bound = dynamic_cast<Bound*>(WidgetOf(control))) bound->Apply();
}

void WindowFrontEnd::SyncForm(TForm* form) {
    for (TControl* control : form->AllControls())
        SyncControl(control);
}

void WindowFrontEnd::SyncFormState(TForm* form) {
    auto it = windows_.find(form);
    if (it == windows_.end()) return;
    FormWindow* window = it->second;
    if (window->title != form->Caption()) {
        window->title = form->Caption();
        window->copy_label(window->title.c_str());
    }
    const bool closeBox = form->BorderIcons.count(TBorderIcon::biSystemMenu) != 0;
    if (closeBox != window->closeBox) {
        window->closeBox = closeBox;
        SetCloseBox(window, closeBox);
    }
    const bool busy = form->Cursor != TCursor::crDefault;
    if (busy != window->busyCursor) {
        window->busyCursor = busy;
        window->cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    }
}

void WindowFrontEnd::AddLateControl(TControl* control) {
    // A control created or placed after its window was built.
    TWinControl* parent = control->Parent();
    TForm* form = control->ParentForm();
    auto window = windows_.find(form);
    if (!parent || window == windows_.end()) return;
    Fl_Group* group = parent == form ? static_cast<Fl_Group*>(window->second) : nullptr;
    if (!group) {
        Fl_Widget* parentWidget = WidgetOf(parent);
        group = parentWidget ? parentWidget->as_group() : nullptr;
    }
    if (!group) return;
    Fl_Group::current(nullptr);
    Fl_Widget* widget = CreateWidget(control, this);
    widgets_[control] = widget;
    group->add(widget);
    if (auto* win = dynamic_cast<TWinControl*>(control)) BuildChildren(form, window->second, win);
}

void WindowFrontEnd::ControlChanged(TControl* control) {
    if (!WidgetOf(control)) AddLateControl(control);
    if (!WidgetOf(control)) return;
    SyncControl(control);
    // Texts show at once, even while a step keeps the loop busy; positions of a bar at most
    // every few milliseconds.
    static Clock::time_point lastFlush;
    const auto now = Clock::now();
    if (!dynamic_cast<TProgressBar*>(control) || now - lastFlush > std::chrono::milliseconds(15)) {
        lastFlush = now;
        Fl::flush();
    }
}

void WindowFrontEnd::Flush() {
    for (auto& [form, window] : windows_) {
        SyncForm(form);
        SyncFormState(form);
    }
    Fl::flush();
}

void WindowFrontEnd::PumpUserInput(TApplication& app) {
    // Lists, fonts and the window's own state change without telling the front end.
    static Clock::time_point lastSync;
    const auto now = Clock::now();
    if (now - lastSync > std::chrono::milliseconds(30)) {
        lastSync = now;
        for (auto& [form, window] : windows_) {
            SyncForm(form);
            SyncFormState(form);
        }
    }
    Fl::check();
    HeadlessFrontEnd::PumpUserInput(app);
}

bool WindowFrontEnd::IdleUserAction(TApplication& app) {
    if (scripted_) {
        Flush();
        return HeadlessFrontEnd::IdleUserAction(app);
    }
    Flush();
    Fl::wait(0.05);
    return true;
}

void WindowFrontEnd::WidgetEvent(TControl* control, Fl_Widget* widget) {
    ++eventsHandled_;
    try {
        if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            box->UserClick();
        } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
            combo->UserSelect(static_cast<Fl_Choice*>(widget)->value());
        } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
            const char* text = static_cast<Fl_Input*>(widget)->value();
            edit->UserType(text ? text : "");
        } else {
            control->UserClick();
        }
    } catch (const std::exception& error) {
        if (Application) Application->ShowException(error);
    }
    // The handler may have changed anything, or closed the window.
    if (WidgetOf(control)) SyncControl(control);
    Fl::flush();
}

void WindowFrontEnd::WindowCloseRequest(TForm* form) {
    if (!WindowOf(form)) return;
    // Escape never gets here: the form's key handling presses the cancel button.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    // Without its close box the window cannot be closed from the title bar.
    if (!form->BorderIcons.count(TBorderIcon::biSystemMenu)) return;
    try {
        form->Close();
    } catch (const std::exception& error) {
        if (Application) Application->ShowException(error);
    }
}

// ---- The scripted user ----------------------------------------------------------------------------

bool WindowFrontEnd::DoClick(TControl* control) {
    Fl_Widget* widget = WidgetOf(control);
    if (!widget || !control->UserCanAct() || !widget->visible_r() || !widget->active_r()) return false;
    const int before = eventsHandled_;
    ClickWidget(widget);
    return eventsHandled_ != before;
}

bool WindowFrontEnd::DoSelect(TComboBox* combo, int index) {
    auto* choice = dynamic_cast<Fl_Choice*>(WidgetOf(combo));
    if (!choice || !combo->UserCanAct() || !choice->visible_r() || !choice->active_r()) return false;
    SyncControl(combo);
    if (index < 0 || index >= choice->size() - 1) return false;
    combo->SetFocus(); // the list was opened
    // The pick as the opened list makes it; picking the selected item again is still a pick.
    const int before = eventsHandled_;
    choice->picked(&choice->menu()[index]);
    if (eventsHandled_ == before) WidgetEvent(combo, choice);
    return true;
}

bool WindowFrontEnd::DoType(TEdit* edit, const std::string& text) {
    auto* input = dynamic_cast<Fl_Input*>(WidgetOf(edit));
    if (!input || !edit->UserCanAct() || !input->visible_r() || !input->active_r()) return false;
    // Click into the box, select everything and type over it.
    ClickWidget(input);
    input->take_focus();
    input->position(input->size(), 0);
    const int before = eventsHandled_;
    input->replace(input->position(), input->mark(), text.data(), static_cast<int>(text.size()));
    // Typing the text that is already there still tells the program, as the headless user does.
    if (eventsHandled_ == before) WidgetEvent(edit, input);
    return true;
}

bool WindowFrontEnd::DoKey(TForm* form, const headless::ScriptAction& action) {
    Fl_Window* window = WindowOf(form);
    const int key = FlKey(action.key, action.text);
    if (!window || key == 0) return HeadlessFrontEnd::DoKey(form, action);
    // FLTK's focus where the toolkit has it, the caret at the end of the text.
    FocusChanged(form);
    if (TWinControl* active = form->ActiveControl())
        if (auto* input = dynamic_cast<Fl_Input*>(WidgetOf(active))) input->position(input->size());
    // FLTK keeps a pointer to the event's text: it lives as long as the front end.
    static std::string text;
    text = key == FL_Enter ? "\r" : key == FL_Escape ? "\x1b" : key == FL_Tab ? "\t"
           : key == FL_BackSpace                         ? "\b"
                                                         : action.text;
    Fl::e_keysym = key;
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    Fl::e_state = action.shift ? FL_SHIFT : 0;
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_state = 0;
    Fl::e_length = 0;
    text.clear();
    Flush();
    return true;
}

void WindowFrontEnd::DoCloseWindow(TForm* form) {
    Fl_Window* window = WindowOf(form);
    if (!window) {
        HeadlessFrontEnd::DoCloseWindow(form);
        return;
    }
    if (Fl::modal() && Fl::modal() != window) return;
    if (form->BorderIcons.count(TBorderIcon::biSystemMenu)) {
        // The window manager's close request.
        Fl::e_number = FL_CLOSE;
        window->do_callback();
    } else {
        // No close box: Alt+F4.
        static_cast<FormWindow*>(window)->AltF4();
    }
}

void WindowFrontEnd::DoScreenshot(const headless::ScriptAction& action) {
    Flush();
    for (int i = 0; i < 3; ++i)
        Fl::check();
    Fl::flush();
    XSync(fl_display, False);
    Picture picture;
    int left = 0, top = 0;
    if (!CaptureScreen(picture, left, top)) FailScript(action.line, "no window to take a screenshot of");
    if (!WritePng(action.text, picture)) FailScript(action.line, "cannot write the screenshot " + action.text);
}

// ---- Screenshots ------------------------------------------------------------------------------------

std::vector<Fl_Window*> ShownWindows() {
    std::vector<Fl_Window*> windows;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && w->visible() && !w->parent()) windows.push_back(w);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

std::uint32_t Picture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (static_cast<std::uint32_t>(rgb[at]) << 16) | (static_cast<std::uint32_t>(rgb[at + 1]) << 8) | rgb[at + 2];
}

bool CaptureScreen(Picture& picture, int& left, int& top) {
    const std::vector<Fl_Window*> windows = ShownWindows();
    if (windows.empty() || !fl_display) return false;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    for (Fl_Window* w : windows) {
        x0 = std::min(x0, w->x());
        y0 = std::min(y0, w->y());
        x1 = std::max(x1, w->x() + w->w());
        y1 = std::max(y1, w->y() + w->h());
    }
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(x1, Fl::w());
    y1 = std::min(y1, Fl::h());
    if (x1 <= x0 || y1 <= y0) return false;
    const Window root = RootWindow(fl_display, fl_screen);
    XImage* image = XGetImage(fl_display, root, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return false;
    auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    picture.width = x1 - x0;
    picture.height = y1 - y0;
    picture.rgb.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3, 0);
    std::size_t at = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.rgb[at++] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            picture.rgb[at++] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            picture.rgb[at++] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    left = x0;
    top = y0;
    return true;
}

} // namespace ui::window
