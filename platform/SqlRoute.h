// The backend's part of a SQL Server connection: which driver, where a server name leads, and
// whose Windows credentials a Windows login presents. On Windows the driver is "SQL Server",
// the name goes to the network as typed and the driver takes the process's own logon; the
// simulated PC names FreeTDS's driver by path, maps its names to loopback addresses and hands
// over the logged-on user's NTLM credentials.
#pragma once

#include "platform/Sql.h"

#include <string>

namespace sql {

struct Route {
    bool Reachable = true; // false: nothing answers; the client waits out its time-out
    std::string Driver;    // a driver name the driver manager knows, or a driver's path
    std::string Server;    // the SERVER value: "host" or "host,port"
    std::string Port;      // a PORT value of its own, for a driver that takes it apart; "" none
    std::string DriverKeys; // keys only this driver reads, each ended by ";"
    // Windows authentication: by the process's own logon (the driver's trusted connection), or
    // through the driver's NTLM with the credentials the backend supplies.
    bool TrustedConnection = false;
    std::string WindowsUser;     // "COMPUTER\\user"
    std::string WindowsPassword; // never logged or shown
    // How the driver reads a value in braces: ODBC's rule ("}}" is one "}", the value ends at
    // the lone "}"), or FreeTDS's (the value ends at the first "};", braces inside stay as they
    // are, so a value holding "};" cannot be passed at all).
    bool DriverUndoublesBraces = true;
};

// False with a client error when the connection cannot even be attempted.
bool RouteConnection(const ConnectParams& params, Route& route, Error& error);

} // namespace sql
