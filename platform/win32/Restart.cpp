// Restarting Windows: the shutdown privilege and ExitWindowsEx.
#include "platform/win32/Win32.h"

namespace win {

HANDLE GetCurrentProcess() {
    // The pseudo-handle of the current process is carried as an integer; it needs no CloseHandle.
    return reinterpret_cast<std::intptr_t>(::GetCurrentProcess());
}

bool OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE& token) {
    ::HANDLE opened = nullptr;
    // token is written only on success and keeps its old value otherwise.
    if (!::OpenProcessToken(reinterpret_cast<::HANDLE>(process), desiredAccess, &opened)) return false;
    token = reinterpret_cast<std::intptr_t>(opened);
    return true;
}

bool LookupPrivilegeValue(const std::string& systemName, const std::string& name, LUID& luid) {
    const std::wstring system = win32::Wide(systemName);
    ::LUID found{};
    // An empty system name is passed as null, which means the local system.
    if (!::LookupPrivilegeValueW(system.empty() ? nullptr : system.c_str(), win32::Wide(name).c_str(), &found))
        return false;
    luid.LowPart = found.LowPart;
    luid.HighPart = found.HighPart;
    return true;
}

bool AdjustTokenPrivileges(HANDLE token, bool disableAllPrivileges, const TOKEN_PRIVILEGES& newState) {
    ::TOKEN_PRIVILEGES state{};
    // Only the first privilege entry is copied, since the native structure holds one entry.
    state.PrivilegeCount = newState.PrivilegeCount;
    state.Privileges[0].Luid.LowPart = newState.Privileges[0].Luid.LowPart;
    state.Privileges[0].Luid.HighPart = newState.Privileges[0].Luid.HighPart;
    state.Privileges[0].Attributes = newState.Privileges[0].Attributes;
    // No previous state is asked for; a nonzero answer can still mean that not every privilege was
    // granted, which GetLastError reports as ERROR_NOT_ALL_ASSIGNED.
    return ::AdjustTokenPrivileges(reinterpret_cast<::HANDLE>(token), disableAllPrivileges, &state, 0, nullptr,
                                   nullptr) != 0;
}

bool ExitWindowsEx(UINT flags, DWORD reason) {
    // A true result means only that the shutdown was started, since ExitWindowsEx returns before
    // Windows restarts.
    return ::ExitWindowsEx(flags, reason) != 0;
}

} // namespace win
