// The window front end on Windows: forms as top-level windows, windowed controls as Windows' own
// controls, drawn controls (labels, shapes, bevels, pictures, speed buttons) painted by the window
// they lie on, and the scripted user acting through input messages. Message boxes, the folder
// browser and screenshots have files of their own.
#include "platform/ui/win32window/Window.h"

#include "platform/ui/Controls.h"
#include "platform/ui/win32window/Parts.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>

namespace ui::window {

namespace {

using Clock = std::chrono::steady_clock;

// Two window classes on one window procedure: forms carry the program's icon, while panels and the
// hidden timer window have none.
const wchar_t* const FormClass = L"ValdoroSysForm";
const wchar_t* const PanelClass = L"ValdoroSysPanel";

// Every window of both classes lands here; messages go to the current front end when it is a
// WindowFrontEnd, and anything it leaves unhandled, or that arrives under another front end, goes
// to DefWindowProc.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto* frontEnd = dynamic_cast<WindowFrontEnd*>(&ui::Current())) {
        bool handled = false;
        const long long result = frontEnd->WindowMessage(hwnd, message, wParam, lParam, handled);
        if (handled) return static_cast<LRESULT>(result);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterClasses() {
    // Registers once per process; later front ends reuse the classes.
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = FormClass;
    RegisterClassExW(&wc);
    wc.hIcon = nullptr;
    wc.lpszClassName = PanelClass;
    RegisterClassExW(&wc);
}

// A control counts as drawn exactly when it is not a TWinControl: it gets no window and its parent
// paints it.
bool IsDrawn(const TControl* control) {
    return dynamic_cast<const TWinControl*>(control) == nullptr;
}

// The buffer has room for the terminating null and is cut to the characters actually copied, so a
// failing read gives an empty string.
std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
}

// Sets the text only when it differs, so Apply causes no needless repaints or change
// notifications.
void SetText(HWND hwnd, const std::string& text) {
    const std::wstring wide = win32::Wide(text);
    if (WindowText(hwnd) != wide) SetWindowTextW(hwnd, wide.c_str());
}

// The keys the form's key handling takes (as the FLTK front end passes them).
bool ToolkitKey(WPARAM key) {
    // Keys outside this list, such as function keys, stay with Windows.
    switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_BACK:
    case VK_OEM_PERIOD:
        return true;
    default:
        return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    }
}

// Errors from handlers go to the application's exception display; without an Application they are
// dropped.
void Report(const std::exception& error) {
    if (Application) Application->ShowException(error);
}

} // namespace

// One per control shown in a window, windowed or drawn; it keeps what was last sent to Windows so
// Apply can skip what has not changed.
struct WindowFrontEnd::Item {
    TForm* form = nullptr;
    HWND hwnd = nullptr;   // a windowed control's own window
    HWND parent = nullptr; // the window it lies on
    RECT drawnAt{};        // a drawn control: where it was last painted
    std::string drawnKey;  // and what, to repaint only on a change
    // The combo box's list as last sent to its window.
    std::vector<std::string> items;
    // The selection last sent; -2 makes the next Apply send it again.
    int index = -2;
    // The font last sent with WM_SETFONT.
    HFONT font = nullptr;
    // A panel's colour and bevel as last painted, so it repaints only on a change.
    std::string panelKey;
};

// One per shown form; title, system menu and busy state are the values last applied, which
// ApplyForm compares against.
struct WindowFrontEnd::FormWindow {
    TForm* form = nullptr;
    HWND hwnd = nullptr;
    std::string title;
    bool systemMenu = true;
    bool busy = false;
    std::vector<HWND> disabled; // windows a modal form disabled while it shows
};

WindowFrontEnd::WindowFrontEnd(headless::Script script, const std::string& transcriptPath, bool scripted)
    : HeadlessFrontEnd(std::move(script), transcriptPath), scripted_(scripted) {
    RegisterClasses();
    // A message-only window shows nowhere; it exists to receive WM_TIMER for the program's timers.
    timerWindow_ = CreateWindowExW(0, PanelClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                   nullptr);
}

// Each timer's id is its own address, so WindowMessage gets the TTimer back from WM_TIMER. A timer
// that is gone, disabled or at interval 0 is stopped only if it was running; otherwise SetTimer
// starts it or, when it runs, replaces it with the current interval and restarts its count.
void WindowFrontEnd::TimerChanged(TTimer* timer, bool alive) {
    HWND window = static_cast<HWND>(timerWindow_);
    const auto id = reinterpret_cast<UINT_PTR>(timer);
    if (!alive || !timer->Enabled() || timer->Interval == 0) {
        if (timers_.erase(timer)) KillTimer(window, id);
        return;
    }
    timers_.insert(timer);
    SetTimer(window, id, timer->Interval, nullptr);
}

