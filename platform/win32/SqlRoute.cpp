// On Windows a server name goes to the network as typed, and a Windows login is the process's
// own logon, which the driver presents itself.
#include "platform/SqlRoute.h"

namespace sql {

bool RouteConnection(const ConnectParams& params, Route& route, Error&) {
    route = Route{};
    route.Host = params.Host;
    route.Port = params.Port;
    return true;
}

} // namespace sql
