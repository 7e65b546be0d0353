// The settings loader on any file: it loads sane settings or names the file in its error.
#include "app/Settings.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseScratchPc();
    const std::string file = "C:\\ValdoroSysSetup.ini";
    if (!win::WriteFileBytes(file, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    TSetupSettings settings;
    std::string error;
    if (!LoadSettings(file, settings, error)) {
        // rfind at position 0 is a starts-with test, so a refusal passes only when its message
        // begins with the file's bare name rather than the full path written at the start.
        if (error.rfind("ValdoroSysSetup.ini", 0) != 0) {
            std::fprintf(stderr, "an error that does not name the file: %s\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    // Accepted settings need a host containing ':', a non-empty database password and a read
    // timeout of at least 1 ms; anything else aborts, so the fuzzer reports that input.
    if (settings.UpdateServerHost.find(':') == std::string::npos || settings.DatabasePassword.empty() ||
        settings.DownloadReadTimeoutMs < 1) {
        std::fprintf(stderr, "loaded settings that cannot be used\n");
        std::abort();
    }
    return 0;
}
