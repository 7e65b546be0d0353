// Libraries loaded into the process (LoadLibraryW, GetProcAddress, FreeLibrary) and a library's
// self-unregistration on top of them.
#pragma once

#include "platform/Com.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace win {

using HMODULE = std::intptr_t; // 0 is no module

// An export as the setup calls it: no arguments, an HRESULT back (DllRegisterServer,
// DllUnregisterServer). Empty when the library lacks the export.
using FARPROC = std::function<HRESULT()>;

// LoadLibraryW: a bare name is looked for in the current, system and Windows folders. 0 with
// the last error set: 126 for a missing file, 193 for a file that is not a library, 5 for a
// folder, or the library's own failure to initialise (1114).
HMODULE LoadLibrary(const std::string& fileName);
// GetProcAddress: an empty function with last error 127 when the export is missing, 6 for a
// handle that is not a loaded library.
FARPROC GetProcAddress(HMODULE module, const std::string& procName);
// FreeLibrary: the library is unloaded at the last free of its loads; false with 6 for a handle
// that is not a loaded library.
bool FreeLibrary(HMODULE module);
// GetModuleFileNameW of a loaded library: its full path.
std::string GetModuleFileName(HMODULE module);

// Frees a loaded library however the caller's scope ends.
class LoadedLibrary {
public:
    explicit LoadedLibrary(HMODULE module) : module_(module) {}
    ~LoadedLibrary() {
        if (module_ != 0) FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    HMODULE Get() const { return module_; }

private:
    HMODULE module_;
};

// Loads the library, calls its "DllUnregisterServer" export when it has one, and unloads it.
// False with the last error set when the file cannot be loaded (126 missing, 193 not an image).
bool UnregisterLibrary(const std::string& path);

} // namespace win
