// The headless front end: a user script stands for the user, a JSON Lines transcript records
// what the program showed and did. The language and the events are described in
// docs/headless.md.
#pragma once

#include "platform/ui/FrontEnd.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

class TControl;
class TComboBox;
class TEdit;

namespace ui::headless {

enum class Verb { Tick, Untick, Click, Select, Type, Key, Answer, Browse, Dump, Screenshot };

struct ScriptAction {
    int line = 0;
    Verb verb = Verb::Dump;
    std::string name;    // the control (tick, untick, click, select, type)
    std::string text;    // typed text, the answer word, the folder ("" for a cancelled browse), the file
    int index = -1;      // select
    bool cancel = false; // browse cancel
    std::uint16_t key = 0; // key: the virtual-key code; text holds the character it types, if any
    bool shift = false;    // key: with Shift held
    std::string source;  // the action as written, for the transcript
};

// `on progress PATTERN do ACTION`: fires once, the first time a progress text matches.
struct ScriptTrigger {
    int line = 0;
    std::string pattern;
    ScriptAction action;
    bool fired = false;
};

struct Script {
    std::vector<ScriptAction> actions; // in script order
    std::vector<ScriptTrigger> triggers;
};

// Parses a user script. False with "script line N: ..." in error (and N in errorLine).
bool ParseScript(const std::string& text, Script& script, std::string& error, int* errorLine = nullptr);

// Whether a progress text matches a trigger's pattern: the pattern is found anywhere in the
// text, `*` standing for any run of characters.
bool MatchesPattern(const std::string& pattern, const std::string& text);

// A JSON string literal of a UTF-8 text: quotes, backslashes and control characters escaped
// ("\r" stays "\r"), UTF-8 passed through, invalid bytes replaced by U+FFFD.
std::string JsonQuote(const std::string& text);

class HeadlessFrontEnd : public FrontEnd {
public:
    // transcriptPath empty: no transcript.
    HeadlessFrontEnd(Script script, const std::string& transcriptPath);
    // False when the transcript file could not be created.
    bool Good() const { return good_; }

    int MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) override;
    bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                         std::string& path) override;
    void FormShown(TForm* form) override;
    void FormClosed(TForm* form) override;
    void ControlChanged(TControl*) override {}
    void PumpUserInput(TApplication& app) override;
    bool IdleUserAction(TApplication& app) override;
    void ReportProgress(const std::string& text) override;
    void ReportRun(const std::string& file, const std::string& parameters, bool show, bool wait,
                   bool result) override;
    void ReportDownload(const std::string& url, bool result, unsigned lastError) override;
    void ReportError(const std::string& what) override;
    void ReportExit(int code) override;
    int ForcedExitCode() const override { return forcedExitCode_; }

    // Writes a script-error event (line 0: the end of the script) and the exit event, then ends
    // the process with ExitScriptError.
    [[noreturn]] void FailScript(int line, const std::string& message);

protected:
    // How the user's part is performed. The headless user acts on the toolkit directly; the
    // window front end overrides these to act through real input events. Each returns false
    // when the user cannot reach the control.
    virtual bool DoClick(TControl* control);
    virtual bool DoSelect(TComboBox* combo, int index);
    virtual bool DoType(TEdit* edit, const std::string& text);
    // A key pressed in the form in front, reaching its focused control.
    virtual bool DoKey(TForm* form, const ScriptAction& action);
    // Closes a window as its close box would.
    virtual void DoCloseWindow(TForm* form);
    // A picture of the screen: nothing to take without one.
    virtual void DoScreenshot(const ScriptAction&) {}

    // For a message box or folder browser that is open now: performs the screenshot lines that
    // come before its answer.
    void ScreenshotsBeforeAnswer();
    // The script's answer to a message box: the button, or 0 when the script has none for it
    // and it has more than OK (the caller then reports it unanswered with Unanswered). A line
    // that does not fit ends the run.
    int TakeAnswer(const std::string& text, unsigned type);
    [[noreturn]] void Unanswered(const char* kind, const std::string& caption, const std::string& text);
    void WriteMessageBox(const std::string& text, const std::string& caption, unsigned type, int button);
    // The script's answer to a folder browser: the browse line (ends the run as unanswered when
    // there is none). The caller writes the browse event with WriteBrowse.
    ScriptAction TakeBrowse(const std::string& title, const std::string& initialFolder);
    void WriteBrowse(const std::string& title, const std::string& initialFolder, bool chosen,
                     const std::string& path);
    std::vector<TForm*> OpenForms(TApplication& app) const;
    TControl* FindControl(const std::string& name, TApplication& app) const;

private:
    void Write(const std::string& json);
    void Perform(const ScriptAction& action, TApplication& app);
    void WriteState(TApplication& app);
    void WriteAction(const ScriptAction& action);
    [[noreturn]] void EndProcess(int code);

    Script script_;
    std::size_t next_ = 0;               // the next plain action of the script
    std::deque<ScriptAction> triggered_; // actions of fired triggers, performed at the next pump
    std::vector<TForm*> shown_;          // showing forms, the most recently shown last
    TForm* closeTried_ = nullptr;        // the form the idle user last tried to close
    int forcedExitCode_ = -1;
    std::ofstream transcript_;
    bool good_ = true;
};

// The kind of a message box in the transcript: "info", "error", "question" or "warning".
const char* BoxKindText(unsigned type);

// The folder a browser hands back: no trailing backslash, except for a drive root.
std::string FolderResult(std::string path);

} // namespace ui::headless
