// Restarting the simulated PC: the shutdown privilege and ExitWindowsEx, what a restart ends and
// starts, running programs holding their files, and the RunOnce pass of the next logon.
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Restart.h"
#include "platform/Services.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/Session.h"
#include "platform/sim/StoreSql.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Opened through TRegistry on a 64-bit profile, this path lands in the 32-bit view under
// Wow6432Node, as runs[1].key shows. Through sim::reg it is the native key.
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Writes a shell script at the host path that the simulated PC maps the Windows path to. These
// scripts are the programs that ShellExecuteEx and the RunOnce pass start.
void WriteProgram(const testsupport::TempPc& pc, const std::string& windowsPath, const std::string& body) {
    const fs::path host = pc.Host(windowsPath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << "#!/bin/sh\n" << body;
}

// Reads the whole host file as bytes. A missing file gives an empty string.
std::string ReadHost(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process's shutdown privilege, switched as the setup does it.
bool SetShutdownPrivilege(bool enable, win::DWORD access = win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY) {
    win::HANDLE token = 0;
    // Fails, and leaves the open error in GetLastError, when the token cannot be opened with the
    // access asked for.
    if (!win::OpenProcessToken(win::GetCurrentProcess(), access, token)) return false;
    win::TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    bool ok = win::LookupPrivilegeValue("", win::SE_SHUTDOWN_NAME, privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = enable ? win::SE_PRIVILEGE_ENABLED : 0;
    // Adjusting needs TOKEN_ADJUST_PRIVILEGES. A token opened only with TOKEN_QUERY fails here
    // with ERROR_ACCESS_DENIED.
    ok = ok && win::AdjustTokenPrivileges(token, false, privileges);
    // Saved because the CloseHandle calls below would overwrite it. It is restored so that callers
    // read the error from the lookup or the adjustment.
    const win::DWORD error = win::GetLastError();
    EXPECT_TRUE(win::CloseHandle(token));
    EXPECT_FALSE(win::CloseHandle(token)); // a closed token is no handle any more
    win::SetLastError(error);
    return ok;
}

// The cases share one process token and run in order: the first disables the privilege, and the
// query-only case cannot change that, so its restart is still refused. Each case clears
// restart_request first, so any request found belongs to that case.
TEST(RestartRequest, ExitWindowsExNeedsTheShutdownPrivilegeForARestart) {
    testsupport::TempPc pc;
    sim::RestartRequest request;
    const struct {
        const char* name;
        std::function<bool()> prepare;
        win::UINT flags;
        bool accepted;
        win::DWORD error;
    } cases[] = {
        {"restart without the privilege", [] { return SetShutdownPrivilege(false); }, win::EWX_REBOOT, false,
         win::ERROR_PRIVILEGE_NOT_HELD},
        {"token opened only for query",
         [] {
             // This case prepares successfully only when the adjustment fails with
             // ERROR_ACCESS_DENIED.
             return !SetShutdownPrivilege(true, win::TOKEN_QUERY) &&
                    win::GetLastError() == win::ERROR_ACCESS_DENIED;
         },
         win::EWX_REBOOT, false, win::ERROR_PRIVILEGE_NOT_HELD},
        {"logoff needs no privilege", [] { return true; }, win::EWX_LOGOFF, true, win::ERROR_SUCCESS},
        {"restart with the privilege enabled", [] { return SetShutdownPrivilege(true); }, win::EWX_REBOOT,
         true, win::ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Pc::Current().GetStore().Exec("DELETE FROM restart_request");
        ASSERT_TRUE(c.prepare());
        EXPECT_EQ(win::ExitWindowsEx(c.flags, 0), c.accepted);
        EXPECT_EQ(win::GetLastError(), c.error);
        // An accepted call records a request with its flags. A refused call records none.
        ASSERT_EQ(sim::GetRestartRequest(sim::Pc::Current().GetStore(), request), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(request.flags, c.flags);
        }
    }

    win::LUID luid;
    // An unknown privilege name, a remote system name and a made-up process handle (1234) all
    // fail.
    EXPECT_FALSE(win::LookupPrivilegeValue("", "SeMadeUpPrivilege", luid));
    EXPECT_EQ(win::GetLastError(), win::ERROR_NO_SUCH_PRIVILEGE);
    EXPECT_FALSE(win::LookupPrivilegeValue("OTHER-PC", win::SE_SHUTDOWN_NAME, luid));
    win::HANDLE token = 0;
    EXPECT_FALSE(win::OpenProcessToken(1234, win::TOKEN_QUERY, token));
    // The last case left the privilege enabled, so it is turned off here to keep later tests from
    // inheriting it.
    SetShutdownPrivilege(false);
}

class SessionTest : public ::testing::Test {
protected:
    sim::Store& Store() { return sim::Pc::Current().GetStore(); }
    win::DWORD State(const std::string& service) {
        win::DWORD state = 0;
        EXPECT_TRUE(win::QueryServiceState(service, state));
        return state;
    }
    // Starts a program and leaves it running; the caller ends it.
    win::HANDLE Start(const std::string& windowsPath) {
        // The returned process handle stays open. The caller must wait on it and close it.
        win::SHELLEXECUTEINFO info;
        info.lpFile = windowsPath;
        EXPECT_TRUE(win::ShellExecuteEx(info)) << win::GetLastError();
        return info.hProcess;
    }
    // A 64-bit Windows 7 profile, so both registry views exist for the RunOnce test.
    testsupport::TempPc pc_{"7-sp1-x64"};
};

TEST_F(SessionTest, ARunningProgramHoldsItsFileUntilItEnds) {
    // The script blocks reading a FIFO in the PC root, which keeps the program running while the
    // test tries to delete its file.
    WriteProgram(pc_, "C:\\Shop\\Pos.exe", "read line < \"$VALDORO_PC/go\"\n");
    ::mkfifo((pc_.Root() / "go").c_str(), 0600);
    const win::HANDLE process = Start("C:\\Shop\\Pos.exe");
    EXPECT_FALSE(win::DeleteFile("C:\\Shop\\Pos.exe"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(win::CopyFile("C:\\Shop\\Pos.exe", "C:\\Shop\\Copy.exe", false)); // reading is allowed

    // Writing a line to the FIFO unblocks the script's read, so the program ends.
    std::ofstream(pc_.Root() / "go") << "end\n";
    EXPECT_EQ(win::WaitForSingleObject(process, 30000), win::WAIT_OBJECT_0);
    // Ended, even before anyone closed the handle: the file is free.
    EXPECT_TRUE(win::DeleteFile("C:\\Shop\\Pos.exe")) << win::GetLastError();
    win::CloseHandle(process);
}

// Each row gives a start type, the state before the restart, a start time (-1 makes the start
// never finish, leaving START_PENDING) and the expected state after. Automatic services end up
// running, and demand-start and disabled services end up stopped.
TEST_F(SessionTest, RestartEndsTheSessionAndStartsServicesByTheirStartType) {
    const struct {
        const char* name;
        win::DWORD startType;
        win::DWORD before;
        std::int64_t startMs;
        win::DWORD after;
    } services[] = {
        {"AutoRunning", sim::SERVICE_AUTO_START, win::SERVICE_RUNNING, 300, win::SERVICE_RUNNING},
        {"AutoStopped", sim::SERVICE_AUTO_START, win::SERVICE_STOPPED, 300, win::SERVICE_RUNNING},
        {"AutoHanging", sim::SERVICE_AUTO_START, win::SERVICE_STOPPED, -1, win::SERVICE_START_PENDING},
        {"DemandRunning", sim::SERVICE_DEMAND_START, win::SERVICE_RUNNING, 300, win::SERVICE_STOPPED},
        {"DemandStopPending", sim::SERVICE_DEMAND_START, win::SERVICE_STOP_PENDING, 300,
         win::SERVICE_STOPPED},
        {"DisabledRunning", sim::SERVICE_DISABLED, win::SERVICE_RUNNING, 300, win::SERVICE_STOPPED},
    };
    for (const auto& s : services) {
        sim::AddService(Store(), s.name, s.name, s.startType, s.before);
        sim::SetServiceTimings(Store(), s.name, s.startMs, 300);
    }
    WriteProgram(pc_, "C:\\Shop\\Pos.exe", "sleep 60\n");
    const win::HANDLE process = Start("C:\\Shop\\Pos.exe");
    WriteProgram(pc_, "C:\\Shop\\Data.txt", "");
    // A lock, a window row and a restart request are all set up so that the checks below show the
    // restart clears each of them.
    Store().Lock(pc_.Host("C:\\Shop\\Data.txt"), "pcsim");
    Store().Exec(
        "INSERT INTO windows (owner, class_name, title, visible) VALUES ('pcsim', 'TMainWnd', 'T', 1)");
    sim::RecordRestartRequest(Store(), sim::RestartRequest{win::EWX_REBOOT, 0, "C:\\Setup.exe", 1});

    // Only running programs are reported as ended. The locked file and the window are cleared but
    // not listed.
    const std::vector<std::string> ended = sim::RestartPc(sim::Pc::Current());
    EXPECT_EQ(ended, std::vector<std::string>{"C:\\Shop\\Pos.exe"});
    EXPECT_EQ(win::WaitForSingleObject(process, 30000), win::WAIT_OBJECT_0);
    win::CloseHandle(process);
    for (const auto& s : services)
        EXPECT_EQ(State(s.name), s.after) << s.name;
    EXPECT_TRUE(win::DeleteFile("C:\\Shop\\Pos.exe"));
    EXPECT_TRUE(win::DeleteFile("C:\\Shop\\Data.txt"));
    sim::RestartRequest request;
    // The restart consumes the recorded request.
    EXPECT_FALSE(sim::GetRestartRequest(Store(), request));
    sim::Statement windows(Store().Db(), "SELECT COUNT(*) FROM windows");
    ASSERT_TRUE(windows.Step());
    EXPECT_EQ(windows.Int(0), 0);
}

TEST_F(SessionTest, LogonRunsEachRunOnceValueOfBothViewsOnceDeletedFirst) {
    // Each program notes its name and whether its value was still there when it ran.
    const std::string log = (pc_.Root() / "log.txt").string();
    // Each script queries its own RunOnce value through the pcsim tool and logs "present" or
    // "gone", its path and its command line.
    const std::string body =
        "reg() { \"$VALDORO_PCSIM\" reg query \"$VALDORO_PC\" \"$1\" --value \"$2\" >/dev/null 2>&1"
        " && echo present || echo gone; }\n"
        "echo \"$VALDORO_EXE [$VALDORO_CMDLINE] $(reg \"$KEY\" \"$NAME\")\" >> " +
        log + "\n";
    // Gives the scripts the path of the pcsim tool they call.
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    WriteProgram(pc_, "C:\\A\\First.exe", "KEY='HKLM\\" + std::string(kRunOnce) + "' NAME=one\n" + body);
    // Second.exe writes a new native RunOnce value named "later" during the logon, then exits with
    // code 4.
    WriteProgram(
        pc_, "C:\\A\\Second.exe",
        "KEY='HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce' NAME=two\n" + body +
            "\"$VALDORO_PCSIM\" reg set \"$VALDORO_PC\" "
            "'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce' later --data C:\\A\\First.exe\n"
            "exit 4\n");
    // Written straight into the store's native key, bypassing the 32-bit redirection that
    // TRegistry applies.
    const std::int64_t nativeKey = sim::reg::CreateKey(
        Store(), sim::reg::StoreKey{sim::reg::kLocalMachineId, sim::reg::SplitPath(kRunOnce)});
    sim::reg::SetValue(Store(), nativeKey, "one", 1, "\"C:\\A\\First.exe\" /x \"y z\"");
    // Type 4 is a DWORD. The RunOnce pass neither runs it nor deletes it.
    sim::reg::SetValue(Store(), nativeKey, "number", 4, sim::reg::EncodeDword(1)); // not a command
    win::TRegistry registry; // the 32-bit view, as the setup writes it
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKey(kRunOnce, true));
    registry.WriteString("two", "\"C:\\A\\Second.exe\"");
    registry.WriteString("missing", "C:\\A\\None.exe /q");
    registry.CloseKey();

    const std::vector<sim::RunOnceRun> runs = sim::RunOnceAtLogon(sim::Pc::Current());
    // Here the native value runs first, then the two 32-bit values. "missing" is reported as not
    // started, with ERROR_FILE_NOT_FOUND.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].name, "one");
    EXPECT_TRUE(runs[0].started);
    EXPECT_EQ(runs[0].exitCode, 0u);
    EXPECT_EQ(runs[1].name, "two");
    EXPECT_EQ(runs[1].exitCode, 4u);
    EXPECT_EQ(runs[1].key,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    EXPECT_EQ(runs[2].name, "missing");
    EXPECT_FALSE(runs[2].started);
    EXPECT_EQ(runs[2].error, win::ERROR_FILE_NOT_FOUND);
    // Both scripts saw their value already gone, and the parameters reached First.exe without its
    // quoted path. "later", written during the pass, did not run in it.
    EXPECT_EQ(ReadHost(log), "C:\\A\\First.exe [/x \"y z\"] gone\nC:\\A\\Second.exe [] gone\n");

    // Only the value written during the logon remains, for the next one; the DWORD is untouched.
    const std::vector<sim::reg::Value> left = sim::reg::ListValues(Store(), nativeKey);
    // Left are the DWORD and the value written during the logon. The 32-bit key is empty, which
    // shows that even "missing", which never started, was deleted.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "number");
    EXPECT_EQ(left[1].name, "later");
    ASSERT_TRUE(registry.OpenKey(kRunOnce, false));
    EXPECT_TRUE(registry.GetValueNames().empty());
}

// The rows cover these cases: a quoted program; leading spaces skipped while the parameters keep
// their inner and trailing spaces; an unquoted path split at the first space; an unterminated
// quote taking the rest; and empty input giving two empty strings.
TEST(RunOnceCommand, SplitsTheProgramFromItsParameters) {
    const struct {
        const char* command;
        const char* file;
        const char* parameters;
    } cases[] = {
        {"\"C:\\Program Files\\V\\Setup.exe\"", "C:\\Program Files\\V\\Setup.exe", ""},
        {"\"C:\\WINDOWS\\ValdoroDel.bat\"", "C:\\WINDOWS\\ValdoroDel.bat", ""},
        {"  \"C:\\A b\\x.exe\"  /s  \"q r\" ", "C:\\A b\\x.exe", "/s  \"q r\" "},
        {"C:\\A\\x.exe /s", "C:\\A\\x.exe", "/s"},
        {"\"C:\\unterminated", "C:\\unterminated", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string file, parameters;
        sim::SplitCommand(c.command, file, parameters);
        EXPECT_EQ(file, c.file) << c.command;
        EXPECT_EQ(parameters, c.parameters) << c.command;
    }
}

} // namespace
