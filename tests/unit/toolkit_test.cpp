// The window toolkit's event semantics: which changes raise which events, what a user can
// reach, the message loops and the lifetime of forms.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands for the user: idle actions run one per IdleUserAction call; with none left the user
// closes the main window. Records what the toolkit tells the front end.
class FakeUser : public ui::FrontEnd {
public:
    // Actions the user takes while the loop is idle. Each IdleUserAction call pops and runs one.
    // Once the queue is empty, every later call closes the main form instead, which is how the Run
    // tests reach their return.
    std::deque<std::function<void()>> idle;
    // The while loop checks for emptiness on each pass, so an action appended during the drain
    // also runs in the same PumpUserInput call.
    std::deque<std::function<void()>> pumped; // delivered by the next PumpUserInput
    // Front-end notifications in call order. Tests compare the whole vector, so one extra or
    // missing "shown", "closed", "error", "box" or "exit" entry fails them.
    std::vector<std::string> events;
    // Counts PumpUserInput calls, so TimerFiresFromTheMessagePump can check that ProcessMessages
    // reached the user's input as well as the timers.
    int pumps = 0;

    // Records "box <caption>: <text>" and appends " (error)" when the MB_ICONERROR bit is set. It
    // always answers IDOK. The exception test expects the caption "Test", the Title that SetUp
    // gives the application.
    int MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) override {
        events.push_back("box " + caption + ": " + text + (type & win::MB_ICONERROR ? " (error)" : ""));
        return win::IDOK;
    }
    // Always answers as a cancelled browse and leaves the path argument untouched.
    bool BrowseForFolder(TForm*, const std::string&, const std::string&, std::string&) override {
        return false;
    }
    void FormShown(TForm* form) override { events.push_back("shown " + form->Name); }
    void FormClosed(TForm* form) override { events.push_back("closed " + form->Name); }
    void ControlChanged(TControl*) override {}
    void PumpUserInput(TApplication&) override {
        ++pumps;
        while (!pumped.empty()) {
            auto action = pumped.front();
            pumped.pop_front();
            action();
        }
    }
    // Returns true on both branches. With no main form, as in the ShowModal tests, an empty queue
    // does nothing, so those tests must queue the action that ends the dialog.
    bool IdleUserAction(TApplication& app) override {
        if (!idle.empty()) {
            auto action = idle.front();
            idle.pop_front();
            action();
            return true;
        }
        if (app.MainForm()) app.MainForm()->Close();
        return true;
    }
    void ReportProgress(const std::string&) override {}
    void ReportRun(const std::string&, const std::string&, bool, bool, bool) override {}
    void ReportDownload(const std::string&, bool, unsigned) override {}
    void ReportError(const std::string& what) override { events.push_back("error " + what); }
    void ReportExit(int code) override { events.push_back("exit " + std::to_string(code)); }
    int ForcedExitCode() const override { return -1; }
};

// A small window: a box, a list, a text box, a button, a label and a panel holding a box.
class TTestForm : public TForm {
public:
    // The order of the Make calls is the creation order that
    // AllControlsInCreationOrderAndFoundByName expects. It is also the default tab order:
    // CheckBox, ComboBox, Edit, Button, then PanelBox, because Label and Panel take no focus. So
    // five Tabs from CheckBox wrap back to it, and four reach PanelBox.
    explicit TTestForm(TComponent* owner) : TForm(owner) {
        Name = "TestForm";
        CheckBox = Make<TCheckBox>("CheckBox", this);
        ComboBox = Make<TComboBox>("ComboBox", this);
        ComboBox->Items = {"a", "b", "c"};
        Edit = Make<TEdit>("Edit", this);
        Button = Make<TButton>("Button", this);
        Label = Make<TLabel>("Label", this);
        Panel = Make<TPanel>("Panel", this);
        // PanelBox has the form as its owner but the panel as its parent, so the panel's enabled
        // and visible state governs whether the user can reach it.
        PanelBox = Make<TCheckBox>("PanelBox", Panel);
        // Both boxes share one logging handler, which writes "click <Name>" by reading the
        // sender's Name through Named.
        for (TCheckBox* box : {CheckBox, PanelBox})
            box->OnClick = [this](TObject* sender) { Log.push_back("click " + Named(sender)); };
        // Label and Button reuse the CheckBox handler, so every click in Log has the same "click
        // <Name>" form.
        Label->OnClick = CheckBox->OnClick;
        Button->OnClick = CheckBox->OnClick;
        // ComboBox and Edit share one handler that logs "change <Name>", so Log tells which
        // control raised OnChange.
        ComboBox->OnChange = [this](TObject* sender) { Log.push_back("change " + Named(sender)); };
        Edit->OnChange = ComboBox->OnChange;
    }
    // Gives every control the form as its owner, whatever its parent. The form, as owner, frees
    // the controls, and controls added later by a test come last in creation order.
    template <class T> T* Make(const std::string& name, TWinControl* parent) {
        auto* control = new T(this);
        control->Name = name;
        control->SetParent(parent);
        return control;
    }
    // Every sender here is one of the form's controls, so the static_cast to TComponent holds for
    // all handlers this form installs.
    static std::string Named(TObject* sender) { return static_cast<TComponent*>(sender)->Name; }

