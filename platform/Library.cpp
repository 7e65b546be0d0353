// A library's self-unregistration, on the platform's loader.
#include "platform/Library.h"

namespace win {

bool UnregisterLibrary(const std::string& path) {
    LoadedLibrary library(LoadLibrary(path));
    if (library.Get() == 0) return false;
    if (const FARPROC unregisterServer = GetProcAddress(library.Get(), "DllUnregisterServer")) unregisterServer();
    return true;
}

} // namespace win
