// The running session of a simulated PC: the programs started by its shell (each holding its own
// file while it runs), a recorded restart request, and what a restart and the next logon do.
// Internal to the sim backend and pcsim.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sim {

class Pc;
class Store;

// The holder name of a running program: "program:PID:START" (START tells a reused process id
// apart). Other holders ("pcsim", a test's name) hold until released or the PC restarts.
std::string ProgramHolder(pid_t pid);
// The holder of this process's parent: the program that runs a helper verb.
std::string ParentProgramHolder();
// The program of the PC's session that this process runs for: the nearest ancestor the shell
// started (a helper verb run by a script, even from a subshell). Empty when there is none.
std::string NearestProgramHolder(Store& store);
// Whether a holder still runs; holders that are not programs always count as running.
bool IsHolderAlive(const std::string& holder);

// Records a program started by the shell and locks its file until it ends.
void RegisterProgram(Store& store, pid_t pid, const std::string& windowsPath,
                     const std::filesystem::path& hostFile);

// ExitWindowsEx's request, kept until the PC restarts.
struct RestartRequest {
    win::UINT flags = 0;
    win::DWORD reason = 0;
    std::string program; // the Windows path of the program that asked
    std::int64_t requestedMs = 0;
};
void RecordRestartRequest(Store& store, const RestartRequest& request);
bool GetRestartRequest(Store& store, RestartRequest& request);

// Token handles of this process (OpenProcessToken); CloseHandle closes them too.
win::HANDLE NewTokenHandle(win::DWORD access);
// The access the token was opened with; false when the handle is no token of this process.
bool TokenAccess(win::HANDLE handle, win::DWORD& access);
// False when the handle is no token of this process.
bool CloseTokenHandle(win::HANDLE handle);

// A restart up to the logon: the programs of the session end, their windows and every file
// lock go, the restart request is cleared, and each service is back to its start type (every
// service stops; automatic ones start, and one that never finishes starting hangs as it would).
// Returns the Windows paths of the programs it ended.
std::vector<std::string> RestartPc(Pc& pc);

// One RunOnce value run at logon.
struct RunOnceRun {
    std::string key;     // the native key name, e.g. HKEY_LOCAL_MACHINE\SOFTWARE\...\RunOnce
    std::string name;    // the value's name
    std::string command; // its data, as stored
    bool started = false;
    win::DWORD error = 0;    // why it did not start
    win::DWORD exitCode = 0; // when started
};
// The logon's RunOnce pass: each value of HKLM's RunOnce key (and, on a 64-bit PC, of the 32-bit
// view's key) present at logon is deleted, then its command runs through the shell and is
// waited for, one after the other. Values written meanwhile wait for the next logon.
std::vector<RunOnceRun> RunOnceAtLogon(Pc& pc);

// Splits a RunOnce command as the shell does: a quoted program path, or the text up to the first
// blank, and the rest as parameters.
void SplitCommand(const std::string& command, std::string& file, std::string& parameters);

// The program of a command line as CreateProcess finds it: a quoted path, else the shortest run
// of words that names an existing file (also with ".exe"), else the first word; the rest are
// the parameters.
void FindProgramInCommand(const std::string& command, std::string& file, std::string& parameters);

} // namespace sim
