// The window toolkit's state and event semantics; what the user sees is the front end's job.
#include "platform/ui/Controls.h"

#include "platform/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <algorithm>
#include <thread>

// Created during static initialization, so forms can be made from main at once; TTimer and TForm
// test it for null before registering or reporting to it.
TApplication* Application = new TApplication();

namespace {

// Removes every occurrence of item with erase-remove; an item not in the list leaves the list
// unchanged.
template <class T> void Erase(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// How long the loops sleep when neither the program nor the user has anything to do.
constexpr auto IdleSleep = std::chrono::milliseconds(5);

} // namespace

// ---- TComponent ------------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    // Appending keeps creation order, which DestroyComponents reverses and AllControls follows.
    if (owner_) owner_->components_.push_back(this);
}

// Owned components go first, while this owner still exists; a component freed by its owner's
// DestroyComponents has owner_ already null, so it skips removing itself from that list.
TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) Erase(owner_->components_, this);
}

// BeforeDestruction is a virtual call made before any destructor runs, so the most-derived
// override is the one that runs; delete this requires the component to have been made with new.
void TComponent::Free() {
    BeforeDestruction();
    delete this;
}

void TComponent::DestroyComponents() {
    // Taken off the list first, so that a component freeing others meanwhile never sees a
    // dangling entry.
    while (!components_.empty()) {
        TComponent* component = components_.back();
        components_.pop_back();
        // Cleared so the component's destructor does not search the owner's list again for an
        // entry already popped.
        component->owner_ = nullptr;
        // Free rather than delete, so a form among the components raises OnDestroy.
        component->Free();
    }
}

// Only direct components are searched, in creation order; the first with the name wins, and an
// empty name matches nothing.
TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* component : components_)
        if (component->Name == name) return component;
    return nullptr;
}

// ---- TControl --------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// ~TWinControl has already run for windowed controls, so only the removal from the parent is left
// here.
TControl::~TControl() {
    if (parent_) Erase(parent_->children_, this);
}

// Children are not owned: they are only detached and keep living until their owner frees them.
TWinControl::~TWinControl() {
    for (TControl* child : children_)
        child->parent_ = nullptr;
    // A focused control that goes leaves its form without a focused control.
    if (TForm* form = ParentForm(); form && form->activeControl_ == this) form->activeControl_ = nullptr;
}

// Both the kind (TakesFocus) and reachability must hold; a TPanel is never focusable, however
// visible it is.
bool TWinControl::CanFocus() const {
    return TakesFocus() && UserCanAct();
}

// Throws std::logic_error when no form is found or the control is disabled, hidden, or of a kind
// that takes no focus.
void TWinControl::SetFocus() {
    TForm* form = ParentForm();
    if (!form || !CanFocus()) throw std::logic_error("Cannot focus a disabled or invisible window");
    form->SetActiveControl(this);
}

// A control with no form is never focused.
bool TWinControl::Focused() const {
    const TForm* form = ParentForm();
    return form && form->ActiveControl() == this;
}

// True means the key was used, so keys to non-text controls never reach the front end's text
// editing.
bool TWinControl::KeyDown(std::uint16_t, const TShiftState&) {
    return true;
}

// Re-parenting to the same parent returns early, so the child is never listed twice; a new child
// goes last, which is its place in the tab order while its TabOrder is -1.
void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) Erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    Changed();
}

// Climbs the parent chain to its top; a form at the top wins, and a parentless form returns
// itself. Otherwise the owner chain is searched, e.g. a button on an unplaced panel but owned by a
// form.
TForm* TControl::ParentForm() const {
    const TControl* control = this;
    while (control->parent_)
        control = control->parent_;
    if (auto* form = dynamic_cast<TForm*>(const_cast<TControl*>(control))) return form;
    // A control never given a parent still belongs to the form that owns it.
    for (TComponent* owner = Owner(); owner; owner = owner->Owner())
        if (auto* form = dynamic_cast<TForm*>(owner)) return form;
    return nullptr;
}

