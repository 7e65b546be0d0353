// The window front end on Windows' own controls, under Wine with a display: the scenarios the
// X11 window front end runs (options and their rules, message boxes, the folder browser, the
// database settings dialog by keys, a message box over the dialog), driven by user scripts whose
// actions arrive as window messages, checked on the transcript and the screenshots' sizes.
#include "app/SetupDBConfig.h"
#include "app/SetupMain.h"
#include "platform/Process.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FrontEnd.h"
#include "platform/ui/headless/Headless.h"
#include "platform/ui/win32window/Window.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Width and height of a PNG file; 0 x 0 when it is none.
std::pair<int, int> PngSize(const fs::path& path) {
    const std::string png = ReadText(path);
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto at = [&png](std::size_t i) {
        return (static_cast<unsigned char>(png[i]) << 24) | (static_cast<unsigned char>(png[i + 1]) << 16) |
               (static_cast<unsigned char>(png[i + 2]) << 8) | static_cast<unsigned char>(png[i + 3]);
    };
    return {at(16), at(20)};
}

// The state lines of a transcript (the dumps).
std::vector<std::string> States(const std::string& transcript) {
    std::vector<std::string> states;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(R"({"event":"state")", 0) == 0) states.push_back(line);
    return states;
}

// Where two lists of states first differ, shortly; "" when they are the same.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " states against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        std::size_t at = 0;
        while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at])
            ++at;
        const std::size_t from = at > 120 ? at - 120 : 0;
        return "state " + std::to_string(i) + ": ..." + a[i].substr(from, 200) + "\nagainst ..." + b[i].substr(from, 200);
    }
    return "";
}

// The transcript holds each text in order.
void ExpectInOrder(const std::string& transcript, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t at = transcript.find(text, from);
        EXPECT_NE(at, std::string::npos) << "missing after offset " << from << ": " << text;
        if (at == std::string::npos) return;
        from = at + text.size();
    }
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine opens its windows on the X display of its server's session.
        if (win::GetProgramEnvironment("DISPLAY").empty()) GTEST_SKIP() << "no display for Wine's windows";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        dir_ = fs::temp_directory_path() / ("valdoro-window-" + name);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        ui::Install(nullptr);
        delete Application;
        Application = new TApplication();
        if (std::getenv("KEEP_WORK")) return; // the screenshots stay for a look
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs a form as the program's main window under the window front end with a user script
    // ("{dir}" in it names the scratch folder); returns the exit code.
    template <class TMain = TSetupMainForm>
    int Run(std::string script, const std::function<void(TMain&)>& prepare = {}, bool window = true) {
        const std::string dir = dir_.string();
        for (std::size_t at = script.find("{dir}"); at != std::string::npos; at = script.find("{dir}"))
            script.replace(at, 5, dir);
        ui::headless::Script parsed;
        std::string error;
        EXPECT_TRUE(ui::headless::ParseScript(script, parsed, error)) << error;
        const std::string transcript = (dir_ / "t.jsonl").string();
        if (window)
            ui::Install(std::make_unique<ui::window::WindowFrontEnd>(parsed, transcript, true));
        else
            ui::Install(std::make_unique<ui::headless::HeadlessFrontEnd>(parsed, transcript));
        delete Application;
        Application = new TApplication();
        Application->Title = "ValdoroShop Setup";
        auto* form = Application->CreateForm<TMain>();
        if (prepare) prepare(*form);
        return Application->Run();
    }
    std::string Transcript() const { return ReadText(dir_ / "t.jsonl"); }

    fs::path dir_;
};

// ---- The main window -------------------------------------------------------------------------

TEST_F(WindowTest, MainWindowOpensAtItsClientSize) {
    ASSERT_EQ(Run("dump\nscreenshot {dir}/idle.png\n"), 0);
    EXPECT_EQ(PngSize(dir_ / "idle.png"), std::make_pair(614, 412));
    ExpectInOrder(Transcript(), {R"({"event":"window","form":"SetupMainForm","caption":"ValdoroSys Food Setup","state":"shown"})",
                                 R"({"event":"state")", R"({"event":"exit","code":0})"});
}

