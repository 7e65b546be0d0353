// Front ends: what draws the forms and stands for the user. Chosen at run time: "headless"
// (a user script and a JSON Lines transcript) or "window" (a real window).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class TForm;
class TControl;
class TApplication;
class TTimer;

namespace ui {

enum class BoxKind { Information, Error, Question, Warning, Other };

// The answer to a box nobody could answer: OK for a box with only OK, "no" to a yes/no question,
// else Cancel.
int CautiousAnswer(unsigned type);

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Message box: returns IDOK, IDYES, IDNO or IDCANCEL.
    virtual int MessageBox(TForm* owner, const std::string& text, const std::string& caption,
                           unsigned type) = 0;
    virtual bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                                 std::string& path) = 0;

    virtual void FormShown(TForm* form) = 0;
    virtual void FormClosed(TForm* form) = 0;
    virtual void ControlChanged(TControl* control) = 0;
    // The form's ActiveControl changed (a front end with a screen moves its keyboard focus).
    virtual void FocusChanged(TForm*) {}

    // A front end with timer messages of its own (WM_TIMER) fires the toolkit's timers from them
    // (TTimer::Fire), and the message pump leaves the timers alone. TimerChanged tells it of a
    // timer enabled or disabled (alive) or freed (not alive).
    virtual bool OwnsTimers() const { return false; }
    virtual void TimerChanged(TTimer*, bool /*alive*/) {}

    // Called by the message pump: deliver queued user actions (the user's clicks that arrive
    // while a handler waits). Never blocks.
    virtual void PumpUserInput(TApplication& app) = 0;
    // Called by the main loop when no handler runs: the user's next action, or closing the
    // main window when the user has nothing more to do. Returns false when it did nothing.
    virtual bool IdleUserAction(TApplication& app) = 0;

    // Transcript of what the setup does (the window front end ignores these).
    virtual void ReportProgress(const std::string& text) = 0;
    virtual void ReportRun(const std::string& file, const std::string& parameters, bool show, bool wait,
                           bool result) = 0;
    virtual void ReportDownload(const std::string& url, bool result, unsigned lastError) = 0;
    virtual void ReportError(const std::string& what) = 0; // an exception the application reported
    virtual void ReportExit(int code) = 0;

    // The exit code the front end forces (an unanswered question, a broken script), or -1.
    virtual int ForcedExitCode() const = 0;
};

// The front end of this process. Created at start from the environment:
//   VALDORO_UI=headless (default on the simulated PC) with VALDORO_SCRIPT and
//   VALDORO_TRANSCRIPT, or VALDORO_UI=window.
// Before a front end is installed (and after Install(nullptr)) a silent null front end
// stands in: no transcript, questions answered no/cancel, the idle user closes the main window.
FrontEnd& Current();
void Install(std::unique_ptr<FrontEnd> frontEnd);
// The front end of a program started without VALDORO_UI: "window" on Windows, where a person
// starts it, "headless" on the simulated PC.
const char* DefaultFrontEnd();
// Installs the front end that the environment names (VALDORO_UI, default DefaultFrontEnd();
// VALDORO_SCRIPT: the user script, none = an empty script; VALDORO_TRANSCRIPT: the transcript
// file, none = no transcript). False with a one-line error when the front end is unknown or the
// script cannot be read or parsed ("script line N: ..."); the program then ends with
// ExitScriptError.
bool InstallFromEnvironment(std::string& error);

// Texts that must never appear in a transcript (the database password): every report replaces
// a registered secret with "********" where it stands as a value: a whole text, a word, or the
// value of a NAME=value parameter, quoted by the command-line rules or not. The same letters
// inside a longer word are left alone.
void RegisterSecret(const std::string& secret);
std::string Redact(const std::string& text);

// A file name given in UTF-8 (an environment variable, a script) as the path the run-time
// library opens: by its UTF-16 name on Windows, by its bytes on Linux.
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Exit codes of a headless run (documented in docs/headless.md).
constexpr int ExitUnansweredQuestion = 3;
constexpr int ExitScriptError = 4;

} // namespace ui
