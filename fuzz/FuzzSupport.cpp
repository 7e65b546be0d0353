/*
 * Gives the process one simulated PC: the first call makes a fresh temporary folder, creates the
 * PC inside it, makes that PC the current one and arranges for the folder to be deleted at exit.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/sim/Pc.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

namespace {

std::filesystem::path scratch;

void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

} // namespace

void UseScratchPc() {
    // Later calls return at once, so every fuzz input reuses the same PC.
    if (!scratch.empty()) return;
    char folder[] = "/tmp/valdoro-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    scratch = folder;
    std::atexit(RemoveScratch);
    std::string error;
    if (!sim::CreatePc(scratch / "pc", "xp-sp3", {}, error)) {
        std::fprintf(stderr, "cannot make the scratch PC: %s\n", error.c_str());
        std::abort();
    }
    sim::Pc::Use(scratch / "pc");
}

} // namespace fuzz
