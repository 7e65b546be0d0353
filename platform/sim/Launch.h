// Starting child processes for the simulated shell: simulated programs ("#!" scripts) and
// pcsim's built-in system programs. Internal to the sim backend and pcsim.
#pragma once

#include "platform/WinTypes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// Whether the host file is a simulated program: its first line starts with "#!".
bool IsSimulatedProgram(const std::filesystem::path& hostFile);

// What a child process gets from the shell besides the environment of its caller.
struct LaunchInfo {
    std::string windowsPath;   // VALDORO_EXE
    std::string parameters;    // VALDORO_CMDLINE, raw
    bool show = true;          // VALDORO_SHOW
    std::string workingFolder; // Windows folder (VALDORO_CWD and the host folder); empty: the caller's
};

// Starts a simulated program as a real child process: its interpreter line runs with the
// script's host path and the parameters split by the Windows rules. Returns the process
// handle, or 0 with the last error set.
win::HANDLE StartSimulatedProgram(const std::filesystem::path& hostScript, const LaunchInfo& info);
// Starts "pcsim builtin NAME ARGS..." as a child process; 0 with the last error set.
win::HANDLE StartBuiltin(const std::string& name, const std::vector<std::string>& args,
                         const LaunchInfo& info);

// The absolute host path of the pcsim binary: VALDORO_PCSIM, else beside the running program,
// else in the build tree relative to it. Empty when none is found.
std::filesystem::path PcsimBinary();

// Puts an argument with blanks (or an empty one) in double quotes, as a user types it in a
// shortcut or the Run box; other arguments pass as they are.
std::string QuoteArgument(const std::string& arg);
std::string JoinCommandLine(const std::vector<std::string>& args);

} // namespace sim
