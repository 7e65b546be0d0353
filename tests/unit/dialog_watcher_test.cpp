// The watcher of the security modules' installer dialogs, tick by tick, over windows of other
// programs on the simulated PC: which window it hides, which button it presses, and what it
// leaves alone.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"

#include "platform/Windows.h"
#include "platform/sim/WindowStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A window of an installer, opened in this order (the last opened is enumerated first).
struct Dialog {
    std::string title;
    std::vector<std::string> buttons;
    bool visible = true;
};

// What became of each dialog: the button its program was told was pressed ("" none), and
// whether it is still visible.
struct Outcome {
    std::string pressed;
    bool visible = true;
    bool operator==(const Outcome& other) const { return pressed == other.pressed && visible == other.visible; }
};
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{pressed \"" << o.pressed << "\", " << (o.visible ? "visible" : "hidden") << "}";
}

struct WatcherCase {
    const char* name;
    int security; // the selected item of the security module list
    std::vector<Dialog> dialogs;
    int ticks;
    std::vector<Outcome> outcomes; // one per dialog
    bool softForumInstalled;
};
void PrintTo(const WatcherCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string No = "아니오(&N)";

const WatcherCase Cases[] = {
    {"SoftCamp presses OK of POS Security Setup", 2, {{"POS Security Setup", {"취소", "OK"}}}, 1, {{"OK", false}}, false},
    {"SoftCamp for PS/2 as well", 3, {{"POS Security Setup", {"OK"}}}, 1, {{"OK", false}}, false},
    {"no module: nothing is answered", 0, {{"POS Security Setup", {"OK"}}, {"POS INSTALL", {No}}}, 1,
     {{"", true}, {"", true}}, false},
    {"pos security in lower case is not matched", 2, {{"pos security", {"OK"}}}, 1, {{"", true}}, false},
    {"the title part anywhere in the title", 2, {{"Setup - POS Security", {"OK"}}}, 1, {{"OK", false}}, false},
    {"a hidden matching window is skipped", 2, {{"POS Security Setup", {"OK"}, false}}, 1, {{"", false}}, false},
    {"without OK the window stays hidden and the scan goes on", 2,
     {{"POS Security Setup", {"OK"}}, {"POS Security Notice", {"닫기"}}}, 1, {{"OK", false}, {"", false}}, false},
    {"SoftForum presses No of POS INSTALL and notes the restart", 1, {{"POS INSTALL", {"예(&Y)", No}}}, 1,
     {{No, false}}, true},
    {"SoftForum without its No button: hidden, no restart", 1, {{"POS INSTALL", {"OK"}}}, 1, {{"", false}}, false},
    {"SoftForum leaves the SoftCamp window alone", 1, {{"POS Security Setup", {"OK"}}}, 1, {{"", true}}, false},
    {"SoftCamp leaves the SoftForum window alone", 2, {{"POS INSTALL", {No}}}, 1, {{"", true}}, false},
    {"two windows in one tick: only the first enumerated", 2,
     {{"POS Security Setup 1", {"OK"}}, {"POS Security Setup 2", {"OK"}}}, 1, {{"", true}, {"OK", false}}, false},
    {"two windows in two ticks: the second at the next", 2,
     {{"POS Security Setup 1", {"OK"}}, {"POS Security Setup 2", {"OK"}}}, 2, {{"OK", false}, {"OK", false}}, false},
};

// The program that owns one dialog: pcsim's message loop for the window, in a process of its
// own, until a button is pressed or the window goes.
class DialogOwner {
public:
    DialogOwner(const std::filesystem::path& pc, win::HWND window) {
        const std::string command = "\"" + testsupport::PcsimPath() + "\" window wait \"" + pc.string() + "\" " +
                                    std::to_string(window);
        pipe_ = ::popen(command.c_str(), "r");
    }
    ~DialogOwner() {
        if (pipe_ != nullptr) ::pclose(pipe_);
    }
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;
    // What the loop ended with: "click CAPTION" or "gone". Call after the window went.
    std::string Ended() {
        std::string out;
        std::array<char, 256> buffer{};
        std::size_t n = 0;
        while (pipe_ != nullptr && (n = std::fread(buffer.data(), 1, buffer.size(), pipe_)) > 0)
            out.append(buffer.data(), n);
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

private:
    FILE* pipe_ = nullptr;
};

class Watcher : public ::testing::TestWithParam<WatcherCase> {};

TEST_P(Watcher, AnswersOneWindowPerTick) {
    const WatcherCase& c = GetParam();
    // Every dialog here has a program that answers; the send limit is only for hung programs.
    testsupport::ScopedEnv sendLimit("VALDORO_SEND_TIMEOUT_MS", "600000");
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.ProcessList = new std::vector<TWindowList>();
    f.VanSecurityModuleComboBox->SetItemIndex(c.security);
    ASSERT_EQ(f.VanSecurityModuleComboBox->ItemIndex(), c.security);

    sim::Store& store = sim::Pc::Current().GetStore();
    std::vector<win::HWND> windows;
    std::vector<std::unique_ptr<DialogOwner>> owners;
    for (const Dialog& d : c.dialogs) {
        windows.push_back(sim::OpenWindow(store, "pcsim", "#32770", d.title, d.visible, d.buttons));
        owners.push_back(std::make_unique<DialogOwner>(pc.Root(), windows.back()));
    }
    // A window without a title is never listed.
    const win::HWND untitled = sim::OpenWindow(store, "pcsim", "#32770", "", true, {"OK"});

    for (int tick = 0; tick < c.ticks; ++tick)
        f.TimerTimer(&f);

    std::vector<std::string> listed;
    for (const TWindowList& entry : *f.ProcessList) {
        EXPECT_NE(entry.Handle, static_cast<std::intptr_t>(untitled));
        listed.push_back(entry.Caption);
    }
    std::vector<std::string> titles;
    for (auto it = c.dialogs.rbegin(); it != c.dialogs.rend(); ++it)
        titles.push_back(it->title);
    EXPECT_EQ(listed, titles) << "the last scan, in enumeration order";

    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Outcome o;
        o.visible = win::IsWindowVisible(windows[i]);
        sim::CloseWindow(store, windows[i]);
        const std::string ended = owners[i]->Ended();
        if (ended.rfind("click ", 0) == 0)
            o.pressed = ended.substr(6);
        else
            EXPECT_EQ(ended, "gone");
        outcomes.push_back(o);
    }
    sim::CloseWindow(store, untitled);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(f.SoftForumInstalled, c.softForumInstalled);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Watcher, ::testing::ValuesIn(Cases), testsupport::ByName());

} // namespace
