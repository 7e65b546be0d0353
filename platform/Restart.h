// Restarting Windows: the shutdown privilege of the process token, and ExitWindowsEx.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace win {

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

constexpr UINT EWX_LOGOFF = 0x0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;

struct LUID {
    DWORD LowPart = 0;
    std::int32_t HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes = 0;
};
// One privilege, the only form the setup uses.
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};

// The pseudo-handle of the calling process.
HANDLE GetCurrentProcess();
// The process's access token; closed with CloseHandle.
bool OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE& token);
// systemName empty: the local system. Unknown names fail with 1313.
bool LookupPrivilegeValue(const std::string& systemName, const std::string& name, LUID& luid);
// Enables or disables the privileges named; true also when some are not held (last error
// 1300), as Windows does; last error 0 when all were assigned.
bool AdjustTokenPrivileges(HANDLE token, bool disableAllPrivileges, const TOKEN_PRIVILEGES& newState);
// Starts a logoff, shutdown or restart and returns at once. Shutdown and restart need the
// shutdown privilege enabled in the process token (1314 otherwise).
bool ExitWindowsEx(UINT flags, DWORD reason);

} // namespace win