// Destroys the windows of shown and closed forms alike; closed ones were only hidden until now.
WindowFrontEnd::~WindowFrontEnd() {
    DestroyWindow(static_cast<HWND>(timerWindow_));
    for (auto& [form, window] : windows_) {
        DestroyWindow(window->hwnd);
        delete window;
    }
    for (FormWindow* window : closed_) {
        DestroyWindow(window->hwnd);
        delete window;
    }
    for (auto& [control, item] : items_)
        delete item;
}

void* WindowFrontEnd::WindowOf(TForm* form) const {
    auto it = windows_.find(form);
    return it == windows_.end() ? nullptr : it->second->hwnd;
}

void* WindowFrontEnd::HandleOf(TControl* control) const {
    auto it = items_.find(control);
    return it == items_.end() ? nullptr : it->second->hwnd;
}

TForm* WindowFrontEnd::FormOfWindow(void* hwnd) const {
    // GA_ROOT maps any child window to its top-level window, so a button's message finds the
    // button's form; closed forms are no longer in windows_ and give null.
    HWND root = GetAncestor(static_cast<HWND>(hwnd), GA_ROOT);
    for (auto& [form, window] : windows_)
        if (window->hwnd == root) return form;
    return nullptr;
}

// ---- Building the windows ------------------------------------------------------------------------

void WindowFrontEnd::Create(TForm* form, FormWindow& window, TControl* control, void* parentHwnd) {
    // The item is registered before Apply, which looks it up; a drawn control's item stays without
    // a window.
    auto* item = new Item;
    item->form = form;
    item->parent = static_cast<HWND>(parentHwnd);
    items_[control] = item;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Each control takes the next id from 100 on, drawn ones too, though only windows use it.
    static int nextId = 100;
    const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++));
    const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
    const wchar_t* cls = nullptr;
    DWORD style = child, ex = 0;
    // The kind is the first dynamic type that matches, tested in this order.
    if (dynamic_cast<TCheckBox*>(control)) {
        cls = L"BUTTON";
        style |= BS_CHECKBOX | BS_NOTIFY | WS_TABSTOP;
    } else if (dynamic_cast<TComboBox*>(control)) {
        cls = L"COMBOBOX";
        style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL | WS_TABSTOP | (edit->PasswordChar ? ES_PASSWORD : 0);
        ex = WS_EX_CLIENTEDGE;
    } else if (auto* button = dynamic_cast<TButton*>(control)) {
        cls = L"BUTTON";
        style |= (button->Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_NOTIFY | WS_TABSTOP;
    } else if (dynamic_cast<TProgressBar*>(control)) {
        cls = PROGRESS_CLASSW;
    } else if (dynamic_cast<TWinControl*>(control)) {
        cls = PanelClass; // panels and windowed kinds this front end does not know
        style |= WS_CLIPCHILDREN;
    }
    if (cls) {
        // Made 1 by 1 at the origin and hidden, as WS_VISIBLE is not in the style; Apply then
        // gives it its place, text and visibility.
        item->hwnd = CreateWindowExW(ex, cls, L"", style, 0, 0, 1, 1, item->parent, id, instance, nullptr);
        // byHandle_ lets messages about this window find the control.
        byHandle_[item->hwnd] = control;
    }
    Apply(control);
    // A windowed control builds its own children into its new window.
    if (auto* win = dynamic_cast<TWinControl*>(control)) Build(form, window, win, item->hwnd);
}

void WindowFrontEnd::Build(TForm* form, FormWindow& window, TWinControl* parent, void* parentHwnd) {
    // Windowed controls are made in tab order: Windows keeps its own order of them as made.
    std::vector<TControl*> drawn, windowed;
    // Drawn children are made first, then windowed ones by TabOrder; a negative TabOrder sorts
    // after every real one, and equal ones keep their order in Controls().
    for (TControl* child : parent->Controls())
        (IsDrawn(child) ? drawn : windowed).push_back(child);
    std::stable_sort(windowed.begin(), windowed.end(), [](const TControl* a, const TControl* b) {
        const int ta = a->TabOrder < 0 ? 1 << 30 : a->TabOrder, tb = b->TabOrder < 0 ? 1 << 30 : b->TabOrder;
        return ta < tb;
    });
    for (auto* list : {&drawn, &windowed})
        for (TControl* child : *list)
            if (!items_.count(child)) Create(form, window, child, parentHwnd);
}