void TControl::AlignedBounds(int& x, int& y, int& w, int& h) const {
    x = Left;
    y = Top;
    w = Width;
    h = Height;
    // Without a parent both sizes stay 0, so alClient yields 0 by 0.
    int parentW = 0, parentH = 0;
    if (auto* form = dynamic_cast<const TForm*>(parent_)) {
        parentW = form->ClientWidth;
        parentH = form->ClientHeight;
    } else if (parent_) {
        parentW = parent_->Width;
        parentH = parent_->Height;
    }
    // Example: alClient on a form with ClientWidth 400 and ClientHeight 300 gives (0, 0, 400, 300)
    // whatever Left and Top hold; alTop keeps Top and Height and gives x 0, width 400. alLeft,
    // alRight and alNone keep the control's own bounds.
    switch (Align) {
    case TAlign::alClient:
        x = 0;
        y = 0;
        w = parentW;
        h = parentH;
        break;
    case TAlign::alTop:
    case TAlign::alBottom:
        x = 0;
        w = parentW;
        break;
    default:
        break;
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Assigning Left, Top, Width or Height directly skips this check and the front-end notice;
    // only SetBounds reports.
    if (left == Left && top == Top && width == Width && height == Height) return;
    Left = left;
    Top = top;
    Width = width;
    Height = height;
    Changed();
}

// Each setter here reports to the front end only when the value really changes.
void TControl::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Changed();
}

void TControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    Changed();
}

void TControl::SetCaption(const std::string& value) {
    if (value == caption_) return;
    caption_ = value;
    Changed();
}

// Reports even when nothing changed, unlike the setters.
void TControl::Refresh() {
    Changed();
}

void TControl::Changed() {
    ui::Current().ControlChanged(this);
}

// Follows parents, not owners: a control without a parent checks only itself.
bool TControl::UserCanAct() const {
    for (const TControl* control = this; control; control = control->parent_)
        if (!control->enabled_ || !control->visible_) return false;
    return true;
}

bool TControl::UserClick() {
    if (!UserCanAct()) return false;
    // True even without a handler: the click reached the control.
    if (OnClick) OnClick(this);
    return true;
}

// ---- Controls with state ---------------------------------------------------------------------

void TCheckBox::SetChecked(bool value) {
    if (value == checked_) return;
    checked_ = value;
    // The front end hears of the new state before the handler runs; setting the same value raises
    // nothing.
    Changed();
    if (OnClick) OnClick(this);
}

bool TCheckBox::KeyDown(std::uint16_t key, const TShiftState& shift) {
    // Every key counts as used, so none reaches the front end's text editing.
    if (key == win::VK_SPACE && shift.empty()) UserClick();
    return true;
}

bool TCheckBox::UserClick() {
    if (!UserCanAct()) return false;
    // Toggling through SetChecked raises OnClick once; TControl::UserClick is not called, so it is
    // not raised twice.
    SetChecked(!checked_);
    return true;
}

void TComboBox::SetItemIndex(int index) {
    // An index outside the list is refused: the selection stays as it was.
    if (index < -1 || index >= static_cast<int>(Items.size())) return;
    // With three items, 0 to 2 select and -1 clears; 3 or -2 were already refused above.
    if (index == itemIndex_) return;
    itemIndex_ = index;
    Changed();
}

std::string TComboBox::Text() const {
    // Checked again because Items is public and may shrink after selecting: index 2 with Items
    // cleared gives "".
    if (itemIndex_ < 0 || itemIndex_ >= static_cast<int>(Items.size())) return {};
    return Items[static_cast<std::size_t>(itemIndex_)];
}

bool TComboBox::UserSelect(int index) {
    if (!UserCanAct()) return false;
    // The user cannot clear the selection: -1 is refused here, unlike SetItemIndex.
    if (index < 0 || index >= static_cast<int>(Items.size())) return false;
    if (index != itemIndex_) {
        itemIndex_ = index;
        Changed();
    }
    // OnChange is raised even when the same item is picked again; only the repaint notice depends
    // on a change.
    if (OnChange) OnChange(this);
    return true;
}

