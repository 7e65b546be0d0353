// In-process registration of controls, as the run-time library's registration raises its errors.
#include "deployment/Controls.h"

#include "platform/Library.h"
#include "platform/WinTypes.h"

void RegisterControl(const std::string& FileName) {
    win::LoadedLibrary library(win::LoadLibrary(FileName));
    // GetLastError is read straight after the failed load, before any other call can replace it.
    if (library.Get() == 0) throw EOleSysError(win::SysErrorMessage(win::GetLastError()) + ": " + FileName);
    const win::FARPROC registerServer = win::GetProcAddress(library.Get(), "DllRegisterServer");
    if (!registerServer) throw EOleSysError(win::SysErrorMessage(win::GetLastError()));
    const win::HRESULT result = registerServer();
    // The failing HRESULT itself is passed as the message code, so the text describes the server's
    // own result.
    if (win::FAILED(result)) throw EOleSysError(win::SysErrorMessage(static_cast<win::DWORD>(result)));
}