    TCheckBox* CheckBox;
    TComboBox* ComboBox;
    TEdit* Edit;
    TButton* Button;
    TLabel* Label;
    TPanel* Panel;
    TCheckBox* PanelBox;
    // Per-form record of handler calls and key fallthroughs. Each case compares it with its
    // expected list.
    std::vector<std::string> Log;
};

class ToolkitTest : public ::testing::Test {
protected:
    // Replaces the global Application so that each test starts with no forms, no main form and no
    // pending Terminate.
    void SetUp() override {
        delete Application;
        Application = new TApplication();
        Application->Title = "Test";
        auto user = std::make_unique<FakeUser>();
        // The raw pointer is taken before the move, because the unique_ptr is empty once
        // ui::Install owns the user.
        user_ = user.get();
        ui::Install(std::move(user));
    }
    // Leaves a fresh Application for the next test and uninstalls the front end. After this, user_
    // must not be used.
    void TearDown() override {
        delete Application;
        Application = new TApplication();
        ui::Install(nullptr);
    }
    FakeUser* user_ = nullptr;
};

struct EventCase {
    const char* what;
    std::function<bool(TTestForm&)> act; // returns what the user call returned (true for code)
    // What act must return. For code-only cases, act always returns true, so a mismatch there
    // points at Log.
    bool result;
    std::vector<std::string> log;
};