bool TComboBox::KeyDown(std::uint16_t key, const TShiftState& shift) {
    // Any modifier makes the key used but without effect.
    if (!shift.empty()) return true;
    const int count = static_cast<int>(Items.size());
    // Example: with no selection (-1) Down picks item 0, since 0 < count; Up at item 0 does
    // nothing yet still reports the arrow as used.
    if ((key == win::VK_UP || key == win::VK_LEFT) && itemIndex_ > 0) UserSelect(itemIndex_ - 1);
    if ((key == win::VK_DOWN || key == win::VK_RIGHT) && itemIndex_ + 1 < count) UserSelect(itemIndex_ + 1);
    // Other keys (Space opens the list) are the front end's.
    return key == win::VK_UP || key == win::VK_LEFT || key == win::VK_DOWN || key == win::VK_RIGHT;
}

void TEdit::SetCaption(const std::string& value) {
    // Compared here so OnChange is raised only on a real change from code.
    if (value == Caption()) return;
    TWinControl::SetCaption(value);
    if (OnChange) OnChange(this);
}

bool TEdit::UserType(const std::string& value) {
    if (!UserCanAct()) return false;
    // The typed text replaces the old one; the change is reported once, even for the same text.
    TWinControl::SetCaption(value);
    if (OnChange) OnChange(this);
    return true;
}

bool TButton::UserClick() {
    if (!UserCanAct()) return false;
    // As the VCL does: the form's result is set before OnClick, so the handler can still
    // clear it (a refused OK keeps the dialog open).
    if (ModalResult != mrNone)
        if (TForm* form = ParentForm()) form->ModalResult = ModalResult;
    if (OnClick) OnClick(this);
    return true;
}

bool TButton::KeyDown(std::uint16_t key, const TShiftState& shift) {
    // Any key is used; only Space with no modifier presses the button.
    if (key == win::VK_SPACE && shift.empty()) UserClick();
    return true;
}

void TProgressBar::SetPosition(int value) {
    // std::clamp needs its low bound first, so Min and Max may be given either way round: with Min
    // 100 and Max 0, 150 becomes 100.
    value = std::clamp(value, std::min(Min, Max), std::max(Min, Max));
    if (value == position_) return;
    position_ = value;
    Changed();
}

// ---- TTimer ----------------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner)
    : TComponent(owner), due_(std::chrono::steady_clock::now() + std::chrono::milliseconds(Interval)) {
    // due_ was set from Interval's default 1000, declared before due_; assigning Interval later
    // moves the due time only at the next firing or re-enabling.
    if (Application) Application->RegisterTimer(this);
    ui::Current().TimerChanged(this, true);
}

TTimer::~TTimer() {
    if (Application) Application->UnregisterTimer(this);
    // true is passed from the constructor and SetEnabled, false only here, when the timer goes.
    ui::Current().TimerChanged(this, false);
}

void TTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    // Disabling leaves due_ as it was; enabling starts a full interval from now.
    if (enabled_) due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(Interval);
    ui::Current().TimerChanged(this, true);
}

void TTimer::Fire() {
    if (!enabled_ || Interval == 0) return;
    // Re-armed before the handler, so the handler can disable the timer or change Interval for the
    // next round.
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(Interval);
    if (OnTimer) OnTimer(this);
}

// Example: Interval 100, due at 0 ms, checked at 350 ms: fires once and is next due at 450 ms.
void TTimer::FireIfDue(std::chrono::steady_clock::time_point now) {
    // An interval of 0 never fires, as with the VCL's timer.
    if (!enabled_ || Interval == 0 || now < due_) return;
    // Re-armed from now: a timer late by several intervals fires once, not in a burst.
    due_ = now + std::chrono::milliseconds(Interval);
    if (OnTimer) OnTimer(this);
}

// ---- TForm -----------------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner) {}

TForm::~TForm() {
    // Keeps the application from holding a freed form as main form or pending release.
    if (Application) Application->FormDestroyed(this);
}