void WindowFrontEnd::FormShown(TForm* form) {
    HeadlessFrontEnd::FormShown(form);
    // A form shown again while its window exists keeps that window.
    if (windows_.count(form)) return;
    auto* window = new FormWindow;
    window->form = form;
    windows_[form] = window;
    // The client size wins when set; otherwise the outer size, at least 1, serves as the client
    // size.
    const int w = form->ClientWidth > 0 ? form->ClientWidth : std::max(1, form->Width);
    const int h = form->ClientHeight > 0 ? form->ClientHeight : std::max(1, form->Height);
    window->systemMenu = form->BorderIcons.count(TBorderIcon::biSystemMenu) != 0;
    DWORD style = WS_CAPTION | WS_CLIPCHILDREN | (window->systemMenu ? WS_SYSMENU : 0);
    if (window->systemMenu && form->BorderIcons.count(TBorderIcon::biMinimize)) style |= WS_MINIMIZEBOX;
    const DWORD ex = form->Modal() ? WS_EX_DLGMODALFRAME : 0;
    RECT outer{0, 0, w, h};
    // Turns the client rectangle into the outer size for this style, title bar and borders
    // included.
    AdjustWindowRectEx(&outer, style, FALSE, ex);
    const int ow = outer.right - outer.left, oh = outer.bottom - outer.top;
    TForm* main = Application ? Application->MainForm() : nullptr;
    // Every form but the main one is owned by the window in front, so it stays above that window.
    HWND owner = form == main ? nullptr : static_cast<HWND>(OwnerWindow(nullptr));
    int x = form->Left, y = form->Top;
    RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    switch (form->Position) {
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter:
        // Centred on the main form's window when that is shown and is not this form; otherwise on
        // the primary screen, as for screen centring.
        if (HWND mainHwnd = main && main != form ? static_cast<HWND>(WindowOf(main)) : nullptr)
            GetWindowRect(mainHwnd, &over);
        [[fallthrough]];
    case TPosition::poScreenCenter:
        // Never left of or above the screen: on a 1920-wide screen a 420-wide window lands at x =
        // 750, one wider than the screen at x = 0.
        x = std::max(0L, over.left + (over.right - over.left - ow) / 2);
        y = std::max(0L, over.top + (over.bottom - over.top - oh) / 2);
        break;
    default:
        break;
    }
    window->title = form->Caption();
    window->hwnd = CreateWindowExW(ex, FormClass, win32::Wide(window->title).c_str(), style, x, y, ow, oh, owner,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    byHandle_[window->hwnd] = form;
    Build(form, *window, form, window->hwnd);
    // Only windows that were enabled are disabled and recorded, so FormClosed re-enables exactly
    // these.
    if (form->Modal()) {
        // A modal form takes the input of every other window of the program while it shows.
        for (auto& [other, otherWindow] : windows_)
            if (other != form && IsWindowEnabled(otherWindow->hwnd)) {
                EnableWindow(otherWindow->hwnd, FALSE);
                window->disabled.push_back(otherWindow->hwnd);
            }
    }
    ShowWindow(window->hwnd, SW_SHOW);
    SetForegroundWindow(window->hwnd);
    UpdateWindow(window->hwnd);
    // The only state creating the window did not set is the busy cursor, which ApplyForm sets when
    // the form is busy.
    ApplyForm(form);
    FocusChanged(form); // a control focused before the window was there
}

void WindowFrontEnd::FormClosed(TForm* form) {
    HeadlessFrontEnd::FormClosed(form);
    auto it = windows_.find(form);
    if (it == windows_.end()) return;
    FormWindow* window = it->second;
    windows_.erase(it);
    // Items of this form are removed with their handles, so later messages for its windows are
    // ignored.
    for (auto i = items_.begin(); i != items_.end();) {
        if (i->second->form == form) {
            if (i->second->hwnd) byHandle_.erase(i->second->hwnd);
            delete i->second;
            i = items_.erase(i);
        } else {
            ++i;
        }
    }
    byHandle_.erase(window->hwnd);
    // A drawn control pressed on this form can no longer become a click.
    if (pressed_ && pressed_->ParentForm() == form) pressed_ = nullptr;
    // The owner first takes the input again, so that it becomes the active window.
    for (HWND other : window->disabled)
        if (IsWindow(other)) EnableWindow(other, TRUE);
    // Hidden, not destroyed.
    ShowWindow(window->hwnd, SW_HIDE);
    // Kept until the end: a click on one of its buttons may still be running its handler.
    closed_.push_back(window);
}

// ---- Bringing the windows up to date ---------------------------------------------------------------

void WindowFrontEnd::Apply(TControl* control) {
    auto found = items_.find(control);
    // Does nothing for a control without an item, such as one whose form has no window.
    if (found == items_.end()) return;
    Item& item = *found->second;
    // While syncing_ is above zero, WindowMessage takes WM_COMMAND notifications as caused by
    // these updates and not by the user.
    ++syncing_;
    int x, y, w, h;
    Bounds(control, x, y, w, h);
    if (!item.hwnd) {
        // Drawn: painted by the window it lies on.
        std::string key = std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(w) + ',' +
                          std::to_string(h) + '|' + control->Caption() + '|' + std::to_string(control->Color) + '|' +
                          std::to_string(control->Font.Color) + (control->Visible() ? "v" : "h") +
                          (control->Enabled() ? "e" : "d") + (control->Transparent ? "t" : "o");
        if (auto* shape = dynamic_cast<TShape*>(control))
            key += std::to_string(shape->BrushColor) + ',' + std::to_string(shape->PenColor) + ',' +
                   std::to_string(shape->PenWidth);
        // The key covers position, size, caption, colours, visibility, enabled state and
        // transparency, plus a shape's brush, pen colour and pen width; a change in any of them
        // repaints.
        if (key != item.drawnKey) {
            // Old and new rectangles are both invalidated, so a moved or hidden control is erased
            // where it was; FALSE skips the erase since WM_PAINT fills the background. The first
            // time, drawnAt is empty and invalidates nothing.
            InvalidateRect(item.parent, &item.drawnAt, FALSE);
            item.drawnAt = RECT{x, y, x + w, y + h};
            InvalidateRect(item.parent, &item.drawnAt, FALSE);
            item.drawnKey = key;
        }
        --syncing_;
        return;
    }
    HWND hwnd = item.hwnd;
    auto* combo = dynamic_cast<TComboBox*>(control);
    if (combo) {
        // A drop-down list's window height includes its opened list.
        const int itemHeight = static_cast<int>(SendMessageW(hwnd, CB_GETITEMHEIGHT, 0, 0));
        // With DropDownCount 8 and an item height of 16, the window is 130 pixels taller than the
        // control.
        h += std::max(1, combo->DropDownCount) * std::max(12, itemHeight) + 2;
    }
    RECT now;
    GetWindowRect(hwnd, &now);
    // Screen coordinates back into the parent's client coordinates, to compare with the bounds.
    MapWindowPoints(nullptr, item.parent, reinterpret_cast<POINT*>(&now), 2);
    if (now.left != x || now.top != y || now.right - now.left != w || now.bottom - now.top != h)
        SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    const HFONT font = FontFor(control);
    if (font != item.font) {
        item.font = font;
        // TRUE redraws the control in its new font.
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    if (static_cast<bool>(IsWindowEnabled(hwnd)) != control->Enabled()) EnableWindow(hwnd, control->Enabled());
    if (auto* box = dynamic_cast<TCheckBox*>(control)) {
        SetText(hwnd, box->Caption());
        const WPARAM state = box->Checked() ? BST_CHECKED : BST_UNCHECKED;
        if (static_cast<WPARAM>(SendMessageW(hwnd, BM_GETCHECK, 0, 0)) != state) SendMessageW(hwnd, BM_SETCHECK, state, 0);
    } else if (combo) {
        // Any difference replaces the whole list, and the selection is sent again afterwards.
        if (combo->Items != item.items) {
            item.items = combo->Items;
            SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
            for (const std::string& text : item.items)
                SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::Wide(text).c_str()));
            item.index = -2;
        }
        if (combo->ItemIndex() != item.index) {
            item.index = combo->ItemIndex();
            // A negative index clears the box's selection.
            SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(item.index), 0);
        }
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
        SetText(hwnd, edit->Text());
    } else if (auto* button = dynamic_cast<TButton*>(control)) {
        SetText(hwnd, button->Caption());
    } else if (auto* bar = dynamic_cast<TProgressBar*>(control)) {
        // Range and position are sent on every Apply.
        SendMessageW(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar->Min), bar->Max);
        SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(bar->Position()), 0);
    } else {
        std::string key = std::to_string(control->Color);
        // The bevel joins the key as one character after the colour.
        if (auto* panel = dynamic_cast<TPanel*>(control)) key += static_cast<char>('0' + static_cast<int>(panel->BevelOuter));
        if (key != item.panelKey) {
            item.panelKey = key;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    // The style bit is the window's own visibility, independent of whether its parents are shown.
    const bool shown = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    // SW_SHOWNA shows the window without activating it.
    if (shown != control->Visible()) ShowWindow(hwnd, control->Visible() ? SW_SHOWNA : SW_HIDE);
    --syncing_;
}

void WindowFrontEnd::ApplyForm(TForm* form) {
    auto it = windows_.find(form);
    if (it == windows_.end()) return;
    FormWindow& window = *it->second;
    if (window.title != form->Caption()) {
        window.title = form->Caption();
        SetWindowTextW(window.hwnd, win32::Wide(window.title).c_str());
    }
    const bool systemMenu = form->BorderIcons.count(TBorderIcon::biSystemMenu) != 0;
    if (systemMenu != window.systemMenu) {
        // The title bar's close box comes and goes with the system menu.
        window.systemMenu = systemMenu;
        LONG style = GetWindowLongW(window.hwnd, GWL_STYLE);
        style = systemMenu ? (style | WS_SYSMENU) : (style & ~WS_SYSMENU);
        SetWindowLongW(window.hwnd, GWL_STYLE, style);
        // SWP_FRAMECHANGED makes Windows redraw the title bar for the changed style.
        SetWindowPos(window.hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // Any cursor other than the default counts as busy and shows the wait cursor.
    const bool busy = form->Cursor != TCursor::crDefault;
    if (busy != window.busy) {
        window.busy = busy;
        POINT at;
        // The cursor changes at once only when the pointer is over this form; elsewhere
        // WM_SETCURSOR picks it up once the pointer arrives.
        if (GetCursorPos(&at) && GetAncestor(WindowFromPoint(at), GA_ROOT) == window.hwnd)
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(busy ? 32514 : 32512))); // IDC_WAIT, IDC_ARROW
    }
}

void WindowFrontEnd::Flush() {
    // Brings every shown form up to date and paints it before returning: controls made since the
    // last pass get their windows through ControlChanged, then everything is applied and pending
    // paints run at once, children included.
    for (auto& [form, window] : windows_) {
        for (TControl* control : form->AllControls()) {
            if (!items_.count(control)) ControlChanged(control);
            Apply(control);
        }
        ApplyForm(form);
        UpdateWindow(window->hwnd);
        RedrawWindow(window->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // Makes batched GDI drawing reach the screen before returning.
    GdiFlush();
}

void WindowFrontEnd::ControlChanged(TControl* control) {
    if (!items_.count(control)) {
        // A control made or placed after its window was built.
        TWinControl* parent = control->Parent();
        TForm* form = control->ParentForm();
        auto window = windows_.find(form);
        // Nothing happens while the parent or the form has no window; Flush tries again later.
        if (!parent || window == windows_.end()) return;
        // The parent window is the form's own or the windowed parent's; a parent without a window
        // leaves the control unmade.
        HWND parentHwnd = parent == form ? window->second->hwnd : static_cast<HWND>(HandleOf(parent));
        if (!parentHwnd) return;
        Create(form, *window->second, control, parentHwnd);
    }
    Apply(control);
    // Texts show at once, even while a step keeps the loop busy; a bar's position at most every
    // few milliseconds.
    static Clock::time_point lastPaint;
    const auto now = Clock::now();
    if (dynamic_cast<TProgressBar*>(control) && now - lastPaint < std::chrono::milliseconds(15)) return;
    lastPaint = now;
    const Item& item = *items_[control];
    // A drawn control is painted by the window it lies on.
    UpdateWindow(item.hwnd ? item.hwnd : item.parent);
}

void WindowFrontEnd::FocusChanged(TForm* form) {
    // Moves Windows' focus to the form's active control, only when the form has a window and the
    // focus is elsewhere.
    if (!WindowOf(form)) return;
    TWinControl* active = form->ActiveControl();
    HWND hwnd = active ? static_cast<HWND>(HandleOf(active)) : nullptr;
    if (!hwnd || GetFocus() == hwnd) return;
    // Applied first so the control is visible and enabled, which SetFocus needs.
    Apply(active);
    // The focus notifications this raises are not taken as user acts.
    ++syncing_;
    SetFocus(hwnd);
    --syncing_;
}

// ---- Messages -----------------------------------------------------------------------------------

void WindowFrontEnd::Pump() {
    MSG msg;
    // Drains the queue without waiting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is dropped here and ends nothing.
        if (msg.message == WM_QUIT) continue;
        // A key down goes to the form's key handling first, with Shift read from the keyboard; a
        // key it takes is neither translated nor dispatched.
        if (msg.message == WM_KEYDOWN && KeyMessage(&msg, -1)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // After each message the toolkit's focus follows any change Windows made.
        FollowFocus();
    }
}

void WindowFrontEnd::FollowFocus() {
    // A click into a box or on a button moved the keyboard focus: the toolkit's follows.
    auto it = byHandle_.find(GetFocus());
    // Only windows in byHandle_ count; focus on a form itself, or on a control that already has it
    // or cannot take it, changes nothing.
    if (it == byHandle_.end()) return;
    auto* control = dynamic_cast<TWinControl*>(it->second);
    if (!control || dynamic_cast<TForm*>(control) || control->Focused() || !control->CanFocus()) return;
    try {
        control->SetFocus();
    } catch (const std::exception& error) {
        Report(error);
    }
}

bool WindowFrontEnd::KeyMessage(void* message, int scriptedShift) {
    // scriptedShift is -1 for a real key, read with the keyboard's Shift, and 0 or 1 for a
    // scripted one, 1 meaning Shift. True means the form took the key and the message must not go
    // on.
    auto* msg = static_cast<MSG*>(message);
    TForm* form = FormOfWindow(msg->hwnd);
    if (!form || !ToolkitKey(msg->wParam)) return false;
    const bool scripted = scriptedShift >= 0;
    // Alt and Ctrl combinations (Alt+F4) are Windows' own.
    if (!scripted && (GetKeyState(VK_MENU) < 0 || GetKeyState(VK_CONTROL) < 0)) return false;
    TShiftState shift;
    if (scripted ? scriptedShift == 1 : GetKeyState(VK_SHIFT) < 0) shift.insert(TShiftStateItem::ssShift);
    TWinControl* focused = form->ActiveControl();
    // Counted before the handler runs, so callers comparing eventsHandled_ see the key as an event
    // even when the handler throws.
    ++eventsHandled_;
    try {
        if (form->UserKeyDown(static_cast<std::uint16_t>(msg->wParam), shift)) {
            // Shows what the handler changed before the next message.
            Flush();
            return true;
        }
    } catch (const std::exception& error) {
        Report(error);
        // A throwing handler still counts as having taken the key.
        return true;
    }
    // Left to the focused text box: its window edits the text.
    if (HWND edit = focused ? static_cast<HWND>(HandleOf(focused)) : nullptr) msg->hwnd = edit;
    return false;
}

void WindowFrontEnd::ControlEvent(TControl* control, unsigned notification) {
    // Only the user's acts: a click, a pick from the list, a change of the text. Focus and
    // update notifications are not events of the control.
    const unsigned act = dynamic_cast<TComboBox*>(control) ? CBN_SELCHANGE
                         : dynamic_cast<TEdit*>(control)   ? EN_CHANGE
                                                           : BN_CLICKED;
    // Combo boxes act on CBN_SELCHANGE, edits on EN_CHANGE, everything else (check boxes, buttons,
    // drawn controls clicked with the mouse) on BN_CLICKED.
    if (notification != act) return;
    // Every accepted notification counts, whether or not the handler does anything; DoClick and
    // DoType compare this count.
    ++eventsHandled_;
    try {
        if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            box->UserClick();
        } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
            // The pick is read back from the window, so the index is what the list shows.
            combo->UserSelect(static_cast<int>(SendMessageW(static_cast<HWND>(HandleOf(combo)), CB_GETCURSEL, 0, 0)));
        } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
            edit->UserType(win32::Narrow(WindowText(static_cast<HWND>(HandleOf(edit)))));
        } else {
            control->UserClick();
        }
    } catch (const std::exception& error) {
        Report(error);
    }
    // The handler may have changed anything, or closed the window.
    if (items_.count(control)) Apply(control);
}

