// pcsim: creates, runs and inspects a simulated PC.
#include "tools/pcsim/Verbs.h"

#include <clocale>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    // Sets every locale category to C.UTF-8, so the C library's character functions work on UTF-8
    // text.
    std::setlocale(LC_ALL, "C.UTF-8");
    CLI::App app{"pcsim: creates, runs and inspects a simulated Korean Windows PC"};
    app.require_subcommand(1);
    pcsim::AddPcVerbs(app);
    pcsim::AddRegistryVerbs(app);
    pcsim::AddProgramVerbs(app);
    pcsim::AddShellVerbs(app);
    pcsim::AddControlVerbs(app);
    pcsim::AddSqlVerbs(app);
    pcsim::AddSessionVerbs(app);
    pcsim::AddWindowVerbs(app);
    pcsim::AddStandinVerbs(app);
    // Verbs run inside parse through their callbacks, so their exceptions end up here. Parse
    // errors, CLI::ValidationError included, exit with 2; VerbError and other standard exceptions
    // exit with 1, each as one "pcsim: " line on stderr.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return 2;
    } catch (const pcsim::VerbError& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