void TForm::BeforeDestruction() {
    // Free may reach this twice (a form released and also freed by its owner); the flag makes
    // OnDestroy run once.
    if (destroying_) return;
    destroying_ = true;
    if (showing_) HideWindow();
    if (OnDestroy) OnDestroy(this);
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

void TForm::Show() {
    if (showing_) return;
    showing_ = true;
    ui::Current().FormShown(this);
    // A form hidden and shown again raises OnShow no more.
    if (!shownOnce_) {
        shownOnce_ = true;
        if (OnShow) OnShow(this);
    }
    // After OnShow, so a focus set by the handler is kept.
    if (!activeControl_) SelectFirst();
}

void TForm::SetActiveControl(TWinControl* control) {
    // No CanFocus check here; SetFocus makes it, and nullptr clears the focus.
    if (control == activeControl_) return;
    activeControl_ = control;
    ui::Current().FocusChanged(this);
}

namespace {

// The controls inside parent in tab order, each followed by its own (as the VCL's tab list).
void TabList(const TWinControl* parent, std::vector<TWinControl*>& list) {
    std::vector<TWinControl*> windowed;
    for (TControl* child : parent->Controls())
        if (auto* win = dynamic_cast<TWinControl*>(child)) windowed.push_back(win);
    std::stable_sort(windowed.begin(), windowed.end(), [](const TControl* a, const TControl* b) {
        // A negative TabOrder sorts as 1 << 30, after every numbered control; stable_sort keeps
        // placing order among equals. Example: A (1), B (-1), C (0) gives C, A, B.
        const int ta = a->TabOrder < 0 ? 1 << 30 : a->TabOrder, tb = b->TabOrder < 0 ? 1 << 30 : b->TabOrder;
        return ta < tb;
    });
    for (TWinControl* win : windowed) {
        list.push_back(win);
        TabList(win, list);
    }
}

} // namespace

TWinControl* TForm::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                    const TWinControl* parent) const {
    // The list is rebuilt on each call, so it follows controls added, moved or reordered since.
    std::vector<TWinControl*> list;
    TabList(this, list);
    if (list.empty()) return nullptr;
    const auto n = list.size();
    const auto found = std::find(list.begin(), list.end(), current);
    // Without a current control the search starts before the first (after the last).
    const std::size_t start = found != list.end() ? static_cast<std::size_t>(found - list.begin())
                              : goForward          ? n - 1
                                                   : 0;
    std::size_t i = start;
    // Each index is tried once, the start last, so current itself can come back when no other
    // control qualifies.
    do {
        i = goForward ? (i + 1) % n : (i + n - 1) % n;
        TWinControl* candidate = list[i];
        if (candidate->CanFocus() && (!checkTabStop || candidate->TabStop) &&
            (!parent || candidate->Parent() == parent))
            return candidate;
    } while (i != start);
    return nullptr;
}

void TForm::SelectNext(TWinControl* current, bool goForward, bool checkTabStop) {
    // Nothing happens when no control qualifies.
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop)) next->SetFocus();
}

void TForm::SelectFirst() {
    // Only TabStop controls are chosen.
    if (TWinControl* first = FindNextControl(nullptr, true, true)) first->SetFocus();
}

