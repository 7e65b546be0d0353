// The instance as a Windows service: its server process follows the service's state, reads its
// TCP port from the registry as that version of SQL Server does, and listens on the PC's own
// loopback address.
#pragma once

#include <string>

namespace sim {
class Pc;
class Store;
} // namespace sim

namespace sim::sqlserver {

struct InstanceInfo;

// "MSSQLSERVER" is the default instance's service, "MSSQL$NAME" a named instance's.
bool InstanceOfService(const std::string& service, std::string& instance);
std::string ServiceOfInstance(const std::string& instance);

// What the instance reads at start: whether TCP is on, the static port or a dynamic one.
struct TcpSettings {
    bool Enabled = true;
    int Port = 1433;      // 0 with Dynamic: any free port, written back as the dynamic port
    bool Dynamic = false;
    std::string Key;      // the registry key read, for messages
    std::string Problem;  // a value SQL Server would refuse to start with
};
TcpSettings ReadTcpSettings(Pc& pc, const InstanceInfo& info);

// The server process: serves the instance until its service stops. Returns the exit code.
int RunInstanceServer(Pc& pc, const std::string& instance);

// Called whenever a service's state is set: starts the server process of an instance whose
// service is to run, stops the one whose service is to stop. Waits (a few seconds at most) until
// a started server listens, so that a client right after "net start" finds it.
void FollowServiceState(Store& store, const std::string& serviceName);

} // namespace sim::sqlserver
