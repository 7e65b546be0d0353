// Services of the simulated PC: states in the state store, with timed pending phases so that
// the setup's waits for a starting or stopping service can be exercised.
#include "platform/Services.h"
#include "platform/sim/NameTable.h"
#include "platform/sim/Pc.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Service.h"

#include <sqlite3.h>

namespace sim {

namespace {

// Maps stored state numbers to the words that ServiceStateName and ParseServiceState use, in both
// directions.
constexpr NameTable<win::DWORD, 4> kStateNames = {{
    {win::SERVICE_STOPPED, "stopped"},
    {win::SERVICE_START_PENDING, "start-pending"},
    {win::SERVICE_STOP_PENDING, "stop-pending"},
    {win::SERVICE_RUNNING, "running"},
}};

constexpr NameTable<win::DWORD, 3> kStartTypeNames = {{
    {SERVICE_AUTO_START, "auto"},
    {SERVICE_DEMAND_START, "demand"},
    {SERVICE_DISABLED, "disabled"},
}};

// Column indices follow the SELECT list in kColumns, so a column added there must be read here at
// the same position.
ServiceInfo FromRow(const Statement& row) {
    ServiceInfo service;
    service.name = row.Text(0);
    service.displayName = row.Text(1);
    service.state = static_cast<win::DWORD>(row.Int(2));
    service.startType = static_cast<win::DWORD>(row.Int(3));
    service.pendingState = static_cast<win::DWORD>(row.Int(4));
    service.pendingUntilMs = row.Int(5);
    service.pendingTarget = static_cast<win::DWORD>(row.Int(6));
    service.startMs = row.Int(7);
    service.stopMs = row.Int(8);
    return service;
}

constexpr const char* kColumns = "SELECT name, display_name, state, start_type, pending_state, "
                                 "pending_until_ms, pending_target, start_ms, stop_ms FROM services";

} // namespace

// A pending phase ends at pendingUntilMs: with START_PENDING until 5300 and target RUNNING, nowMs
// 5299 gives start-pending and nowMs 5300 gives running; an end of 0 keeps the pending state until
// another write.
win::DWORD EffectiveState(const ServiceInfo& service, std::int64_t nowMs) {
    if (service.pendingState == 0) return service.state;
    if (service.pendingUntilMs == 0 || nowMs < service.pendingUntilMs) return service.pendingState;
    return service.pendingTarget;
}

bool GetService(Store& store, const std::string& name, ServiceInfo& service) {
    // Only the first matching row is read; when there is none, false is returned and service is
    // left untouched.
    Statement query(store.Db(), (std::string(kColumns) + " WHERE name = ?").c_str());
    query.Bind(1, name);
    if (!query.Step()) return false;
    service = FromRow(query);
    return true;
}

std::vector<ServiceInfo> ListServices(Store& store) {
    std::vector<ServiceInfo> services;
    Statement query(store.Db(), (std::string(kColumns) + " ORDER BY name").c_str());
    while (query.Step())
        services.push_back(FromRow(query));
    return services;
}

void AddService(Store& store, const std::string& name, const std::string& displayName, win::DWORD startType,
                win::DWORD state) {
    // When the name is already present, the pending phase is cleared too, so the given state takes
    // effect at once; start_ms and stop_ms are not in the update and keep their stored values.
    Statement upsert(store.Db(),
                     "INSERT INTO services (name, display_name, state, start_type) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (name) DO UPDATE SET display_name = excluded.display_name, "
                     "state = excluded.state, start_type = excluded.start_type, pending_state = 0, "
                     "pending_until_ms = 0, pending_target = 0");
    upsert.Bind(1, name).Bind(2, displayName).Bind(3, static_cast<std::int64_t>(state));
    upsert.Bind(4, static_cast<std::int64_t>(startType)).Run();
    sqlserver::FollowServiceState(store, name);
}

bool RemoveService(Store& store, const std::string& name) {
    Statement remove(store.Db(), "DELETE FROM services WHERE name = ?");
    remove.Bind(1, name).Run();
    // sqlite3_changes reports the most recent INSERT, UPDATE or DELETE, so it is read before
    // FollowServiceState runs any statement of its own.
    const bool removed = sqlite3_changes(store.Db()) > 0;
    sqlserver::FollowServiceState(store, name);
    return removed;
}

bool SetServiceState(Store& store, const std::string& name, win::DWORD state) {
    Statement update(store.Db(), "UPDATE services SET state = ?, pending_state = 0, pending_until_ms = 0, "
                                 "pending_target = 0 WHERE name = ?");
    update.Bind(1, static_cast<std::int64_t>(state)).Bind(2, name).Run();
    const bool changed = sqlite3_changes(store.Db()) > 0;
    // A service with a server process (the SQL Server instance) starts or stops it.
    sqlserver::FollowServiceState(store, name);
    return changed;
}

bool SetServicePending(Store& store, const std::string& name, win::DWORD pendingState,
                       std::int64_t durationMs, win::DWORD target) {
    // The stored state becomes the target, so that a reader without the clock still sees where
    // the phase ends; EffectiveState reads the pending state until the phase is over.
    Statement update(store.Db(), "UPDATE services SET state = ?, pending_state = ?, pending_until_ms = ?, "
                                 "pending_target = ? WHERE name = ?");
    update.Bind(1, static_cast<std::int64_t>(target)).Bind(2, static_cast<std::int64_t>(pendingState));
    // A durationMs of 0 or less stores an end of 0, meaning no end; otherwise the end is absolute,
    // e.g. NowMs 5000 and durationMs 300 give 5300.
    update.Bind(3, durationMs > 0 ? NowMs() + durationMs : 0).Bind(4, static_cast<std::int64_t>(target));
    update.Bind(5, name).Run();
    // False when no row has this name; no column is changed then.
    const bool changed = sqlite3_changes(store.Db()) > 0;
    sqlserver::FollowServiceState(store, name);
    return changed;
}

bool StartService(Store& store, const std::string& name, std::int64_t durationMs) {
    // A duration of 0 or less must not reach SetServicePending, where it would mean an endless
    // pending phase; instead the steady state is set at once.
    if (durationMs <= 0) return SetServiceState(store, name, win::SERVICE_RUNNING);
    return SetServicePending(store, name, win::SERVICE_START_PENDING, durationMs, win::SERVICE_RUNNING);
}

bool StopService(Store& store, const std::string& name, std::int64_t durationMs) {
    if (durationMs <= 0) return SetServiceState(store, name, win::SERVICE_STOPPED);
    return SetServicePending(store, name, win::SERVICE_STOP_PENDING, durationMs, win::SERVICE_STOPPED);
}

// Only the timings change: the current state and any pending phase stay as they are, and
// FollowServiceState is not called.
bool SetServiceTimings(Store& store, const std::string& name, std::int64_t startMs, std::int64_t stopMs) {
    Statement update(store.Db(), "UPDATE services SET start_ms = ?, stop_ms = ? WHERE name = ?");
    update.Bind(1, startMs).Bind(2, stopMs).Bind(3, name).Run();
    return sqlite3_changes(store.Db()) > 0;
}

bool RequestServiceStart(Store& store, const std::string& name) {
    ServiceInfo service;
    // False for an unknown service, before any write.
    if (!GetService(store, name, service)) return false;
    // A negative startMs passes duration 0 to SetServicePending, leaving the service start-pending
    // until something else changes it; a startMs of 0 starts it at once through StartService.
    if (service.startMs < 0)
        return SetServicePending(store, name, win::SERVICE_START_PENDING, 0, win::SERVICE_RUNNING);
    return StartService(store, name, service.startMs);
}

bool RequestServiceStop(Store& store, const std::string& name) {
    ServiceInfo service;
    if (!GetService(store, name, service)) return false;
    // Mirrors RequestServiceStart with stopMs: a negative value makes the stop never complete, and
    // 0 stops the service at once.
    if (service.stopMs < 0)
        return SetServicePending(store, name, win::SERVICE_STOP_PENDING, 0, win::SERVICE_STOPPED);
    return StopService(store, name, service.stopMs);
}

std::string ServiceStateName(win::DWORD state) {
    const char* name = NameOf(kStateNames, state);
    // A value outside the table prints as its decimal number, e.g. 7 gives "7".
    return name ? name : std::to_string(state);
}

bool ParseServiceState(const std::string& text, win::DWORD& state) {
    return ValueOf(kStateNames, text, state);
}

std::string StartTypeName(win::DWORD startType) {
    const char* name = NameOf(kStartTypeNames, startType);
    return name ? name : std::to_string(startType);
}

bool ParseStartType(const std::string& text, win::DWORD& startType) {
    return ValueOf(kStartTypeNames, text, startType);
}

} // namespace sim

namespace win {

bool QueryServiceState(const std::string& serviceName, DWORD& currentState) {
    sim::ServiceInfo service;
    // An unknown name fails with ERROR_SERVICE_DOES_NOT_EXIST and leaves currentState untouched.
    if (!sim::GetService(sim::Pc::Current().GetStore(), serviceName, service)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    // The state is read against the current clock, so a start-pending service reports running once
    // its end time passes, with no write to the store.
    currentState = sim::EffectiveState(service, sim::NowMs());
    return true;
}

} // namespace win
