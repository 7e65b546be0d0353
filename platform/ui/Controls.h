// The window toolkit: VCL-shaped forms and controls with the event semantics the setup relies
// on. Drawing and user input belong to the front end (FrontEnd.h); these classes only hold
// state and raise events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Colours as the VCL holds them: 0x00BBGGRR.
using TColor = std::uint32_t;
constexpr TColor RGBColor(unsigned r, unsigned g, unsigned b) {
    return r | (g << 8) | (b << 16);
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xFF00000F; // system colours carry the high byte
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clInfoBk = 0xFF000018;

constexpr int DEFAULT_CHARSET = 1;
constexpr int HANGEUL_CHARSET = 129;

struct TFont {
    std::string Name = "Tahoma";
    int Height = -11; // negative: character height in pixels, as the VCL stores it
    TColor Color = clWindowText;
    bool Bold = false;
    int Charset = DEFAULT_CHARSET;
};

class TForm;
class TWinControl;

// Keys as Windows numbers them (virtual-key codes); letters and digits are their upper-case
// ASCII codes.
namespace win {
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_SPACE = 0x20;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_OEM_PERIOD = 0xBE;
} // namespace win

enum class TShiftStateItem { ssShift, ssAlt, ssCtrl };
using TShiftState = std::set<TShiftStateItem>;
// A key-down event: a handler that sets key to 0 keeps the key from everything after it.
using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, const TShiftState& shift)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    int Tag = 0;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

    // Frees the component as the VCL's Free: BeforeDestruction while the whole (derived)
    // object is still alive, then delete. Owners free their components this way.
    void Free();

protected:
    // Raised by Free before the destructor runs (a form raises OnDestroy here).
    virtual void BeforeDestruction() {}
    // Frees the owned components, the last created first.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_; // owned; freed in reverse order of creation
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);
    TForm* ParentForm() const;

    int Left = 0, Top = 0, Width = 0, Height = 0;
    void SetBounds(int left, int top, int width, int height);
    TAlign Align = TAlign::alNone;
    // The place in the parent after the alignment, as every front end lays the control out:
    // alClient fills the parent's client area, alTop and alBottom span its width. An AutoSize
    // label's size is left to the front end, which measures its text.
    void AlignedBounds(int& x, int& y, int& w, int& h) const;
    TColor Color = clBtnFace;
    bool Transparent = false;
    TFont Font;
    bool ParentFont = true;
    int TabOrder = -1;
    bool AutoSize = false;

    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    const std::string& Caption() const { return caption_; }
    virtual void SetCaption(const std::string& value);

    // Repaints at once (TControl.Refresh); the front end shows the control's current state.
    void Refresh();

    TNotifyEvent OnClick;
    // A click as the user makes it: raises OnClick when the control is enabled and visible.
    // Returns false when the control could not be clicked.
    virtual bool UserClick();
    // Whether the user can reach the control: it and every parent are enabled and visible (a
    // control inside a disabled panel cannot be clicked, as on Windows).
    bool UserCanAct() const;

    // For the front ends: a kind name ("TCheckBox", ...) and the text it shows.
    virtual const char* KindName() const = 0;

protected:
    void Changed(); // tells the front end that the control's state changed

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    bool enabled_ = true;
    bool visible_ = true;
    std::string caption_;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    std::vector<TControl*> Controls() const { return children_; }

    // Tab moves the focus only to controls with TabStop; the kinds a user types into or presses
    // set it when made. The order is TabOrder among the parent's controls (-1: after those with
    // a number, in the order they were placed).
    bool TabStop = false;
    // Whether the control can have the focus now: a kind that takes the keyboard, which the
    // user can reach (it and its parents enabled and visible).
    bool CanFocus() const;
    // Puts the focus into the control: it becomes its form's ActiveControl. A control that
    // cannot have the focus raises, as the VCL does.
    void SetFocus();
    bool Focused() const;
    TKeyEvent OnKeyDown;

    // For the form's key handling: whether the control takes the arrow keys itself (else they
    // move the focus), and the control's own use of a key nothing else took; false leaves the
    // key to the text the front end edits (a character or a caret move in a text box).
    virtual bool TakesFocus() const { return false; }
    virtual bool WantsArrows() const { return false; }
    virtual bool KeyDown(std::uint16_t key, const TShiftState& shift);

private:
    friend class TControl;
    std::vector<TControl*> children_; // not owned
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    const char* KindName() const override { return "TLabel"; }
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner) : TWinControl(owner) { TabStop = true; }
    bool TakesFocus() const override { return true; }
    bool KeyDown(std::uint16_t key, const TShiftState& shift) override; // Space toggles
    bool Checked() const { return checked_; }
    // Setting Checked raises OnClick when the state changes, from code as from the user.
    void SetChecked(bool value);
    // A user's click toggles the box (and so raises OnClick) when it is enabled and visible.
    bool UserClick() override;
    const char* KindName() const override { return "TCheckBox"; }