long long WindowFrontEnd::WindowMessage(void* handle, unsigned message, unsigned long long wParam, long long lParam,
                                        bool& handled) {
    // handled tells WindowProc whether to return the result or call DefWindowProc.
    HWND hwnd = static_cast<HWND>(handle);
    if (hwnd == timerWindow_ && message == WM_TIMER) {
        handled = true;
        auto* timer = reinterpret_cast<TTimer*>(static_cast<UINT_PTR>(wParam));
        // Only timers in timers_ fire, so a WM_TIMER still queued for one that was stopped is
        // dropped.
        if (!timers_.count(timer)) return 0;
        try {
            timer->Fire();
        } catch (const std::exception& error) {
            Report(error);
        }
        return 0;
    }
    auto self = byHandle_.find(hwnd);
    // Only windows made for forms and controls go further; others get Windows' default handling.
    if (self == byHandle_.end()) return 0;
    auto* own = dynamic_cast<TWinControl*>(self->second);
    if (!own) return 0;
    handled = true;
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // WM_PAINT fills the background
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        // The client area is filled with the control's colour first, then the bevel edge, then the
        // drawn children above both.
        FillRect(dc, &client, Brush(ColorRef(own->Color)));
        if (auto* panel = dynamic_cast<TPanel*>(own)) {
            if (panel->BevelOuter == TBevelCut::bvRaised) DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
            if (panel->BevelOuter == TBevelCut::bvLowered) DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
        }
        DrawChildren(own, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_COMMAND: {
        auto child = byHandle_.find(reinterpret_cast<HWND>(lParam));
        // lParam is the child window and HIWORD(wParam) its notification; those raised while Apply
        // or FocusChanged update a window are ignored.
        if (child != byHandle_.end() && !syncing_) ControlEvent(child->second, HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // A check box's background is its parent's colour, its text the control's font colour.
        auto child = byHandle_.find(reinterpret_cast<HWND>(lParam));
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Children not in byHandle_ get Windows' default colours.
        if (child == byHandle_.end()) {
            handled = false;
            return 0;
        }
        SetTextColor(dc, ColorRef(child->second->Font.Color));
        SetBkColor(dc, ColorRef(own->Color));
        // The returned brush paints the child's background; it comes from Brush's cache, so
        // Windows may keep using it.
        return reinterpret_cast<long long>(Brush(ColorRef(own->Color)));
    }
    case WM_LBUTTONDOWN:
        // Coordinates are cast through short so points left of or above the window stay negative;
        // the drawn control under the press is remembered.
        pressed_ = DrawnAt(own, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_LBUTTONUP: {
        TControl* control = DrawnAt(own, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        // A click needs the press and the release on the same drawn control; releasing elsewhere
        // cancels it.
        const bool click = control && control == pressed_;
        pressed_ = nullptr;
        if (click) ControlEvent(control, BN_CLICKED);
        return 0;
    }
    case WM_CLOSE: {
        // The close box, Alt+F4 and the script's close all ask the form.
        if (auto* form = dynamic_cast<TForm*>(own)) {
            try {
                form->Close();
            } catch (const std::exception& error) {
                Report(error);
            }
        }
        // WM_CLOSE never reaches DefWindowProc, so the window is not destroyed here; Close decides
        // whether the form closes.
        return 0;
    }
    case WM_SETCURSOR: {
        // A busy form and all its children show the wait cursor; otherwise Windows sets the class
        // cursor.
        TForm* form = own->ParentForm() ? own->ParentForm() : dynamic_cast<TForm*>(own);
        if (form && form->Cursor != TCursor::crDefault) {
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))); // IDC_WAIT
            return TRUE;
        }
        handled = false;
        return 0;
    }
    case WM_ACTIVATE:
        // On activation, Windows' focus is put back on the form's active control.
        if (LOWORD(wParam) != WA_INACTIVE)
            if (auto* form = dynamic_cast<TForm*>(own)) FocusChanged(form);
        return 0;
    default:
        handled = false;
        return 0;
    }
}

