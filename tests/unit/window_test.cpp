// The window front end on a virtual X display: the main window driven by user scripts whose
// actions arrive as input events, screenshots taken by the scripts, and pixel checks of what a
// person would see (colours, the progress panel, message boxes, the folder browser, Hangul).
#include "app/Settings.h"
#include "app/SetupDBConfig.h"
#include "app/SetupMain.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FrontEnd.h"
#include "platform/ui/headless/Headless.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#ifdef VALDORO_WINDOW_UI
#include "platform/ui/window/Window.h"
#endif

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifndef VALDORO_WINDOW_UI

TEST(Window, NotBuilt) {
    GTEST_SKIP() << "the window front end is not part of this build";
}

#else

using ui::window::Picture;

namespace {

// An Xvfb of our own for this test program, on a display number it picks itself.
class VirtualDisplay {
public:
    static VirtualDisplay& Get() {
        static VirtualDisplay display;
        return display;
    }
    bool Running() const { return pid_ > 0; }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        display_.emplace("DISPLAY", ":" + number);
    }
    pid_t pid_ = -1;
    std::optional<testsupport::ScopedEnv> display_;
};

constexpr std::uint32_t WindowGrey = 0x7E7E7E;
constexpr std::uint32_t PanelGrey = 0x6E6E6E;
constexpr std::uint32_t PanelEdge = 0x575757;
constexpr std::uint32_t BannerLeft = 0x3C98F1;

struct Rect {
    int x, y, w, h;
};

int Count(const Picture& p, Rect r, std::uint32_t color) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += p.Pixel(x, y) == color;
    return n;
}

// The smallest rectangle holding every pixel that is not the background.
Rect Ink(const Picture& p, Rect r, std::uint32_t background) {
    int x0 = r.x + r.w, y0 = r.y + r.h, x1 = -1, y1 = -1;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (p.Pixel(x, y) != background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect{0, 0, 0, 0} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The pixel that differs most from the background: the full colour of antialiased text.
std::uint32_t Strongest(const Picture& p, Rect r, std::uint32_t background) {
    auto distance = [background](std::uint32_t c) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d += std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((background >> shift) & 0xFF));
        return d;
    };
    std::uint32_t best = background;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (distance(p.Pixel(x, y)) > distance(best)) best = p.Pixel(x, y);
    return best;
}

int R(std::uint32_t c) {
    return static_cast<int>(c >> 16);
}
int G(std::uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int B(std::uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
// Text in #EEEEEE: grey and light.
bool LightGrey(std::uint32_t c) {
    return R(c) == G(c) && G(c) == B(c) && R(c) >= 0xC0;
}
// Text in #FFFFE1 (ticked) or #FFFF80: light, with less blue than red and green.
bool Yellowish(std::uint32_t c, int blueBelow) {
    return R(c) >= 0xC0 && R(c) == G(c) && R(c) - B(c) >= blueBelow;
}

// Where a colour is, as the smallest rectangle holding all its pixels.
Rect Where(const Picture& p, std::uint32_t color) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.Pixel(x, y) == color) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect{0, 0, 0, 0} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program's window under the window front end with a user script ("{dir}" in it names
// the scratch folder) and returns the exit code; the transcript and screenshots stay in dir.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualDisplay::Get().Running()) GTEST_SKIP() << "no Xvfb to draw on";
    }
    void TearDown() override {
        ui::Install(nullptr);
        delete Application;
        Application = new TApplication();
        if (std::getenv("KEEP_WORK")) return; // the screenshots stay for a look
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    template <class TMain = TSetupMainForm>
    int Run(std::string script, const std::function<void(TMain&)>& prepare = {}) {
        for (std::size_t at = script.find("{dir}"); at != std::string::npos; at = script.find("{dir}"))
            script.replace(at, 5, dir_.string());
        ui::headless::Script parsed;
        std::string error;
        EXPECT_TRUE(ui::headless::ParseScript(script, parsed, error)) << error;
        ui::Install(std::make_unique<ui::window::WindowFrontEnd>(parsed, (dir_ / "t.jsonl").string(), true));
        delete Application;
        Application = new TApplication();
        Application->Title = "ValdoroShop Setup";
        auto* form = Application->CreateForm<TMain>();
        if (prepare) prepare(*form);
        return Application->Run();
    }

    Picture Shot(const std::string& name) {
        Picture picture;
        EXPECT_TRUE(ui::window::ReadPng((dir_ / name).string(), picture)) << name;
        return picture;
    }
    std::string Transcript() { return ReadText(dir_ / "t.jsonl"); }

    testsupport::TempPc pc_;
    fs::path dir_ = testsupport::ScratchFolder("valdoro-window");
    testsupport::ScopedSettings settings_;
};

