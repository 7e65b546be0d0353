// The headless front end: the script language, a scripted run of a small window against its
// whole transcript, answers, triggers, redaction and the exit codes of a run that cannot go on.
#include "platform/Process.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"
#include "platform/ui/headless/Headless.h"
#include "unit/SharedSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ui::headless::HeadlessFrontEnd;
using ui::headless::JsonQuote;
using ui::headless::MatchesPattern;
using ui::headless::ParseScript;
using ui::headless::Script;

namespace {

// A function-local static, so every handler of both forms records into the one list that the tests
// compare. SetUp clears it before each test.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// The control is created with form as its owner. Its Name is what script lines and dump output use
// to find it, and SetParent makes it one of the form's controls.
template <class T> T* Add(TForm* form, const std::string& name) {
    auto* control = new T(form);
    control->Name = name;
    control->SetParent(form);
    return control;
}

// Opened modally by the main window's Open button. Its OK button's ModalResult closes it, and the
// tests log that result as "modal 1". A dialog still open when the script ends is logged as "modal
// 2".
class TDialogForm : public TForm {
public:
    explicit TDialogForm(TComponent* owner) : TForm(owner) {
        Name = "Dialog";
        SetCaption("Dialog");
        auto* box = Add<TCheckBox>(this, "Box");
        box->OnClick = [](TObject*) { Log().push_back("dialog box"); };
        Add<TButton>(this, "OK")->ModalResult = mrOk;
    }
};

// The window the scripts drive.
class TScriptForm : public TForm {
public:
    // Every handler appends a Log line, so a test can see which handlers ran and in what order.
    explicit TScriptForm(TComponent* owner) : TForm(owner) {
        Name = "Main";
        SetCaption("Test Window");
        Box = Add<TCheckBox>(this, "Box");
        Box->SetCaption("Option");
        // The handler asks only when the box has just been ticked, and the script's answer line
        // supplies the reply. Unticking asks nothing.
        Box->OnClick = [this](TObject*) {
            if (!Box->Checked()) return;
            const int answer =
                win::MessageBox(this, "Really?\rSure?", "Q", win::MB_YESNO | win::MB_ICONQUESTION);
            Log().push_back(answer == win::IDYES ? "box yes" : "box no");
        };
        List = Add<TComboBox>(this, "List");
        List->Items = {"one", "two"};
        List->OnChange = [this](TObject*) { Log().push_back("list " + List->Text()); };
        Field = Add<TEdit>(this, "Field");
        Field->OnChange = [this](TObject*) { Log().push_back("field [" + Field->Text() + "]"); };
        // With PasswordChar set, a dump shows the mask instead of the text.
        auto* secret = Add<TEdit>(this, "Secret");
        secret->PasswordChar = true;
        secret->SetText("hunter2");
        Add<TButton>(this, "Go")->OnClick = [this](TObject*) {
            win::MessageBox(this, "Done", "Info", win::MB_OK | win::MB_ICONINFORMATION);
            Log().push_back("go");
        };
        // A long step that keeps the window alive, as a download does.
        Add<TButton>(this, "Work")->OnClick = [this](TObject*) {
            ui::Current().ReportProgress("Step 1 다운로드 중...");
            // Messages are pumped up to 1000 times, which gives the front end a chance to fire
            // progress triggers while the click is still running. Stop sets Tag to 1 and ends the
            // loop early; without it the loop runs out.
            for (int i = 0; i < 1000 && Tag == 0; ++i)
                Application->ProcessMessages();
            ui::Current().ReportProgress("Step 2 다운로드 중...");
            Application->ProcessMessages();
            Log().push_back(Tag ? "work stopped" : "work ran out");
        };
        Add<TButton>(this, "Stop")->OnClick = [this](TObject*) {
            Tag = 1;
            Log().push_back("stop");
        };
        Add<TButton>(this, "Open")->OnClick = [this](TObject*) {
            // ShowModal returns the dialog's modal result once it closes.
            TFormPtr<TDialogForm> dialog(new TDialogForm(this));
            Log().push_back("modal " + std::to_string(dialog->ShowModal()));
        };
        Add<TButton>(this, "Browse")->OnClick = [this](TObject*) {
            std::string path;
            // The answer comes from the script's next browse line, and "browse cancel" makes the
            // call return false.
            const bool chosen = win::BrowseForFolder(this, "Pick", "C:\\", path);
            Log().push_back(chosen ? "folder " + path : "no folder");
        };
        // A disabled button; clicking it from a script is a script error ending with exit code 4.
        Add<TButton>(this, "Disabled")->SetEnabled(false);
        // The registered secret is passed through a message box, a progress report, a run, a
        // download and a thrown exception. The redaction test can therefore look for the mask in
        // every one of those event kinds.
        Add<TButton>(this, "Leak")->OnClick = [this](TObject*) {
            win::MessageBox(this, "pw S3cr3t!", "cap S3cr3t!", win::MB_OK | win::MB_ICONINFORMATION);
            ui::Current().ReportProgress("progress S3cr3t!");
            ui::Current().ReportRun("C:\\run.exe", "/p S3cr3t!", true, true, true);
            ui::Current().ReportDownload("http://127.0.0.1/get?key=S3cr3t!", false, 12029);
            throw std::runtime_error("failed with S3cr3t!");
        };
    }
    TCheckBox* Box;
    TComboBox* List;
    TEdit* Field;
};

// getline splits only on '\n', and binary mode keeps any '\r' as part of the line.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test's child on Windows is this program started again, with a fixture of its
        // own: it takes the parent's folder from the environment and writes the transcript the
        // parent reads.
        const std::string inherited = win::GetProgramEnvironment(FolderVariable);
        // Only the process that makes the folder sets the variable, so the child of a death test
        // reuses the parent's folder and transcript.
        if (inherited.empty()) {
            folder_ = testsupport::ScratchFolder("headless");
            folderVariable_.emplace(FolderVariable, folder_.string());
        } else {
            folder_ = inherited;
        }
        transcript_ = folder_ / "transcript.jsonl";
        delete Application;
        // A new TApplication for each test ensures that no form from an earlier test is still
        // open.
        Application = new TApplication();
        Log().clear();
    }
    void TearDown() override {
        // The front end is removed before Application is replaced, and the folder with the
        // transcript is deleted.
        ui::Install(nullptr);
        delete Application;
        Application = new TApplication();
        fs::remove_all(folder_);
    }
    // Runs the window under a script; returns the program's exit code.
    int Run(const std::string& text, const std::function<void(TScriptForm&)>& prepare = {}) {
        Script script;
        std::string error;
        // A parse failure is reported, but the run still goes ahead with whatever was parsed.
        EXPECT_TRUE(ParseScript(text, script, error)) << error;
        auto frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(script), transcript_.string());
        EXPECT_TRUE(frontEnd->Good());
        ui::Install(std::move(frontEnd));
        auto* form = Application->CreateForm<TScriptForm>();
        // prepare runs after the form exists and before Run, so its changes already show in the
        // "shown" window event.
        if (prepare) prepare(*form);
        return Application->Run();
    }
    std::vector<std::string> Transcript() const { return ReadLines(transcript_); }

    static constexpr const char* FolderVariable = "VALDORO_HEADLESS_TEST_FOLDER";
    // Holds the folder variable only in the process that created the folder.
    std::optional<testsupport::ScopedEnv> folderVariable_;
    fs::path folder_;
    fs::path transcript_;
};

