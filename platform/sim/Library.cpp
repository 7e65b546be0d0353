// Libraries on the simulated PC: a PE image loads; its self-unregistration leaves nothing behind
// that the PC models, so loading is all that can fail.
#include "platform/Library.h"
#include "platform/Files.h"
#include "platform/WinTypes.h"

namespace win {

bool UnregisterLibrary(const std::string& path) {
    std::string data;
    if (!ReadFileBytes(path, data)) return false; // the last error is set
    if (data.rfind("MZ", 0) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    return true;
}

LibraryCall RegisterLibrary(const std::string& path, HRESULT& result) {
    // A control on the simulated PC is an image whose registration has nothing the PC models:
    // loading is what can fail.
    result = S_OK;
    return UnregisterLibrary(path) ? LibraryCall::Loaded : LibraryCall::NotLoaded;
}

} // namespace win
