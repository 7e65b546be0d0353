// pcsim verbs of the PC's session: restarting it and the restart request.
#include "platform/Restart.h"
#include "platform/sim/Pc.h"
#include "platform/sim/Session.h"
#include "tools/pcsim/Verbs.h"

#include <iostream>

namespace pcsim {

namespace {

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
    auto opts = std::make_shared<Options>();
    verb->add_option("--script", opts->script, "User script for programs RunOnce starts");
    verb->add_option("--transcript", opts->transcript, "Transcript file for programs RunOnce starts");
    verb->add_option("dir", opts->dir, "PC folder")->required();
    verb->callback([opts] {
        UsePc(opts->dir);
        sim::Pc& pc = sim::Pc::Current();
        for (const std::string& program : sim::RestartPc(pc))
            std::cout << "ended " << program << "\n";
        UseFrontEnd(opts->script, opts->transcript);
        int exitCode = 0;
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
        if (!sim::GetRestartRequest(sim::Pc::Current().GetStore(), request)) {
            std::cout << "none\n";
            std::cout.flush();
            std::exit(1);
        }
        std::cout << FlagsText(request.flags) << "\t" << request.program << "\n";
    });
}

} // namespace

void AddSessionVerbs(CLI::App& app) {
    AddReboot(app);
    AddRestartRequest(app);
}

} // namespace pcsim