TEST_F(ToolkitTest, EventSemantics) {
    const std::vector<EventCase> cases = {
        {"Checked from code raises OnClick",
         [](TTestForm& f) {
             // The box starts unchecked, so this is a real change. Unlike ItemIndex from code, a
             // Checked change from code raises OnClick.
             f.CheckBox->SetChecked(true);
             return true;
         },
         true,
         {"click CheckBox"}},
        {"Checked set to its state raises nothing",
         [](TTestForm& f) {
             // A fresh box is already unchecked, so nothing changes and nothing is logged.
             f.CheckBox->SetChecked(false);
             return true;
         },
         true,
         {}},
        {"a user's click toggles and raises OnClick",
         [](TTestForm& f) { return f.CheckBox->UserClick() && f.CheckBox->Checked(); },
         true,
         {"click CheckBox"}},
        {"ItemIndex from code raises nothing",
         [](TTestForm& f) {
             // Changing the selection from code stays silent, unlike Text from code, which raises
             // OnChange.
             f.ComboBox->SetItemIndex(1);
             return true;
         },
         true,
         {}},
        {"ItemIndex out of range is refused, the selection stays",
         [](TTestForm& f) {
             // With three items, 3 is one past the end and -2 is below -1. Both are refused, so
             // the selection from the first call stays at index 1, text "b".
             f.ComboBox->SetItemIndex(1);
             f.ComboBox->SetItemIndex(3);
             f.ComboBox->SetItemIndex(-2);
             return f.ComboBox->ItemIndex() == 1 && f.ComboBox->Text() == "b";
         },
         true,
         {}},
        {"a user's pick raises OnChange",
         [](TTestForm& f) { return f.ComboBox->UserSelect(2) && f.ComboBox->Text() == "c"; },
         true,
         {"change ComboBox"}},
        {"a user's pick outside the list is refused",
         [](TTestForm& f) { return f.ComboBox->UserSelect(3) || f.ComboBox->ItemIndex() != -1; },
         false,
         {}},
        {"Text from code raises OnChange only on a change",
         [](TTestForm& f) {
             // The second call sets the same text and so changes nothing, which leaves exactly one
             // "change Edit".
             f.Edit->SetText("x");
             f.Edit->SetText("x");
             return f.Edit->Text() == "x";
         },
         true,
         {"change Edit"}},
        {"a user's typing raises OnChange",
         [](TTestForm& f) { return f.Edit->UserType("typed ") && f.Edit->Text() == "typed "; },
         true,
         {"change Edit"}},
        {"a disabled box cannot be clicked",
         [](TTestForm& f) {
             // The || makes the case return false only when UserClick refuses and the box stays
             // unchecked. An accepted click would also log "click CheckBox".
             f.CheckBox->SetEnabled(false);
             return f.CheckBox->UserClick() || f.CheckBox->Checked();
         },
         false,
         {}},
        {"a hidden box cannot be clicked",
         [](TTestForm& f) {
             f.CheckBox->Hide();
             return f.CheckBox->UserClick() || f.CheckBox->Checked();
         },
         false,
         {}},
        {"a box inside a disabled panel cannot be clicked",
         [](TTestForm& f) {
             // The box itself stays enabled. Only its parent panel is disabled, so being reachable
             // depends on the whole parent chain.
             f.Panel->SetEnabled(false);
             return f.PanelBox->UserClick() || f.PanelBox->Checked();
         },
         false,
         {}},
        {"a box inside a hidden panel cannot be clicked",
         [](TTestForm& f) {
             f.Panel->SetVisible(false);
             return f.PanelBox->UserClick();
         },
         false,
         {}},
        {"code still sets a disabled box, with OnClick",
         [](TTestForm& f) {
             // Code ignores the enabled state: SetChecked still changes the box and still raises
             // OnClick.
             f.Panel->SetEnabled(false);
             f.PanelBox->SetChecked(true);
             return f.PanelBox->Checked();
         },
         true,
         {"click PanelBox"}},
        {"a disabled list refuses the user's pick",
         [](TTestForm& f) {
             f.ComboBox->SetEnabled(false);
             return f.ComboBox->UserSelect(0);
         },
         false,
         {}},
        {"a disabled text box refuses typing",
         [](TTestForm& f) {
             f.Edit->SetEnabled(false);
             // The text must stay at its initial empty value for the case to return false.
             return f.Edit->UserType("x") || !f.Edit->Text().empty();
         },
         false,
         {}},
        {"a label's click raises OnClick",
         [](TTestForm& f) { return f.Label->UserClick(); },
         true,
         {"click Label"}},
        {"a re-entrant OnClick that ticks another box",
         [](TTestForm& f) {
             // Wraps the original logger so each user click also mirrors CheckBox onto PanelBox.
             // The first click checks both, and the second unchecks both. That gives four log
             // lines in the order click, nested click, click, nested click, and leaves PanelBox
             // unchecked.
             auto log = f.CheckBox->OnClick;
             f.CheckBox->OnClick = [&f, log](TObject* sender) {
                 log(sender);
                 f.PanelBox->SetChecked(f.CheckBox->Checked());
             };
             f.CheckBox->UserClick();
             f.CheckBox->UserClick();
             return !f.PanelBox->Checked();
         },
         true,
         {"click CheckBox", "click PanelBox", "click CheckBox", "click PanelBox"}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh form for each case, with no owner, is held by TFormPtr, so disabled or hidden
        // state and replaced handlers never carry over from one case to the next.
        TFormPtr<TTestForm> form(new TTestForm(nullptr));
        EXPECT_EQ(c.act(*form), c.result);
        EXPECT_EQ(form->Log, c.log);
    }
}

// ---- Focus and keys ---------------------------------------------------------------------------

struct FocusCase {
    const char* what;
    std::function<void(TTestForm&)> prepare; // before the form shows; may be empty
    std::function<void(TTestForm&)> act;     // after it shows
    const char* focused;                     // the ActiveControl's name afterwards, "" for none
    // Expected Log. Its "keydown <Name> <code>" lines come from the loggers the loop attaches to
    // CheckBox and Edit, and its "text" lines come from Key.
    std::vector<std::string> log;
};

// A key as the user presses it; "text" in the log when the key is left to the text box.
void Key(TTestForm& f, std::uint16_t key, const TShiftState& shift = {}) {
    // A false return from UserKeyDown means neither the form nor navigation took the key, so the
    // key falls to the focused control's own text handling.
    if (!f.UserKeyDown(key, shift)) f.Log.push_back("text");
}
// Presses each key in order with no modifier, stopping at nothing, so every key is tried even
// after the focus moves.
void Keys(TTestForm& f, std::initializer_list<std::uint16_t> keys) {
    for (std::uint16_t key : keys)
        Key(f, key);
}

TEST_F(ToolkitTest, FocusAndKeys) {
    using namespace win;
    const TShiftState shift{TShiftStateItem::ssShift};
    // Helpers that several cases share as prepare steps or combine inside them.
    auto defaultButton = [](TTestForm& f) { f.Button->Default = true; };
    auto focusEdit = [](TTestForm& f) { f.Edit->SetFocus(); };
    // For the list case, the combo starts with no selection. Four Downs pick indexes 0, 1 and 2
    // and then stay at the last item, and the final Up picks 1. Only the four real changes log
    // "change ComboBox".
    const std::vector<FocusCase> cases = {
        {"showing focuses the first control in tab order", {}, [](TTestForm&) {}, "CheckBox", {}},
        {"TabOrder comes before the order of placing",
         [](TTestForm& f) {
             // Explicit TabOrder values override placing order: Edit at 0 comes before CheckBox at
             // 1, so showing the form focuses Edit.
             f.Edit->TabOrder = 0;
             f.CheckBox->TabOrder = 1;
         },
         [](TTestForm&) {}, "Edit", {}},
        {"Tab goes on in tab order into the panel and wraps; no OnKeyDown sees it", {},
         [](TTestForm& f) { Keys(f, {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB}); }, "CheckBox", {}},
        {"Tab reaches the panel's box", {}, [](TTestForm& f) { Keys(f, {VK_TAB, VK_TAB, VK_TAB, VK_TAB}); },
         "PanelBox", {}},
        {"Shift+Tab goes back and wraps", {}, [shift](TTestForm& f) { Key(f, VK_TAB, shift); }, "PanelBox", {}},
        {"Tab skips disabled, hidden and TabStop-less controls",
         [](TTestForm& f) {
             // From CheckBox, one Tab skips the disabled ComboBox, the hidden Edit and the Button
             // without a tab stop, then passes Label and Panel, landing on PanelBox.
             f.ComboBox->SetEnabled(false);
             f.Edit->Hide();
             f.Button->TabStop = false;
         },
         [](TTestForm& f) { Key(f, VK_TAB); }, "PanelBox", {}},
        {"a box inside a disabled panel is skipped", [](TTestForm& f) { f.Panel->SetEnabled(false); },
         [shift](TTestForm& f) { Key(f, VK_TAB, shift); }, "Button", {}},
        {"nothing focusable: no focus, and Tab finds nothing",
         [](TTestForm& f) {
             // Label is not in this list, and the disabled Panel also shuts out PanelBox, so no
             // control can take focus and ActiveControl stays null.
             for (TWinControl* c : std::vector<TWinControl*>{f.CheckBox, f.ComboBox, f.Edit, f.Button, f.Panel})
                 c->SetEnabled(false);
         },
         [](TTestForm& f) { Key(f, VK_TAB); }, "", {}},
        {"arrows on a button move among its siblings, TabStop or not",
         [](TTestForm& f) {
             // Arrows move among the form's direct children. From Button, Down passes Label and
             // Panel, which take no focus, then wraps to CheckBox even though its TabStop is
             // false. PanelBox is not a sibling.
             f.Button->SetFocus();
             f.CheckBox->TabStop = false;
         },
         [](TTestForm& f) { Keys(f, {VK_DOWN}); }, "CheckBox", {}},
        {"the left arrow on a button goes back", [](TTestForm& f) { f.Button->SetFocus(); },
         [](TTestForm& f) { Keys(f, {VK_LEFT}); }, "Edit", {}},
        {"arrows in a text box stay there, after its OnKeyDown", focusEdit,
         [](TTestForm& f) { Keys(f, {VK_DOWN, VK_LEFT}); }, "Edit",
         {"keydown Edit 40", "text", "keydown Edit 37", "text"}},
        {"arrows in a list pick the next item as the user's pick", [](TTestForm& f) { f.ComboBox->SetFocus(); },
         [](TTestForm& f) { Keys(f, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}); }, "ComboBox",
         {"change ComboBox", "change ComboBox", "change ComboBox", "change ComboBox"}},
        {"Enter in a text box presses the default button; the box never sees it",
         [defaultButton, focusEdit](TTestForm& f) {
             // The Edit's OnKeyDown logger never runs and no "text" is logged: the default button
             // takes Enter first.
             defaultButton(f);
             focusEdit(f);
         },
         [](TTestForm& f) { Key(f, VK_RETURN); }, "Edit", {"click Button"}},
        {"a disabled default button takes no Enter: the box's OnKeyDown gets it",
         [defaultButton, focusEdit](TTestForm& f) {
             defaultButton(f);
             focusEdit(f);
             // Disabling the default button returns Enter to the normal path, so Edit's logger
             // sees code 13 and the key falls through to its text.
             f.Button->SetEnabled(false);
         },
         [](TTestForm& f) { Key(f, VK_RETURN); }, "Edit", {"keydown Edit 13", "text"}},
        {"Enter presses the focused button, not the default one",
         [](TTestForm& f) {
             // OtherButton is made after the form, so it is the last control. It is the default
             // and shares the logger, yet Enter on the focused Button logs only "click Button".
             auto* other = f.Make<TButton>("OtherButton", &f);
             other->Default = true;
             other->OnClick = f.Button->OnClick;
             f.Button->SetFocus();
         },
         [](TTestForm& f) { Key(f, VK_RETURN); }, "Button", {"click Button"}},
        {"Enter on a box presses the default button", defaultButton, [](TTestForm& f) { Key(f, VK_RETURN); },
         "CheckBox", {"click Button"}},
        {"Escape presses the cancel button from anywhere",
         [focusEdit](TTestForm& f) {
             // With Cancel set, Escape clicks Button even though Edit holds the focus, and Edit's
             // logger never sees the key.
             f.Button->Cancel = true;
             focusEdit(f);
         },
         [](TTestForm& f) { Key(f, VK_ESCAPE); }, "Edit", {"click Button"}},
        {"Escape without a cancel button does nothing", {}, [](TTestForm& f) { Key(f, VK_ESCAPE); }, "CheckBox",
         {"keydown CheckBox 27"}},
        {"Space ticks the focused box and presses the focused button", {},
         [](TTestForm& f) { Keys(f, {VK_SPACE, VK_TAB, VK_TAB, VK_TAB, VK_SPACE}); }, "Button",
         {"keydown CheckBox 32", "click CheckBox", "click Button"}},
        {"an OnKeyDown that clears the key keeps it from the control",
         [](TTestForm& f) {
             // Prepare runs after the loop installs its loggers, so this handler replaces
             // CheckBox's logger. Setting the key to 0 stops the control's own handling: Space
             // neither ticks the box nor logs a click.
             f.CheckBox->OnKeyDown = [&f](TObject*, std::uint16_t& key, const TShiftState&) {
                 f.Log.push_back("cleared");
                 key = 0;
             };
         },
         [](TTestForm& f) { Key(f, VK_SPACE); }, "CheckBox", {"cleared"}},
        {"KeyPreview: the form sees keys first and may take them",
         [focusEdit](TTestForm& f) {
             // The form handler runs before the control's. Clearing 'A' (65) ends that key there.
             // 'B' (66) is only logged, then reaches Edit's logger and its text.
             f.KeyPreview = true;
             f.OnKeyDown = [&f](TObject*, std::uint16_t& key, const TShiftState&) {
                 f.Log.push_back("form " + std::to_string(key));
                 if (key == 'A') key = 0;
             };
             focusEdit(f);
         },
         [](TTestForm& f) { Keys(f, {'A', 'B'}); }, "Edit", {"form 65", "form 66", "keydown Edit 66", "text"}},
        {"an OnKeyDown that moves the focus leaves the key to the box it came from", focusEdit,
         [](TTestForm& f) {
             // Replaces Edit's logger, so no keydown line appears. The key still goes to Edit's
             // text although Button now has the focus.
             f.Edit->OnKeyDown = [&f](TObject*, std::uint16_t&, const TShiftState&) { f.Button->SetFocus(); };
             Key(f, 'X');
         },
         "Button", {"text"}},
        {"a control that cannot have the focus refuses it; the focus stays", {},
         [](TTestForm& f) {
             // SetFocus on a disabled control throws std::logic_error with the message the case
             // expects. The Label click between the two throws still raises OnClick. The focus
             // stays on CheckBox throughout.
             f.Edit->SetEnabled(false);
             try {
                 f.Edit->SetFocus();
             } catch (const std::logic_error& error) {
                 f.Log.push_back(error.what());
             }
             try {
                 f.Label->UserClick();
                 f.Panel->SetFocus(); // a panel takes no focus
             } catch (const std::logic_error&) {
                 f.Log.push_back("panel refused");
             }
         },
         "CheckBox", {"Cannot focus a disabled or invisible window", "click Label", "panel refused"}},
        {"Focused is true for the focused control only", {},
         [](TTestForm& f) {
             // std::to_string on a bool yields "1" or "0", so "10" means Edit is focused and
             // CheckBox is not.
             f.Edit->SetFocus();
             f.Log.push_back(std::to_string(f.Edit->Focused()) + std::to_string(f.CheckBox->Focused()));
         },
         "Edit", {"10"}},
        {"a focused control that goes leaves no focus", focusEdit, [](TTestForm& f) { f.Edit->Free(); }, "", {}},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFormPtr<TTestForm> form(new TTestForm(nullptr));
        // The loggers are attached before prepare runs, so a prepare step can replace them.
        for (TWinControl* control : std::vector<TWinControl*>{form->CheckBox, form->Edit})
            control->OnKeyDown = [f = form.get()](TObject* sender, std::uint16_t& key, const TShiftState&) {
                f->Log.push_back("keydown " + TTestForm::Named(sender) + " " + std::to_string(key));
            };
        // Prepare runs before Show because showing picks the first focus from the state at that
        // moment.
        if (c.prepare) c.prepare(*form);
        form->Show();
        c.act(*form);
        EXPECT_EQ(form->ActiveControl() ? form->ActiveControl()->Name : "", c.focused);
        EXPECT_EQ(form->Log, c.log);
    }
}

