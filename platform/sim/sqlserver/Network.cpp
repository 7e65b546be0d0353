// The simulated PC's network identity: address, local accounts, declared servers.
#include "platform/sim/sqlserver/Network.h"

#include "platform/Text.h"
#include "platform/sim/NameTable.h"
#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/Ntlm.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace sim::sqlserver {

namespace {

// Every public function below calls this before touching its table, so the tables appear on first
// use in any store. The name and instance keys are COLLATE NOCASE, so lookups, upserts and
// replacements match names that differ only in ASCII case.
void EnsureSchema(Store& store) {
    store.Exec(R"sql(
CREATE TABLE IF NOT EXISTS account_credentials (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    nt_hash BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS sql_remote_servers (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    kind TEXT NOT NULL,
    address TEXT NOT NULL,
    folder TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sql_server_processes (
    instance TEXT PRIMARY KEY COLLATE NOCASE,
    pid INTEGER NOT NULL,
    address TEXT NOT NULL,
    port INTEGER NOT NULL
);
)sql");
}

std::string RandomText(std::size_t n) {
    // The alphabet leaves out I, O, l, 0 and 1. Subtracting one from sizeof drops the terminating
    // NUL, so each draw picks one of the 57 listed characters.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(kAlphabet[device() % (sizeof kAlphabet - 1)]);
    return out;
}

constexpr NameTable<RemoteKind, 4> kKinds{{
    {RemoteKind::Reachable, "reachable"},
    {RemoteKind::Refusing, "refusing"},
    {RemoteKind::NoDatabase, "nodb"},
    {RemoteKind::Unreachable, "unreachable"},
}};

} // namespace

std::string NewLoopbackAddress() {
    std::random_device device;
    // Adding 1 to value % 254 keeps each octet in 1..254, so neither octet is ever 0 or 255.
    return "127.77." + std::to_string(1 + device() % 254) + "." + std::to_string(1 + device() % 254);
}

std::string PcAddress(const Pc& pc) {
    const std::string& address = pc.GetProfile().loopbackAddress;
    if (!address.empty()) return address;
    const std::size_t h = std::hash<std::string>{}(pc.Root().string());
    return "127.77." + std::to_string(1 + h % 254) + "." + std::to_string(1 + (h / 254) % 254);
}

bool CreateLogonAccount(const std::filesystem::path& root, Store& store, const std::string& user,
                        std::string& error) {
    const std::string secret = RandomText(20);
    const std::filesystem::path file = root / "logon-secret";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write also counts as failure. In every failing case the function returns before
    // SetAccountPassword, so the store never gets a hash for a secret that was not written in
    // full.
    if (fd < 0 || ::write(fd, secret.data(), secret.size()) != static_cast<ssize_t>(secret.size())) {
        if (fd >= 0) ::close(fd);
        error = "cannot write " + file.string();
        return false;
    }
    ::close(fd);
    // The store keeps only the NT hash of the secret. The secret itself stays in the file, where
    // LogonSecret reads it back.
    SetAccountPassword(store, user, secret);
    return true;
}

void SetAccountPassword(Store& store, const std::string& user, const std::string& password) {
    EnsureSchema(store);
    // This is an upsert: setting the password of an existing account replaces its hash instead of
    // failing on the primary key.
    Statement upsert(store.Db(), "INSERT INTO account_credentials (name, nt_hash) VALUES (?, ?) "
                                 "ON CONFLICT (name) DO UPDATE SET nt_hash = excluded.nt_hash");
    upsert.Bind(1, user).BindBlob(2, ntlm::NtHash(password)).Run();
}

bool AccountNtHash(Store& store, const std::string& user, std::string& ntHash) {
    EnsureSchema(store);
    Statement query(store.Db(), "SELECT nt_hash FROM account_credentials WHERE name = ?");
    query.Bind(1, user);
    // When the account is absent, the function returns false and leaves ntHash unchanged.
    if (!query.Step()) return false;
    ntHash = query.Blob(0);
    return true;
}

std::string LogonSecret(const Pc& pc) {
    // When the file is missing, nothing is read from the unopened stream and the result is empty.
    std::ifstream in(pc.Root() / "logon-secret", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParseRemoteKind(const std::string& text, RemoteKind& kind) {
    return ValueOf(kKinds, text, kind);
}

std::string RemoteKindName(RemoteKind kind) {
    const char* name = NameOf(kKinds, kind);
    // A kind outside the table is written as "?", which ParseRemoteKind does not accept back.
    return name ? name : "?";
}

bool FindRemoteServer(Store& store, const std::string& name, RemoteServer& server) {
    EnsureSchema(store);
    Statement query(store.Db(), "SELECT name, kind, address, folder FROM sql_remote_servers WHERE name = ?");
    query.Bind(1, name);
    if (!query.Step()) return false;
    server.Name = query.Text(0);
    // The parse result is ignored, so an unknown kind text leaves server.Kind as the caller had
    // it.
    ParseRemoteKind(query.Text(1), server.Kind);
    server.Address = query.Text(2);
    server.Folder = query.Text(3);
    return true;
}

std::vector<RemoteServer> ListRemoteServers(Store& store) {
    EnsureSchema(store);
    std::vector<RemoteServer> out;
    // Only names are read here. Each row is then loaded in full through FindRemoteServer, so both
    // paths decode kinds the same way. The order follows the column's NOCASE collation.
    Statement query(store.Db(), "SELECT name FROM sql_remote_servers ORDER BY name");
    while (query.Step()) {
        RemoteServer server;
        if (FindRemoteServer(store, query.Text(0), server)) out.push_back(server);
    }
    return out;
}

void SaveRemoteServer(Store& store, const RemoteServer& server) {
    EnsureSchema(store);
    // INSERT OR REPLACE is keyed on the case-insensitive name. Saving "SHOP" therefore replaces a
    // stored "shop" row, including its kind, address and folder.
    Statement upsert(store.Db(), "INSERT OR REPLACE INTO sql_remote_servers (name, kind, address, folder) "
                                 "VALUES (?, ?, ?, ?)");
    upsert.Bind(1, server.Name).Bind(2, RemoteKindName(server.Kind)).Bind(3, server.Address);
    upsert.Bind(4, server.Folder.string()).Run();
}

Destination ResolveServerName(const Pc& pc, Store& store, const std::string& host) {
    Destination d;
    const std::string own = PcAddress(pc);
    // The PC's own names, including its address itself, are compared with SameText and all lead to
    // its own address. For example, "LOCALHOST" or "." gives PcAddress(pc).
    for (const std::string& name : {pc.GetProfile().computerName, std::string("localhost"), std::string("127.0.0.1"),
                                    std::string("(local)"), std::string("."), own})
        if (win::SameText(host, name)) {
            d.Reachable = true;
            d.Address = own;
            return d;
        }
    RemoteServer remote;
    // Refusing and NoDatabase servers still resolve as reachable. Only the Unreachable kind or an
    // empty address leaves the default unreachable Destination.
    if (FindRemoteServer(store, host, remote) && remote.Kind != RemoteKind::Unreachable && !remote.Address.empty()) {
        d.Reachable = true;
        d.Address = remote.Address;
    }
    return d;
}

bool FindServerProcess(Store& store, const std::string& instance, ServerProcess& process) {
    EnsureSchema(store);
    Statement query(store.Db(), "SELECT instance, pid, address, port FROM sql_server_processes WHERE instance = ?");
    query.Bind(1, instance);
    if (!query.Step()) return false;
    process.Instance = query.Text(0);
    process.Pid = query.Int(1);
    process.Address = query.Text(2);
    // Port is stored as a 64-bit integer and narrowed back to int here.
    process.Port = static_cast<int>(query.Int(3));
    return true;
}

void SaveServerProcess(Store& store, const ServerProcess& process) {
    EnsureSchema(store);
    Statement upsert(store.Db(), "INSERT OR REPLACE INTO sql_server_processes (instance, pid, address, port) "
                                 "VALUES (?, ?, ?, ?)");
    upsert.Bind(1, process.Instance).Bind(2, process.Pid).Bind(3, process.Address);
    upsert.Bind(4, static_cast<std::int64_t>(process.Port)).Run();
}

void RemoveServerProcess(Store& store, const std::string& instance, long long pid) {
    EnsureSchema(store);
    // The pid must match as well. A process therefore removes only its own row and leaves any row
    // that a later process of the same instance has saved.
    Statement remove(store.Db(), "DELETE FROM sql_server_processes WHERE instance = ? AND pid = ?");
    remove.Bind(1, instance).Bind(2, pid).Run();
}

} // namespace sim::sqlserver
