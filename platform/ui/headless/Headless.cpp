// The headless front end: performs the user script and writes the transcript.
#include "platform/ui/headless/Headless.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ui::headless {

namespace {

// One transcript line; every text passes through Redact.
class Event {
public:
    // Opens the object with the event name. Text, Int and Bool each append a `,"key":value` pair
    // through Raw and return the event, so calls chain. Done closes the brace on a copy. Only Text
    // redacts; keys go in unescaped, so they must be plain literals.
    explicit Event(const char* name) : json_("{\"event\":" + JsonQuote(name)) {}
    Event& Text(const char* key, const std::string& value) { return Raw(key, JsonQuote(Redact(value))); }
    Event& Int(const char* key, long long value) { return Raw(key, std::to_string(value)); }
    Event& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
    // The value must already be valid JSON; WriteState passes a whole array of forms through here.
    Event& Raw(const char* key, const std::string& json) {
        json_ += ",\"";
        json_ += key;
        json_ += "\":";
        json_ += json;
        return *this;
    }
    std::string Done() const { return json_ + "}"; }

private:
    std::string json_;
};

// The icon bits (0xF0) decide first. Without an icon, the buttons decide: an OK-only box is "info"
// and any other is "question". For example, MB_OKCANCEL alone (0x01) gives "question", and
// MB_ICONWARNING | MB_OK (0x30) gives "warning".
const char* KindText(unsigned type) {
    switch (type & 0xF0) {
    case win::MB_ICONERROR:
        return "error";
    case win::MB_ICONQUESTION:
        return "question";
    case win::MB_ICONWARNING:
        return "warning";
    case win::MB_ICONINFORMATION:
        return "info";
    default:
        return (type & 0x0F) == win::MB_OK ? "info" : "question";
    }
}

// The button an answer word stands for, or 0 when the box has no such button.
int AnswerButton(unsigned type, const std::string& answer) {
    // The low nibble holds the button set. A word the set lacks, such as "yes" for MB_OKCANCEL,
    // yields 0, which TakeAnswer treats as "no fitting answer".
    switch (type & 0x0F) {
    case win::MB_OK:
        return answer == "ok" ? win::IDOK : 0;
    case win::MB_OKCANCEL:
        return answer == "ok" ? win::IDOK : answer == "cancel" ? win::IDCANCEL : 0;
    case win::MB_YESNO:
        return answer == "yes" ? win::IDYES : answer == "no" ? win::IDNO : 0;
    case 0x03: // yes, no, cancel
        return answer == "yes"      ? win::IDYES
               : answer == "no"     ? win::IDNO
               : answer == "cancel" ? win::IDCANCEL
                                    : 0;
    default:
        return 0;
    }
}

// Inverse of AnswerButton for the transcript; IDOK and any unknown code read "ok".
const char* AnswerText(int button) {
    switch (button) {
    case win::IDYES:
        return "yes";
    case win::IDNO:
        return "no";
    case win::IDCANCEL:
        return "cancel";
    default:
        return "ok";
    }
}

// Writes the fields every control has, then those of the first kind the casts match. A password
// edit never shows its text, whether or not it was registered as a secret.
std::string ControlJson(const TControl& control) {
    std::string json = "{\"name\":" + JsonQuote(Redact(control.Name));
    json += ",\"kind\":" + JsonQuote(control.KindName());
    json += std::string(",\"enabled\":") + (control.Enabled() ? "true" : "false");
    json += std::string(",\"visible\":") + (control.Visible() ? "true" : "false");
    if (auto* box = dynamic_cast<const TCheckBox*>(&control)) {
        json += std::string(",\"checked\":") + (box->Checked() ? "true" : "false");
        json += ",\"caption\":" + JsonQuote(Redact(box->Caption()));
    } else if (auto* combo = dynamic_cast<const TComboBox*>(&control)) {
        json += ",\"itemIndex\":" + std::to_string(combo->ItemIndex());
        json += ",\"items\":[";
        for (std::size_t i = 0; i < combo->Items.size(); ++i) {
            if (i) json += ',';
            json += JsonQuote(Redact(combo->Items[i]));
        }
        json += "],\"text\":" + JsonQuote(Redact(combo->Text()));
    } else if (auto* edit = dynamic_cast<const TEdit*>(&control)) {
        json += ",\"text\":" + JsonQuote(edit->PasswordChar ? "********" : Redact(edit->Text()));
    } else if (auto* bar = dynamic_cast<const TProgressBar*>(&control)) {
        json += ",\"position\":" + std::to_string(bar->Position());
        json += ",\"min\":" + std::to_string(bar->Min) + ",\"max\":" + std::to_string(bar->Max);
    } else {
        json += ",\"caption\":" + JsonQuote(Redact(control.Caption()));
    }
    return json + "}";
}

} // namespace