// ---- The main window -------------------------------------------------------------------------

TEST_F(WindowTest, IdleWindowHasItsPlacementColoursAndKoreanTexts) {
    ASSERT_EQ(Run("screenshot {dir}/idle.png\n"), 0);
    const Picture p = Shot("idle.png");
    ASSERT_EQ(p.width, 614);
    ASSERT_EQ(p.height, 412);
    // Window, options panel and banner colours, away from any control.
    EXPECT_EQ(p.Pixel(5, 405), WindowGrey) << "below the buttons";
    EXPECT_EQ(p.Pixel(8, 200), WindowGrey) << "the options panel";
    EXPECT_EQ(p.Pixel(3, 3), BannerLeft) << "the banner behind the title";
    // Separators: a dark and a light line at the panel's 115 and 200.
    EXPECT_EQ(p.Pixel(300, 110 + 115), 0xA0A0A0u);
    EXPECT_EQ(p.Pixel(300, 110 + 116), 0xFFFFFFu);
    // "설치 폴더" in #EEEEEE where the label is, nothing of the hidden progress panel.
    const Rect folderLabel{50, 110 + 223, 70, 16};
    EXPECT_TRUE(LightGrey(Strongest(p, folderLabel, WindowGrey))) << std::hex << Strongest(p, folderLabel, WindowGrey);
    EXPECT_GT(Ink(p, folderLabel, WindowGrey).w, 40) << "two words of Hangul";
    EXPECT_EQ(Count(p, {102, 158, 420, 115}, PanelEdge), 0);
    EXPECT_NE(Transcript().find("\"state\":\"shown\""), std::string::npos);
}

TEST_F(WindowTest, OptionLabelTogglesItsBoxAndStandsOutWhenTicked) {
    // The label's own click, then the box's: each is a real click on the screen.
    ASSERT_EQ(Run("screenshot {dir}/0.png\n"
                  "click SQLEngineLabel\n"
                  "screenshot {dir}/1.png\n"
                  "click SQLEngineCheckBox\n"
                  "screenshot {dir}/2.png\n"
                  "click SQLDBFileLabel\n"
                  "dump\n"),
              0);
    const Rect label{50, 110 + 139, 60, 16};
    struct Row {
        const char* shot;
        bool ticked;
    };
    for (const Row& row : {Row{"0.png", false}, Row{"1.png", true}, Row{"2.png", false}}) {
        SCOPED_TRACE(row.shot);
        const Picture p = Shot(row.shot);
        const std::uint32_t text = Strongest(p, label, WindowGrey);
        EXPECT_EQ(Yellowish(text, 8), row.ticked) << std::hex << text;
        EXPECT_EQ(LightGrey(text), !row.ticked) << std::hex << text;
    }
    const std::string t = Transcript();
    // Ticking the engine ticked the database too; its label's click unticks it again.
    EXPECT_NE(t.find("{\"name\":\"SQLDBFileCheckBox\",\"kind\":\"TCheckBox\",\"enabled\":true,\"visible\":true,"
                     "\"checked\":false"),
              std::string::npos)
        << "the database label toggled its box";
    EXPECT_NE(t.find("{\"name\":\"SQLEngineCheckBox\",\"kind\":\"TCheckBox\",\"enabled\":true,\"visible\":true,"
                     "\"checked\":false"),
              std::string::npos);
}

