// The PC's own system programs, built into pcsim ("pcsim builtin NAME ARGS..."); each acts on
// the state store and returns the program's exit code.
#pragma once

#include <string>
#include <vector>

namespace sim {

// regedit.exe: "/s FILE" imports a .reg file silently. args excludes the program name.
int RegeditMain(const std::vector<std::string>& args);
// netsh: the firewall command families of the PC's Windows (Firewall.cpp).
int NetshMain(const std::vector<std::string>& args);
// regsvr32.exe: in-process server registration through the PC's library loader (Regsvr32.cpp).
int Regsvr32Main(const std::vector<std::string>& args);

// net: "start|stop SERVICE", "user [NAME [/active:yes|no]]".
int NetMain(const std::vector<std::string>& args);

// cmd.exe: "/c FILE.bat [PARAMETERS]" runs a batch file of del lines.
int CmdMain(const std::vector<std::string>& args);

// Runs the built-in program named (regedit.exe, regsvr32.exe, net, netsh, wusa.exe, ...);
// -1 when there is no such built-in program.
int RunBuiltin(const std::string& name, const std::vector<std::string>& args);
// Whether a bare program name (as given to the shell) is a built-in system program.
bool IsBuiltin(const std::string& name);

} // namespace sim
