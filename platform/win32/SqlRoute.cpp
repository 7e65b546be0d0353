// On Windows the driver is the system's "SQL Server", a server name goes to the network as
// typed ("HOST,PORT" is the driver's own form for a port), and a Windows login is the
// process's own logon, which the driver presents itself.
#include "platform/SqlRoute.h"

#include "platform/win32/Win32.h"

namespace sql {

namespace {

// Under Wine the "SQL Server" driver is the host's FreeTDS behind Wine's odbc32, and FreeTDS
// reads braces its own way.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

bool RouteConnection(const ConnectParams& params, Route& route, Error&) {
    route = Route{};
    route.Driver = "SQL Server";
    route.Server = params.Host;
    if (!params.Port.empty() && params.Host.find(',') == std::string::npos) route.Server += "," + params.Port;
    route.TrustedConnection = params.Auth == Authentication::Windows;
    route.DriverUndoublesBraces = !UnderWine();
    return true;
}

} // namespace sql