bool TForm::UserKeyDown(std::uint16_t key, const TShiftState& shift) {
    using namespace win;
    // A focused control that has since become disabled or hidden counts as none.
    TWinControl* focused = activeControl_ && activeControl_->CanFocus() ? activeControl_ : nullptr;
    const bool alt = shift.count(TShiftStateItem::ssAlt) != 0, ctrl = shift.count(TShiftStateItem::ssCtrl) != 0;
    const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    // Dialog keys come before any OnKeyDown: with a default button, a text box never sees Enter.
    if (!alt && !ctrl) {
        if (key == VK_TAB) {
            // Plain Tab goes forward; Shift+Tab, whose shift holds only ssShift, goes back.
            SelectNext(focused, shift.empty(), true);
            return true;
        }
        if (arrow && focused && !focused->WantsArrows()) {
            // Among the same parent's controls, ignoring TabStop; Right and Down go forward. The
            // key is used even when nothing moves.
            if (TWinControl* next = FindNextControl(focused, key == VK_RIGHT || key == VK_DOWN, false, focused->Parent()))
                next->SetFocus();
            return true;
        }
        if ((key == VK_RETURN || key == VK_ESCAPE) && shift.empty()) {
            TButton* pressed = nullptr;
            if (key == VK_RETURN) pressed = dynamic_cast<TButton*>(focused);
            // When the focused button was found, the search runs over an empty list; otherwise the
            // first Default (or Cancel) button in AllControls order wins.
            for (TControl* control : pressed ? std::vector<TControl*>{} : AllControls()) {
                auto* button = dynamic_cast<TButton*>(control);
                if (button && (key == VK_RETURN ? button->Default : button->Cancel)) {
                    pressed = button;
                    break;
                }
            }
            // A default or cancel button that is disabled or hidden lets the key go on to the
            // OnKeyDown handlers.
            if (pressed && pressed->CanFocus()) {
                pressed->UserClick();
                return true;
            }
        }
    }
    // A copy, so a handler can zero it to stop the key.
    std::uint16_t k = key;
    if ((KeyPreview || !focused) && OnKeyDown) {
        OnKeyDown(this, k, shift);
        if (k == 0) return true;
    }
    // With no focused control the key counts as used.
    if (!focused) return true;
    if (focused->OnKeyDown) {
        focused->OnKeyDown(focused, k, shift);
        if (k == 0) return true;
    }
    // The control's own answer; a TEdit returns false so the front end edits its text.
    return focused->KeyDown(k, shift);
}

void TForm::HideWindow() {
    if (!showing_) return;
    showing_ = false;
    // The front end is told only when the form really was showing.
    ui::Current().FormClosed(this);
}

bool TForm::CloseQuery() {
    bool canClose = true;
    // Without a handler the form may close.
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (modal_) {
        // The modal loop asks OnCloseQuery and raises OnClose.
        ModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    // The main form's caFree is not acted on: the form is hidden and the program ends, and Run
    // frees it later.
    if (Application && Application->MainForm() == this) {
        HideWindow();
        Application->MainFormClosed();
        return;
    }
    HideWindow();
    // caMinimize, like caHide, only hides the form here.
    if (action == TCloseAction::caFree) Release();
}

void TForm::Release() {
    // Queued; FreeReleasedForms frees it at the next ProcessMessages.
    if (Application) Application->ReleaseForm(this);
}

int TForm::ShowModal() {
    // Throws std::logic_error when the form is already showing or modal.
    if (showing_ || modal_) throw std::logic_error("Cannot make a visible window modal");
    ModalResult = mrNone;
    modal_ = true;
    Show();
    TCloseAction action = TCloseAction::caHide;
    while (true) {
        // Termination ends the loop with mrCancel, without OnCloseQuery or OnClose.
        if (Application->Terminated()) {
            ModalResult = mrCancel;
            break;
        }
        if (ModalResult != mrNone) {
            action = TCloseAction::caNone;
            // A refused close leaves action caNone, and an OnClose setting caNone also keeps the
            // form; ModalResult is then cleared and the loop goes on.
            if (CloseQuery()) {
                action = TCloseAction::caHide;
                if (OnClose) OnClose(this, action);
            }
            if (action != TCloseAction::caNone) break;
            ModalResult = mrNone;
        }
        Application->ProcessMessages();
        // Skips idle work and sleep when a result or termination just came, so the next round sees
        // it at once.
        if (Application->Terminated() || ModalResult != mrNone) continue;
        if (!Application->IdleUserAction()) std::this_thread::sleep_for(IdleSleep);
    }
    modal_ = false;
    HideWindow();
    if (action == TCloseAction::caFree) Release();
    // Whatever ModalResult holds now, including a value set by OnClose.
    return ModalResult;
}

std::vector<TControl*> TForm::AllControls() const {
    std::vector<TControl*> result;
    auto add = [&result, this](TControl* control) {
        // The linear search drops duplicates, so a control both owned and parented appears once;
        // the form itself is left out.
        if (control != this && std::find(result.begin(), result.end(), control) == result.end())
            result.push_back(control);
    };
    // Owned controls in creation order, then controls placed on the form but owned elsewhere.
    auto addOwned = [&](auto& self, const TComponent* owner) -> void {
        for (TComponent* component : owner->Components()) {
            // Continuing before the recursion also skips everything owned by that other form.
            if (dynamic_cast<TForm*>(component)) continue; // another window
            if (auto* control = dynamic_cast<TControl*>(component)) add(control);
            self(self, component);
        }
    };
    addOwned(addOwned, this);
    auto addChildren = [&](auto& self, const TWinControl* parent) -> void {
        for (TControl* child : parent->Controls()) {
            add(child);
            if (auto* win = dynamic_cast<TWinControl*>(child)) self(self, win);
        }
    };
    addChildren(addChildren, this);
    return result;
}

TControl* TForm::FindControl(const std::string& name) const {
    // The first match in AllControls order wins; an empty name matches nothing.
    if (name.empty()) return nullptr;
    for (TControl* control : AllControls())
        if (control->Name == name) return control;
    return nullptr;
}

// ---- TApplication ----------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Forms go while the timer list and the main-form pointer still exist.
    DestroyComponents();
}

