// Services through the service control manager.
#include "platform/win32/Win32.h"

namespace win {

bool QueryServiceState(const std::string& serviceName, DWORD& currentState) {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    SC_HANDLE service = ::OpenServiceW(manager, win32::Wide(serviceName).c_str(), SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        // The error from OpenServiceW is saved before the manager is closed and restored
        // afterwards, so a caller reading GetLastError sees why the service could not be opened.
        const ::DWORD error = ::GetLastError();
        ::CloseServiceHandle(manager);
        ::SetLastError(error);
        return false;
    }
    SERVICE_STATUS status{};
    const bool ok = ::QueryServiceStatus(service, &status) != 0;
    const ::DWORD error = ::GetLastError();
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    if (!ok) {
        ::SetLastError(error);
        return false;
    }
    // currentState is written only on success; every failure leaves the caller's value as it was.
    currentState = status.dwCurrentState;
    return true;
}

} // namespace win