TControl* WindowFrontEnd::DrawnAt(TWinControl* parent, int x, int y) const {
    // The topmost drawn control there: the last painted.
    const std::vector<TControl*> children = parent->Controls();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        TControl* child = *it;
        if (!IsDrawn(child) || !child->Visible()) continue;
        int cx, cy, cw, ch;
        Bounds(child, cx, cy, cw, ch);
        if (x >= cx && y >= cy && x < cx + cw && y < cy + ch) return child;
    }
    return nullptr;
}

void WindowFrontEnd::PumpUserInput(TApplication& app) {
    // Lists, fonts and the window's own state change without telling the front end.
    static Clock::time_point lastSync;
    const auto now = Clock::now();
    // At most every 30 ms every control and form is applied again, catching changes nothing
    // reported.
    if (now - lastSync > std::chrono::milliseconds(30)) {
        lastSync = now;
        for (auto& [form, window] : windows_) {
            for (TControl* control : form->AllControls())
                Apply(control);
            ApplyForm(form);
        }
    }
    // Then the queue, then the headless front end's own input.
    Pump();
    HeadlessFrontEnd::PumpUserInput(app);
}

bool WindowFrontEnd::IdleUserAction(TApplication& app) {
    Flush();
    // Scripted runs pump what is queued and let the script take its next step; interactive ones
    // wait for input and always report true.
    if (scripted_) {
        Pump();
        return HeadlessFrontEnd::IdleUserAction(app);
    }
    // Returns when input arrives or 50 ms pass, so idling does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Pump();
    return true;
}