TEST_F(ToolkitTest, KeysEndAModalDialogAsItsButtonsDo) {
    // Enter on OK ends with mrOk; Escape presses Cancel, whose close the dialog may refuse.
    struct Row {
        const char* what;
        std::vector<std::uint16_t> keys;
        int result;
        int queries;
    };
    // For the Escape row: the first Escape clicks Cancel and sets mrCancel. Query 1 fails both
    // tests, 1 > 1 and ModalResult == mrOk, so the close is refused. The second Escape passes as
    // query 2. For the Enter row, mrOk lets query 1 through.
    for (const Row& row : {Row{"Enter presses the default OK", {win::VK_RETURN}, mrOk, 1},
                           Row{"Escape presses Cancel; the first close is refused", {win::VK_ESCAPE, win::VK_ESCAPE},
                               mrCancel, 2}}) {
        SCOPED_TRACE(row.what);
        TFormPtr<TTestForm> dialog(new TTestForm(nullptr));
        dialog->Button->ModalResult = mrOk;
        dialog->Button->Default = true;
        auto* cancel = dialog->Make<TButton>("CancelButton", dialog.get());
        cancel->Cancel = true;
        cancel->ModalResult = mrCancel;
        int queries = 0;
        // Refuses only the first query, and only when the result is not mrOk.
        dialog->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1 || dialog->ModalResult == mrOk; };
        // Queued as idle actions so the keys arrive from inside the modal loop that ShowModal
        // runs. The dialog is captured by reference because it lives beyond the call.
        for (std::uint16_t key : row.keys)
            user_->idle.push_back([&dialog, key] { dialog->UserKeyDown(key); });
        EXPECT_EQ(dialog->ShowModal(), row.result);
        EXPECT_EQ(queries, row.queries);
    }
}