// This usage text is shared by every rejected key line and is joined to the "script line N: "
// prefix by literal concatenation.
#define KEY_USAGE                                                                                             \
    "key needs one key: Enter, Escape, Tab, Shift+Tab, Up, Down, Left, Right, Space, Backspace, a letter, a "      \
    "digit or ."

TEST(HeadlessScript, ParseErrorsNameTheLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"tick\n", "script line 1: tick needs a control name"},
        {"# comment\n\nclick A\nfrobnicate X\n", "script line 4: unknown action 'frobnicate'"},
        {"click A B\n", "script line 1: click takes only a control name"},
        {"select List\n", "script line 1: select needs a control name and an item index (0, 1, ...)"},
        {"select List x\n", "script line 1: select needs a control name and an item index (0, 1, ...)"},
        {"select List -1\n", "script line 1: select needs a control name and an item index (0, 1, ...)"},
        {"answer maybe\n", "script line 1: answer must be yes, no, ok or cancel"},
        {"click A\r\nbrowse\r\n", "script line 2: browse needs a folder or cancel"},
        {"dump all\n", "script line 1: dump takes no argument"},
        {"screenshot\n", "script line 1: screenshot needs a file name"},
        {"type\n", "script line 1: type needs a control name"},
        {"key\n", "script line 1: " KEY_USAGE},
        {"key Enter Enter\n", "script line 1: " KEY_USAGE},
        {"key F5\n", "script line 1: " KEY_USAGE},
        {"key Shift+a\n", "script line 1: " KEY_USAGE},
        {"key ,\n", "script line 1: " KEY_USAGE},
        {"on click X do click Y\n", "script line 1: on needs 'progress' (on progress PATTERN do ACTION)"},
        {"on progress copying\n", "script line 1: on progress needs 'do ACTION' after the pattern"},
        {"on progress do click X\n", "script line 1: on progress needs 'do ACTION' after the pattern"},
        {"on progress \"open do click X\n", "script line 1: the quoted pattern has no closing quote"},
        {"on progress x do answer yes\n",
         "script line 1: a trigger cannot answer; put answer and browse lines in the script's order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script script;
        std::string error;
        int line = 0;
        EXPECT_FALSE(ParseScript(c.script, script, error, &line));
        EXPECT_EQ(error, c.error);
        // The message is rebuilt from the reported line number plus everything from its first
        // colon, so the number in the text must equal the out-parameter.
        EXPECT_EQ(error, "script line " + std::to_string(line) + error.substr(error.find(':')));
    }
}

