// Windows of other programs on the simulated PC: enumeration, titles, visibility, finding
// windows and buttons, and messages that the owning program answers.
#include "TestSupport.h"

#include "platform/Process.h"
#include "platform/Windows.h"
#include "platform/sim/Session.h"
#include "platform/sim/WindowStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// EnumWindows callback. The LPARAM carries a pointer to a std::vector<HWND>, and each window is
// appended in the order it is enumerated. Returning true asks for the enumeration to go on, so
// every top-level window is collected.
bool Collect(win::HWND window, win::LPARAM list) {
    reinterpret_cast<std::vector<win::HWND>*>(list)->push_back(window);
    return true;
}

class WindowsTest : public ::testing::Test {
protected:
    // The store of the current simulated PC. Open writes windows straight into it, so they exist
    // without any program running.
    sim::Store& Store() { return sim::Pc::Current().GetStore(); }
    win::HWND Open(const std::string& className, const std::string& title, bool visible,
                   const std::vector<std::string>& buttons = {}) {
        // Makes a top-level window with one Button child per caption, in the order given. The
        // tests below rely on that order when they step through children with FindWindowEx.
        return sim::OpenWindow(Store(), "pcsim", className, title, visible, buttons);
    }

    // Starts a simulated program and waits until it has opened a window of that title.
    win::HANDLE StartWindowProgram(const std::string& body, const char* title, win::HWND& window) {
        // The script is written to the host file behind the Windows path. Its first lines put the
        // simulator tool's path into P, so the body can run "$P window ...".
        const fs::path host = pc_.Host("C:\\Shop\\Stand.exe");
        fs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << "#!/bin/sh\nP=\"$VALDORO_PCSIM\"\n" << body;
        win::SHELLEXECUTEINFO info;
        info.lpFile = "C:\\Shop\\Stand.exe";
        EXPECT_TRUE(win::ShellExecuteEx(info));
        // Polls FindWindow every 10 ms for up to 30 s. On timeout the window stays 0, which
        // callers catch with ASSERT_NE; the process handle is returned either way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((window = win::FindWindow(nullptr, title)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return info.hProcess;
    }
    // Reads seen.txt, which the scripts write as "$VALDORO_PC/seen.txt". When the file is missing
    // the stream reads nothing and the result is empty.
    std::string Seen() {
        std::ifstream in(pc_.Root() / "seen.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Finish(win::HANDLE process) {
        EXPECT_EQ(win::WaitForSingleObject(process, 30000), win::WAIT_OBJECT_0);
        // Starts at 99, so a failed GetExitCodeProcess shows as 99 and not as a passing 0. The
        // handle is closed here, so callers must not use it afterwards.
        win::DWORD code = 99;
        win::GetExitCodeProcess(process, code);
        win::CloseHandle(process);
        return static_cast<int>(code);
    }
    // Sets VALDORO_PCSIM for the test's lifetime; the scripts copy it into P.
    testsupport::ScopedEnv pcsim_{"VALDORO_PCSIM", testsupport::PcsimPath()};
    // Unset at first, so SendMessage waits for its default limit. The hung-program test sets it to
    // 300 and then to 60000.
    testsupport::ScopedEnv sendLimit_{"VALDORO_SEND_TIMEOUT_MS", std::nullopt};
    testsupport::TempPc pc_;
};

TEST_F(WindowsTest, EnumerationFindingTitlesAndVisibility) {
    const win::HWND main = Open("TMainWnd", "TillMainForm", true);
    const win::HWND hidden = Open("#32770", "pos security", false, {"OK"});
    const win::HWND untitled = Open("TfrmHome", "", true);
    // The dialog's buttons, in creation order: the Korean caption first, then OK. The FindWindowEx
    // checks below depend on this order.
    const win::HWND dialog = Open("#32770", "POS Security Setup", true, {"취소", "OK"});

    std::vector<win::HWND> all;
    // The expected order is the reverse of opening: the window opened last comes first.
    EXPECT_TRUE(win::EnumWindows(Collect, reinterpret_cast<win::LPARAM>(&all)));
    // Topmost first, hidden and untitled windows included, buttons not (they are children).
    EXPECT_EQ(all, (std::vector<win::HWND>{dialog, untitled, hidden, main}));

    // Each row is one FindWindow call. Class and title must each match whole, without regard to
    // letter case, and a null field matches anything.
    const struct {
        const char* name;
        const char* className;
        const char* title;
        win::HWND expected;
    } finds[] = {
        {"class and title", "TMainWnd", "TillMainForm", main},
        {"letter case does not count", "tmainwnd", "TILLMAINFORM", main},
        {"class alone, any title", "TfrmHome", nullptr, untitled},
        {"title alone", nullptr, "POS Security Setup", dialog},
        {"no such title", "TMainWnd", "Other", 0},
        {"part of a title is not the title", nullptr, "POS Security Set", 0},
        {"buttons are not top-level windows", "Button", "OK", 0},
    };
    for (const auto& f : finds)
        EXPECT_EQ(win::FindWindow(f.className, f.title), f.expected) << f.name;

    // Child buttons: by caption, in the order the program made them, the next after a given one.
    const win::HWND cancel = win::FindWindowEx(dialog, 0, "button", nullptr);
    // The search above used the class "button" in lower case and found the first child, the Korean
    // button. This search looks for the caption "OK".
    const win::HWND ok = win::FindWindowEx(dialog, 0, "Button", "OK");
    ASSERT_NE(ok, 0u);
    EXPECT_NE(cancel, ok);
    // Searching after the cancel button yields the next child in creation order, which is OK.
    EXPECT_EQ(win::FindWindowEx(dialog, cancel, "Button", nullptr), ok);
    // No OK button follows OK, so the answer is 0.
    EXPECT_EQ(win::FindWindowEx(dialog, ok, "Button", "OK"), 0u);
    EXPECT_EQ(win::FindWindowEx(dialog, 0, "Button", "아니오(&N)"), 0u);
    std::string caption;
    // The buffer of 257 has room for 256 characters plus the end mark. The result is the length in
    // characters: 2 for "OK".
    EXPECT_EQ(win::GetWindowText(ok, caption, 257), 2);
    EXPECT_EQ(caption, "OK");

    EXPECT_TRUE(win::IsWindowVisible(dialog));
    EXPECT_FALSE(win::IsWindowVisible(hidden));
    const win::HWND hiddenOk = win::FindWindowEx(hidden, 0, "Button", "OK");
    EXPECT_FALSE(win::IsWindowVisible(hiddenOk)); // a button of a hidden window is not visible
    // ShowWindow answers whether the window was visible before the call. Here that is true; on the
    // next lines it is false for the already-hidden dialog and for the hidden window, which it now
    // shows.
    EXPECT_TRUE(win::ShowWindow(dialog, win::SW_HIDE)); // it was visible
    EXPECT_FALSE(win::IsWindowVisible(dialog));
    EXPECT_FALSE(win::ShowWindow(dialog, win::SW_HIDE));
    EXPECT_FALSE(win::ShowWindow(hidden, win::SW_SHOW));
    // The button was never shown itself; it became visible because its parent did.
    EXPECT_TRUE(win::IsWindowVisible(hiddenOk));

    // The text starts non-empty to show that an empty title clears it.
    std::string text = "left over";
    EXPECT_EQ(win::GetWindowText(untitled, text, 257), 0);
    EXPECT_EQ(text, "");
    // No window has this handle: the result is 0 and the last error is set.
    EXPECT_EQ(win::GetWindowText(987654, text, 257), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(win::IsWindow(987654));
}

TEST_F(WindowsTest, GetWindowTextCutsTheTitleInUtf16Characters) {
    // Each of these characters is three UTF-8 bytes and one UTF-16 unit. A buffer of 257 keeps 256
    // units, which is 768 bytes of this string.
    const std::string hangul300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "가";
        return s;
    }();
    const struct {
        const char* name;
        std::string title;
        int buffer;
        std::string expected;
        int length;
    } cases[] = {
        {"a long Hangul title is cut to 256 characters", hangul300, 257, hangul300.substr(0, 256 * 3), 256},
        {"a short title is whole", "POS INSTALL", 257, "POS INSTALL", 11},
        {"a character outside the basic plane counts twice", "ab\xF0\x9F\x98\x80" "c", 4, "ab", 2},
        {"a buffer of one holds only the end mark", "POS", 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a window of its own. Earlier windows stay open, which does no harm
        // because each is read by its handle.
        const win::HWND window = Open("#32770", c.title, true);
        std::string text;
        EXPECT_EQ(win::GetWindowText(window, text, c.buffer), c.length);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(WindowsTest, AClickReachesTheOwningProgramAndItsWindowsEndWithIt) {
    win::HWND window = 0;
    // The script captures the window handle in h, then "window wait" writes the next message it
    // receives to seen.txt. The script ends without closing the window.
    const win::HANDLE process = StartWindowProgram(
        "h=$(\"$P\" window open \"$VALDORO_PC\" --title 'POS INSTALL' --button '예(&Y)' --button '아니오(&N)')\n"
        "\"$P\" window wait \"$VALDORO_PC\" \"$h\" > \"$VALDORO_PC/seen.txt\"\n",
        "POS INSTALL", window);
    ASSERT_NE(window, 0u);
    const win::HWND no = win::FindWindowEx(window, 0, "Button", "아니오(&N)");
    ASSERT_NE(no, 0u);
    win::ShowWindow(window, win::SW_HIDE); // hidden first, as the watcher does; the click still arrives
    // BM_CLICK answers 0. Only the last error of ERROR_SUCCESS shows that the click was delivered
    // and not refused.
    EXPECT_EQ(win::SendMessage(no, win::BM_CLICK, 0, 0), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    EXPECT_EQ(Finish(process), 0);
    EXPECT_EQ(Seen(), "click 아니오(&N)\n");
    // The program ended without closing its window: the window went with it.
    EXPECT_FALSE(win::IsWindow(window));
    EXPECT_EQ(win::FindWindow(nullptr, "POS INSTALL"), 0u);
}

TEST_F(WindowsTest, QueryEndSessionIsAnsweredByTheProgramEachTime) {
    win::HWND window = 0;
    // The program answers the first two waits by default and the third with --end-session no, then
    // closes its window.
    const win::HANDLE process = StartWindowProgram(
        "h=$(\"$P\" window open \"$VALDORO_PC\" --class TMainWnd --title TillMainForm)\n"
        "for i in 1 2; do \"$P\" window wait \"$VALDORO_PC\" \"$h\" >> \"$VALDORO_PC/seen.txt\"; done\n"
        "\"$P\" window wait \"$VALDORO_PC\" \"$h\" --end-session no >> \"$VALDORO_PC/seen.txt\"\n"
        "\"$P\" window close \"$VALDORO_PC\" \"$h\"\n",
        "TillMainForm", window);
    ASSERT_NE(window, 0u);
    // Each call blocks until the program's wait answers. 1 means the program lets the session end.
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 0); // this time it refuses
    EXPECT_EQ(Finish(process), 0);
    // The refused query is recorded too: each of the three messages appears once.
    EXPECT_EQ(Seen(), "queryendsession\nqueryendsession\nqueryendsession\n");
    // The answer 0 is the same as a refusal; only the last error shows that the window is gone.
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 0); // closed
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, AProgramThatNeverAnswersCannotHoldTheSenderForEver) {
    // A 300 ms limit. The program below opens its window and never waits for messages, looping
    // until the go file appears.
    sendLimit_.Set("300");
    win::HWND window = 0;
    const win::HANDLE process = StartWindowProgram(
        "\"$P\" window open \"$VALDORO_PC\" --class TMainWnd --title Hung >/dev/null\n"
        "while [ ! -e \"$VALDORO_PC/go\" ]; do sleep 0.05; done\n",
        "Hung", window);
    ASSERT_NE(window, 0u);
    const auto begin = std::chrono::steady_clock::now();
    // The sender gives up with 0 and ERROR_TIMEOUT instead of blocking. The 20 s bound leaves room
    // for a slow machine.
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    // The program ends while a sender waits for it: the sender is told at once.
    sendLimit_.Set("60000");
    std::ofstream(pc_.Root() / "go") << "end\n";
    EXPECT_EQ(win::SendMessage(window, win::WM_QUERYENDSESSION, 0, 0), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_EQ(Finish(process), 0);
}

} // namespace