// A download of the engine package stands for the pipeline's steps: the busy window, the
// progress line and bar, and the message pump of the downloader. Leaves in tag the window's
// Tag after the download.
class WindowDownloadTest : public WindowTest {
protected:
    int RunDownload(const std::string& script, bool& downloaded, int& tag) {
        const fs::path root = dir_ / "server";
        fs::create_directories(root / "FTP/Update/Common/Setup");
        std::ofstream(root / "FTP/Update/Common/Setup/SQL2000.7z", std::ios::binary) << std::string(4 << 20, 'x');
        testsupport::UpdateServerProcess server(root);
        SetupSettings.UpdateServerHost = server.HostPort();
        return Run("tick ProgramPosCheckBox\nclick SetupButton\n" + script,
                   std::function<void(TSetupMainForm&)>([&downloaded, &tag](TSetupMainForm& f) {
                       f.SetupButton->OnClick = [&downloaded, &tag, &f](TObject*) {
                           f.Cursor = TCursor::crHourGlass;
                           f.BorderIcons.erase(TBorderIcon::biSystemMenu);
                           f.MainPanel->SetEnabled(false);
                           f.SetupButton->SetEnabled(false);
                           f.ProgressPanel->Show();
                           downloaded = f.DownloadFile("DB 엔진", "SQL2000.7z", false, f.CommonBaseURL());
                           tag = f.Tag;
                           f.ProgressPanel->Hide();
                           f.MainPanel->SetEnabled(true);
                       };
                   }));
    }
};

TEST_F(WindowDownloadTest, BusyWindowShowsTheProgressPanelWhileADownloadRuns) {
    bool downloaded = false;
    int tag = -1;
    ASSERT_EQ(RunDownload("screenshot {dir}/after.png\non progress DB 엔진 다운로드 중 do screenshot {dir}/busy.png\n",
                          downloaded, tag),
              0);
    EXPECT_TRUE(downloaded);
    const Picture p = Shot("busy.png");
    // The panel's top at (412 - 115) / 2 + 10 = 158: window grey above, a 2-pixel edge, its fill.
    for (int x : {110, 312, 510}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(p.Pixel(x, 157), WindowGrey);
        EXPECT_EQ(p.Pixel(x, 158), PanelEdge);
        EXPECT_EQ(p.Pixel(x, 159), PanelEdge);
        EXPECT_EQ(p.Pixel(x, 160), PanelGrey);
    }
    const std::uint32_t title = Strongest(p, {127, 180, 200, 16}, PanelGrey);
    EXPECT_TRUE(Yellowish(title, 0x30)) << "the title line " << std::hex << title;
    const std::uint32_t line = Strongest(p, {127, 216, 370, 11}, PanelGrey);
    EXPECT_TRUE(LightGrey(line)) << "the progress line " << std::hex << line;
    EXPECT_NE(p.Pixel(300, 158 + 85), PanelGrey) << "the progress bar";
    EXPECT_EQ(Count(Shot("after.png"), {102, 158, 420, 115}, PanelEdge), 0) << "hidden again";
}

TEST_F(WindowDownloadTest, CloseButtonIsClickedWhileTheDownloadKeepsTheLoopBusy) {
    // The window is not frozen: the click goes through the window's own events in the middle of
    // the download, and the download stops after the transfer under way.
    bool downloaded = true;
    int tag = -1;
    ASSERT_EQ(RunDownload("on progress DB 엔진 다운로드 중 do dump\n"
                          "on progress DB 엔진 다운로드 중 do click CloseButton\n",
                          downloaded, tag),
              0);
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(tag, 1);
    const std::string t = Transcript();
    EXPECT_NE(t.find("{\"name\":\"CloseButton\",\"kind\":\"TButton\",\"enabled\":true,\"visible\":true,"
                     "\"caption\":\"취소\"}"),
              std::string::npos);
    EXPECT_NE(t.find("{\"event\":\"action\",\"line\":4,\"action\":\"click CloseButton\"}"), std::string::npos);
}

