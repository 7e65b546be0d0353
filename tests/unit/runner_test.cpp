// The program runner on the simulated PC: simulated programs, a system program, failures.
#include "SetupFormFixture.h"
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const std::string Folder = "C:\\Temp\\Src\\";

// Records what it was started with, runs about 300 ms, then leaves a mark that it ended.
const char* const SlowRecorder = "#!/bin/sh\n"
                                 "dir=\"$VALDORO_PC/drives/C/Temp/Src\"\n"
                                 "printf '%s|%s' \"$VALDORO_SHOW\" \"$VALDORO_CMDLINE\" > \"$dir/seen.txt\"\n"
                                 "sleep 0.3\n"
                                 "printf done > \"$dir/ended.txt\"\n";

// Waits until it is told to go on: ends only when the test lets it.
const char* const Waiter = "#!/bin/sh\n"
                           "dir=\"$VALDORO_PC/drives/C/Temp/Src\"\n"
                           "while [ ! -e \"$dir/go.txt\" ]; do sleep 0.02; done\n"
                           "printf done > \"$dir/ended.txt\"\n";

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::ForceDirectories(Folder));
        form().SourceFolder = Folder;
    }

    TSetupMainForm& form() { return fixture_.Form(); }
    testsupport::RecordingFrontEnd& ui() { return fixture_.Ui(); }

    static void Put(const std::string& name, const std::string& content) {
        ASSERT_TRUE(win::WriteFileBytes(Folder + name, content));
    }
    static std::string Read(const std::string& name) {
        std::string data;
        return win::ReadFileBytes(Folder + name, data) ? data : std::string("<missing>");
    }

    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
    // The shell reaches the built-in system programs through pcsim.
    testsupport::ScopedEnv pcsim_{"VALDORO_PCSIM", testsupport::PcsimPath()};
};

TEST_F(RunnerTest, WaitingKeepsTheWindowAliveUntilTheProgramEnds) {
    Put("Slow.exe", SlowRecorder);
    // A 100 ms timer, as the dialog watcher's, and the user's click on the close button.
    int fired = 0;
    TTimer timer(nullptr);
    timer.Interval = 100;
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    timer.OnTimer = [&](TObject*) {
        if (++fired == 1) form().CloseButton->UserClick();
    };
    form().CloseButton->SetEnabled(true);

    EXPECT_TRUE(form().RunProgram(Folder + "Slow.exe", "/q \"a b\"", "느린 도구", true, true));
    timer.SetEnabled(false);

    EXPECT_EQ(Read("ended.txt"), "done"); // returned only after the end
    EXPECT_GT(fired, 0);
    EXPECT_EQ(form().Tag, 1);
    EXPECT_EQ(ui().progress, std::vector<std::string>{"느린 도구 설치 중..."});
    ASSERT_EQ(ui().runs.size(), 1u);
    EXPECT_EQ(ui().runs[0].file, Folder + "Slow.exe");
    EXPECT_TRUE(ui().runs[0].result);
}

struct ShowCase {
    const char* name;
    bool show;
    const char* parameters;
    const char* seen; // VALDORO_SHOW|command line, as the program saw them
};

class RunnerShowTest : public RunnerTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(RunnerShowTest, PassesShowAndParametersUnchanged) {
    const ShowCase& c = GetParam();
    Put("Slow.exe", SlowRecorder);
    EXPECT_TRUE(form().RunProgram(Folder + "Slow.exe", c.parameters, "", c.show, true));
    EXPECT_EQ(Read("seen.txt"), c.seen);
    EXPECT_TRUE(ui().progress.empty()); // no title, no progress line
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerShowTest,
                         ::testing::Values(ShowCase{"shown", true, "/passive /norestart",
                                                    "1|/passive /norestart"},
                                           ShowCase{"hidden", false, "x -y -o\"C:\\A B\\\"   \"C:\\T\\a.7z\"",
                                                    "0|x -y -o\"C:\\A B\\\"   \"C:\\T\\a.7z\""},
                                           ShowCase{"no_parameters", false, "", "0|"}),
                         testsupport::ByName());

TEST_F(RunnerTest, WithoutWaitReturnsWhileTheProgramRuns) {
    Put("Waiter.exe", Waiter);
    EXPECT_TRUE(form().RunProgram(Folder + "Waiter.exe", "", "", false, false));
    // The program cannot have ended: it waits for this file.
    EXPECT_EQ(Read("ended.txt"), "<missing>");
    Put("go.txt", "");
    for (int i = 0; i < 500 && Read("ended.txt") != "done"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Read("ended.txt"), "done");
}

struct FailureCase {
    const char* name;
    const char* file;
    bool progressShown; // the existence test passed, the start failed
    win::DWORD lastError;
};

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunnerFailureTest, FailsWithTheShellsError) {
    const FailureCase& c = GetParam();
    Put("Notes.exe", "MZ not a simulated program");
    win::SetLastError(0);
    EXPECT_FALSE(form().RunProgram(c.file, "/q", "도구", false, true));
    EXPECT_EQ(win::GetLastError(), c.lastError);
    EXPECT_EQ(ui().progress.size(), c.progressShown ? 1u : 0u);
    ASSERT_EQ(ui().runs.size(), 1u);
    EXPECT_FALSE(ui().runs[0].result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerFailureTest,
    ::testing::Values(
        FailureCase{"missing_path", "C:\\Temp\\Src\\Missing.exe", false, win::ERROR_FILE_NOT_FOUND},
        FailureCase{"missing_folder", "C:\\Nowhere\\Missing.exe", false, win::ERROR_PATH_NOT_FOUND},
        FailureCase{"not_a_program", "C:\\Temp\\Src\\Notes.exe", true, win::ERROR_BAD_EXE_FORMAT},
        // A bare name is not tested first: the shell looks for it and fails.
        FailureCase{"bare_unknown", "nosuchtool.exe", true, win::ERROR_FILE_NOT_FOUND}),
    testsupport::ByName());

TEST_F(RunnerTest, ABareSystemProgramIsFoundByTheShell) {
    Put("Van.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"Port\"=\"COM3\"\r\n");
    EXPECT_TRUE(form().RunProgram("regedit.exe", "/s \"" + Folder + "Van.reg\"", "", false, true));

    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ValdoroTest", false));
    EXPECT_EQ(reg.ReadString("Port"), "COM3");
}

} // namespace