// ---- The scripted user --------------------------------------------------------------------------

bool WindowFrontEnd::DoClick(TControl* control) {
    auto found = items_.find(control);
    // Refused for a control without an item or one the user cannot act on, and below for a form
    // without a window or disabled under a modal form. True only when the click produced a handled
    // event.
    if (found == items_.end() || !control->UserCanAct()) return false;
    const Item& item = *found->second;
    HWND form = static_cast<HWND>(WindowOf(item.form));
    if (!form || !IsWindowEnabled(form)) return false;
    // The middle of the control, and the window a click there reaches.
    POINT at;
    if (item.hwnd) {
        RECT r;
        GetClientRect(item.hwnd, &r);
        at = {r.right / 2, r.bottom / 2};
        // A combo box's window includes its list (see Apply): with Height 21 and a 151-pixel
        // window the point is y = 10, inside the box itself.
        if (dynamic_cast<TComboBox*>(control)) at.y = std::min<LONG>(at.y, control->Height / 2);
        MapWindowPoints(item.hwnd, form, &at, 1);
    } else {
        int x, y, w, h;
        Bounds(control, x, y, w, h);
        at = {x + w / 2, y + h / 2};
        MapWindowPoints(item.parent, form, &at, 1);
    }
    HWND target = form;
    // Descends from the form through the child windows under the point, as a real click would; a
    // window covering the control receives it instead.
    for (;;) {
        HWND child = ChildWindowFromPointEx(target, at, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == target) break;
        MapWindowPoints(target, child, &at, 1);
        target = child;
    }
    // The click fails when the window hit, or any window up to the form, is disabled.
    for (HWND w = target; w && w != GetParent(form); w = GetParent(w))
        if (!IsWindowEnabled(w)) return false;
    const int before = eventsHandled_;
    const LPARAM where = MAKELPARAM(at.x, at.y);
    // Sent synchronously: a button raises BN_CLICKED through its parent's WM_COMMAND, and a drawn
    // control is clicked through its parent's WM_LBUTTONDOWN and WM_LBUTTONUP.
    SendMessageW(target, WM_MOUSEMOVE, 0, where);
    SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(target, WM_LBUTTONUP, 0, where);
    // The click may have moved Windows' focus, which the toolkit then follows.
    FollowFocus();
    Flush();
    return eventsHandled_ != before;
}

