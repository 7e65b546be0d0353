// The simulated PC on the network, as SQL Server clients see it: its own loopback address, its
// local accounts (for Windows logins), the SQL servers it declares elsewhere on the shop's
// network, and where a server name a user typed leads. Nothing here ever names an address
// outside 127.0.0.0/8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sim {
class Pc;
class Store;
} // namespace sim

namespace sim::sqlserver {

// A fresh address 127.77.x.y for a new PC (x, y from 1 to 254).
std::string NewLoopbackAddress();
// The PC's address: its profile's, or one derived from its folder for a PC made before
// addresses were given.
std::string PcAddress(const Pc& pc);

// Local accounts keep the NT hash of their password, as Windows does. The logged-on user's
// password lives in the PC folder's "logon-secret" file (mode 0600), standing for the logon
// session's credentials that Windows hands to SSPI; it never enters the state store.
bool CreateLogonAccount(const std::filesystem::path& root, Store& store, const std::string& user,
                        std::string& error);
void SetAccountPassword(Store& store, const std::string& user, const std::string& password);
bool AccountNtHash(Store& store, const std::string& user, std::string& ntHash);
std::string LogonSecret(const Pc& pc); // empty when the PC has none

enum class RemoteKind { Reachable, Refusing, NoDatabase, Unreachable };
bool ParseRemoteKind(const std::string& text, RemoteKind& kind);
std::string RemoteKindName(RemoteKind kind);

// A SQL server elsewhere on the shop's network, by the name or address a user types. Those
// that answer are instances of their own, in a PC folder below this PC's "remote" folder.
struct RemoteServer {
    std::string Name;
    RemoteKind Kind = RemoteKind::Reachable;
    std::string Address; // its loopback stand-in; empty when unreachable
    std::filesystem::path Folder;
};
bool FindRemoteServer(Store& store, const std::string& name, RemoteServer& server);
std::vector<RemoteServer> ListRemoteServers(Store& store);
void SaveRemoteServer(Store& store, const RemoteServer& server);

// Where a server name leads from this PC: its own names (computer name, "localhost",
// "127.0.0.1", "(local)", ".", its address) lead to its address; a declared server to its
// stand-in; anything else nowhere (a client waits out its time-out, sending nothing).
struct Destination {
    bool Reachable = false;
    std::string Address;
};
Destination ResolveServerName(const Pc& pc, Store& store, const std::string& host);

// The running server processes of the PC's instances.
struct ServerProcess {
    std::string Instance;
    long long Pid = 0;
    std::string Address;
    int Port = 0; // 0 while starting
};
bool FindServerProcess(Store& store, const std::string& instance, ServerProcess& process);
void SaveServerProcess(Store& store, const ServerProcess& process);
void RemoveServerProcess(Store& store, const std::string& instance, long long pid);

} // namespace sim::sqlserver
