// The headless front end: a user script stands for the user, a JSON Lines transcript records
// what the program showed and did. The language and the events are described in
// docs/headless.md.
#pragma once

#include "platform/ui/FrontEnd.h"

#include <deque>
#include <fstream>
#include <string>
#include <vector>

class TControl;

namespace ui::headless {

enum class Verb { Tick, Untick, Click, Select, Type, Answer, Browse, Dump };

struct ScriptAction {
    int line = 0;
    Verb verb = Verb::Dump;
    std::string name;    // the control (tick, untick, click, select, type)
    std::string text;    // typed text, the answer word, the folder; "" for a cancelled browse
    int index = -1;      // select
    bool cancel = false; // browse cancel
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

private:
    void Write(const std::string& json);
    void Perform(const ScriptAction& action, TApplication& app);
    TControl* FindControl(const std::string& name, TApplication& app) const;
    std::vector<TForm*> OpenForms(TApplication& app) const;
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

} // namespace ui::headless