// ---- Message boxes and the folder browser ----------------------------------------------------

struct AnswerCase {
    const char* answer;
    bool yes;
};

class WindowQuestionTest : public WindowTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(WindowQuestionTest, QuestionBoxShowsIconLinesAndTakesTheClickedButton) {
    bool result = !GetParam().yes;
    ASSERT_EQ(Run(std::string("tick ProgramPosCheckBox\nclick SetupButton\nscreenshot {dir}/box.png\nanswer ") +
                      GetParam().answer + "\n",
                  std::function<void(TSetupMainForm&)>([&result](TSetupMainForm& f) {
                      f.SetupButton->OnClick = [&result, &f](TObject*) { result = f.AskQuestion("첫 줄\r둘째 줄"); };
                  })),
              0);
    EXPECT_EQ(result, GetParam().yes);
    const std::string t = Transcript();
    EXPECT_NE(t.find(std::string("{\"event\":\"messagebox\",\"kind\":\"question\",\"caption\":\"ValdoroSys Food "
                                 "Setup\",\"text\":\"첫 줄\\r둘째 줄\",\"answer\":\"") +
                     GetParam().answer + "\"}"),
              std::string::npos)
        << t;
    // The box over the main window: the blue question icon, white around it, and the text on
    // two lines to its right.
    const Picture p = Shot("box.png");
    const Rect icon = Where(p, 0x1E6FD9);
    EXPECT_GE(icon.w, 28);
    EXPECT_GE(icon.h, 28);
    EXPECT_EQ(p.Pixel(icon.x - 4, icon.y + 16), 0xFFFFFFu);
    const Rect text = Ink(p, {icon.x + icon.w + 6, icon.y - 8, 100, 48}, 0xFFFFFF);
    // Two lines of 12-pixel text stand taller than one.
    EXPECT_GE(text.h, 22) << "\\r breaks the line";
    EXPECT_LE(text.h, 36);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowQuestionTest, ::testing::Values(AnswerCase{"yes", true}, AnswerCase{"no", false}),
                         [](const auto& info) { return std::string(info.param.answer); });

struct BrowseCase {
    const char* name;
    const char* line;
    const char* folder; // the installation folder afterwards; "" = unchanged
};

class WindowBrowseTest : public WindowTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(WindowBrowseTest, FolderBrowserOffersThePcsFolders) {
    ASSERT_EQ(Run(std::string("tick ProgramPosCheckBox\nclick SetupFolderButton\nscreenshot {dir}/browse.png\n") +
                  GetParam().line + "\ndump\n"),
              0);
    const std::string folder = *GetParam().folder ? GetParam().folder : "C:\\Program Files\\ValdoroSys\\FoodPOS\\";
    std::string json = "\"name\":\"SetupFolderEdit\",\"kind\":\"TEdit\",\"enabled\":true,\"visible\":true,\"text\":\"";
    for (char c : folder)
        json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(Transcript().find(json + "\""), std::string::npos) << json;
    // The browser stands over the main window, grey with a white tree.
    const Picture p = Shot("browse.png");
    EXPECT_GT(Count(p, {150, 60, 314, 300}, 0xFFFFFF), 20000);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowBrowseTest,
    ::testing::Values(
        // The PC's own spelling comes back: the tree lists the simulated PC's folders.
        BrowseCase{"FolderOfThePc", "browse c:\\program files\\", "C:\\Program Files"},
        BrowseCase{"DriveRoot", "browse C:", "C:\\"}, BrowseCase{"Cancelled", "browse cancel", ""}),
    testsupport::ByName());

// ---- Any form, drawn from its controls -----------------------------------------------------------

