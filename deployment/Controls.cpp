// In-process registration of controls, as the run-time library's registration raises its errors.
#include "deployment/Controls.h"

#include "platform/Library.h"
#include "platform/WinTypes.h"

void RegisterControl(const std::string& FileName) {
    win::HRESULT result = win::S_OK;
    switch (win::RegisterLibrary(FileName, result)) {
    case win::LibraryCall::NotLoaded:
        throw EOleSysError(win::SysErrorMessage(win::GetLastError()) + ": " + FileName);
    case win::LibraryCall::NoExport:
        throw EOleSysError(win::SysErrorMessage(win::ERROR_PROC_NOT_FOUND));
    case win::LibraryCall::Loaded:
        if (win::FAILED(result)) throw EOleSysError(win::SysErrorMessage(static_cast<win::DWORD>(result)));
        break;
    }
}