// The first line does not start with a verb, leading blanks are skipped, and comment lines create
// no action. That leaves 9 actions and 2 triggers from 13 lines.
TEST(HeadlessScript, ParsesEveryActionKeepingTypedBlanks) {
    Script script;
    std::string error;
    ASSERT_TRUE(ParseScript("\xEF\xBB\xBF# setup run\r\n"
                            "  tick SQLEngineCheckBox\r\n"
                            "untick Box\n"
                            "select List 12\n"
                            "type Edit  two  blanks \n"
                            "type Edit\n"
                            "answer no\n"
                            "browse C:\\Program Files\\Shop \n"
                            "browse cancel\n"
                            "dump\n"
                            "on progress DB 엔진 설치 중 do click CloseButton\n"
                            "on progress \"a do b\" do type Edit x do y\n",
                            script, error))
        << error;
    ASSERT_EQ(script.actions.size(), 9u);
    EXPECT_EQ(script.actions[0].name, "SQLEngineCheckBox");
    EXPECT_EQ(script.actions[0].line, 2);
    EXPECT_EQ(script.actions[2].index, 12);
    // Only the single blank after the control name is a separator, so the remaining inner and
    // trailing blanks are kept as typed.
    EXPECT_EQ(script.actions[3].text, " two  blanks ");
    EXPECT_EQ(script.actions[4].text, "");
    EXPECT_EQ(script.actions[5].text, "no");
    // For browse, unlike type, the trailing blank is dropped.
    EXPECT_EQ(script.actions[6].text, "C:\\Program Files\\Shop");
    EXPECT_TRUE(script.actions[7].cancel);
    EXPECT_EQ(script.actions[8].line, 10);
    ASSERT_EQ(script.triggers.size(), 2u);
    // A pattern ends at the " do " that follows it. When quoted, it may contain "do" itself, and
    // any later "do" belongs to the action text.
    EXPECT_EQ(script.triggers[0].pattern, "DB 엔진 설치 중");
    EXPECT_EQ(script.triggers[0].action.name, "CloseButton");
    EXPECT_EQ(script.triggers[1].pattern, "a do b");
    EXPECT_EQ(script.triggers[1].action.text, "x do y");
}

