// Services: the state of a named service.
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace win {

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

// OpenSCManager + OpenService + QueryServiceStatus: false (last error 1060) when the service
// does not exist.
bool QueryServiceState(const std::string& serviceName, DWORD& currentState);

} // namespace win
