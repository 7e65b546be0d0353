// The simulated shell: simulated programs, built-in system programs, .msu packages, waiting.
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/sim/Builtins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    // Writes a file on the PC, creating its folders on the host.
    void Write(const std::string& windowsPath, const std::string& content) {
        const fs::path host = pc.Host(windowsPath);
        fs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << content;
    }

    std::string Read(const std::string& windowsPath) {
        std::ifstream in(pc.Host(windowsPath), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static long long RunAndWait(win::SHELLEXECUTEINFO& info) { return testsupport::RunAndWait(info); }

    // The shell finds pcsim for built-ins through this variable (CTest sets it too).
    testsupport::ScopedEnv pcsim_{"VALDORO_PCSIM", testsupport::PcsimPath()};
    testsupport::TempPc pc;
};

// A simulated program that records what it was given and ends with the code it is told.
const char* kRecorder = "#!/bin/sh\n"
                        "out=\"$VALDORO_PC/drives/C/seen.txt\"\n"
                        "printf 'exe=%s\\n' \"$VALDORO_EXE\" > \"$out\"\n"
                        "printf 'cmdline=%s\\n' \"$VALDORO_CMDLINE\" >> \"$out\"\n"
                        "printf 'show=%s\\n' \"$VALDORO_SHOW\" >> \"$out\"\n"
                        "printf 'pcsim=%s\\n' \"$VALDORO_PCSIM\" >> \"$out\"\n"
                        "printf 'cwd=%s\\n' \"$VALDORO_CWD\" >> \"$out\"\n"
                        "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\" >> \"$out\"; done\n"
                        "exit ${EXIT_WITH:-7}\n";

TEST_F(ProcessTest, SimulatedProgramSeesItsEnvironmentAndArguments) {
    Write("C:\\Temp\\S\\Tool.exe", kRecorder);
    win::SHELLEXECUTEINFO info;
    info.lpFile = "c:\\temp\\s\\tool.exe"; // any letter case, as on NTFS
    info.lpParameters = R"(/quiet "C:\Program Files\V\" -o"C:\a b")";
    info.nShow = win::SW_HIDE;
    info.lpDirectory = "C:\\Temp";
    EXPECT_EQ(RunAndWait(info), 7);

    const std::string seen = Read("C:\\seen.txt");
    EXPECT_NE(seen.find("exe=C:\\Temp\\S\\Tool.exe\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("cmdline=/quiet \"C:\\Program Files\\V\\\" -o\"C:\\a b\"\n"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("show=0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("pcsim=/"), std::string::npos) << seen;
    EXPECT_NE(seen.find("cwd=C:\\Temp\n"), std::string::npos) << seen;
    // "$@" is split by CommandLineToArgvW's rules: the backslash before the quote escapes it.
    EXPECT_NE(seen.find("arg=/quiet\narg=C:\\Program Files\\V\" -oC:\\a\narg=b\n"), std::string::npos)
        << seen;
}

TEST_F(ProcessTest, ExitCodeAndShowFlagReachTheCaller) {
    Write("C:\\Temp\\Tool.exe", kRecorder);
    {
        testsupport::ScopedEnv exitWith("EXIT_WITH", "0");
        win::SHELLEXECUTEINFO info;
        info.lpFile = "C:\\Temp\\Tool.exe";
        EXPECT_EQ(RunAndWait(info), 0);
    }
    EXPECT_NE(Read("C:\\seen.txt").find("show=1\n"), std::string::npos);
}

TEST_F(ProcessTest, WaitTimesOutWhileTheProgramRunsThenCompletes) {
    const fs::path gate = pc.Root() / "gate";
    Write("C:\\Temp\\Slow.exe",
          "#!/bin/sh\nwhile [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done\nexit 3\n");
    win::SHELLEXECUTEINFO info;
    info.lpFile = "C:\\Temp\\Slow.exe";
    ASSERT_TRUE(win::ShellExecuteEx(info));
    EXPECT_EQ(win::WaitForSingleObject(info.hProcess, 50), win::WAIT_TIMEOUT);
    win::DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    EXPECT_EQ(code, win::STILL_ACTIVE);

    std::ofstream(gate) << "go";
    win::DWORD result = win::WAIT_TIMEOUT;
    while (result == win::WAIT_TIMEOUT)
        result = win::WaitForSingleObject(info.hProcess, 50);
    EXPECT_EQ(result, win::WAIT_OBJECT_0);
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(win::CloseHandle(info.hProcess));
    // A closed handle is gone.
    EXPECT_EQ(win::WaitForSingleObject(info.hProcess, 0), win::WAIT_FAILED);
    EXPECT_FALSE(win::CloseHandle(info.hProcess));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

struct StartFailure {
    const char* file;
    win::DWORD error;
    const char* directory = "";
};

TEST_F(ProcessTest, StartFailuresCarryWindowsErrorCodes) {
    // A real PE image (a DOS header is enough to be no script), a text file, a folder.
    Write("C:\\Temp\\Real.exe", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(120, '\0'));
    Write("C:\\Temp\\readme.txt", "hello\r\n");
    const StartFailure cases[] = {
        {"C:\\Temp\\Missing.exe", win::ERROR_FILE_NOT_FOUND},
        {"C:\\NoFolder\\Setup.exe", win::ERROR_PATH_NOT_FOUND},
        {"C:\\Temp\\Bad|Name.exe", win::ERROR_INVALID_NAME},
        {"C:\\Temp\\Real.exe", win::ERROR_BAD_EXE_FORMAT},
        {"C:\\Temp\\readme.txt", win::ERROR_BAD_EXE_FORMAT},
        {"C:\\Temp", win::ERROR_BAD_EXE_FORMAT},
        {"NoSuchProgram", win::ERROR_FILE_NOT_FOUND},
        {"", win::ERROR_FILE_NOT_FOUND},
        {"C:\\Temp\\Tool.exe", win::ERROR_DIRECTORY, "C:\\NoSuchFolder"}, // a runnable file, bad folder
    };
    Write("C:\\Temp\\Tool.exe", kRecorder);
    for (const auto& c : cases) {
        win::SHELLEXECUTEINFO info;
        info.lpFile = c.file;
        info.lpDirectory = c.directory;
        win::SetLastError(0);
        EXPECT_FALSE(win::ShellExecuteEx(info)) << c.file;
        EXPECT_EQ(win::GetLastError(), c.error) << c.file;
        EXPECT_EQ(info.hProcess, 0) << c.file;
    }
}

TEST_F(ProcessTest, BareNameIsFoundInTheWindowsFolders) {
    Write("C:\\WINDOWS\\system32\\mytool.exe", kRecorder);
    win::SHELLEXECUTEINFO info;
    info.lpFile = "MyTool"; // ".exe" is tried as the shell does
    EXPECT_EQ(RunAndWait(info), 7);
    EXPECT_NE(Read("C:\\seen.txt").find("exe=C:\\WINDOWS\\system32\\mytool.exe\n"), std::string::npos);
}

TEST_F(ProcessTest, MsuPackageOpensThroughItsHandler) {
    // A package that is itself a simulated program installs by running it.
    Write("C:\\Temp\\S\\Windows6.0-KB968930-x86.MSU", kRecorder);
    win::SHELLEXECUTEINFO info;
    info.lpFile = "C:\\Temp\\S\\Windows6.0-KB968930-x86.MSU";
    info.lpParameters = "/quiet /norestart";
    EXPECT_EQ(RunAndWait(info), 7);
    const std::string seen = Read("C:\\seen.txt");
    EXPECT_NE(seen.find("exe=C:\\Temp\\S\\Windows6.0-KB968930-x86.MSU\n"), std::string::npos) << seen;

    // A package the PC cannot read still starts the handler, which then fails.
    Write("C:\\Temp\\S\\broken.msu", "MSCF not a script");
    win::SHELLEXECUTEINFO broken;
    broken.lpFile = "C:\\Temp\\S\\broken.msu";
    EXPECT_EQ(RunAndWait(broken), 1);
}

TEST_F(ProcessTest, BareRegeditImportsARegFile) {
    // REGEDIT4 files are ANSI: "값" in code page 949.
    Write("C:\\Temp\\S\\v.reg",
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ProcTest]\r\n\"Name\"=\"\xB0\xAA\"\r\n");
    win::SHELLEXECUTEINFO info;
    info.lpFile = "REGEDIT.EXE"; // built-in names are matched in any letter case
    info.lpParameters = "/s \"C:\\Temp\\S\\v.reg\"";
    info.nShow = win::SW_HIDE;
    EXPECT_EQ(RunAndWait(info), 0);

    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\ProcTest"));
    EXPECT_EQ(reg.ReadString("Name"), "값");
}

TEST(Builtins, NamesAndDispatch) {
    for (const char* name :
         {"regedit.exe", "REGEDIT", "regsvr32.exe", "net", "NET.EXE", "netsh", "netsh.exe", "wusa.exe"})
        EXPECT_TRUE(sim::IsBuiltin(name)) << name;
    for (const char* name : {"notepad.exe", "7za.exe", "", "net.com"})
        EXPECT_FALSE(sim::IsBuiltin(name)) << name;
    EXPECT_EQ(sim::RunBuiltin("calc.exe", {}), -1);
    EXPECT_EQ(sim::RunBuiltin("regsvr32.exe", {"/s"}), 1); // no file named: a usage error
}

} // namespace