// Key names match in any letter case. Space, letters, digits and the period also carry the text
// they type. A letter's key code is the upper-case character while its text stays lower case.
TEST(HeadlessScript, KeysByNameInAnyCaseAndCharactersThatTypeThemselves) {
    const struct {
        const char* line;
        std::uint16_t key;
        bool shift;
        const char* text;
    } cases[] = {
        {"key Enter", win::VK_RETURN, false, ""}, {"key escape", win::VK_ESCAPE, false, ""},
        {"key Shift+Tab", win::VK_TAB, true, ""}, {"key DOWN", win::VK_DOWN, false, ""},
        {"key Space", win::VK_SPACE, false, " "}, {"key Backspace", win::VK_BACK, false, ""},
        {"key a", 'A', false, "a"},               {"key 7", '7', false, "7"},
        {"key .", win::VK_OEM_PERIOD, false, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Script script;
        std::string error;
        ASSERT_TRUE(ParseScript(c.line, script, error)) << error;
        ASSERT_EQ(script.actions.size(), 1u);
        EXPECT_EQ(script.actions[0].verb, ui::headless::Verb::Key);
        EXPECT_EQ(script.actions[0].key, c.key);
        EXPECT_EQ(script.actions[0].shift, c.shift);
        EXPECT_EQ(script.actions[0].text, c.text);
    }
}

// Without a star, a pattern matches anywhere in the text. A star matches any run, including an
// empty one, and the pieces must appear in order, with any text allowed after the last one.
// Matching is case-sensitive.
TEST(HeadlessScript, PatternMatching) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"다운로드", "VAN 모듈 다운로드 중...", true},
        {"VAN*중", "VAN 모듈 다운로드 중...", true},
        {"*", "", true},
        {"a*b*c", "xaybzc!", true},
        {"a*b*c", "xaybz", false},
        {"설치 중", "VAN 모듈 다운로드 중...", false},
        {"Copy", "copy", false}, // case counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(HeadlessScript, JsonQuoting) {
    EXPECT_EQ(JsonQuote("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(JsonQuote("줄\r다음\n\t"), "\"줄\\r다음\\n\\t\"");
    EXPECT_EQ(JsonQuote(std::string("\x01\x1f", 2)), R"("\u0001\u001f")");
    EXPECT_EQ(JsonQuote(std::string("a\0b", 3)), R"("a\u0000b")");
    // A stray CP949 byte pair is not UTF-8: replaced, so the line stays valid JSON.
    EXPECT_EQ(JsonQuote("\xC7\xD1!"), "\"\xEF\xBF\xBD\xEF\xBF\xBD!\"");
    EXPECT_EQ(JsonQuote("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
}

TEST_F(HeadlessTest, ScriptedRunWritesTheWholeTranscript) {
    const int code = Run("# a scripted user\n"
                         "tick Box\n"
                         "answer yes\n"
                         "select List 1\n"
                         "type Field hello world \n"
                         "click Go\n"
                         "on progress *다운로드 중* do click Stop\n"
                         "on progress 설치 중 do click Go\n"
                         "click Work\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"box yes", "list two", "field [hello world ]", "go", "stop",
                                               "work stopped"}));
    const std::vector<std::string> expected = {
        R"({"event":"window","form":"Main","caption":"Test Window","state":"shown"})",
        R"({"event":"action","line":2,"action":"tick Box"})",
        R"({"event":"action","line":3,"action":"answer yes"})",
        R"({"event":"messagebox","kind":"question","caption":"Q","text":"Really?\rSure?","answer":"yes"})",
        R"({"event":"action","line":4,"action":"select List 1"})",
        R"({"event":"action","line":5,"action":"type Field hello world "})",
        R"({"event":"action","line":6,"action":"click Go"})",
        R"({"event":"messagebox","kind":"info","caption":"Info","text":"Done","answer":"ok"})",
        R"({"event":"action","line":9,"action":"click Work"})",
        R"({"event":"progress","text":"Step 1 다운로드 중..."})",
        R"({"event":"action","line":7,"action":"click Stop"})",
        R"({"event":"progress","text":"Step 2 다운로드 중..."})",
        R"({"event":"window","form":"Main","caption":"Test Window","state":"closed"})",
        R"({"event":"exit","code":0})",
    };
    EXPECT_EQ(Transcript(), expected);
}