// Public name for the same kind words the transcript uses.
const char* BoxKindText(unsigned type) {
    return KindText(type);
}

// Drops trailing backslashes but keeps a drive root, and completes a bare drive. So "C:\Data\"
// gives "C:\Data", "C:\\" stops at "C:\", "C:" becomes "C:\", and a lone "\" stays as it is.
std::string FolderResult(std::string path) {
    while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    if (path.size() == 2 && path[1] == ':') path += '\\';
    return path;
}

// With no transcript path nothing is opened, Write becomes a no-op and good_ keeps its initial
// value. Otherwise good_ tells whether the file opened.
HeadlessFrontEnd::HeadlessFrontEnd(Script script, const std::string& transcriptPath)
    : script_(std::move(script)) {
    if (transcriptPath.empty()) return;
    transcript_.open(ui::Utf8Path(transcriptPath), std::ios::binary | std::ios::trunc);
    good_ = transcript_.is_open();
}

void HeadlessFrontEnd::Write(const std::string& json) {
    if (!transcript_.is_open()) return;
    // Flushed line by line: a run that ends abruptly still leaves a whole transcript.
    transcript_ << json << '\n';
    transcript_.flush();
}

// Never returns. _Exit skips destructors and atexit handlers, so the transcript and the C and C++
// streams are flushed by hand first. Callers rely on this: Perform uses the cast pointer right
// after a FailScript that guards it being null.
void HeadlessFrontEnd::EndProcess(int code) {
    forcedExitCode_ = code;
    Write(Event("exit").Int("code", code).Done());
    transcript_.close();
    std::cout.flush();
    std::fflush(nullptr);
    // Nothing else may run: the handlers that asked are still on the stack.
    std::_Exit(code);
}

// Ends the run with ExitScriptError after saying which script line failed and why.
void HeadlessFrontEnd::FailScript(int line, const std::string& message) {
    Write(Event("script-error").Int("line", line).Text("message", message).Done());
    EndProcess(ExitScriptError);
}

// Records a consumed script line before its effect, so the transcript reads in script order.
void HeadlessFrontEnd::WriteAction(const ScriptAction& action) {
    Write(Event("action").Int("line", action.line).Text("action", action.source).Done());
}

// Screenshot lines that stand just before an answer or folder are taken while the box or browser
// is up, and are consumed before it is answered.
void HeadlessFrontEnd::ScreenshotsBeforeAnswer() {
    while (next_ < script_.actions.size() && script_.actions[next_].verb == Verb::Screenshot) {
        const ScriptAction shot = script_.actions[next_++];
        WriteAction(shot);
        DoScreenshot(shot);
    }
}

// The next line is consumed only when it is an answer the box's buttons fit. An OK-only box takes
// an unfitting answer as a plain OK and leaves the line for a later box. For example, "answer yes"
// before an MB_OK box returns IDOK and "yes" still waits.
int HeadlessFrontEnd::TakeAnswer(const std::string& text, unsigned type) {
    if (next_ < script_.actions.size() && script_.actions[next_].verb == Verb::Answer) {
        const ScriptAction& answer = script_.actions[next_];
        const int button = AnswerButton(type, answer.text);
        if (button != 0) {
            ++next_;
            WriteAction(answer);
            return button;
        }
        // A box with a choice whose next line is an answer it cannot take ends the run here.
        if ((type & 0x0F) != win::MB_OK)
            FailScript(answer.line, "answer " + answer.text + " does not fit the " + KindText(type) + " \"" +
                                        Redact(text) + "\"");
    }
    // A box with only OK needs no answer line; anything else waits for the user.
    return (type & 0x0F) == win::MB_OK ? win::IDOK : 0;
}

