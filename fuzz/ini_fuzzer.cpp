// The profile (ini) reader on any file: every section, key and number is read, then one key is
// written and must read back.
#include "fuzz/FuzzSupport.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseScratchPc();
    const std::string file = "C:\\Fuzz.ini";
    if (!win::WriteFileBytes(file, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    win::TIniFile ini(file);
    for (const std::string& section : ini.ReadSections()) {
        for (const std::string& key : ini.ReadSection(section)) {
            (void)ini.ReadString(section, key, "");
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ValueExists(section, key);
        }
    }
    if (!ini.WriteString("FuzzSection", "FuzzKey", "written") ||
        ini.ReadString("FuzzSection", "FuzzKey", "") != "written") {
        std::fprintf(stderr, "a written key does not read back\n");
        std::abort();
    }
    return 0;
}