// The state line comes third from last, before the "closed" and "exit" lines. rfind with position
// 0 tests that the line starts with the given prefix.
TEST_F(HeadlessTest, DumpReportsEveryControl) {
    EXPECT_EQ(Run("tick Box\nanswer no\nselect List 0\ntype Field x\ndump\n"), 0);
    const auto lines = Transcript();
    ASSERT_GE(lines.size(), 3u);
    const std::string state = lines[lines.size() - 3];
    EXPECT_EQ(
        state.rfind(R"({"event":"state","forms":[{"name":"Main","caption":"Test Window","controls":[)", 0),
        0u)
        << state;
    for (
        const char* control : {
            R"({"name":"Box","kind":"TCheckBox","enabled":true,"visible":true,"checked":true,"caption":"Option"})",
            R"({"name":"List","kind":"TComboBox","enabled":true,"visible":true,"itemIndex":0,"items":["one","two"],"text":"one"})",
            R"({"name":"Field","kind":"TEdit","enabled":true,"visible":true,"text":"x"})",
            R"({"name":"Secret","kind":"TEdit","enabled":true,"visible":true,"text":"********"})",
            R"({"name":"Disabled","kind":"TButton","enabled":false,"visible":true,"caption":""})",
        })
        EXPECT_NE(state.find(control), std::string::npos) << control;
    // The password edit's real text must not appear anywhere in the state line.
    EXPECT_EQ(state.find("hunter2"), std::string::npos);
}

// Focus starts on Box, so Space ticks it and the question takes "answer no". Tab moves to the
// list, where each Down picks the next item. Typing moves focus to Field, where c and Backspace
// edit the text. Two Tabs reach Go. In the dialog, Right moves to OK. After the dialog closes, the
// dump finds focus on Open.
TEST_F(HeadlessTest, KeysReachTheFocusedControlOfTheWindowInFront) {
    // The first control has the focus when the window shows; a click or typing moves it.
    EXPECT_EQ(Run("key Space\nanswer no\n"           // ticks Box, which asks
                  "key Tab\nkey Down\nkey Down\n"     // the list's items
                  "type Field ab\nkey c\nkey Backspace\nkey Enter\n"
                  "key Tab\nkey Tab\nkey Enter\n"     // Secret, then Go: Enter presses it
                  "click Open\nkey Right\nkey Enter\n" // in the dialog: to its OK, pressed
                  "dump\n"),
              0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"box no", "list one", "list two", "field [ab]", "field [abc]",
                                               "field [ab]", "go", "modal 1"}));
    const auto lines = Transcript();
    ASSERT_GE(lines.size(), 3u);
    const std::string state = lines[lines.size() - 3];
    EXPECT_NE(state.find(R"(],"focused":"Open"}])"), std::string::npos) << state;
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"event":"action","line":7,"action":"key c"})"), lines.end());
}

// While the dialog is open, "tick Box" reaches the dialog's box. The second dialog is still open
// when the script ends, so it is closed before the main window.
TEST_F(HeadlessTest, ModalDialogIsSearchedFirstAndClosedWhenTheScriptEnds) {
    EXPECT_EQ(Run("click Open\ntick Box\nclick OK\nclick Open\n"), 0);
    // The dialog's Box was ticked, not the main window's (which would have asked a question).
    EXPECT_EQ(Log(), (std::vector<std::string>{"dialog box", "modal 1", "modal 2"}));
    const auto lines = Transcript();
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        R"({"event":"action","line":4,"action":"click Open"})",
                        R"({"event":"window","form":"Dialog","caption":"Dialog","state":"shown"})",
                        R"({"event":"window","form":"Dialog","caption":"Dialog","state":"closed"})",
                        R"({"event":"window","form":"Main","caption":"Test Window","state":"closed"})",
                        R"({"event":"exit","code":0})",
                    }));
}

