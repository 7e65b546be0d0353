// inproc.dll: the Windows stand-in of the sample tree's in-process servers (.ocx, .dll). The
// update tree's build appends the simulated PC's stand-in text to a copy of it; registration
// reads its classes from there and writes them where a 32-bit control registers them.
#include "tools/standins/win32/HostJob.h"

#include <windows.h>
#include <olectl.h>

#include <sstream>
#include <vector>

namespace {

// This is set in DllMain so that ModulePath names this DLL's own copy rather than the loading
// program.
HMODULE self = nullptr;

// Each comes from one "class" line: the clsid, then the ProgID, then the rest of the line as the
// description.
struct Class {
    std::string clsid, progId, description;
};

// Both results stay S_OK when the text has no line for that export.
struct Server {
    HRESULT registerResult = S_OK, unregisterResult = S_OK;
    std::vector<Class> classes;
};

std::wstring ModulePath() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
    return std::wstring(path, n);
}

// A word other than ok or missing is read as a number, with its base taken from its prefix, so
// "0x80004005" gives E_FAIL.
HRESULT ParseResult(const std::string& word) {
    if (word == "ok") return S_OK;
    if (word == "missing") return E_NOTIMPL;
    return static_cast<HRESULT>(std::stoul(word, nullptr, 0));
}

// The DLL reads its own file image. rfind takes the last header, which is the text appended after
// the binary.
bool ReadServer(Server& server) {
    std::string image;
    if (!standins::ReadWholeFile(ModulePath(), image)) return false;
    const std::string header = std::string("VALDORO-INPROC-SERVER") + "\n";
    const std::size_t at = image.rfind(header);
    if (at == std::string::npos) return false;
    std::istringstream text(image.substr(at + header.size()));
    std::string line;
    while (std::getline(text, line)) {
        // Dropping the CR lets text with CRLF line ends parse the same as LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string directive;
        words >> directive;
        if (directive == "class") {
            Class c;
            words >> c.clsid >> c.progId;
            // Leading spaces are skipped, and the description keeps every remaining word, spaces
            // included.
            std::getline(words >> std::ws, c.description);
            server.classes.push_back(c);
        } else if (directive == "DllRegisterServer" || directive == "DllUnregisterServer") {
            std::string result;
            words >> result;
            (directive == "DllRegisterServer" ? server.registerResult : server.unregisterResult) = ParseResult(result);
        }
    }
    return true;
}

// The key is created if missing, in the 32-bit registry view. An empty name writes the key's
// default value, and the size includes the terminating null.
bool SetDefault(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY h;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &h,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = ::RegSetValueExW(h, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

// Subkeys are removed first and then the key itself, both in the 32-bit view. A key that does not
// exist is silently skipped.
void DeleteTree(const std::wstring& key) {
    HKEY h;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS) return;
    ::RegDeleteTreeW(h, nullptr);
    ::RegCloseKey(h);
    ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, key.c_str(), KEY_WOW64_32KEY, 0);
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

// A failing registerResult is returned before anything is written, so the registry stays
// untouched. Each class gets a CLSID key with this DLL's path and Apartment threading, plus a
// ProgID pointing back to it. The first failed write returns SELFREG_E_CLASS, and keys from
// earlier classes remain.
__declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
    Server server;
    if (!ReadServer(server)) return E_UNEXPECTED;
    if (FAILED(server.registerResult)) return server.registerResult;
    const std::wstring path = ModulePath();
    for (const Class& c : server.classes) {
        const std::wstring key = L"CLSID\\" + standins::Wide(c.clsid);
        const std::wstring progId = standins::Wide(c.progId), description = standins::Wide(c.description);
        if (!SetDefault(key, L"", description) || !SetDefault(key + L"\\InprocServer32", L"", path) ||
            !SetDefault(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") ||
            !SetDefault(key + L"\\ProgID", L"", progId) || !SetDefault(progId, L"", description) ||
            !SetDefault(progId + L"\\CLSID", L"", standins::Wide(c.clsid)))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

// Both trees of every class are deleted whether or not they existed, and deletion failures do not
// change the S_OK result.
__declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
    Server server;
    if (!ReadServer(server)) return E_UNEXPECTED;
    if (FAILED(server.unregisterResult)) return server.unregisterResult;
    for (const Class& c : server.classes) {
        DeleteTree(L"CLSID\\" + standins::Wide(c.clsid));
        DeleteTree(standins::Wide(c.progId));
    }
    return S_OK;
}

} // extern "C"