// A click on a button that has a ModalResult ends ShowModal with that result only after its
// OnClick has logged. OnClose then runs once and the form is hidden, with one "shown" and one
// "closed" report.
TEST_F(ToolkitTest, ButtonModalResultEndsShowModal) {
    TFormPtr<TTestForm> dialog(new TTestForm(nullptr));
    dialog->Button->ModalResult = mrOk;
    int closes = 0;
    dialog->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    user_->idle.push_back([&] { dialog->Button->UserClick(); });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_EQ(dialog->Log, std::vector<std::string>{"click Button"});
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(dialog->Showing());
    EXPECT_EQ(user_->events, (std::vector<std::string>{"shown TestForm", "closed TestForm"}));
}

TEST_F(ToolkitTest, ModalCloseQueryCanRefuseAndOnClickCanClearTheResult) {
    TFormPtr<TTestForm> dialog(new TTestForm(nullptr));
    dialog->Button->ModalResult = mrOk;
    int queries = 0;
    // Only the second query allows the close.
    dialog->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
    // The first OK is withdrawn by the handler; the first close is refused; the second
    // close goes through with mrCancel.
    dialog->Button->OnClick = [&](TObject*) {
        // Only the first click finds Log empty, so it withdraws mrOk and the dialog stays open.
        // Only one click is ever queued, so Log ends with a single "ok".
        if (dialog->Log.empty()) dialog->ModalResult = mrNone;
        dialog->Log.push_back("ok");
    };
    // The sequence runs as click, then a refused close as query 1, then a check that the dialog is
    // still showing, then an allowed close as query 2. The last close ends the dialog with
    // mrCancel, since no button result remains.
    user_->idle.push_back([&] { dialog->Button->UserClick(); });
    user_->idle.push_back([&] { dialog->Close(); });
    user_->idle.push_back([&] {
        EXPECT_TRUE(dialog->Showing());
        dialog->Close();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(dialog->Log, std::vector<std::string>{"ok"});
}

TEST_F(ToolkitTest, TimerFiresFromTheMessagePump) {
    TFormPtr<TTestForm> form(new TTestForm(nullptr));
    auto* timer = new TTimer(form.get());
    // A 1 ms interval, so one ProcessMessages after a 1 ms sleep should already find the timer
    // due.
    timer->Interval = 1;
    int fired = 0;
    timer->OnTimer = [&](TObject*) { ++fired; };
    // A bound on the loop only, so that a broken timer fails instead of hanging.
    for (int i = 0; i < 5000 && fired == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // ProcessMessages fires due timers and also calls PumpUserInput, which the pumps check
        // below relies on.
        Application->ProcessMessages();
    }
    EXPECT_GE(fired, 1);
    EXPECT_GT(user_->pumps, 0); // the pump also delivers the user's input
}

TEST_F(ToolkitTest, TimerFiresOncePerCallReArmsAndRestartsWhenEnabled) {
    TTimer timer(nullptr);
    timer.Interval = 1000;
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    // The timer's interval began at its construction, just before now, so a 1000 ms interval is
    // not yet due at now.
    const auto now = std::chrono::steady_clock::now();
    timer.FireIfDue(now);
    EXPECT_EQ(fired, 0) << "not due before its interval";
    const auto late = now + std::chrono::seconds(10);
    // The first call at late fires and starts a new interval from late. The second call at the
    // same instant is therefore not due, and fired stays at 1.
    timer.FireIfDue(late);
    timer.FireIfDue(late);
    EXPECT_EQ(fired, 1) << "ten intervals late still fires once, then waits a new interval";
    // Exactly one interval after late: due again, so fired becomes 2.
    timer.FireIfDue(late + std::chrono::milliseconds(1000));
    EXPECT_EQ(fired, 2);

    timer.SetEnabled(false);
    // Sixty seconds on, a disabled timer still does not fire.
    timer.FireIfDue(late + std::chrono::seconds(60));
    EXPECT_EQ(fired, 2) << "a disabled timer never fires";
    timer.SetEnabled(true);
    // Enabling restarts the interval from the moment of enabling, so the real clock's now is not
    // yet due.
    timer.FireIfDue(std::chrono::steady_clock::now());
    EXPECT_EQ(fired, 2) << "enabling starts a new interval";
}

TEST_F(ToolkitTest, DisabledTimerAndFreedTimerDoNotFire) {
    TFormPtr<TTestForm> form(new TTestForm(nullptr));
    auto* timer = new TTimer(form.get());
    timer->Interval = 1;
    // Disabled before the pump. The other timer is freed before the pump, and these two states are
    // the only things that keep either from firing.
    timer->SetEnabled(false);
    int fired = 0;
    timer->OnTimer = [&](TObject*) { ++fired; };
    auto* freed = new TTimer(form.get());
    freed->Interval = 1;
    freed->OnTimer = [&](TObject*) { ++fired; };
    freed->Free();
    // The 5 ms sleep is past both 1 ms intervals, so a zero count comes from the disabled and
    // freed states, not from timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Application->ProcessMessages();
    EXPECT_EQ(fired, 0);
}

// A form whose OnDestroy reads a field of the derived form: it must still be alive.
class TDerivedForm : public TForm {
public:
    // OnDestroy captures this and reads Note, a member of the derived class. The test only passes
    // if OnDestroy runs while TDerivedForm's own members still exist.
    TDerivedForm(TComponent* owner) : TForm(owner) {
        Name = "Derived";
        OnDestroy = [this](TObject*) { Destroyed.push_back(Note); };
    }
    std::string Note = "alive";
    // Shared by every instance, which is why each test clears it before use.
    static inline std::vector<std::string> Destroyed;
};

TEST_F(ToolkitTest, OnDestroyRunsOnceWithTheDerivedFormAlive) {
    TDerivedForm::Destroyed.clear();
    auto* form = new TDerivedForm(nullptr);
    // Free destroys the form at once. OnDestroy records "alive" exactly once.
    form->Free();
    EXPECT_EQ(TDerivedForm::Destroyed, std::vector<std::string>{"alive"});

    TDerivedForm::Destroyed.clear();
    Application->CreateForm<TDerivedForm>();
    // Run returns once the idle user closes the main form, and it destroys that form: MainForm is
    // null afterwards.
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(TDerivedForm::Destroyed, std::vector<std::string>{"alive"});
    EXPECT_EQ(Application->MainForm(), nullptr);
    delete Application; // nothing left to destroy twice
    Application = new TApplication();
    // Still 1 after deleting the application, which shows that the form Run destroyed is not
    // destroyed a second time.
    EXPECT_EQ(TDerivedForm::Destroyed.size(), 1u);
}

TEST_F(ToolkitTest, RunShowsTheMainFormAndEndsWhenTheUserClosesIt) {
    auto* form = Application->CreateForm<TTestForm>();
    int shows = 0;
    std::vector<std::string> seen;
    form->OnShow = [&](TObject*) { ++shows; };
    // The main form's close ends the loop only after the running handler has returned.
    form->Button->OnClick = [&](TObject*) {
        // Close on the main form does not cut the handler short. "after close" is still recorded,
        // and only afterwards does the loop end, so the queued "never" action does not run.
        form->Close();
        seen.push_back("after close");
    };
    user_->idle.push_back([&] { form->Button->UserClick(); });
    user_->idle.push_back([&] { seen.push_back("never"); });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"after close"});
    // One show, one close, then the exit report with code 0.
    EXPECT_EQ(user_->events, (std::vector<std::string>{"shown TestForm", "closed TestForm", "exit 0"}));
}

