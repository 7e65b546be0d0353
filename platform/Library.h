// Libraries: calling a library's self-unregistration (LoadLibrary, GetProcAddress of
// "DllUnregisterServer", FreeLibrary).
#pragma once

#include <string>

namespace win {

// Loads the library, calls its "DllUnregisterServer" export when it has one, and unloads it.
// False with the last error set when the file cannot be loaded (2 missing, 193 not an image).
bool UnregisterLibrary(const std::string& path);

} // namespace win
