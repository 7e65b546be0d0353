// The verb groups of pcsim, each in its own file.
#pragma once

#include <CLI/CLI.hpp>

namespace pcsim {

// create, profile, ls, mkfile (PcVerbs.cpp)
void AddPcVerbs(CLI::App& app);
// reg query|import|export, service (RegistryVerbs.cpp)
void AddRegistryVerbs(CLI::App& app);
// run, setup-exe, 7z, and the built-in system programs (ProgramVerbs.cpp)
void AddProgramVerbs(CLI::App& app);

// Thrown by a verb for a one-line error on stderr and exit code 1 (2 for bad arguments).
struct VerbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace pcsim
