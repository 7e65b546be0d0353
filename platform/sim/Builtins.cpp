// The PC's own system programs built into pcsim, dispatched by name as the shell finds them.
#include "platform/sim/Builtins.h"

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/sim/Launch.h"
#include "platform/sim/Pc.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace sim {

namespace {

// wusa.exe "FILE.msu" [/quiet] [/norestart]: a package that is itself a simulated program
// installs by running it; anything else is a package this PC cannot read.
int WusaMain(const std::vector<std::string>& args) {
    // With no arguments there is no package to resolve, so wusa reports it on stderr and exits
    // with 1.
    if (args.empty()) {
        std::cerr << "wusa.exe: no update package given\n";
        return 1;
    }
    // args[0] is the package path as written on the Windows side. Every later argument is a switch
    // that is handed on to the package program.
    const std::string& package = args[0];
    fs::path host;
    win::DWORD error = 0;
    // ResolveMode::Existing makes resolution fail for a package that is not there. The Win32 error
    // from the resolver becomes the exit code, not 1.
    if (!Pc::Current().ResolvePath(package, host, error, ResolveMode::Existing)) {
        std::cerr << "wusa.exe: cannot open " << package << " (error " << error << ")\n";
        return static_cast<int>(error);
    }
    if (!IsSimulatedProgram(host)) {
        std::cerr << "wusa.exe: " << package << " is not an update package this PC can read\n";
        return 1;
    }
    LaunchInfo launch;
    launch.windowsPath = package;
    // The package program's parameters are every argument after the package, rejoined into one
    // command line. For example, {"a.msu", "/quiet", "/norestart"} passes the words "/quiet" and
    // "/norestart".
    launch.parameters = JoinCommandLine(std::vector<std::string>(args.begin() + 1, args.end()));
    // The window is shown unless an argument after the package equals /quiet in any ASCII letter
    // case, so "/QUIET" hides it too.
    launch.show = std::find_if(args.begin() + 1, args.end(),
                               [](const std::string& a) { return win::LowerAscii(a) == "/quiet"; }) == args.end();
    win::HANDLE process = StartSimulatedProgram(host, launch);
    if (process == 0) {
        std::cerr << "wusa.exe: cannot start " << package << " (error " << win::GetLastError() << ")\n";
        return 1;
    }
    // wusa blocks until the package program ends and exits with that program's code. code starts
    // at 1, which is what is returned if GetExitCodeProcess leaves it unchanged.
    win::WaitForSingleObject(process, win::INFINITE);
    win::DWORD code = 1;
    win::GetExitCodeProcess(process, code);
    win::CloseHandle(process);
    return static_cast<int>(code);
}

// A program name paired with its entry point. main receives the arguments without the program
// name.
struct Builtin {
    const char* name;
    int (*main)(const std::vector<std::string>&);
};


// Each program appears twice, with and without ".exe", because Find compares the whole lowered
// name. Names here must be lowercase ASCII or they can never match.
constexpr std::array<Builtin, 12> kBuiltins{{
    {"cmd.exe", CmdMain},
    {"cmd", CmdMain},
    {"regedit.exe", RegeditMain},
    {"regedit", RegeditMain},
    {"regsvr32.exe", Regsvr32Main},
    {"regsvr32", Regsvr32Main},
    {"net.exe", NetMain},
    {"net", NetMain},
    {"netsh.exe", NetshMain},
    {"netsh", NetshMain},
    {"wusa.exe", WusaMain},
    {"wusa", WusaMain},
}};

// A linear lookup that ignores ASCII case. It returns a pointer into the static table, valid for
// the life of the program, or nullptr when no entry matches.
const Builtin* Find(const std::string& name) {
    const std::string lower = win::LowerAscii(name);
    for (const auto& b : kBuiltins)
        if (lower == b.name) return &b;
    return nullptr;
}

} // namespace

int RunBuiltin(const std::string& name, const std::vector<std::string>& args) {
    const Builtin* builtin = Find(name);
    return builtin ? builtin->main(args) : -1;
}

bool IsBuiltin(const std::string& name) {
    return Find(name) != nullptr;
}

} // namespace sim