// The trailing backslash of "C:\Shop\" is dropped, while the bare drive "D:" gets one added. Index
// 3 is the first browse event, after the shown line and the two action lines.
TEST_F(HeadlessTest, FolderBrowserTakesTheNextBrowseLine) {
    EXPECT_EQ(Run("click Browse\nbrowse C:\\Shop\\\nclick Browse\nbrowse cancel\nclick Browse\nbrowse D:\n"),
              0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"folder C:\\Shop", "no folder", "folder D:\\"}));
    EXPECT_EQ(Transcript()[3],
              R"({"event":"browse","title":"Pick","initialFolder":"C:\\","result":true,"path":"C:\\Shop"})");
}

// The screenshot line is recorded while the folder browser waits, and no file is written even for
// a path that cannot exist. The browse line that follows still answers the box.
TEST_F(HeadlessTest, ScreenshotLinesBeforeAnAnswerAreTakenWithTheBoxOpen) {
    // Headless there is no screen: the lines are recorded, and the answer still reaches its box.
    EXPECT_EQ(Run("click Browse\nscreenshot /nonexistent/a.png\nbrowse C:\\Shop\nscreenshot b.png\n"), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"folder C:\\Shop"}));
    const auto t = Transcript();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[2], R"({"event":"action","line":2,"action":"screenshot /nonexistent/a.png"})");
    EXPECT_EQ(t[3], R"({"event":"action","line":3,"action":"browse C:\\Shop"})");
    EXPECT_EQ(t[5], R"({"event":"action","line":4,"action":"screenshot b.png"})");
}

// The second click Go is followed by a tick rather than an answer, so its box closes with "ok" by
// itself, and "answer yes" is left for the question.
TEST_F(HeadlessTest, InformationBoxTakesOnlyAnOkAnswer) {
    // "answer ok" is used by the box; the later "answer yes" waits for the question.
    EXPECT_EQ(Run("click Go\nanswer ok\nclick Go\ntick Box\nanswer yes\n"), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"go", "go", "box yes"}));
}

TEST_F(HeadlessTest, RegisteredSecretNeverReachesTheTranscript) {
    ui::RegisterSecret("S3cr3t!");
    // The secret also reaches the caption, a list item that becomes the selection, the application
    // title and the typed text. The Leak handler's exception is reported, and the run still exits
    // with 0.
    EXPECT_EQ(Run("click Leak\ntype Field pw=S3cr3t!\ndump\n",
                  [](TScriptForm& form) {
                      form.SetCaption("Test S3cr3t!");
                      form.List->Items.push_back("S3cr3t!");
                      form.List->SetItemIndex(2);
                      Application->Title = "title S3cr3t!";
                  }),
              0);
    std::set<std::string> kinds;
    for (const std::string& line : Transcript()) {
        // The search omits the final "!", so even part of the secret would fail the check.
        EXPECT_EQ(line.find("S3cr3t"), std::string::npos) << line;
        // Every line starts with the 10 characters {"event":", so this takes the event kind up to
        // its closing quote. The set then records which kinds carried the mask.
        const std::string kind = line.substr(10, line.find('"', 10) - 10);
        if (line.find("********") != std::string::npos) kinds.insert(kind);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"window", "messagebox", "progress", "run", "download", "error",
                                            "action", "state"}));
}

