// Server names on the simulated PC: its own names lead to its loopback address, declared
// servers to their stand-ins, anything else nowhere. The driver is FreeTDS's, named by path
// (found when the project is configured, or VALDORO_ODBC_DRIVER), so the host's driver
// registry plays no part. Windows logins present the logged-on user's credentials.
#include "platform/SqlRoute.h"

#include "platform/sim/Pc.h"
#include "platform/sim/sqlserver/Network.h"

#include <cstdlib>

#ifndef VALDORO_TDS_ODBC_DRIVER
#define VALDORO_TDS_ODBC_DRIVER "libtdsodbc.so"
#endif

namespace sql {

namespace {

std::string DriverPath() {
    const char* env = std::getenv("VALDORO_ODBC_DRIVER");
    return env != nullptr && *env != '\0' ? env : VALDORO_TDS_ODBC_DRIVER;
}

} // namespace

bool RouteConnection(const ConnectParams& params, Route& route, Error& error) {
    sim::Pc& pc = sim::Pc::Current();
    route = Route{};
    std::string host = params.Host;
    // "HOST,PORT" as the SQL Server tools accept it.
    std::string port = params.Port;
    if (const auto comma = host.find(','); comma != std::string::npos) {
        if (port.empty()) port = host.substr(comma + 1);
        host.erase(comma);
    }
    // A named instance ("HOST\\NAME") is found through the browser service, which the
    // simulated network does not run: only an explicit port reaches it.
    if (const auto slash = host.find('\\'); slash != std::string::npos) {
        if (port.empty()) {
            route.Reachable = false;
            return true;
        }
        host.erase(slash);
    }
    const sim::sqlserver::Destination d = sim::sqlserver::ResolveServerName(pc, pc.GetStore(), host);
    route.Reachable = d.Reachable;
    route.Driver = DriverPath();
    route.Server = d.Address;
    route.Port = port.empty() ? "1433" : port;
    route.DriverKeys = "TDS_Version=7.4;ClientCharset=UTF-8;";
    route.DriverUndoublesBraces = false; // FreeTDS's driver
    if (params.Auth == Authentication::Windows) {
        route.DriverKeys += "UseNTLMv2=Yes;";
        route.WindowsUser = pc.GetProfile().computerName + "\\" + pc.GetProfile().userName;
        route.WindowsPassword = sim::sqlserver::LogonSecret(pc);
        if (route.WindowsPassword.empty()) {
            error = {0, 0, 0, "The logged-on user has no Windows credentials on this PC."};
            return false;
        }
    }
    return true;
}

} // namespace sql