TEST_F(ToolkitTest, TerminateDuringOnCreateNeverShowsTheWindow) {
    struct TQuitting : TForm {
        explicit TQuitting(TComponent* owner) : TForm(owner) {
            // Terminate is called during OnCreate, so Run returns 0 without ever reporting the
            // window as shown or closed.
            OnCreate = [](TObject*) { Application->Terminate(); };
        }
    };
    Application->CreateForm<TQuitting>();
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(user_->events, std::vector<std::string>{"exit 0"});
}

TEST_F(ToolkitTest, HiddenMainFormIsNotShown) {
    // With ShowMainForm false, the only event is the exit report.
    Application->ShowMainForm = false;
    Application->CreateForm<TTestForm>();
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(user_->events, (std::vector<std::string>{"exit 0"}));
}

TEST_F(ToolkitTest, ExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
    auto* form = Application->CreateForm<TTestForm>();
    // The exception surfaces as ReportError and then an error box whose caption is the application
    // Title. The loop goes on, so the next idle action still runs before the main form closes.
    form->Button->OnClick = [](TObject*) { throw std::runtime_error("broken step"); };
    user_->idle.push_back([&] { form->Button->UserClick(); });
    std::vector<std::string> seen;
    user_->idle.push_back([&] { seen.push_back("still running"); });
    EXPECT_EQ(Application->Run(), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"still running"});
    EXPECT_EQ(user_->events,
              (std::vector<std::string>{"shown TestForm", "error broken step",
                                        "box Test: broken step (error)", "closed TestForm", "exit 0"}));
}

