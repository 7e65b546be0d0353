// The front end of the process, the secrets kept out of every report, and the choice of the
// front end from the environment.
#include "platform/ui/FrontEnd.h"

#include "platform/Process.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/headless/Headless.h"
#ifdef VALDORO_WINDOW_UI
#ifdef _WIN32
#include "platform/ui/win32window/Window.h"
#else
#include "platform/ui/window/Window.h"
#endif
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace ui {

int CautiousAnswer(unsigned type) {
    switch (type & 0x0F) {
    case win::MB_OK:
        return win::IDOK;
    case win::MB_YESNO:
        return win::IDNO;
    default:
        return win::IDCANCEL;
    }
}

namespace {

// Stands in before a front end is installed: nobody watches, nobody answers. A question gets
// the cautious answer, and the absent user closes the main window so that no loop waits forever.
class NullFrontEnd : public FrontEnd {
public:
    int MessageBox(TForm*, const std::string&, const std::string&, unsigned type) override {
        return CautiousAnswer(type);
    }
    bool BrowseForFolder(TForm*, const std::string&, const std::string&, std::string&) override {
        return false;
    }
    void FormShown(TForm*) override {}
    void FormClosed(TForm*) override {}
    void ControlChanged(TControl*) override {}
    void PumpUserInput(TApplication&) override {}
    bool IdleUserAction(TApplication& app) override {
        if (TForm* main = app.MainForm())
            main->Close();
        else
            app.Terminate();
        return true;
    }
    void ReportProgress(const std::string&) override {}
    void ReportRun(const std::string&, const std::string&, bool, bool, bool) override {}
    void ReportDownload(const std::string&, bool, unsigned) override {}
    void ReportError(const std::string&) override {}
    void ReportExit(int) override {}
    int ForcedExitCode() const override { return -1; }
};

std::unique_ptr<FrontEnd>& Installed() {
    static std::unique_ptr<FrontEnd> frontEnd;
    return frontEnd;
}

std::vector<std::string>& Secrets() {
    static std::vector<std::string> secrets;
    return secrets;
}

std::string Env(const char* name) {
    return win::GetProgramEnvironment(name);
}

} // namespace

FrontEnd& Current() {
    static NullFrontEnd nobody;
    if (auto& frontEnd = Installed()) return *frontEnd;
    return nobody;
}

void Install(std::unique_ptr<FrontEnd> frontEnd) {
    Installed() = std::move(frontEnd);
}

void RegisterSecret(const std::string& secret) {
    if (secret.empty()) return;
    auto& secrets = Secrets();
    if (std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) return;
    secrets.push_back(secret);
    // Longest first, so that a secret holding a shorter one is hidden whole.
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

namespace {

// The spans of a text's words as a command line has them: blanks separate them outside double
// quotes, and a quote after an odd run of backslashes is part of the word.
std::vector<std::pair<std::size_t, std::size_t>> WordSpans(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    bool quoted = false, inWord = false;
    std::size_t start = 0, backslashes = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (i == text.size() || ((c == ' ' || c == '\t' || c == '\r' || c == '\n') && !quoted)) {
            if (inWord) spans.push_back({start, i});
            inWord = false;
            backslashes = 0;
            continue;
        }
        if (!inWord) {
            inWord = true;
            start = i;
        }
        if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return spans;
}

// A word's text as the program it is passed to reads it.
std::string Unquoted(const std::string& word) {
    const std::vector<std::string> parts = win::SplitCommandLine(word);
    return parts.size() == 1 ? parts[0] : word;
}

} // namespace

std::string Redact(const std::string& text) {
    std::string result = text;
    for (const std::string& secret : Secrets()) {
        if (result == secret) return "********"; // a field that holds only the password
        const auto spans = WordSpans(result);
        // From the end, so that earlier spans keep their places.
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            const std::string word = result.substr(span->first, span->second - span->first);
            if (word == secret || Unquoted(word) == secret) {
                result.replace(span->first, word.size(), "********");
                continue;
            }
            // NAME=value, as installers take a password (the rest of the word, quoted or not) and
            // connection strings (up to the next ";", braced or not).
            for (auto equals = word.rfind('='); equals != std::string::npos && equals > 0;
                 equals = word.rfind('=', equals - 1)) {
                const std::string rest = word.substr(equals + 1);
                const std::string field = rest.substr(0, rest.find(';'));
                std::string replacement;
                if (rest == secret || field == secret) {
                    replacement = "********";
                } else if (Unquoted(rest) == secret && rest.front() == '"') {
                    replacement = "\"********\"";
                } else if (field.size() >= 2 && field.front() == '{' && field.back() == '}' &&
                           field.substr(1, field.size() - 2) == secret) {
                    replacement = "{********}";
                } else {
                    continue;
                }
                const std::size_t length = rest == secret || replacement == "\"********\"" ? rest.size() : field.size();
                result.replace(span->first + equals + 1, length, replacement);
                break;
            }
        }
    }
    return result;
}

const char* DefaultFrontEnd() {
#ifdef _WIN32
    return "window"; // a person starts the Windows program without naming a front end
#else
    return "headless";
#endif
}

bool InstallFromEnvironment(std::string& error) {
    std::string kind = Env("VALDORO_UI");
    if (kind.empty()) kind = DefaultFrontEnd();
#ifndef VALDORO_WINDOW_UI
    if (kind == "window") {
        error = "the window front end is not part of this build yet: set VALDORO_UI=headless and "
                "VALDORO_SCRIPT to run the setup from a script";
        return false;
    }
#endif
    if (!kind.empty() && kind != "headless" && kind != "window") {
        error = "unknown front end '" + kind + "' in VALDORO_UI (headless or window)";
        return false;
    }
    const std::string scriptPath = Env("VALDORO_SCRIPT");
    const std::string transcriptPath = Env("VALDORO_TRANSCRIPT");
    std::string text;
    if (!scriptPath.empty()) {
        // A folder opens like a file on Linux and reads as nothing: that is not an empty script.
        std::error_code ec;
        if (std::filesystem::is_directory(Utf8Path(scriptPath), ec)) {
            error = "cannot read the script " + scriptPath + ": it is a folder";
            return false;
        }
        std::ifstream in(Utf8Path(scriptPath), std::ios::binary);
        if (!in) {
            error = "cannot read the script " + scriptPath;
            return false;
        }
        std::ostringstream content;
        content << in.rdbuf();
        if (in.bad()) {
            error = "cannot read the script " + scriptPath;
            return false;
        }
        text = content.str();
    }
    headless::Script script;
    int line = 0;
    if (!headless::ParseScript(text, script, error, &line)) {
        // The transcript says why the run did not start.
        if (!transcriptPath.empty()) {
            std::ofstream transcript(Utf8Path(transcriptPath), std::ios::binary | std::ios::trunc);
            transcript << "{\"event\":\"script-error\",\"line\":" << line
                       << ",\"message\":" << headless::JsonQuote(Redact(error)) << "}\n"
                       << "{\"event\":\"exit\",\"code\":" << ExitScriptError << "}\n";
        }
        return false;
    }
#ifdef VALDORO_WINDOW_UI
    if (kind == "window") {
        if (!window::WindowFrontEnd::DisplayAvailable()) {
            error = "cannot open the display '" + Env("DISPLAY") + "' for the window front end";
            return false;
        }
        // Without a script a person uses the window.
        auto frontEnd = std::make_unique<window::WindowFrontEnd>(std::move(script), transcriptPath, !scriptPath.empty());
        if (!frontEnd->Good()) {
            error = "cannot write the transcript " + transcriptPath;
            return false;
        }
        Install(std::move(frontEnd));
        return true;
    }
#endif
    auto frontEnd = std::make_unique<headless::HeadlessFrontEnd>(std::move(script), transcriptPath);
    if (!frontEnd->Good()) {
        error = "cannot write the transcript " + transcriptPath;
        return false;
    }
    Install(std::move(frontEnd));
    return true;
}

} // namespace ui
