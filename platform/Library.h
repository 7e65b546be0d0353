// Libraries: calling a library's self-registration or self-unregistration (LoadLibrary,
// GetProcAddress of "DllRegisterServer" / "DllUnregisterServer", the call, FreeLibrary).
#pragma once

#include "platform/Com.h"

#include <string>

namespace win {

// Loads the library, calls its "DllUnregisterServer" export when it has one, and unloads it.
// False with the last error set when the file cannot be loaded (2 missing, 193 not an image).
bool UnregisterLibrary(const std::string& path);

enum class LibraryCall { Loaded, NotLoaded, NoExport };
// Loads the library, calls its "DllRegisterServer" and unloads it. NotLoaded with the last
// error set (2 missing, 193 not an image); NoExport when the library lacks the export;
// otherwise Loaded with the export's result in `result`.
LibraryCall RegisterLibrary(const std::string& path, HRESULT& result);

} // namespace win