TEST_F(ToolkitTest, CloseWithCaFreeReleasesTheFormAtTheNextPump) {
    TDerivedForm::Destroyed.clear();
    auto* main = Application->CreateForm<TTestForm>();
    // Owned by Application, so it is in the list that FindComponent searches.
    auto* second = new TDerivedForm(Application);
    // Asks for the form to be freed when it closes.
    second->OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
    second->Show();
    second->Close();
    // Close has only scheduled the free. The form still exists until the next ProcessMessages.
    EXPECT_TRUE(TDerivedForm::Destroyed.empty()) << "freed only once the handler has returned";
    Application->ProcessMessages();
    EXPECT_EQ(TDerivedForm::Destroyed, std::vector<std::string>{"alive"});
    // Once freed, the form is gone from its owner's list, and the main form is unaffected.
    EXPECT_EQ(Application->FindComponent("Derived"), nullptr);
    EXPECT_EQ(Application->MainForm(), main);
}

TEST_F(ToolkitTest, OwnedComponentsAreFreedLastCreatedFirst) {
    // Static, so the destructor of the local struct can reach it without a capture.
    static std::vector<std::string> freed;
    struct TNoted : TComponent {
        explicit TNoted(TComponent* owner, std::string name) : TComponent(owner) { Name = std::move(name); }
        ~TNoted() override { freed.push_back(Name); }
    };
    freed.clear();
    auto* owner = new TNoted(nullptr, "owner");
    new TNoted(owner, "first");
    auto* second = new TNoted(owner, "second");
    // Owned by "second", not "owner", so owner->FindComponent cannot see it.
    new TNoted(second, "inner");
    new TNoted(owner, "third");
    EXPECT_EQ(owner->FindComponent("second"), second);
    EXPECT_EQ(owner->FindComponent("inner"), nullptr) << "only direct components are found";
    EXPECT_EQ(owner->FindComponent(""), nullptr);
    auto* gone = new TNoted(owner, "gone");
    // Deleting a component on its own removes it from its owner's list. Otherwise deleting owner
    // would touch it again. Clearing freed afterwards drops its entry.
    delete gone; // leaves its owner's list
    freed.clear();
    // Expected order: owner's own destructor body first, then its components last-created first.
    // The order is third, then second, whose own body runs before its component inner goes, then
    // first.
    delete owner;
    // Each destructor's own body runs before its components go, as in the VCL.
    EXPECT_EQ(freed, (std::vector<std::string>{"owner", "third", "second", "inner", "first"}));
}

