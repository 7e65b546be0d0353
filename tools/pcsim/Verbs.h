// The verb groups of pcsim, each in its own file.
#pragma once

#include "platform/WinTypes.h"

#include <CLI/CLI.hpp>

namespace pcsim {

// create, profile, ls, mkfile (PcVerbs.cpp)
void AddPcVerbs(CLI::App& app);
// reg query|import|export|set|delete, service, lock, unlock (RegistryVerbs.cpp)
void AddRegistryVerbs(CLI::App& app);
// run, setup-exe, 7z, builtin (the built-in system programs) (ProgramVerbs.cpp)
void AddProgramVerbs(CLI::App& app);
// lnk, mklnk, firewall, fonts, mkfont (ShellVerbs.cpp)
void AddShellVerbs(CLI::App& app);
// mkcontrol: in-process server stand-ins (ControlVerbs.cpp)
void AddControlVerbs(CLI::App& app);
// sql, sqlserver-serve (SqlVerbs.cpp)
void AddSqlVerbs(CLI::App& app);

// Makes dir the PC of this process; a folder that is not a PC or a broken store is a VerbError.
void UsePc(const std::string& dir);
// The system's text for a Windows error on one line: "error N: TEXT".
std::string Describe(win::DWORD code);
// Makes the folders on the way to a Windows file path; a VerbError when they cannot be made.
void MakeParentFolder(const std::string& path);

// standin: the sample update tree's installer stand-ins (StandinVerbs.cpp)
void AddStandinVerbs(CLI::App& app);

// reboot, restart-request, uninstall (SessionVerbs.cpp)
void AddSessionVerbs(CLI::App& app);
// windows, window open|wait|close (WindowVerbs.cpp)
void AddWindowVerbs(CLI::App& app);

// Programs started from here on get this user script and transcript (either may be empty) and
// the front end named by ui; with a script or transcript and no front end named, headless.
void UseFrontEnd(const std::string& script, const std::string& transcript, const std::string& ui = {});

// Thrown by a verb for a one-line error on stderr and exit code 1 (2 for bad arguments).
struct VerbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace pcsim