// A dialog-like form: a framed background, labels in the fixed-pitch Korean face, a text box
// and buttons, plus two Hangul letters large enough to tell a glyph from a missing-glyph box.
class TSampleForm : public TForm {
public:
    explicit TSampleForm(TComponent* owner) : TForm(owner) {
        Name = "SampleForm";
        SetCaption("데이터베이스 설정");
        ClientWidth = 380;
        ClientHeight = 215;
        Color = RGBColor(0x7E, 0x7E, 0x7E);
        Font.Name = "돋움";
        Font.Height = -13;
        Font.Bold = true;
        ParentFont = false;
        Position = TPosition::poScreenCenter;
        auto* shape = Add<TShape>("BackShape", 20, 21, 340, 136);
        shape->BrushColor = RGBColor(0x6E, 0x6E, 0x6E);
        shape->PenColor = RGBColor(0x57, 0x57, 0x57);
        shape->PenWidth = 2;
        Label = Add<TLabel>("DBIPLabel", 65, 63, 80, 15);
        Label->SetCaption("서버 이름");
        Label->Color = shape->BrushColor;
        Label->ParentFont = false;
        Label->Font = Font;
        Label->Font.Name = "돋움체";
        Label->Font.Color = RGBColor(0xEE, 0xEE, 0xEE);
        Add<TEdit>("DBIPEdit", 155, 60, 150, 21);
        Add<TButton>("OKButton", 170, 171, 90, 28)->SetCaption("확인");
        Add<TButton>("CancelButton", 270, 171, 90, 28)->SetCaption("취소");
        const struct {
            const char* name;
            const char* letter;
            int left;
        } letters[] = {{"Bar", "ㅣ", 30}, {"Dash", "ㅡ", 90}};
        for (const auto& l : letters) {
            auto* big = Add<TLabel>(l.name, l.left, 162, 50, 50);
            big->SetCaption(l.letter);
            big->Transparent = true;
            big->ParentFont = false;
            big->Font.Name = "돋움";
            big->Font.Height = -40;
            big->Font.Color = clBlack;
        }
    }
    template <class T> T* Add(const char* name, int left, int top, int width, int height) {
        auto* control = new T(this);
        control->Name = name;
        control->SetParent(this);
        control->SetBounds(left, top, width, height);
        return control;
    }
    TLabel* Label;
};

TEST_F(WindowTest, AnyFormIsDrawnFromItsControlsWithHangulGlyphs) {
    int labelClicks = 0;
    ASSERT_EQ(Run<TSampleForm>("type DBIPEdit 192.168.0.10\nclick DBIPLabel\nscreenshot {dir}/form.png\ndump\n",
                               std::function<void(TSampleForm&)>([&labelClicks](TSampleForm& f) {
                                   f.Label->OnClick = [&labelClicks](TObject*) { ++labelClicks; };
                                   // A control made after the window is on screen shows too.
                                   f.OnShow = [&f](TObject*) {
                                       auto* late = f.Add<TLabel>("LateLabel", 200, 100, 100, 15);
                                       late->SetCaption("ＤＢ 이름");
                                       late->Color = RGBColor(0x6E, 0x6E, 0x6E);
                                       late->Font.Color = RGBColor(0xEE, 0xEE, 0xEE);
                                   };
                               })),
              0);
    EXPECT_EQ(labelClicks, 1);
    EXPECT_NE(Transcript().find("\"name\":\"DBIPEdit\",\"kind\":\"TEdit\",\"enabled\":true,\"visible\":true,"
                                "\"text\":\"192.168.0.10\""),
              std::string::npos);
    const Picture p = Shot("form.png");
    ASSERT_EQ(p.width, 380);
    // The frame: window grey, the 2-pixel pen, the fill.
    EXPECT_EQ(p.Pixel(100, 20), WindowGrey);
    EXPECT_EQ(p.Pixel(100, 21), PanelEdge);
    EXPECT_EQ(p.Pixel(100, 22), PanelEdge);
    EXPECT_EQ(p.Pixel(100, 23), PanelGrey);
    for (Rect label : {Rect{65, 63, 80, 15}, Rect{200, 100, 100, 15}}) {
        const std::uint32_t text = Strongest(p, label, PanelGrey);
        EXPECT_TRUE(LightGrey(text)) << "a label's text on its own colour " << std::hex << text;
    }
    // A vowel drawn as a glyph is a thin stroke: tall for ㅣ, wide for ㅡ. A box for a missing
    // glyph would be the same shape for both.
    const Rect bar = Ink(p, {30, 162, 50, 50}, WindowGrey), dash = Ink(p, {90, 162, 50, 50}, WindowGrey);
    EXPECT_GT(bar.h, 3 * bar.w) << bar.w << "x" << bar.h;
    EXPECT_GT(dash.w, 3 * dash.h) << dash.w << "x" << dash.h;
}