TEST_F(WindowTest, OptionRulesFollowTheClicksAsHeadless) {
    // The labels' own clicks and the boxes', each a mouse click on the window: the options and
    // their rules (the engine brings the database, a label toggles its box) end in the states
    // the headless user reaches with the same script.
    const std::string script = "dump\nclick SQLEngineLabel\ndump\nclick SQLEngineCheckBox\ndump\n"
                               "click SQLEngineLabel\nclick SQLDBFileLabel\ndump\ntick ProgramPosCheckBox\n"
                               "tick VanModuleCheckBox\nselect VanModuleComboBox 2\n"
                               "type SetupFolderEdit D:\\Shop\ndump\n";
    ASSERT_EQ(Run(script), 0);
    const std::vector<std::string> window = States(Transcript());
    ASSERT_EQ(Run(script, {}, false), 0);
    const std::vector<std::string> headless = States(Transcript());
    ASSERT_EQ(window.size(), 5u);
    EXPECT_EQ(Difference(window, headless), "");
    const std::string engine = R"({"name":"SQLEngineCheckBox","kind":"TCheckBox","enabled":true,"visible":true,"checked":)";
    auto ticked = [&engine](const std::string& state) { return state.find(engine + "true") != std::string::npos; };
    EXPECT_NE(ticked(window[0]), ticked(window[1])) << "the label's click toggles the box";
    EXPECT_NE(ticked(window[1]), ticked(window[2])) << "the box's own click";
    EXPECT_NE(window[4].find(R"("name":"SetupFolderEdit","kind":"TEdit","enabled":true,"visible":true,"text":"D:\\Shop")"),
              std::string::npos);
    EXPECT_NE(window[4].find(R"("name":"VanModuleComboBox","kind":"TComboBox","enabled":true,"visible":true,"itemIndex":2)"),
              std::string::npos);
}

// ---- Message boxes and the folder browser ----------------------------------------------------

struct AnswerCase {
    const char* name;
    const char* answer;
    bool yes;
};

