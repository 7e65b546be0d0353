// pcsim verbs of the PC's session: restarting it, the restart request, removing a program.
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Restart.h"
#include "platform/System.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/Session.h"
#include "tools/pcsim/Verbs.h"

#include <iostream>

namespace pcsim {

namespace {

// Only one of reboot, power-off and shutdown is named, tested in that order, so the reboot bit
// wins when several are set, and no bit at all means log off; force is appended, e.g. reboot plus
// force gives "reboot force".
std::string FlagsText(win::UINT flags) {
    std::string text;
    if (flags & win::EWX_REBOOT)
        text = "reboot";
    else if (flags & win::EWX_POWEROFF)
        text = "power-off";
    else if (flags & win::EWX_SHUTDOWN)
        text = "shutdown";
    else
        text = "logoff";
    if (flags & win::EWX_FORCE) text += " force";
    return text;
}

void AddReboot(CLI::App& app) {
    auto* verb = app.add_subcommand("reboot", "Restart the PC and log on: services, windows, locks, RunOnce");
    struct Options {
        std::string dir, script, transcript;
    };
    // One shared struct holds the options so their storage outlives this function and is valid
    // when the callback runs.
    auto opts = std::make_shared<Options>();
    verb->add_option("--script", opts->script, "User script for programs RunOnce starts");
    verb->add_option("--transcript", opts->transcript, "Transcript file for programs RunOnce starts");
    verb->add_option("dir", opts->dir, "PC folder")->required();
    verb->callback([opts] {
        UsePc(opts->dir);
        sim::Pc& pc = sim::Pc::Current();
        // RestartPc ends the PC's programs and returns their names, which are printed before
        // logon.
        for (const std::string& program : sim::RestartPc(pc))
            std::cout << "ended " << program << "\n";
        // The front end is set after the restart and before RunOnce, so the programs RunOnce
        // starts use the given script and transcript.
        UseFrontEnd(opts->script, opts->transcript);
        int exitCode = 0;
        // Every RunOnce entry is reported; the exit code becomes 1 if any entry cannot start or
        // exits nonzero, else stays 0.
        for (const sim::RunOnceRun& run : sim::RunOnceAtLogon(pc)) {
            std::cout << "RunOnce " << run.key << " \"" << run.name << "\": " << run.command;
            if (!run.started) {
                std::cout << " -> cannot start (error " << run.error << ")\n";
                std::cerr << "pcsim: RunOnce \"" << run.name << "\" could not start (error " << run.error
                          << ")\n";
                exitCode = 1;
            } else {
                std::cout << " -> exit " << run.exitCode << "\n";
                if (run.exitCode != 0) exitCode = 1;
            }
        }
        std::cout.flush();
        // Output is flushed first, then the process ends with the RunOnce result as its exit code.
        std::exit(exitCode);
    });
}

void AddRestartRequest(CLI::App& app) {
    auto* verb = app.add_subcommand("restart-request", "Show the restart a program asked for (exit 1: none)");
    auto dir = std::make_shared<std::string>();
    verb->add_option("dir", *dir, "PC folder")->required();
    verb->callback([dir] {
        sim::RestartRequest request;
        UsePc(*dir);
        // No request prints none and exits with 1, as the help says; a request prints its flags
        // and program separated by a tab and returns normally.
        if (!sim::GetRestartRequest(sim::Pc::Current().GetStore(), request)) {
            std::cout << "none\n";
            std::cout.flush();
            std::exit(1);
        }
        std::cout << FlagsText(request.flags) << "\t" << request.program << "\n";
    });
}

// The uninstall entries Programs and Features lists: the machine's (both views on a 64-bit PC)
// and the user's.
bool FindUninstallEntry(sim::Pc& pc, const std::string& displayName, std::string& command) {
    // Search order is the machine's native key, then its 32-bit view on a 64-bit PC, then the
    // user's key; the first matching entry wins.
    sim::Store& store = pc.GetStore();
    std::vector<sim::reg::StoreKey> keys{
        {sim::reg::kLocalMachineId, sim::reg::SplitPath("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")}};
    if (sim::reg::IsWow64Pc(pc))
        keys.push_back({sim::reg::kLocalMachineId,
                        sim::reg::SplitPath("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall")});
    keys.push_back(
        {sim::reg::kCurrentUserId, sim::reg::SplitPath("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")});
    for (const sim::reg::StoreKey& key : keys) {
        const std::int64_t id = sim::reg::FindKey(store, key);
        if (id == 0) continue;
        for (const sim::reg::SubKey& entry : sim::reg::ListSubKeys(store, id)) {
            sim::reg::Value name, uninstall;
            // DisplayName must be present and equal the given name exactly, case included; an
            // entry without UninstallString is skipped and the search goes on.
            if (!sim::reg::GetValue(store, entry.id, "DisplayName", name) || name.data != displayName) continue;
            if (!sim::reg::GetValue(store, entry.id, "UninstallString", uninstall)) continue;
            // REG_EXPAND_SZ commands get their environment variables expanded; any other type is
            // used as stored.
            command = uninstall.type == static_cast<win::DWORD>(win::RegDataType::REG_EXPAND_SZ)
                          ? win::ExpandEnvironmentStrings(uninstall.data)
                          : uninstall.data;
            return true;
        }
    }
    return false;
}

void AddUninstall(CLI::App& app) {
    auto* verb = app.add_subcommand("uninstall", "Remove a program as Programs and Features does: run its UninstallString");
    struct Options {
        std::string dir, name, script, transcript;
    };
    auto opts = std::make_shared<Options>();
    verb->add_option("--script", opts->script, "User script for the uninstaller");
    verb->add_option("--transcript", opts->transcript, "Transcript file for the uninstaller");
    verb->add_option("dir", opts->dir, "PC folder")->required();
    verb->add_option("name", opts->name, "the program's display name, as the list shows it")->required();
    verb->callback([opts] {
        UsePc(opts->dir);
        sim::Pc& pc = sim::Pc::Current();
        std::string command;
        if (!FindUninstallEntry(pc, opts->name, command))
            throw VerbError("no uninstall entry shows the name " + opts->name);
        UseFrontEnd(opts->script, opts->transcript);
        win::SHELLEXECUTEINFO info;
        // Splits the command line into the program and its parameters for ShellExecuteEx.
        sim::FindProgramInCommand(command, info.lpFile, info.lpParameters);
        if (!win::ShellExecuteEx(info))
            throw VerbError("cannot start " + command + " (" + Describe(win::GetLastError()) + ")");
        win::DWORD code = 0;
        // Without a process handle the exit code stays 0.
        if (info.hProcess != 0) {
            win::WaitForSingleObject(info.hProcess, win::INFINITE);
            win::GetExitCodeProcess(info.hProcess, code);
            win::CloseHandle(info.hProcess);
        }
        std::cout.flush();
        // Only the low 8 bits of the uninstaller's code reach the shell, e.g. 257 exits as 1.
        std::exit(static_cast<int>(code & 0xFF));
    });
}

} // namespace

void AddSessionVerbs(CLI::App& app) {
    AddReboot(app);
    AddRestartRequest(app);
    AddUninstall(app);
}

} // namespace pcsim
