// The backend's part of a SQL Server connection: where a server name leads and whose Windows
// credentials a Windows login presents. On Windows the name goes to the network as typed and
// the driver takes the process's own logon; the simulated PC maps its names to loopback
// addresses and hands over the logged-on user's NTLM credentials.
#pragma once

#include "platform/Sql.h"

#include <string>

namespace sql {

struct Route {
    bool Reachable = true; // false: nothing answers; the client waits out its time-out
    std::string Host;      // what the driver connects to
    std::string Port;
    // Windows authentication through the driver's NTLM, when the backend supplies it.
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