class WindowQuestionTest : public WindowTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(WindowQuestionTest, QuestionBoxTakesTheClickedButton) {
    bool result = !GetParam().yes;
    ASSERT_EQ(Run(std::string("tick ProgramPosCheckBox\nclick SetupButton\nscreenshot {dir}/box.png\nanswer ") +
                      GetParam().answer + "\n",
                  std::function<void(TSetupMainForm&)>([&result](TSetupMainForm& f) {
                      f.SetupButton->OnClick = [&result, &f](TObject*) { result = f.AskQuestion("첫 줄\r둘째 줄"); };
                  })),
              0);
    EXPECT_EQ(result, GetParam().yes);
    EXPECT_NE(Transcript().find(std::string(R"({"event":"messagebox","kind":"question","caption":"ValdoroSys Food )"
                                            R"(Setup","text":"첫 줄\r둘째 줄","answer":")") +
                                GetParam().answer + "\"}"),
              std::string::npos)
        << Transcript();
    // The screenshot was taken while the box was up: the box and the window under it.
    EXPECT_GE(PngSize(dir_ / "box.png").first, 614);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowQuestionTest,
                         ::testing::Values(AnswerCase{"Yes", "yes", true}, AnswerCase{"No", "no", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrowseCase {
    const char* name;
    const char* line;
    const char* folder; // the installation folder afterwards, as JSON; "" = unchanged
};

class WindowBrowseTest : public WindowTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(WindowBrowseTest, FolderBrowserOffersThePcsFolders) {
    ASSERT_EQ(Run(std::string("tick ProgramPosCheckBox\ndump\nclick SetupFolderButton\nscreenshot {dir}/browse.png\n") +
                  GetParam().line + "\ndump\n"),
              0);
    const std::vector<std::string> states = States(Transcript());
    ASSERT_EQ(states.size(), 2u);
    auto folderOf = [](const std::string& state) {
        const std::string edit = R"("name":"SetupFolderEdit","kind":"TEdit","enabled":true,"visible":true,"text":")";
        const std::size_t at = state.find(edit);
        return at == std::string::npos ? std::string("(none)") : state.substr(at + edit.size(), state.find('"', at + edit.size()) - at - edit.size());
    };
    EXPECT_EQ(folderOf(states[1]), *GetParam().folder ? GetParam().folder : folderOf(states[0]));
    EXPECT_GT(PngSize(dir_ / "browse.png").first, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowBrowseTest,
    ::testing::Values(
        // The system's own spelling comes back: the tree holds the PC's folders.
        BrowseCase{"FolderOfThePc", "browse c:\\WINDOWS\\", "C:\\\\windows"},
        BrowseCase{"DriveRoot", "browse C:", "C:\\\\"}, BrowseCase{"Cancelled", "browse cancel", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The database settings dialog by keys -------------------------------------------------------

TEST_F(WindowTest, DatabaseDialogFollowsTheKeysAsHeadless) {
    // The same keys as a headless run, typed into the dialog's own edit controls.
    ASSERT_EQ(Run<TSetupDBConfigForm>("key Enter\nkey D\nkey b\ndump\n"   // to the database box, typed
                                      "key Up\nkey Backspace\nkey Up\n"    // server emptied, up to Cancel
                                      "screenshot {dir}/dialog.png\ndump\n"
                                      "key Escape\nanswer yes\n",
                                      std::function<void(TSetupDBConfigForm&)>([](TSetupDBConfigForm& f) {
                                          f.DBIP = "a";
                                          f.DBName = "";
                                      })),
              0);
    const std::string window = Transcript();
    EXPECT_EQ(PngSize(dir_ / "dialog.png").first, 380);
    ASSERT_EQ(Run<TSetupDBConfigForm>("key Enter\nkey D\nkey b\ndump\nkey Up\nkey Backspace\nkey Up\ndump\n"
                                      "key Escape\nanswer yes\n",
                                      std::function<void(TSetupDBConfigForm&)>([](TSetupDBConfigForm& f) {
                                          f.DBIP = "a";
                                          f.DBName = "";
                                      }),
                                      false),
              0);
    EXPECT_EQ(Difference(States(window), States(Transcript())), "");
    ExpectInOrder(window, {R"({"event":"state")",
                                 R"({"name":"DBIPEdit","kind":"TEdit","enabled":true,"visible":true,"text":"a"})",
                                 R"({"name":"DBNameEdit","kind":"TEdit","enabled":true,"visible":true,"text":"Db"})",
                                 R"({"name":"OKButton","kind":"TButton","enabled":true,)", R"("focused":"DBNameEdit")",
                                 R"({"event":"state")",
                                 R"({"name":"DBIPEdit","kind":"TEdit","enabled":true,"visible":true,"text":""})",
                                 R"({"name":"OKButton","kind":"TButton","enabled":false,)", R"("focused":"CancelButton")",
                                 "데이터베이스 설정을 하지 않고 종료하시겠습니까?"});
}

// A window with one button that opens the database settings dialog over it.
class TOpenerForm : public TForm {
public:
    explicit TOpenerForm(TComponent* owner) : TForm(owner) {
        Name = "OpenerForm";
        SetCaption("ValdoroSys Food Setup");
        ClientWidth = 300;
        ClientHeight = 120;
        Position = TPosition::poScreenCenter;
        Open = new TButton(this);
        Open->Name = "OpenButton";
        Open->SetParent(this);
        Open->SetBounds(100, 40, 100, 28);
        Open->SetCaption("설정");
    }
    TButton* Open;
};

TEST_F(WindowTest, MessageBoxOverAModalDialogTakesItsAnswer) {
    // The dialog is modal over the window; its question box must get the answer, not it. No
    // server answers on this address's port, so the dialog asks whether to keep the values.
    int result = mrNone;
    std::string dbip;
    ASSERT_EQ(Run<TOpenerForm>("click OpenButton\nkey Enter\nanswer yes\n",
                               std::function<void(TOpenerForm&)>([&result, &dbip](TOpenerForm& f) {
                                   f.Open->OnClick = [&f, &result, &dbip](TObject*) {
                                       TFormPtr<TSetupDBConfigForm> dialog(new TSetupDBConfigForm(&f));
                                       dialog->DoCreate();
                                       dialog->DBIP = "127.0.0.1";
                                       dialog->DBName = "b";
                                       result = dialog->ShowModal();
                                       dbip = dialog->DBIP;
                                       f.Close();
                                   };
                               })),
              0);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(dbip, "127.0.0.1");
    EXPECT_NE(Transcript().find("접속할 수 없습니다.\\r입력한 값을 그냥 적용하시겠습니까?\",\"answer\":\"yes\"}"),
              std::string::npos)
        << Transcript();
}

// ---- Timers -------------------------------------------------------------------------------------

// What the timer form saw, kept past the form's end.
int timerAnswer = 0;
int timerNested = 0;

// A window whose timer opens a question and, on its next ticks, answers it as the dialog watcher
// answers an installer's window: only a timer that fires inside the box's own message loop can.
class TTimerForm : public TForm {
public:
    explicit TTimerForm(TComponent* owner) : TForm(owner) {
        Name = "TimerForm";
        SetCaption("ValdoroSys Food Setup");
        ClientWidth = 200;
        ClientHeight = 80;
        Timer = new TTimer(this);
        Timer->SetEnabled(false);
        Timer->Interval = 20;
        Timer->OnTimer = [this](TObject*) {
            if (!asking_) {
                asking_ = true;
                timerAnswer = win::MessageBox(this, "설치를 계속하시겠습니까?", "POS INSTALL", MB_YESNO | MB_ICONQUESTION);
                Close();
                return;
            }
            ++timerNested;
            if (HWND box = FindWindowW(L"#32770", L"POS INSTALL")) PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        };
        OnShow = [this](TObject*) { Timer->SetEnabled(true); };
    }
    TTimer* Timer;

private:
    bool asking_ = false;
};

TEST_F(WindowTest, TimersFireInsideAMessageBoxsLoop) {
    // No script: a person's run, where nothing but the timer answers the box.
    ui::Install(std::make_unique<ui::window::WindowFrontEnd>(ui::headless::Script{}, (dir_ / "t.jsonl").string(), false));
    delete Application;
    Application = new TApplication();
    Application->CreateForm<TTimerForm>();
    ASSERT_EQ(Application->Run(), 0);
    EXPECT_EQ(timerAnswer, IDNO);
    EXPECT_GE(timerNested, 1);
    EXPECT_NE(Transcript().find(R"({"event":"messagebox","kind":"question","caption":"POS INSTALL",)"), std::string::npos);
}

TEST_F(WindowTest, DialogWatcherAnswersAnInstallersWindow) {
    // The installer of the chosen security module is another program whose window waits for
    // "OK": the main window's watcher, on its WM_TIMER, finds it, hides it and presses the button.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring standIn = self;
    standIn = standIn.substr(0, standIn.find_last_of(L"\\/") + 1) + L"win32_installer_window.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(standIn.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // An empty script: the start notice is answered, nothing else is done by the user.
    ui::Install(std::make_unique<ui::window::WindowFrontEnd>(ui::headless::Script{}, (dir_ / "t.jsonl").string(), true));
    delete Application;
    Application = new TApplication();
    auto* form = Application->CreateForm<TSetupMainForm>();
    form->Show();
    // Chosen once the window shows (showing it sets the options up).
    form->VanSecurityModuleComboBox->SetItemIndex(2);
    form->Timer->SetEnabled(true);
    // The program's messages, until the installer has ended.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
        Application->ProcessMessages();
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u) << "the installer's OK was pressed";
}

} // namespace