// Ends the run with ExitUnansweredQuestion, recording what was asked.
void HeadlessFrontEnd::Unanswered(const char* kind, const std::string& caption, const std::string& text) {
    Write(Event("unanswered").Text("kind", kind).Text("caption", caption).Text("text", text).Done());
    EndProcess(ExitUnansweredQuestion);
}

void HeadlessFrontEnd::WriteMessageBox(const std::string& text, const std::string& caption, unsigned type,
                                       int button) {
    Write(Event("messagebox")
              .Text("kind", KindText(type))
              .Text("caption", caption)
              .Text("text", text)
              .Text("answer", AnswerText(button))
              .Done());
}

// Unanswered does not return, so only a real button reaches the transcript and the caller.
int HeadlessFrontEnd::MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) {
    ScreenshotsBeforeAnswer();
    const int button = TakeAnswer(text, type);
    if (button == 0) Unanswered(KindText(type), caption, text);
    WriteMessageBox(text, caption, type, button);
    return button;
}

// The next script line must be a folder line; anything else, or the end of the script, ends the
// run as unanswered.
ScriptAction HeadlessFrontEnd::TakeBrowse(const std::string& title, const std::string& initialFolder) {
    if (next_ >= script_.actions.size() || script_.actions[next_].verb != Verb::Browse)
        Unanswered("browse", title, initialFolder);
    const ScriptAction browse = script_.actions[next_++];
    WriteAction(browse);
    return browse;
}

void HeadlessFrontEnd::WriteBrowse(const std::string& title, const std::string& initialFolder, bool chosen,
                                   const std::string& path) {
    Event e("browse");
    e.Text("title", title).Text("initialFolder", initialFolder).Bool("result", chosen);
    if (chosen) e.Text("path", path);
    Write(e.Done());
}

// On cancel, path is left untouched and the event carries no path.
bool HeadlessFrontEnd::BrowseForFolder(TForm*, const std::string& title, const std::string& initialFolder,
                                       std::string& path) {
    ScreenshotsBeforeAnswer();
    const ScriptAction browse = TakeBrowse(title, initialFolder);
    if (!browse.cancel) path = FolderResult(browse.text);
    WriteBrowse(title, initialFolder, !browse.cancel, path);
    return !browse.cancel;
}

// Moves the form to the back of shown_, so each form appears once and the back is the window in
// front.
void HeadlessFrontEnd::FormShown(TForm* form) {
    shown_.erase(std::remove(shown_.begin(), shown_.end(), form), shown_.end());
    shown_.push_back(form);
    Write(Event("window")
              .Text("form", form->Name)
              .Text("caption", form->Caption())
              .Text("state", "shown")
              .Done());
}

// Forgetting closeTried_ here lets IdleUserAction tell a refused close from a window that closed.
void HeadlessFrontEnd::FormClosed(TForm* form) {
    shown_.erase(std::remove(shown_.begin(), shown_.end(), form), shown_.end());
    if (closeTried_ == form) closeTried_ = nullptr;
    Write(Event("window")
              .Text("form", form->Name)
              .Text("caption", form->Caption())
              .Text("state", "closed")
              .Done());
}

// Orders the forms from back to front. A showing main form that was never reported through
// FormShown is put first, behind everything.
std::vector<TForm*> HeadlessFrontEnd::OpenForms(TApplication& app) const {
    std::vector<TForm*> forms = shown_;
    TForm* main = app.MainForm();
    if (main && main->Showing() && std::find(forms.begin(), forms.end(), main) == forms.end())
        forms.insert(forms.begin(), main);
    return forms;
}

TControl* HeadlessFrontEnd::FindControl(const std::string& name, TApplication& app) const {
    // The most recently shown window first: a modal dialog before the main window.
    const std::vector<TForm*> forms = OpenForms(app);
    // The first match wins, so a name in a front dialog hides the same name in a window behind it.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if (TControl* control = (*it)->FindControl(name)) return control;
    return nullptr;
}