// Secrets are replaced only where they stand as a whole value. That covers the whole text, after =
// or ;, inside quotes or braces, and between blanks. pw12345 is masked whole rather than as pw12
// plus a tail, and pw12pw12 stays as it is.
TEST(HeadlessRedact, ReplacesTheSecretWhereItStandsAsAValue) {
    ui::RegisterSecret("");
    ui::RegisterSecret("pw12");
    ui::RegisterSecret("pw12345");
    ui::RegisterSecret("Sys");
    ui::RegisterSecret("abc\\");
    ui::RegisterSecret("two words");
    struct Case {
        const char* text;
        const char* redacted;
    };
    const Case cases[] = {
        {"a pw12345 b pw12 c pw12pw12", "a ******** b ******** c pw12pw12"},
        {"nothing here", "nothing here"},
        // A short password leaves the words that hold its letters alone.
        {"ValdoroSys 발도로시스 푸드 SysInfo", "ValdoroSys 발도로시스 푸드 SysInfo"},
        {"/qb SAPWD=Sys USERNAME=Owner", "/qb SAPWD=******** USERNAME=Owner"},
        {"/SAPWD=\"Sys\" /SECURITYMODE=\"SQL\"", "/SAPWD=\"********\" /SECURITYMODE=\"SQL\""},
        // Quoted by the command-line rules: the backslash before the closing quote is doubled.
        {"/SAPWD=\"abc\\\\\" /TCPENABLED=1", "/SAPWD=\"********\" /TCPENABLED=1"},
        {"SAPWD=\"two words\" SECURITYMODE=SQL", "SAPWD=\"********\" SECURITYMODE=SQL"},
        {"two words", "********"},
        {"UID=sa;PWD=Sys;DATABASE=ValdoroSys", "UID=sa;PWD=********;DATABASE=ValdoroSys"},
        {"UID=sa;PWD={Sys}", "UID=sa;PWD={********}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::Redact(c.text), c.redacted) << c.text;
}

// Runs that cannot go on end the process at once with their own code and a last word in the
// transcript.
struct EndCase {
    const char* what;
    const char* script;
    const char* secret; // registered in the ending process, or null
    // The exit code the ending process must return, from the front end's named codes: 3 for an
    // unanswered question and 4 for a script error.
    int code;
    std::vector<std::string> last; // the transcript's last lines
};

// Each case runs in a death-test child. If Run returned normally, std::exit(0) would fail the
// expected code. The secret is registered in the child only.
TEST_F(HeadlessTest, RunsThatCannotGoOnEndWithTheirCode) {
    const std::vector<EndCase> cases = {
        {"a question without an answer line",
         "tick Box\n",
         nullptr,
         ui::ExitUnansweredQuestion,
         {R"({"event":"unanswered","kind":"question","caption":"Q","text":"Really?\rSure?"})",
          R"({"event":"exit","code":3})"}},
        {"a question whose next line is another action",
         "tick Box\nclick Go\nanswer yes\n",
         nullptr,
         ui::ExitUnansweredQuestion,
         {R"({"event":"unanswered","kind":"question","caption":"Q","text":"Really?\rSure?"})",
          R"({"event":"exit","code":3})"}},
        {"a redacted question",
         "tick Box\n",
         "Sure?",
         ui::ExitUnansweredQuestion,
         {R"({"event":"unanswered","kind":"question","caption":"Q","text":"Really?\r********"})",
          R"({"event":"exit","code":3})"}},
        {"a folder browser without a browse line",
         "click Browse\n",
         nullptr,
         ui::ExitUnansweredQuestion,
         {R"({"event":"unanswered","kind":"browse","caption":"Pick","text":"C:\\"})",
          R"({"event":"exit","code":3})"}},
        {"a disabled control",
         "click Disabled\n",
         nullptr,
         ui::ExitScriptError,
         {R"({"event":"script-error","line":1,"message":"Disabled is disabled or hidden"})",
          R"({"event":"exit","code":4})"}},
        {"a missing control, redacted",
         "dump\nclick S3cr3t\n",
         "S3cr3t",
         ui::ExitScriptError,
         {R"({"event":"action","line":2,"action":"click ********"})",
          R"({"event":"script-error","line":2,"message":"no control ******** in an open window"})",
          R"({"event":"exit","code":4})"}},
        {"an answer that does not fit the question",
         "tick Box\nanswer ok\n",
         nullptr,
         ui::ExitScriptError,
         {R"({"event":"script-error","line":2,"message":"answer ok does not fit the question \"Really?\rSure?\""})",
          R"({"event":"exit","code":4})"}},
        {"an answer with no box",
         "answer yes\n",
         nullptr,
         ui::ExitScriptError,
         {R"({"event":"action","line":1,"action":"answer yes"})",
          R"({"event":"script-error","line":1,"message":"no message box waits for this answer"})",
          R"({"event":"exit","code":4})"}},
        {"a pick outside the list",
         "select List 2\n",
         nullptr,
         ui::ExitScriptError,
         {R"({"event":"script-error","line":1,"message":"List has no item 2"})",
          R"({"event":"exit","code":4})"}},
        {"ticking a button",
         "tick Go\n",
         nullptr,
         ui::ExitScriptError,
         {R"({"event":"script-error","line":1,"message":"Go is not a check box"})",
          R"({"event":"exit","code":4})"}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                if (c.secret) ui::RegisterSecret(c.secret);
                Run(c.script);
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.code), "");
        // The parent reads the transcript the child wrote into the shared folder.
        const auto lines = Transcript();
        ASSERT_GE(lines.size(), c.last.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.last.size()), lines.end()),
                  c.last);
    }
}