bool WindowFrontEnd::DoSelect(TComboBox* combo, int index) {
    HWND hwnd = static_cast<HWND>(HandleOf(combo));
    // Refused when the box has no window, the user cannot act on it, or it is hidden or disabled.
    if (!hwnd || !combo->UserCanAct() || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return false;
    // Applied first so the window's list matches Items before the index is checked against its
    // count.
    Apply(combo);
    if (index < 0 || index >= static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0))) return false;
    combo->SetFocus(); // the list was opened
    // The pick as the opened list makes it; picking the selected item again is still a pick.
    SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL notifies nobody, so CBN_SELCHANGE is sent to the parent by hand; syncing_ is
    // zero here, so ControlEvent takes it as the user's pick.
    SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(hwnd));
    Flush();
    return true;
}

bool WindowFrontEnd::DoType(TEdit* edit, const std::string& text) {
    HWND hwnd = static_cast<HWND>(HandleOf(edit));
    if (!hwnd || !edit->UserCanAct() || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) return false;
    // Click into the box, select everything and type over it.
    edit->SetFocus();
    // Selects the whole text, from 0 to the end.
    SendMessageW(hwnd, EM_SETSEL, 0, -1);
    const int before = eventsHandled_;
    // TRUE lets the replacement be undone; a changed text raises EN_CHANGE, which reaches
    // ControlEvent.
    SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(win32::Wide(text).c_str()));
    // Typing the text that is already there still tells the program, as the headless user does.
    if (eventsHandled_ == before) ControlEvent(edit, EN_CHANGE);
    Flush();
    return true;
}