// One state event with every open form, its controls as ControlJson writes them, and the focused
// control's name ("" when none).
void HeadlessFrontEnd::WriteState(TApplication& app) {
    std::string forms = "[";
    bool firstForm = true;
    for (TForm* form : OpenForms(app)) {
        forms += firstForm ? "" : ",";
        firstForm = false;
        forms += "{\"name\":" + JsonQuote(Redact(form->Name)) +
                 ",\"caption\":" + JsonQuote(Redact(form->Caption())) + ",\"controls\":[";
        bool firstControl = true;
        for (TControl* control : form->AllControls()) {
            forms += firstControl ? "" : ",";
            firstControl = false;
            forms += ControlJson(*control);
        }
        forms += "],\"focused\":" + JsonQuote(Redact(form->ActiveControl() ? form->ActiveControl()->Name : "")) + "}";
    }
    forms += "]";
    Write(Event("state").Raw("forms", forms).Done());
}

// Dump and Screenshot need no control. An answer or folder line reaching here had no box or
// browser waiting, so the script fails. A key goes to the front window. Every other verb names a
// control, and each FailScript check stops the run before the next line uses the pointer.
void HeadlessFrontEnd::Perform(const ScriptAction& action, TApplication& app) {
    WriteAction(action);
    if (action.verb == Verb::Dump) {
        WriteState(app);
        return;
    }
    if (action.verb == Verb::Screenshot) {
        DoScreenshot(action);
        return;
    }
    if (action.verb == Verb::Answer || action.verb == Verb::Browse)
        FailScript(action.line, action.verb == Verb::Answer ? "no message box waits for this answer"
                                                            : "no folder browser waits for this folder");
    if (action.verb == Verb::Key) {
        const std::vector<TForm*> forms = OpenForms(app);
        if (forms.empty()) FailScript(action.line, "no open window takes the key");
        DoKey(forms.back(), action);
        return;
    }
    TControl* control = FindControl(action.name, app);
    if (!control) FailScript(action.line, "no control " + action.name + " in an open window");
    const std::string unreachable = action.name + " is disabled or hidden";
    switch (action.verb) {
    case Verb::Tick:
    case Verb::Untick: {
        auto* box = dynamic_cast<TCheckBox*>(control);
        if (!box) FailScript(action.line, action.name + " is not a check box");
        if (box->Checked() == (action.verb == Verb::Tick)) return; // already as wanted
        if (!DoClick(box)) FailScript(action.line, unreachable);
        return;
    }
    case Verb::Click:
        if (!DoClick(control)) FailScript(action.line, unreachable);
        return;
    case Verb::Select: {
        auto* combo = dynamic_cast<TComboBox*>(control);
        if (!combo) FailScript(action.line, action.name + " is not a drop-down list");
        if (action.index >= static_cast<int>(combo->Items.size()))
            FailScript(action.line, action.name + " has no item " + std::to_string(action.index));
        if (!DoSelect(combo, action.index)) FailScript(action.line, unreachable);
        return;
    }
    case Verb::Type: {
        auto* edit = dynamic_cast<TEdit*>(control);
        if (!edit) FailScript(action.line, action.name + " is not a text box");
        if (!DoType(edit, action.text)) FailScript(action.line, unreachable);
        return;
    }
    default:
        return;
    }
}

// Drains the whole queue, including triggers that fire while these actions run.
void HeadlessFrontEnd::PumpUserInput(TApplication& app) {
    // Taken off the queue first: the action's handler may pump messages itself.
    while (!triggered_.empty()) {
        const ScriptAction action = triggered_.front();
        triggered_.pop_front();
        Perform(action, app);
    }
}