TEST_F(HeadlessTest, FrontEndFromTheEnvironment) {
    const fs::path script = folder_ / "script.txt";
    testsupport::ScopedEnv uiVariable("VALDORO_UI", std::nullopt);
    testsupport::ScopedEnv scriptVariable("VALDORO_SCRIPT", std::nullopt);
    testsupport::ScopedEnv transcriptVariable("VALDORO_TRANSCRIPT", transcript_.string());
    // All three variables are set, then the front end is installed from them. The result is "ok"
    // or the error text.
    auto install = [&](const char* ui, const std::string& scriptText, bool withScript) {
        uiVariable.Set(ui ? std::optional<std::string>(ui) : std::nullopt);
        if (withScript) {
            std::ofstream(script, std::ios::binary) << scriptText;
            scriptVariable.Set(script.string());
        } else {
            scriptVariable.Set(std::nullopt);
        }
        transcriptVariable.Set(transcript_.string());
        std::string error;
        const bool ok = ui::InstallFromEnvironment(error);
        return ok ? std::string("ok") : error;
    };
    // Unset: the build's own default, headless on the simulated PC (the window on Windows).
    EXPECT_EQ(install(nullptr, "", false), install(ui::DefaultFrontEnd(), "", false));
    EXPECT_EQ(install("headless", "", false), "ok");
    EXPECT_EQ(install("headless", "dump\n", true), "ok");
    EXPECT_EQ(install("headless", "click A\non progress x\n", true),
              "script line 2: on progress needs 'do ACTION' after the pattern");
    // The failed parse still writes a script-error line and exit code 4 to the transcript, yet
    // InstallFromEnvironment returns and the test goes on.
    EXPECT_EQ(
        Transcript(),
        (std::vector<std::string>{
            R"({"event":"script-error","line":2,"message":"script line 2: on progress needs 'do ACTION' after the pattern"})",
            R"({"event":"exit","code":4})"}));
    EXPECT_EQ(install("curses", "", false), "unknown front end 'curses' in VALDORO_UI (headless or window)");
    // From here on the variables are set by hand, so each check faces a single bad path.
    uiVariable.Set("headless");
    scriptVariable.Set((folder_ / "missing.txt").string());
    std::string error;
    EXPECT_FALSE(ui::InstallFromEnvironment(error));
    EXPECT_EQ(error, "cannot read the script " + (folder_ / "missing.txt").string());
    // A folder is neither an empty script nor a transcript.
    scriptVariable.Set(folder_.string());
    EXPECT_FALSE(ui::InstallFromEnvironment(error));
    EXPECT_EQ(error, "cannot read the script " + folder_.string() + ": it is a folder");
    // With the script variable unset, only the transcript path can be at fault. Both a missing
    // folder and a folder used as the file are refused.
    scriptVariable.Set(std::nullopt);
    for (const fs::path& bad : {folder_ / "no-such-folder" / "t.jsonl", folder_}) {
        transcriptVariable.Set(bad.string());
        EXPECT_FALSE(ui::InstallFromEnvironment(error)) << bad;
        EXPECT_EQ(error, "cannot write the transcript " + bad.string());
    }
}

// With no actions, the window closes right after it is shown, and the exit code is 0.
TEST_F(HeadlessTest, EmptyScriptClosesTheWindowAtOnce) {
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(Transcript(),
              (std::vector<std::string>{
                  R"({"event":"window","form":"Main","caption":"Test Window","state":"shown"})",
                  R"({"event":"window","form":"Main","caption":"Test Window","state":"closed"})",
                  R"({"event":"exit","code":0})",
              }));
}

} // namespace