TEST_F(ToolkitTest, AllControlsInCreationOrderAndFoundByName) {
    TFormPtr<TTestForm> form(new TTestForm(nullptr));
    std::vector<std::string> names;
    // AllControls walks depth-first in creation order, so PanelBox follows Panel, its parent.
    for (TControl* control : form->AllControls())
        names.push_back(control->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"CheckBox", "ComboBox", "Edit", "Button", "Label", "Panel",
                                               "PanelBox"}));
    EXPECT_EQ(form->FindControl("PanelBox"), form->PanelBox);
    EXPECT_EQ(form->FindControl("Missing"), nullptr);
    EXPECT_EQ(form->PanelBox->ParentForm(), form.get());
    EXPECT_EQ(form->Panel->Controls(), std::vector<TControl*>{form->PanelBox});
    form->PanelBox->Free();
    // Freeing a control removes it from its parent's Controls.
    EXPECT_TRUE(form->Panel->Controls().empty());
}

TEST_F(ToolkitTest, WithoutAFrontEndNothingHangsAndQuestionsGetNo) {
    ui::Install(nullptr);
    // With no front end, a yes/no question gets IDNO rather than blocking.
    EXPECT_EQ(win::MessageBox(nullptr, "q", "c", win::MB_YESNO | win::MB_ICONQUESTION), win::IDNO);
    std::string path = "unchanged";
    // The browse fails and leaves the path unchanged.
    EXPECT_FALSE(win::BrowseForFolder(nullptr, "t", "C:\\", path));
    EXPECT_EQ(path, "unchanged");
    Application->CreateForm<TTestForm>();
    // Run still returns 0 without a front end, so nothing waits forever for input.
    EXPECT_EQ(Application->Run(), 0);
}

} // namespace