// Does exactly one thing per call and always returns true: a triggered action first, then the next
// script line, then closing the front window.
bool HeadlessFrontEnd::IdleUserAction(TApplication& app) {
    if (!triggered_.empty()) {
        const ScriptAction action = triggered_.front();
        triggered_.pop_front();
        Perform(action, app);
        return true;
    }
    if (next_ < script_.actions.size()) {
        const ScriptAction action = script_.actions[next_++];
        Perform(action, app);
        return true;
    }
    // The script is done: the user closes the window in front, the main window last.
    const std::vector<TForm*> forms = OpenForms(app);
    TForm* form = forms.empty() ? app.MainForm() : forms.back();
    if (!form) {
        app.Terminate();
        return true;
    }
    // Reaching the same form twice with no FormClosed between means the last close was refused, so
    // the run fails instead of asking forever. The line is 0 because no script line caused it.
    if (form == closeTried_)
        FailScript(0, "the script has ended and the window " + form->Name + " does not close");
    closeTried_ = form;
    DoCloseWindow(form);
    return true;
}

namespace {

// A click or typing puts the focus into a control that can have it, as the mouse does.
void FocusByMouse(TControl* control) {
    // Only windowed controls that can take the focus get it; others are clicked without a focus
    // change.
    if (auto* win = dynamic_cast<TWinControl*>(control); win && win->CanFocus()) win->SetFocus();
}

} // namespace

bool HeadlessFrontEnd::DoClick(TControl* control) {
    FocusByMouse(control);
    return control->UserClick();
}

bool HeadlessFrontEnd::DoSelect(TComboBox* combo, int index) {
    FocusByMouse(combo);
    return combo->UserSelect(index);
}

bool HeadlessFrontEnd::DoType(TEdit* edit, const std::string& text) {
    FocusByMouse(edit);
    return edit->UserType(text);
}

// The form's key handling goes first. An unhandled key edits the control that was active before
// that handling, as if the caret stood at the end. Backspace removes one character, a key with
// text appends it, and any other key changes nothing. The result is always true.
bool HeadlessFrontEnd::DoKey(TForm* form, const ScriptAction& action) {
    TWinControl* focused = form->ActiveControl();
    TShiftState shift;
    if (action.shift) shift.insert(TShiftStateItem::ssShift);
    if (form->UserKeyDown(action.key, shift)) return true;
    // Left to the text box: its caret stands at the end of the text.
    auto* edit = dynamic_cast<TEdit*>(focused);
    if (!edit || !edit->CanFocus()) return true;
    std::string text = edit->Text();
    if (action.key == win::VK_BACK) {
        if (text.empty()) return true;
        // One character, not one byte, of UTF-8 text.
        std::size_t end = text.size() - 1;
        // UTF-8 continuation bytes look like 10xxxxxx. For "né" (6E C3 A9), end steps from 2 back
        // to 1, and erasing from 1 leaves "n".
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.erase(end);
    } else if (!action.text.empty()) {
        text += action.text;
    } else {
        return true; // a caret move
    }
    edit->UserType(text);
    return true;
}

void HeadlessFrontEnd::DoCloseWindow(TForm* form) {
    form->Close();
}

// Each trigger fires at most once, on the first progress text its pattern matches. Its action is
// queued for PumpUserInput or IdleUserAction, not performed here.
void HeadlessFrontEnd::ReportProgress(const std::string& text) {
    Write(Event("progress").Text("text", text).Done());
    for (ScriptTrigger& trigger : script_.triggers) {
        if (trigger.fired || !MatchesPattern(trigger.pattern, text)) continue;
        trigger.fired = true;
        triggered_.push_back(trigger.action);
    }
}

// Parameters pass through Redact, which hides a registered password given on a command line.
void HeadlessFrontEnd::ReportRun(const std::string& file, const std::string& parameters, bool show, bool wait,
                                 bool result) {
    Write(Event("run")
              .Text("file", file)
              .Text("parameters", parameters)
              .Bool("show", show)
              .Bool("wait", wait)
              .Bool("result", result)
              .Done());
}

void HeadlessFrontEnd::ReportDownload(const std::string& url, bool result, unsigned lastError) {
    Write(Event("download").Text("url", url).Bool("result", result).Int("lastError", lastError).Done());
}

void HeadlessFrontEnd::ReportError(const std::string& what) {
    Write(Event("error").Text("text", what).Done());
}

// Records the program's own exit code without ending the process, unlike EndProcess.
void HeadlessFrontEnd::ReportExit(int code) {
    Write(Event("exit").Int("code", code).Done());
}

} // namespace ui::headless
