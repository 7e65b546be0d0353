// Version resources of files on the simulated PC: real PE images, and simulated programs that
// declare "# FileVersion: A.B.C.D" near their top as their version resource.
#include "platform/Version.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/sim/PeWriter.h"

#include <sstream>

namespace win {

namespace {

// What GetFileVersionInfoSize reports for a file with a version resource: the size of the
// block our PE writer makes; callers only ever compare it with 0.
constexpr DWORD kVersionInfoSize = 0x158;
constexpr int kScriptHeaderLines = 10;

// Script lines may end in CR LF.
std::string Trim(const std::string& s) {
    return win::Trim(s, " \t\r");
}

// A "#!" script's "# FileVersion: A.B.C.D" line within its first lines.
std::optional<VS_FIXEDFILEINFO> ScriptVersion(const std::string& data) {
    std::istringstream in(data);
    std::string line;
    for (int n = 0; n < kScriptHeaderLines && std::getline(in, line); ++n) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] != '#') continue;
        const std::string body = Trim(t.substr(1));
        static const std::string kKey = "FileVersion:";
        if (body.compare(0, kKey.size(), kKey) != 0) continue;
        return sim::ParseVersionText(Trim(body.substr(kKey.size())));
    }
    return std::nullopt;
}

// The fixed version of a file's bytes; the last error says why there is none.
std::optional<VS_FIXEDFILEINFO> FixedVersionOf(const std::string& path) {
    std::string data;
    if (!ReadFileBytes(path, data)) return std::nullopt; // the last error is set
    std::optional<VS_FIXEDFILEINFO> version;
    bool resources = true;
    if (data.rfind("#!", 0) == 0) {
        version = ScriptVersion(data);
    } else if (data.rfind("MZ", 0) == 0) {
        version = ParsePeFixedVersion(data, &resources);
    } else {
        resources = false; // not an image at all
    }
    // As Windows: an image without a resource section is 1812, one without a version 1813.
    if (!version) SetLastError(resources ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
    return version;
}

} // namespace

DWORD GetFileVersionInfoSize(const std::string& path) {
    return FixedVersionOf(path) ? kVersionInfoSize : 0;
}

bool GetFileFixedVersion(const std::string& path, VS_FIXEDFILEINFO& info) {
    const auto version = FixedVersionOf(path);
    if (!version) return false;
    info = *version;
    return true;
}

} // namespace win