private:
    bool checked_ = false;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner) : TWinControl(owner) { TabStop = true; }
    bool TakesFocus() const override { return true; }
    bool WantsArrows() const override { return true; }
    // Up and Left pick the item before, Down and Right the one after, as the user's pick.
    bool KeyDown(std::uint16_t key, const TShiftState& shift) override;
    TComboBoxStyle Style = TComboBoxStyle::csDropDownList;
    int DropDownCount = 8;
    std::vector<std::string> Items;
    int ItemIndex() const { return itemIndex_; }
    // Setting ItemIndex from code raises no event; -1 clears the selection.
    void SetItemIndex(int index);
    // The displayed text: the selected item, or "" with no selection.
    std::string Text() const;
    // A user's pick: selects the item and raises OnChange (only when enabled and visible).
    bool UserSelect(int index);
    TNotifyEvent OnChange;
    const char* KindName() const override { return "TComboBox"; }

private:
    int itemIndex_ = -1;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner) : TWinControl(owner) { TabStop = true; }
    bool TakesFocus() const override { return true; }
    bool WantsArrows() const override { return true; }
    // Characters, Backspace and caret moves belong to the text: left to the front end.
    bool KeyDown(std::uint16_t, const TShiftState&) override { return false; }
    const std::string& Text() const { return Caption(); }
    // Setting the text from code raises OnChange when the text changes, as the VCL does.
    void SetText(const std::string& value) { SetCaption(value); }
    void SetCaption(const std::string& value) override;
    // A user's typing: replaces the text and raises OnChange (only when enabled and visible).
    bool UserType(const std::string& value);
    TNotifyEvent OnChange;
    bool PasswordChar = false; // the text is shown as stars and never reported
    const char* KindName() const override { return "TEdit"; }
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner) : TWinControl(owner) { TabStop = true; }
    int ModalResult = 0; // clicking sets the form's ModalResult when not 0
    // Enter presses the default button unless another button has the focus (that one is
    // pressed); Escape presses the cancel button. A disabled one takes no key.
    bool Default = false;
    bool Cancel = false;
    bool UserClick() override;
    bool TakesFocus() const override { return true; }
    bool KeyDown(std::uint16_t key, const TShiftState& shift) override; // Space presses it
    const char* KindName() const override { return "TButton"; }
};

class TSpeedButton : public TControl {
public:
    using TControl::TControl;
    bool Flat = false;
    const char* KindName() const override { return "TSpeedButton"; }
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    using TWinControl::TWinControl;
    TBevelCut BevelOuter = TBevelCut::bvRaised;
    TBevelCut BevelInner = TBevelCut::bvNone;
    bool ParentBackground = true;
    const char* KindName() const override { return "TPanel"; }
};

class TShape : public TControl {
public:
    using TControl::TControl;
    TColor BrushColor = clWhite;
    TColor PenColor = clBlack;
    int PenWidth = 1;
    const char* KindName() const override { return "TShape"; }
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };

class TBevel : public TControl {
public:
    using TControl::TControl;
    TBevelShape Shape = TBevelShape::bsBox;
    const char* KindName() const override { return "TBevel"; }
};

class TImage : public TControl {
public:
    using TControl::TControl;
    std::string PictureFile; // a picture shipped with the program, by name
    const char* KindName() const override { return "TImage"; }
};

class TProgressBar : public TWinControl {
public:
    using TWinControl::TWinControl;
    int Min = 0;
    int Max = 100;
    int Position() const { return position_; }
    void SetPosition(int value);
    const char* KindName() const override { return "TProgressBar"; }

private:
    int position_ = 0;
};

// A timer on the user-interface thread: OnTimer fires from the message pump
// (Application->ProcessMessages and the main loop) once Interval has passed.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value); // enabling starts a new interval
    unsigned Interval = 1000;    // milliseconds
    TNotifyEvent OnTimer;

    // For the message pump: fires the timer when due.
    void FireIfDue(std::chrono::steady_clock::time_point now);
    // For a front end's own timer message: fires now (when enabled) and starts a new interval.
    void Fire();

private:
    bool enabled_ = true;
    std::chrono::steady_clock::time_point due_;
};

enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = std::set<TBorderIcon>;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum class TCursor { crDefault, crHourGlass, crAppStart };

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// OnDestroy is raised by Free() (BeforeDestruction), which the application and every owner
// use to free forms: then the derived form is still whole when its handler runs. A plain
// `delete` of a form skips OnDestroy, because by the time ~TForm runs the derived part (and so
// any handler bound to it) is already gone. Use Free() or TFormPtr.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    int ClientWidth = 0, ClientHeight = 0;
    TBorderIcons BorderIcons = {TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
    TPosition Position = TPosition::poDesigned;
    TCursor Cursor = TCursor::crDefault;
    int ModalResult = mrNone;

    // The control with the focus, or none. Showing the form puts the focus into the first
    // control in tab order when none has it.
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    // The form's OnKeyDown sees every key before the focused control's when set; without a
    // focused control the form's OnKeyDown always sees them.
    bool KeyPreview = false;

    // The next control after current in tab order (before it when going back), wrapping
    // around, that can have the focus; with checkTabStop only TabStop controls, with parent
    // only that parent's controls. Null when there is none.
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                 const TWinControl* parent = nullptr) const;
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    void SelectFirst();

    // A key the user presses while the form is in front, handled as Windows and the VCL do:
    // first the dialog keys the focused control does not take itself (Tab and Shift+Tab move
    // the focus in tab order; arrows on a control without arrows move it among its siblings;
    // Enter presses the focused button, else the default button; Escape the cancel button),
    // then OnKeyDown of the form (with KeyPreview) and of the focused control, then the
    // control's own use (Space presses a button). False when the key is left to the focused
    // text box's text, which the front end edits.
    bool UserKeyDown(std::uint16_t key, const TShiftState& shift = {});

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    std::function<void(TObject* sender, TCloseAction& action)> OnClose;
    TNotifyEvent OnDestroy;
    // Every attempt to close (Close, a modal result) asks this first; false keeps the form open.
    std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;

    // Raises OnCreate. Called once by Application->CreateForm after the constructor has
    // built the controls.
    void DoCreate();
    // Shows the form; raises OnShow the first time.
    void Show();
    // Closes the form: raises OnCloseQuery and OnClose (default action caHide; caFree releases
    // the form; caNone keeps it open); a main form's close ends the program once the running
    // handler has returned; a modal form's close sets ModalResult to mrCancel, which ends its
    // ShowModal.
    void Close();
    // Frees the form from the message loop, after the running handler has returned.
    void Release();
    bool Modal() const { return modal_; }
    bool Showing() const { return showing_; }
    // Runs a modal loop until ModalResult is set or the form is closed; returns ModalResult.
    int ShowModal();

    // Every control of the form, in creation order (front ends and user scripts find them by
    // name).
    std::vector<TControl*> AllControls() const;
    TControl* FindControl(const std::string& name) const;

    const char* KindName() const override { return "TForm"; }

protected:
    void BeforeDestruction() override; // raises OnDestroy once

private:
    bool CloseQuery();
    void HideWindow();
    friend class TWinControl;
    TWinControl* activeControl_ = nullptr;
    bool showing_ = false;
    bool shownOnce_ = false;
    bool modal_ = false;
    bool destroying_ = false;
};

// Owns a form and frees it with Free(), so that OnDestroy runs.
struct TFormFree {
    void operator()(TForm* form) const {
        if (form) form->Free();
    }
};
template <class T> using TFormPtr = std::unique_ptr<T, TFormFree>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string Title;
    bool MainFormOnTaskBar = false;
    bool ShowMainForm = true;
    std::string ExeName() const; // the running program's full Windows path

    // Creates the form (its constructor builds the controls), raises OnCreate; the first form
    // created is the main form. The application owns it.
    template <class T> T* CreateForm() {
        auto* form = new T(this);
        if (!mainForm_) mainForm_ = form;
        form->DoCreate();
        return form;
    }
    TForm* MainForm() const { return mainForm_; }

    // Runs the message loop until the main form closes or Terminate is called; returns the
    // program's exit code.
    int Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles pending messages once: due timers, queued user actions, repaints.
    void ProcessMessages();
    // The application's default error report for an exception that escaped an event handler.
    void ShowException(const std::exception& error);

    void RegisterTimer(TTimer* timer);
    void UnregisterTimer(TTimer* timer);
    void MainFormClosed();
    // Forms released by TForm::Release, freed by the next ProcessMessages.
    void ReleaseForm(TForm* form);
    // A form being destroyed: forget it as main form and as pending release.
    void FormDestroyed(TForm* form);

    // For the modal loops: the user's next action, an escaping error shown by ShowException.
    // False when the user did nothing.
    bool IdleUserAction();

private:
    void FreeReleasedForms();
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<TTimer*> timers_;
    std::vector<TForm*> released_;
};

// The one application object of the program, as the VCL's Application. It is created at
// start and deliberately never destroyed, so that ending the process from inside a handler
// (an unanswered question of a headless run) never tears down forms still in use. Tests may
// replace it with a fresh one.
extern TApplication* Application;