bool WindowFrontEnd::DoKey(TForm* form, const headless::ScriptAction& action) {
    HWND window = static_cast<HWND>(WindowOf(form));
    if (!window) return HeadlessFrontEnd::DoKey(form, action);
    // Windows' focus where the toolkit has it, the caret at the end of the text.
    // (The keys go to the toolkit's focused control: the window itself may not be the one in
    // front of a session where other programs take the screen too.)
    FocusChanged(form);
    TWinControl* active = form->ActiveControl();
    HWND focus = active ? static_cast<HWND>(HandleOf(active)) : nullptr;
    // Start and end both past the text put the caret after its last character, with nothing
    // selected.
    if (focus && dynamic_cast<TEdit*>(active)) SendMessageW(focus, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    MSG msg{};
    msg.hwnd = focus ? focus : window;
    msg.message = WM_KEYDOWN;
    msg.wParam = action.key;
    // A repeat count of 1.
    msg.lParam = 1;
    // Offered to the form first; KeyMessage may redirect msg.hwnd to the focused control's window.
    if (!KeyMessage(&msg, action.shift ? 1 : 0)) {
        // Not the form's: the key and its character reach the focused window, as TranslateMessage
        // would make them.
        SendMessageW(msg.hwnd, WM_KEYDOWN, msg.wParam, 1);
        // Backspace sends its control character; other keys send the action's text, which may be
        // empty.
        std::wstring chars = action.key == VK_BACK ? std::wstring(1, L'\b') : win32::Wide(action.text);
        for (wchar_t c : chars)
            SendMessageW(msg.hwnd, WM_CHAR, c, 1);
        SendMessageW(msg.hwnd, WM_KEYUP, msg.wParam, static_cast<LPARAM>(0xC0000001u));
    }
    Flush();
    return true;
}

void WindowFrontEnd::DoCloseWindow(TForm* form) {
    HWND window = static_cast<HWND>(WindowOf(form));
    if (!window) {
        HeadlessFrontEnd::DoCloseWindow(form);
        return;
    }
    // A window under a modal one takes no input; the close box, or Alt+F4 without it.
    if (!IsWindowEnabled(window)) return;
    // SC_CLOSE goes through DefWindowProc, which sends WM_CLOSE, where the form decides.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    Flush();
}

void WindowFrontEnd::DoScreenshot(const headless::ScriptAction& action) {
    // Flush, pump, flush: changes made by handlers of pending messages are painted before the
    // screen is read.
    Flush();
    Pump();
    Flush();
    Picture picture;
    if (!CaptureScreen(picture)) FailScript(action.line, "no window to take a screenshot of");
    if (!WritePng(action.text, picture)) FailScript(action.line, "cannot write the screenshot " + action.text);
}

void* WindowFrontEnd::OwnerWindow(TForm* owner) const {
    // A given owner's window when it is shown; otherwise the newest open form whose window is
    // enabled, passing over forms under a modal one. Null without an Application or any such
    // window.
    if (owner)
        if (void* hwnd = WindowOf(owner)) return hwnd;
    // The window in front: the most recently shown form that still takes input.
    if (!Application) return nullptr;
    const std::vector<TForm*> forms = OpenForms(*Application);
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if (HWND hwnd = static_cast<HWND>(WindowOf(*it)); hwnd && IsWindowEnabled(hwnd)) return hwnd;
    return nullptr;
}

} // namespace ui::window
