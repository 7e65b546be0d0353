// Restarting the simulated PC: the shutdown privilege is a flag of this process's token, and
// ExitWindowsEx records the request in the state store; pcsim reboot carries it out.
#include "platform/Restart.h"

#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/Session.h"
#include "platform/sim/StoreSql.h"

#include <cstdlib>

namespace win {

namespace {

// The pseudo handle GetCurrentProcess hands out; OpenProcessToken accepts no other process handle.
constexpr HANDLE kCurrentProcess = -1;
constexpr DWORD kShutdownPrivilegeLuid = 19; // the value Windows gives SeShutdownPrivilege

// Privileges a user's token holds, all disabled until enabled.
constexpr struct {
    const char* name;
    DWORD luid;
} kPrivileges[] = {
    {"SeChangeNotifyPrivilege", 23}, {"SeShutdownPrivilege", kShutdownPrivilegeLuid},
    {"SeUndockPrivilege", 25},       {"SeIncreaseWorkingSetPrivilege", 33},
    {"SeTimeZonePrivilege", 34},
};

// One flag for the whole process rather than one per token handle: enabling the privilege through
// any token lets every later ExitWindowsEx pass, and it starts out disabled.
bool shutdownEnabled = false; // the process token's SeShutdownPrivilege

// Sets the last error and returns false, so a failing path can end with return Fail(code).
bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

} // namespace

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

bool OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE& token) {
    if (process != kCurrentProcess) return Fail(ERROR_INVALID_HANDLE);
    // The requested access is kept with the new handle; AdjustTokenPrivileges later refuses a
    // token opened without TOKEN_ADJUST_PRIVILEGES.
    token = sim::NewTokenHandle(desiredAccess);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LookupPrivilegeValue(const std::string& systemName, const std::string& name, LUID& luid) {
    // An empty system name, or this PC's own name in any letter case, is looked up locally.
    if (!systemName.empty() && !win::SameText(systemName, GetComputerName()))
        return Fail(ERROR_BAD_NETPATH); // no other computer answers on the simulated network
    for (const auto& privilege : kPrivileges)
        if (win::SameText(name, privilege.name)) {
            luid = LUID{privilege.luid, 0};
            return true;
        }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

bool AdjustTokenPrivileges(HANDLE token, bool disableAllPrivileges, const TOKEN_PRIVILEGES& newState) {
    DWORD access = 0;
    if (!sim::TokenAccess(token, access)) return Fail(ERROR_INVALID_HANDLE);
    if ((access & TOKEN_ADJUST_PRIVILEGES) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (disableAllPrivileges) {
        shutdownEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    bool allAssigned = true;
    // Only the first entry is examined; with a PrivilegeCount of 3, Privileges[1] and
    // Privileges[2] are never read.
    for (DWORD i = 0; i < newState.PrivilegeCount && i < 1; ++i) {
        const LUID_AND_ATTRIBUTES& entry = newState.Privileges[i];
        bool held = false;
        for (const auto& privilege : kPrivileges)
            held = held || (entry.Luid.HighPart == 0 && entry.Luid.LowPart == privilege.luid);
        if (!held) {
            allAssigned = false;
            continue;
        }
        if (entry.Luid.LowPart == kShutdownPrivilegeLuid)
            shutdownEnabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    // Success is returned even when an entry was not held, so callers must read GetLastError to
    // tell ERROR_NOT_ALL_ASSIGNED apart.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return true;
}

bool ExitWindowsEx(UINT flags, DWORD reason) {
    const bool needsPrivilege = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
    // Only shutdown, reboot and power-off need the enabled privilege; a request with none of those
    // bits is recorded regardless.
    if (needsPrivilege && !shutdownEnabled) return Fail(ERROR_PRIVILEGE_NOT_HELD);
    sim::RestartRequest request;
    request.flags = flags;
    request.reason = reason;
    const char* exe = std::getenv("VALDORO_EXE");
    request.program = exe != nullptr ? exe : "";
    request.requestedMs = sim::NowMs();
    // Recording restarts nothing; a later request replaces the stored one, since
    // RecordRestartRequest writes a single row.
    sim::RecordRestartRequest(sim::Pc::Current().GetStore(), request);
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace win