// ---- The database settings dialog by keys -------------------------------------------------------

TEST_F(WindowTest, DatabaseDialogFollowsTheKeysAsHeadless) {
    // The same keys as a headless run: real FLTK key events, typed into the real text fields.
    ASSERT_EQ(Run<TSetupDBConfigForm>("key Enter\nkey D\nkey b\ndump\n"   // to the database box, typed
                                      "key Up\nkey Backspace\nkey Up\n"    // server emptied, up to Cancel
                                      "screenshot {dir}/dialog.png\ndump\n"
                                      "key Escape\nanswer yes\n",
                                      std::function<void(TSetupDBConfigForm&)>([](TSetupDBConfigForm& f) {
                                          f.DBIP = "a";
                                          f.DBName = "";
                                      })),
              0);
    const std::string t = Transcript();
    auto after = [&t](std::size_t from, const std::string& what) {
        const std::size_t at = t.find(what, from);
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? from : at;
    };
    std::size_t at = after(0, R"({"event":"state")");
    at = after(at, R"({"name":"DBIPEdit","kind":"TEdit","enabled":true,"visible":true,"text":"a"})");
    at = after(at, R"({"name":"DBNameEdit","kind":"TEdit","enabled":true,"visible":true,"text":"Db"})");
    at = after(at, R"({"name":"OKButton","kind":"TButton","enabled":true,)");
    at = after(at, R"("focused":"DBNameEdit")");
    at = after(at, R"({"event":"state")");
    at = after(at, R"({"name":"DBIPEdit","kind":"TEdit","enabled":true,"visible":true,"text":""})");
    at = after(at, R"({"name":"OKButton","kind":"TButton","enabled":false,)");
    at = after(at, R"("focused":"CancelButton")");
    after(at, "데이터베이스 설정을 하지 않고 종료하시겠습니까?");
    const Picture p = Shot("dialog.png");
    EXPECT_EQ(p.width, 380);
}

TEST_F(WindowTest, MessageBoxOverAModalDialogTakesItsAnswer) {
    // The dialog is modal over the main window; its question box must get the events, not it.
    int result = mrNone;
    std::string dbip;
    ASSERT_EQ(Run<TSampleForm>("click OKButton\nkey Enter\nanswer yes\n",
                               std::function<void(TSampleForm&)>([&result, &dbip](TSampleForm& f) {
                                   static_cast<TButton*>(f.FindControl("OKButton"))->OnClick =
                                       [&f, &result, &dbip](TObject*) {
                                           TFormPtr<TSetupDBConfigForm> dialog(new TSetupDBConfigForm(&f));
                                           dialog->DoCreate();
                                           dialog->DBIP = "a"; // no such server: the question comes
                                           dialog->DBName = "b";
                                           result = dialog->ShowModal();
                                           dbip = dialog->DBIP;
                                           f.Close();
                                       };
                               })),
              0);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(dbip, "a");
    EXPECT_NE(Transcript().find("접속할 수 없습니다.\\r입력한 값을 그냥 적용하시겠습니까?\",\"answer\":\"yes\"}"),
              std::string::npos);
}

} // namespace

#endif
