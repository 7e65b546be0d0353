// regedit.exe of the simulated PC: imports .reg files. With or without "/s" the import runs
// without a window (there is no one to confirm it); errors go to stderr.
#include "platform/Registry.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/RegistryStore.h"

#include <iostream>

namespace sim {

int RegeditMain(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        if (arg.front() == '/' || arg.front() == '-') {
            if (reg::FoldName(arg.substr(1)) == "s") continue; // silent
            std::cerr << "regedit: unknown switch " << arg << "\n";
            return 1;
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        std::cerr << "regedit: no file to import\n";
        return 1;
    }
    int exitCode = 0;
    for (const std::string& file : files) {
        std::string error;
        if (!win::RegImportFile(file, error)) {
            std::cerr << "regedit: " << file << ": " << error << "\n";
            exitCode = 1;
        }
    }
    return exitCode;
}

} // namespace sim
