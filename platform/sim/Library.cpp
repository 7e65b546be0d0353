// Libraries on the simulated PC: in-process server stand-ins load and answer DllRegisterServer
// and DllUnregisterServer by writing or removing their class keys; PE images load without
// those exports; anything else is not a library (193).
#include "platform/Library.h"

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/sim/InprocServer.h"
#include "platform/sim/Pc.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

namespace sim {

namespace {

// '\r' is trimmed too because getline splits only at '\n', so server text with CRLF line ends
// parses.
std::string Trim(const std::string& text) {
    return win::Trim(text, " \t\r");
}

// Example: "0x1F" gives 31; "4294967296" passes the ten-digit limit but fails the range check;
// "0x" alone is not hex (size not above 2) and fails on 'x'; signs and blanks are never accepted.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // The digit limits keep v well inside 64 bits, so the loop cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// "ok" and "missing" are matched after lowering; out = {} restores present and S_OK, while
// "missing" leaves result as it was; numbers are read from the original text.
bool ParseExport(const std::string& text, InprocExport& out) {
    const std::string value = win::LowerAscii(text);
    if (value == "ok") {
        out = {};
        return true;
    }
    if (value == "missing") {
        out.present = false;
        return true;
    }
    std::uint32_t code = 0;
    if (!ParseNumber(text, code)) return false;
    out.present = true;
    out.result = static_cast<win::HRESULT>(code);
    return true;
}

// The inverse of ParseExport, so formatting and parsing again gives the same values; the 16-byte
// buffer fits "0x", eight digits and the terminator.
std::string FormatExport(const InprocExport& e) {
    if (!e.present) return "missing";
    if (e.result == win::S_OK) return "ok";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(e.result));
    return buffer;
}

bool ValidClsid(const std::string& clsid) {
    // Exactly 38 characters: braces, dashes at 9, 14, 19 and 24, and hex digits in the other 32
    // places.
    if (clsid.size() != 38 || clsid.front() != '{' || clsid.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = clsid[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Loaded libraries of this process.
struct Module {
    // The normalized host path; LoadLibrary compares it to find a file that is already loaded.
    std::string host; // identifies the file across PCs used by one process
    std::string path;
    std::optional<InprocServer> server; // nullopt: a PE image without registration exports
    // LoadLibrary calls minus FreeLibrary calls; the entry is erased when it reaches zero.
    int loads = 1;
};

// Guards both modules and nextHandle.
std::mutex modulesMutex;
std::map<win::HMODULE, Module> modules;
// Each new module takes the next handle in steps of 0x10000; handles are never reused within a
// process.
win::HMODULE nextHandle = 0x10000000;

// Where LoadLibrary finds a name: a path as given; a bare name in the current, system and
// Windows folders.
bool FindLibrary(const std::string& fileName, std::string& found) {
    // A name with a separator or ':' is returned without checking that it exists; ResolvePath in
    // LoadLibrary reports a missing file.
    if (fileName.find_first_of("\\/:") != std::string::npos) {
        found = fileName;
        return true;
    }
    const Profile& p = Pc::Current().GetProfile();
    // Searched in this order and the first existing file wins; a backslash is added when the
    // folder lacks one.
    for (const std::string& folder : {win::GetCurrentDirectory(), p.systemFolder, p.windowsFolder}) {
        std::string candidate = folder;
        if (!candidate.empty() && candidate.back() != '\\') candidate += '\\';
        candidate += fileName;
        if (win::FileExists(candidate)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<InprocServer> ParseInprocServer(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    // Without the header the text is not server text, and LoadLibrary then asks for an "MZ" image
    // instead.
    if (!std::getline(lines, line) || Trim(line) != kInprocHeader) return std::nullopt;
    InprocServer server;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto blank = line.find_first_of(" \t");
        const std::string directive = line.substr(0, blank);
        // Directive names are case-sensitive, while "ok" and "missing" are not.
        const std::string rest = blank == std::string::npos ? "" : Trim(line.substr(blank));
        // A repeated load or export directive overrides the earlier one; each class line adds a
        // class.
        if (directive == "load") {
            std::uint32_t code = 0;
            // "load 0" is rejected: a library that loads must say ok.
            if (win::LowerAscii(rest) == "ok")
                server.loadError = 0;
            else if (ParseNumber(rest, code) && code != 0)
                server.loadError = code;
            else
                return std::nullopt;
        } else if (directive == "DllRegisterServer") {
            if (!ParseExport(rest, server.registerServer)) return std::nullopt;
        } else if (directive == "DllUnregisterServer") {
            if (!ParseExport(rest, server.unregisterServer)) return std::nullopt;
        } else if (directive == "class") {
            std::istringstream parts(rest);
            InprocClass c;
            // CLSID and ProgID are the first two blank-separated words; the rest of the line,
            // possibly empty, is the description.
            parts >> c.clsid >> c.progId;
            std::getline(parts, c.description);
            c.description = Trim(c.description);
            if (!ValidClsid(c.clsid) || c.progId.empty()) return std::nullopt;
            server.classes.push_back(c);
        } else {
            // One unknown directive makes the whole text not server text.
            return std::nullopt;
        }
    }
    return server;
}

std::string FormatInprocServer(const InprocServer& server) {
    std::string text = std::string(kInprocHeader) + "\n";
    // All three directives are always written; the load error is decimal, which ParseNumber reads
    // back.
    text += "load " + (server.loadError == 0 ? std::string("ok") : std::to_string(server.loadError)) + "\n";
    text += "DllRegisterServer " + FormatExport(server.registerServer) + "\n";
    text += "DllUnregisterServer " + FormatExport(server.unregisterServer) + "\n";
    for (const InprocClass& c : server.classes)
        text += "class " + c.clsid + " " + c.progId + (c.description.empty() ? "" : " " + c.description) + "\n";
    return text;
}

InprocClass DefaultInprocClass(const std::string& fileName) {
    // Example: "C:\x\Grid.v2.ocx" gives name "Grid.v2.ocx", stem "Grid" (up to the first dot),
    // ProgID "Grid.Control" and description "Grid Control".
    std::string name = fileName.substr(fileName.find_last_of("\\/") == std::string::npos ? 0 : fileName.find_last_of("\\/") + 1);
    const std::string stem = name.substr(0, name.find('.'));
    // FNV-1a over the lower-case name, spread over the 128 bits of the CLSID.
    std::uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
    // The hash covers the whole lower-cased file name with its extension but not its folder, so
    // "GRID.ocx" anywhere gets the same CLSID as "grid.ocx", and "grid.dll" a different one.
    for (char c : win::LowerAscii(name)) {
        h1 = (h1 ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        h2 = (h2 ^ static_cast<unsigned char>(c)) * 0x100000001b3ull + 7;
    }
    char clsid[40];
    // h1 fills the first three groups (high 32 bits, then two 16-bit parts), the top 16 bits of h2
    // the fourth, and the low 48 bits of h2 the last.
    std::snprintf(clsid, sizeof clsid, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(h1 >> 32),
                  static_cast<unsigned>((h1 >> 16) & 0xFFFF), static_cast<unsigned>(h1 & 0xFFFF),
                  static_cast<unsigned>(h2 >> 48), static_cast<unsigned long long>(h2 & 0xFFFFFFFFFFFFull));
    return {clsid, stem + ".Control", stem + " Control"};
}

void RegisterInprocClasses(const InprocServer& server, const std::string& modulePath) {
    // Each value is written only when its OpenKey succeeds; failures are not reported, as nothing
    // is returned.
    for (const InprocClass& c : server.classes) {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_CLASSES_ROOT;
        const std::string key = "\\CLSID\\" + c.clsid;
        if (reg.OpenKey(key, true)) reg.WriteString("", c.description);
        if (reg.OpenKey(key + "\\InprocServer32", true)) {
            reg.WriteString("", modulePath);
            reg.WriteString("ThreadingModel", "Apartment");
        }
        if (reg.OpenKey(key + "\\ProgID", true)) reg.WriteString("", c.progId);
        if (reg.OpenKey("\\" + c.progId, true)) reg.WriteString("", c.description);
        if (reg.OpenKey("\\" + c.progId + "\\CLSID", true)) reg.WriteString("", c.clsid);
    }
}

void UnregisterInprocClasses(const InprocServer& server) {
    for (const InprocClass& c : server.classes) {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_CLASSES_ROOT;
        // Per class, the CLSID key and the ProgID key are deleted; the module path plays no part.
        reg.DeleteKey("\\CLSID\\" + c.clsid);
        reg.DeleteKey("\\" + c.progId);
    }
}

} // namespace sim

namespace win {

HMODULE LoadLibrary(const std::string& fileName) {
    std::string path;
    // An empty name is rejected before any search.
    if (fileName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!sim::FindLibrary(fileName, path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    sim::fs::path host;
    DWORD error = 0;
    if (!sim::Pc::Current().ResolvePath(path, host, error, sim::ResolveMode::Existing)) {
        // A missing file or folder is reported as a missing module; other resolve errors pass
        // through.
        SetLastError(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error);
        return 0;
    }
    // This Windows path is recorded and later returned by GetModuleFileName.
    const std::string fullPath = sim::Pc::Current().WindowsPathOf(host);
    if (DirectoryExists(fullPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::string bytes;
    // A read failure returns 0 without setting the last error here.
    if (!ReadFileBytes(fullPath, bytes)) return 0;
    sim::Module module;
    module.host = host.lexically_normal().string();
    module.path = fullPath;
    module.server = sim::ParseInprocServer(bytes);
    if (module.server && module.server->loadError != 0) {
        SetLastError(module.server->loadError);
        return 0;
    }
    // Text that is not server text must begin with "MZ" to load.
    if (!module.server && bytes.rfind("MZ", 0) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    // The lock covers only the table; the file is resolved and read before it is taken.
    std::lock_guard<std::mutex> lock(sim::modulesMutex);
    // The same host file returns its existing handle with one more load; the freshly parsed module
    // is dropped, so the first load's contents and path stay in effect until every load is freed.
    for (auto& [handle, loaded] : sim::modules)
        if (loaded.host == module.host) {
            ++loaded.loads;
            return handle;
        }
    const HMODULE handle = sim::nextHandle;
    sim::nextHandle += 0x10000;
    sim::modules.emplace(handle, std::move(module));
    return handle;
}

// Only the names DllRegisterServer and DllUnregisterServer, spelt exactly, are found, and only in
// modules with server text.
FARPROC GetProcAddress(HMODULE module, const std::string& procName) {
    std::lock_guard<std::mutex> lock(sim::modulesMutex);
    const auto it = sim::modules.find(module);
    if (it == sim::modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    const sim::Module& m = it->second;
    const bool registering = procName == "DllRegisterServer";
    if (!m.server || (!registering && procName != "DllUnregisterServer")) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return {};
    }
    const sim::InprocExport exported = registering ? m.server->registerServer : m.server->unregisterServer;
    if (!exported.present) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return {};
    }
    // Copies, so the returned function still works after FreeLibrary erases the module.
    const sim::InprocServer server = *m.server;
    const std::string path = m.path;
    return [server, path, registering, exported]() -> HRESULT {
        // A failing result is returned without touching the registry; any other result writes or
        // removes the class keys and is then returned.
        if (FAILED(exported.result)) return exported.result;
        if (registering)
            sim::RegisterInprocClasses(server, path);
        else
            sim::UnregisterInprocClasses(server);
        return exported.result;
    };
}

bool FreeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> lock(sim::modulesMutex);
    const auto it = sim::modules.find(module);
    if (it == sim::modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // After the last free the handle is gone, and further calls with it set ERROR_INVALID_HANDLE.
    if (--it->second.loads == 0) sim::modules.erase(it);
    return true;
}

std::string GetModuleFileName(HMODULE module) {
    std::lock_guard<std::mutex> lock(sim::modulesMutex);
    const auto it = sim::modules.find(module);
    if (it == sim::modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    return it->second.path;
}

} // namespace win