std::string TApplication::ExeName() const {
    return win::ParamStr(0);
}

void TApplication::Terminate() {
    // Only sets the flag; the running loops end at their next check.
    terminated_ = true;
}

void TApplication::MainFormClosed() {
    Terminate();
}

void TApplication::RegisterTimer(TTimer* timer) {
    // Registering twice keeps a single entry.
    if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

void TApplication::UnregisterTimer(TTimer* timer) {
    Erase(timers_, timer);
}

void TApplication::ReleaseForm(TForm* form) {
    // Releasing twice keeps a single entry.
    if (std::find(released_.begin(), released_.end(), form) == released_.end()) released_.push_back(form);
}

void TApplication::FormDestroyed(TForm* form) {
    Erase(released_, form);
    if (mainForm_ == form) mainForm_ = nullptr;
}

// Forms are freed in release order; one released while another is freed (e.g. by OnDestroy) is
// freed in the same call.
void TApplication::FreeReleasedForms() {
    while (!released_.empty()) {
        TForm* form = released_.front();
        // Taken off before Free, so FormDestroyed finds no entry to remove from the list being
        // walked.
        released_.erase(released_.begin());
        form->Free();
    }
}

void TApplication::ProcessMessages() {
    FreeReleasedForms();
    // A copy: a handler may create or free timers. A front end with timer messages of its own
    // fires them itself.
    const std::vector<TTimer*> timers = ui::Current().OwnsTimers() ? std::vector<TTimer*>() : timers_;
    for (TTimer* timer : timers) {
        // Skips a timer freed by an earlier timer's handler in this round.
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
        try {
            timer->FireIfDue(std::chrono::steady_clock::now());
        } catch (const std::exception& error) {
            // One failing timer is reported and the rest still fire.
            ShowException(error);
        }
    }
    try {
        ui::Current().PumpUserInput(*this);
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

bool TApplication::IdleUserAction() {
    try {
        return ui::Current().IdleUserAction(*this);
    } catch (const std::exception& error) {
        ShowException(error);
        // An error counts as an action, so the loop does not sleep after it.
        return true;
    }
}

int TApplication::Run() {
    // A program ended during start-up (Terminate in OnCreate) never shows its window.
    if (mainForm_ && ShowMainForm && !terminated_) {
        try {
            mainForm_->Show();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    }
    // Ends when the main form is destroyed (FormDestroyed clears mainForm_) or Terminate is
    // called.
    while (mainForm_ && !terminated_) {
        ProcessMessages();
        if (terminated_) break;
        if (!IdleUserAction()) std::this_thread::sleep_for(IdleSleep);
    }
    const int forced = ui::Current().ForcedExitCode();
    // A negative forced code means none, giving exit code 0.
    const int code = forced >= 0 ? forced : 0;
    // Released forms are freed before the rest of the components.
    FreeReleasedForms();
    DestroyComponents();
    mainForm_ = nullptr;
    ui::Current().ReportExit(code);
    return code;
}

// Reported twice: as text to the front end, and in a message box captioned with Title.
void TApplication::ShowException(const std::exception& error) {
    ui::Current().ReportError(error.what());
    win::MessageBox(nullptr, error.what(), Title, win::MB_OK | win::MB_ICONERROR);
}
