// The .reg reader on any bytes. A file it refuses must say why; every file it accepts must
// export, and that export must import into an empty registry and export again unchanged.
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sim::reg::View;

std::vector<std::string> ExportRoots(sim::Store& store) {
    std::vector<std::string> files;
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"}) {
        sim::reg::KeyName key;
        std::string text;
        if (!sim::reg::ParseFullKey(root, key) || !sim::reg::ExportRegText(store, key, View::Native, false, text))
            std::abort();
        files.push_back(text);
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    sim::Store store(":memory:");
    std::string error;
    if (!sim::reg::ImportRegBytes(store, bytes, View::Native, false, error)) {
        if (error.rfind("line ", 0) != 0) {
            std::fprintf(stderr, "refused without a line: %s\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    const std::vector<std::string> first = ExportRoots(store);
    sim::Store again(":memory:");
    for (const std::string& file : first) {
        if (!sim::reg::ImportRegText(again, file, View::Native, false, error)) {
            std::fprintf(stderr, "an export does not import: %s\n%s\n", error.c_str(), file.c_str());
            std::abort();
        }
    }
    if (ExportRoots(again) != first) {
        std::fprintf(stderr, "export, import and export again differ\n");
        std::abort();
    }
    return 0;
}
