// Services of the simulated PC in the state store: for the platform's QueryServiceState, pcsim
// and the built-in "net start/stop". Internal to the sim backend and pcsim.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Store;

// Start types, as the service control manager names them.
constexpr win::DWORD SERVICE_AUTO_START = 2;
constexpr win::DWORD SERVICE_DEMAND_START = 3;
constexpr win::DWORD SERVICE_DISABLED = 4;

struct ServiceInfo {
    std::string name;
    std::string displayName;
    win::DWORD state = 1; // SERVICE_STOPPED, ... as stored
    win::DWORD startType = SERVICE_DEMAND_START;
    win::DWORD pendingState = 0;     // 0, or SERVICE_START_PENDING / SERVICE_STOP_PENDING ...
    std::int64_t pendingUntilMs = 0; // ... until this time (ms since 1970), 0: with no end
    win::DWORD pendingTarget = 0;    // ... after which the service is in this state
    // How long the service takes to start or stop when asked (net start/stop), in ms; -1: it
    // never leaves the pending state.
    std::int64_t startMs = 300;
    std::int64_t stopMs = 300;
};

// The state the service is in at nowMs, with a timed pending phase taken into account.
win::DWORD EffectiveState(const ServiceInfo& service, std::int64_t nowMs);

// Service names are case-insensitive.
bool GetService(Store& store, const std::string& name, ServiceInfo& service);
std::vector<ServiceInfo> ListServices(Store& store); // sorted by name
// Adds a service, or changes the display name, start type and state of an existing one.
void AddService(Store& store, const std::string& name, const std::string& displayName, win::DWORD startType,
                win::DWORD state);
bool RemoveService(Store& store, const std::string& name);
// Sets a steady state (ends any pending phase). False when the service does not exist.
bool SetServiceState(Store& store, const std::string& name, win::DWORD state);
// Puts the service in pendingState for durationMs (0: until changed again), then in target.
bool SetServicePending(Store& store, const std::string& name, win::DWORD pendingState,
                       std::int64_t durationMs, win::DWORD target);
// What the service control manager does on a start or stop request: a pending phase of
// durationMs, then running or stopped (durationMs 0: at once).
bool StartService(Store& store, const std::string& name, std::int64_t durationMs);
bool StopService(Store& store, const std::string& name, std::int64_t durationMs);

// Sets how long the service takes to start and stop when asked (-1: never).
bool SetServiceTimings(Store& store, const std::string& name, std::int64_t startMs, std::int64_t stopMs);
// A start or stop request as the service control manager handles it: the service's own pending
// phase (startMs/stopMs), then running or stopped.
bool RequestServiceStart(Store& store, const std::string& name);
bool RequestServiceStop(Store& store, const std::string& name);

// "stopped", "start-pending", "stop-pending", "running" and back; false for another text.
std::string ServiceStateName(win::DWORD state);
bool ParseServiceState(const std::string& text, win::DWORD& state);
std::string StartTypeName(win::DWORD startType); // "auto", "demand", "disabled"
bool ParseStartType(const std::string& text, win::DWORD& startType);

} // namespace sim
