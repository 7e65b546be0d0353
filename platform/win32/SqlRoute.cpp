// On Windows the driver is the system's "SQL Server", a server name goes to the network as
// typed ("HOST,PORT" is the driver's own form for a port), and a Windows login is the
// process's own logon, which the driver presents itself.
//
// Under Wine the "SQL Server" driver is the host's FreeTDS behind Wine's odbc32: it reads
// braces its own way, looks names up in the host's DNS, and cannot present a Windows logon
// (a trusted connection becomes Kerberos). There this computer's own names lead to 127.0.0.1,
// and a Windows login goes through FreeTDS's NTLM with the logon's password from the file
// VALDORO_WINE_LOGON_SECRET names (written by whoever set the prefix up); without it the
// trusted connection is tried and fails as Wine makes it fail.
#include "platform/SqlRoute.h"

#include "platform/Text.h"
#include "platform/win32/Win32.h"

#include <cstdlib>

namespace sql {

namespace {

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool OwnName(const std::string& host) {
    return host == "." || host == "(local)" || win::SameText(host, "localhost") ||
           win::SameText(host, win::GetComputerName());
}

std::string WineLogonSecret() {
    const char* file = std::getenv("VALDORO_WINE_LOGON_SECRET");
    std::string secret;
    if (file == nullptr || *file == '\0' || !win::ReadFileBytes(file, secret)) return "";
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    return secret;
}

} // namespace

bool RouteConnection(const ConnectParams& params, Route& route, Error&) {
    route = Route{};
    route.Driver = "SQL Server";
    std::string host = params.Host, port = params.Port;
    if (const auto comma = host.find(','); comma != std::string::npos) {
        if (port.empty()) port = host.substr(comma + 1);
        host.erase(comma);
    }
    const bool wine = UnderWine();
    if (wine && OwnName(host)) host = "127.0.0.1";
    route.Server = port.empty() ? host : host + "," + port;
    route.DriverUndoublesBraces = !wine;
    if (params.Auth == Authentication::Windows) {
        const std::string secret = wine ? WineLogonSecret() : "";
        if (secret.empty()) {
            route.TrustedConnection = true;
        } else {
            route.WindowsUser = win::GetComputerName() + "\\" + win::GetUserName();
            route.WindowsPassword = secret;
            route.DriverKeys = "UseNTLMv2=Yes;";
        }
    }
    return true;
}

} // namespace sql
