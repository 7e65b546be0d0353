// The simulated SQL Server instances in the state store: schema, version facts, passwords and
// the rows of instances, logins, databases, users, role members and connections.
#include "platform/sim/sqlserver/State.h"

#include "platform/BackendFailure.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/StoreSql.h"
#include "platform/sim/sqlserver/StateStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

namespace sim::sqlserver {

namespace state {

namespace {

// The process name that holds the files of attached databases.
constexpr const char* kFileHolder = "sqlservr.exe";

// Rows are keyed by the instance name plus a name_key, the form Instance::Key makes, while the
// name column keeps the spelling as given. Child tables point at their parents through these keys
// with ON DELETE CASCADE, so RemoveInstance and RemoveDatabase delete only the parent row.
// sql_users.login_key has no foreign key and holds '' for a user without a login. EnsureSchema
// runs this script only when sql_sessions is missing, so a table added later is not created in a
// store that already has sql_sessions.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sql_instances (
    name TEXT PRIMARY KEY,
    version TEXT NOT NULL,
    edition TEXT NOT NULL,
    collation TEXT NOT NULL,
    mixed INTEGER NOT NULL,
    x64 INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sql_logins (
    instance TEXT NOT NULL REFERENCES sql_instances(name) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    windows INTEGER NOT NULL,
    password_hash BLOB,
    default_db TEXT NOT NULL,
    language TEXT NOT NULL,
    PRIMARY KEY (instance, name_key)
);
CREATE TABLE IF NOT EXISTS sql_server_roles (
    instance TEXT NOT NULL,
    login_key TEXT NOT NULL,
    role TEXT NOT NULL,
    PRIMARY KEY (instance, login_key, role),
    FOREIGN KEY (instance, login_key) REFERENCES sql_logins(instance, name_key) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sql_databases (
    instance TEXT NOT NULL REFERENCES sql_instances(name) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    system INTEGER NOT NULL,
    owner TEXT NOT NULL,
    PRIMARY KEY (instance, name_key)
);
CREATE TABLE IF NOT EXISTS sql_database_files (
    instance TEXT NOT NULL,
    db_key TEXT NOT NULL,
    seq INTEGER NOT NULL,
    path TEXT NOT NULL,
    host_path TEXT NOT NULL,
    PRIMARY KEY (instance, db_key, seq),
    FOREIGN KEY (instance, db_key) REFERENCES sql_databases(instance, name_key) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sql_users (
    instance TEXT NOT NULL,
    db_key TEXT NOT NULL,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    login_key TEXT NOT NULL,
    default_schema TEXT NOT NULL,
    PRIMARY KEY (instance, db_key, name_key),
    FOREIGN KEY (instance, db_key) REFERENCES sql_databases(instance, name_key) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sql_role_members (
    instance TEXT NOT NULL,
    db_key TEXT NOT NULL,
    role TEXT NOT NULL,
    member_key TEXT NOT NULL,
    PRIMARY KEY (instance, db_key, role, member_key),
    FOREIGN KEY (instance, db_key, member_key) REFERENCES sql_users(instance, db_key, name_key)
        ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS sql_sessions (
    instance TEXT NOT NULL REFERENCES sql_instances(name) ON DELETE CASCADE,
    id INTEGER NOT NULL,
    login TEXT NOT NULL,
    db_key TEXT NOT NULL,
    pid INTEGER NOT NULL,
    PRIMARY KEY (instance, id)
);
)sql";

// Build numbers and dates of the releases the setup installs (2008 RTM for completeness).
constexpr std::array<VersionFacts, 5> kVersions = {{
    {"8.0", 8, "8.00.2039", "SP4", "Microsoft SQL Server  2000", "May  3 2005 23:18:38", nullptr,
     "Copyright (c) 1988-2003 Microsoft Corporation", "Desktop Engine", "Microsoft SQL Server\\MSSQL\\Data"},
    {"9.0", 9, "9.00.5000.00", "SP4", "Microsoft SQL Server 2005", "Dec 10 2010 10:56:29", nullptr,
     "Copyright (c) 1988-2005 Microsoft Corporation", "Express Edition with Advanced Services",
     "Microsoft SQL Server\\MSSQL.1\\MSSQL\\Data"},
    {"10.0", 10, "10.0.1600.22", "RTM", "Microsoft SQL Server 2008 (RTM)", "Jul  9 2008 14:43:34",
     "Jul  9 2008 14:17:44", "Copyright (c) 1988-2008 Microsoft Corporation", "Express Edition",
     "Microsoft SQL Server\\MSSQL10.%s\\MSSQL\\DATA"},
    {"10.50", 10, "10.50.1600.1", "RTM", "Microsoft SQL Server 2008 R2 (RTM)", "Apr  2 2010 15:48:46",
     "Apr  2 2010 15:53:02", "Copyright (c) Microsoft Corporation", "Express Edition",
     "Microsoft SQL Server\\MSSQL10_50.%s\\MSSQL\\DATA"},
    {"11.0", 11, "11.0.2100.60", "RTM", "Microsoft SQL Server 2012", "Feb 10 2012 19:13:17", "Feb 10 2012 19:39:15",
     "Copyright (c) Microsoft Corporation", "Express Edition", "Microsoft SQL Server\\MSSQL11.%s\\MSSQL\\DATA"},
}};

// The order here is the order ServerRolesOf returns roles in. Any stored role not in this list is
// left out of its result.
const std::vector<std::string> kServerRoles = {"sysadmin",     "securityadmin", "serveradmin", "setupadmin",
                                               "processadmin", "diskadmin",     "dbcreator",   "bulkadmin"};
// The order here is the order RolesOf returns roles in. Stored roles outside this list, such as
// "public", are dropped from its result.
const std::vector<std::string> kDatabaseRoles = {
    "db_owner",         "db_accessadmin", "db_securityadmin",  "db_ddladmin",      "db_backupoperator",
    "db_datareader",    "db_datawriter",  "db_denydatareader", "db_denydatawriter"};

// kill with signal 0 only checks that the process exists; EPERM means it exists but belongs to
// another user. The guard against pid <= 0 matters: kill(0, ...) targets the whole process group
// and kill(-1, ...) targets every process, and either could report a false "alive".
bool ProcessAlive(std::int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// EVP_Digest does the hash in one call and sets length to 64 for SHA-512. The result is the raw
// digest bytes, not hex, and it may hold zero bytes. It throws rather than return a partial
// digest.
std::string Sha512(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1)
        throw win::EBackendFailure("cannot hash a password");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// Format of a stored hash: version byte pair 0x02 0x00, 4 salt bytes, the SHA-512 digest.
constexpr std::size_t kSaltSize = 4;
// The pair includes a zero byte and has no terminator, so it must always be used with sizeof
// kHashVersion and never as a C string.
constexpr char kHashVersion[] = {'\x02', '\x00'};

} // namespace

// This is an exact string match, so "10.5" finds nothing and only "10.50" matches. The returned
// pointer refers to the static table and stays valid for the program's life.
const VersionFacts* FindVersion(const std::string& version) {
    for (const VersionFacts& facts : kVersions)
        if (version == facts.Version) return &facts;
    return nullptr;
}

// Any collation whose upper-cased name contains "_CS" or "_BIN" counts as case-sensitive. For
// example, "Latin1_General_CS_AS" and "Latin1_General_BIN2" count, but
// "SQL_Latin1_General_CP1_CI_AS" does not. The answer decides how every name key of the instance
// is formed.
bool Instance::CaseSensitive() const {
    const std::string upper = win::UpperAscii(Collation);
    return upper.find("_CS") != std::string::npos || upper.find("_BIN") != std::string::npos;
}

// On a case-insensitive instance "Sales" and "SALES" both give the key "sales", so they are the
// same row. On a case-sensitive one they give distinct keys.
std::string Instance::Key(const std::string& name) const {
    return CaseSensitive() ? name : win::LowerAscii(name);
}

// The suffix is added only for a 64-bit instance whose major version is 10 or more. A 9.0 row with
// x64 set would still show the bare edition.
std::string Instance::EditionText() const {
    return X64 && Facts != nullptr && Facts->Major >= 10 ? Edition + " (64-bit)" : Edition;
}

// The probe skips the script once sql_sessions exists. The transaction makes a fresh store get
// either all tables or none.
void EnsureSchema(Store& store) {
    Statement probe(store.Db(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sql_sessions'");
    if (probe.Step()) return;
    Transaction transaction(store);
    store.Exec(kSchema);
    transaction.Commit();
}

// Instance names are stored upper-cased, so the lookup upper-cases its argument and "sqlexpress"
// finds "SQLEXPRESS". On false the output is left untouched. A row whose version is not in
// kVersions throws, so on true Facts is never null, which VersionText, DataFolder and
// BuiltinDatabasePrincipals rely on.
bool LoadInstance(Store& store, const std::string& name, Instance& instance) {
    EnsureSchema(store);
    Statement query(store.Db(), "SELECT name, version, edition, collation, mixed, x64 FROM sql_instances "
                                "WHERE name = ?");
    query.Bind(1, win::UpperAscii(name));
    if (!query.Step()) return false;
    instance.Name = query.Text(0);
    instance.Version = query.Text(1);
    instance.Edition = query.Text(2);
    instance.Collation = query.Text(3);
    instance.Mixed = query.Int(4) != 0;
    instance.X64 = query.Int(5) != 0;
    instance.Facts = FindVersion(instance.Version);
    if (instance.Facts == nullptr)
        throw win::EBackendFailure("state store: unknown SQL Server version " + instance.Version);
    return true;
}

// The 64-bit build date and "(X64)" are used only when the instance is 64-bit and its version has
// a 64-bit build date; otherwise the text shows the 32-bit date and "(Intel X86)". For Windows NT
// 6.1, build 7601 with csdVersion "Service Pack 1", the last line ends " on Windows NT 6.1 ...
// (Build 7601: Service Pack 1)\n".
std::string VersionText(const Instance& instance, const Profile& profile) {
    const VersionFacts& facts = *instance.Facts;
    const bool x64 = instance.X64 && facts.BuildDate64 != nullptr;
    std::string text = std::string(facts.Title) + " - " + facts.ProductVersion + (x64 ? " (X64) " : " (Intel X86) ");
    text += "\n\t" + std::string(x64 ? facts.BuildDate64 : facts.BuildDate) + " \n\t" + facts.Copyright + "\n\t";
    text += instance.EditionText() + " on Windows NT " + std::to_string(profile.majorVersion) + "." +
            std::to_string(profile.minorVersion);
    // From 2008 on the text names the platform of Windows.
    if (facts.Major >= 10) text += profile.processorArchitecture == 9 ? " <X64>" : " <X86>";
    text += " (Build " + std::to_string(profile.buildNumber) + ": " + profile.csdVersion + ")\n";
    return text;
}

// The salt is 4 random bytes appended to the password bytes before hashing. The stored value is 2
// + 4 + 64 = 70 bytes. Equal passwords give different hashes, so hashes can only be compared
// through CheckPassword. An empty password is hashed like any other.
std::string HashPassword(const std::string& password) {
    std::array<unsigned char, kSaltSize> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw win::EBackendFailure("cannot make a password salt");
    const std::string saltBytes(reinterpret_cast<const char*>(salt.data()), salt.size());
    return std::string(kHashVersion, sizeof kHashVersion) + saltBytes + Sha512(password + saltBytes);
}

bool CheckPassword(const std::string& hash, const std::string& password) {
    // head is 6, the version pair plus the salt. A hash of 6 bytes or fewer, an empty hash, or one
    // with another version pair fails before any hashing.
    const std::size_t head = sizeof kHashVersion + kSaltSize;
    if (hash.size() <= head || hash.compare(0, sizeof kHashVersion, kHashVersion, sizeof kHashVersion) != 0)
        return false;
    const std::string salt = hash.substr(sizeof kHashVersion, kSaltSize);
    const std::string expected = hash.substr(head);
    const std::string actual = Sha512(password + salt);
    // Compared in full, whatever the first difference.
    unsigned char diff = expected.size() == actual.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ actual[i]);
    return diff == 0;
}

// --- logins ---

bool FindLogin(Store& store, const Instance& instance, const std::string& name, Login& login) {
    // The name is matched by key, and login.Name gets the spelling stored at creation.
    // PasswordHash is reset first so a Login object reused from an earlier lookup cannot keep
    // another login's hash. A NULL column means the login has no password.
    Statement query(store.Db(), "SELECT name, windows, password_hash, default_db, language FROM sql_logins "
                                "WHERE instance = ? AND name_key = ?");
    query.Bind(1, instance.Name).Bind(2, instance.Key(name));
    if (!query.Step()) return false;
    login.Name = query.Text(0);
    login.Windows = query.Int(1) != 0;
    login.PasswordHash.reset();
    if (!query.IsNull(2)) login.PasswordHash = query.Blob(2);
    login.DefaultDatabase = query.Text(3);
    login.Language = query.Text(4);
    return true;
}

// This is a plain INSERT, so a second login whose key matches an existing one breaks the primary
// key. InstallInstance checks with FindLogin before adding. A missing PasswordHash is stored as
// NULL, which FindLogin maps back to an empty optional.
void AddLogin(Store& store, const Instance& instance, const Login& login) {
    Statement insert(store.Db(), "INSERT INTO sql_logins (instance, name, name_key, windows, password_hash, "
                                 "default_db, language) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, login.Name).Bind(3, instance.Key(login.Name));
    insert.Bind(4, std::int64_t{login.Windows ? 1 : 0});
    if (login.PasswordHash)
        insert.BindBlob(5, *login.PasswordHash);
    else
        insert.BindNull(5);
    insert.Bind(6, login.DefaultDatabase).Bind(7, login.Language).Run();
}

// The roles are read in any order and then sorted by kServerRoles. For example, stored {dbcreator,
// sysadmin} comes back as {sysadmin, dbcreator}.
std::vector<std::string> ServerRolesOf(Store& store, const Instance& instance, const std::string& login) {
    std::vector<std::string> roles;
    Statement query(store.Db(), "SELECT role FROM sql_server_roles WHERE instance = ? AND login_key = ?");
    query.Bind(1, instance.Name).Bind(2, instance.Key(login));
    while (query.Step())
        roles.push_back(query.Text(0));
    // In the engine's order of the fixed roles.
    std::vector<std::string> ordered;
    for (const std::string& role : kServerRoles)
        if (std::find(roles.begin(), roles.end(), role) != roles.end()) ordered.push_back(role);
    return ordered;
}

// This asks the store for the single sysadmin row instead of loading all roles through
// ServerRolesOf.
bool IsSysadmin(Store& store, const Instance& instance, const std::string& login) {
    Statement query(store.Db(), "SELECT 1 FROM sql_server_roles WHERE instance = ? AND login_key = ? AND "
                                "role = 'sysadmin'");
    query.Bind(1, instance.Name).Bind(2, instance.Key(login));
    return query.Step();
}

// OR IGNORE makes a repeated grant a no-op; InstallInstance relies on this when an account is
// given twice. The role name is not checked against kServerRoles.
void AddServerRole(Store& store, const Instance& instance, const std::string& login, const std::string& role) {
    Statement insert(store.Db(), "INSERT OR IGNORE INTO sql_server_roles (instance, login_key, role) "
                                 "VALUES (?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, instance.Key(login)).Bind(3, role).Run();
}

// --- databases ---

namespace {

// This appends to Files and HostFiles without clearing them, so callers pass a fresh Database.
// Rows with an empty host_path add nothing to HostFiles, so HostFiles can be shorter than Files
// and indexes need not line up.
void LoadFiles(Store& store, const Instance& instance, Database& database) {
    Statement files(store.Db(), "SELECT path, host_path FROM sql_database_files WHERE instance = ? AND "
                                "db_key = ? ORDER BY seq");
    files.Bind(1, instance.Name).Bind(2, instance.Key(database.Name));
    while (files.Step()) {
        database.Files.push_back(files.Text(0));
        if (!files.Text(1).empty()) database.HostFiles.push_back(files.Text(1));
    }
}

} // namespace

// The output is reset before LoadFiles appends, so a Database reused across calls does not gather
// files twice.
bool FindDatabase(Store& store, const Instance& instance, const std::string& name, Database& database) {
    Statement query(store.Db(), "SELECT name, system, owner FROM sql_databases WHERE instance = ? AND name_key = ?");
    query.Bind(1, instance.Name).Bind(2, instance.Key(name));
    if (!query.Step()) return false;
    database = Database{};
    database.Name = query.Text(0);
    database.System = query.Int(1) != 0;
    database.Owner = query.Text(2);
    LoadFiles(store, instance, database);
    return true;
}

// For user databases the CASE gives NULL, so they all tie and name_key decides their order. System
// rows keep insertion order, which InstallInstance sets from kSystemDatabases. Files are loaded in
// a second pass, after the query has finished stepping.
std::vector<Database> ListDatabases(Store& store, const Instance& instance) {
    std::vector<Database> databases;
    // System databases first, in the engine's order (their rows are made in that order).
    Statement query(store.Db(), "SELECT name, system, owner FROM sql_databases WHERE instance = ? "
                                "ORDER BY system DESC, CASE WHEN system = 1 THEN rowid END, name_key");
    query.Bind(1, instance.Name);
    while (query.Step()) {
        Database database;
        database.Name = query.Text(0);
        database.System = query.Int(1) != 0;
        database.Owner = query.Text(2);
        databases.push_back(std::move(database));
    }
    for (Database& database : databases)
        LoadFiles(store, instance, database);
    return databases;
}

// Each file gets seq 0..n-1 in the order of Files, and HostFiles[i] pairs with Files[i]; a missing
// host entry is stored as ''. Each non-empty host path is locked for sqlservr.exe inside the same
// transaction as the rows.
void AddDatabase(Store& store, const Instance& instance, const Database& database) {
    Transaction transaction(store);
    Statement insert(store.Db(), "INSERT INTO sql_databases (instance, name, name_key, system, owner) "
                                 "VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, database.Name).Bind(3, instance.Key(database.Name));
    insert.Bind(4, std::int64_t{database.System ? 1 : 0}).Bind(5, database.Owner).Run();
    Statement file(store.Db(), "INSERT INTO sql_database_files (instance, db_key, seq, path, host_path) "
                               "VALUES (?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < database.Files.size(); ++i) {
        const std::string host = i < database.HostFiles.size() ? database.HostFiles[i] : std::string();
        file.Bind(1, instance.Name).Bind(2, instance.Key(database.Name)).Bind(3, static_cast<std::int64_t>(i));
        file.Bind(4, database.Files[i]).Bind(5, host).Run();
        if (!host.empty()) store.Lock(host, kFileHolder);
    }
    transaction.Commit();
}

// Host files are unlocked before the row goes, and the file rows cascade with it. An unknown name
// changes nothing, and the empty transaction still commits.
void RemoveDatabase(Store& store, const Instance& instance, const std::string& name) {
    Transaction transaction(store);
    Database database;
    if (FindDatabase(store, instance, name, database)) {
        for (const std::string& host : database.HostFiles)
            store.Unlock(host);
        Statement remove(store.Db(), "DELETE FROM sql_databases WHERE instance = ? AND name_key = ?");
        remove.Bind(1, instance.Name).Bind(2, instance.Key(name)).Run();
    }
    transaction.Commit();
}

// --- users ---

namespace {

// The LEFT JOIN keeps users whose login_key is '' or names no login, giving '' as their login. The
// trailing space lets each caller append its WHERE clause directly.
constexpr const char* kUserColumns = "SELECT u.name, COALESCE(l.name, ''), u.default_schema FROM sql_users u "
                                     "LEFT JOIN sql_logins l ON l.instance = u.instance AND "
                                     "l.name_key = u.login_key ";

// The column order must match the order of User's members: name, then login name, then default
// schema.
User UserFromRow(const Statement& row) {
    return User{row.Text(0), row.Text(1), row.Text(2)};
}

} // namespace

bool FindUser(Store& store, const Instance& instance, const std::string& database, const std::string& name,
              User& user) {
    Statement query(store.Db(), (std::string(kUserColumns) +
                                 "WHERE u.instance = ? AND u.db_key = ? AND u.name_key = ?").c_str());
    query.Bind(1, instance.Name).Bind(2, instance.Key(database)).Bind(3, instance.Key(name));
    if (!query.Step()) return false;
    user = UserFromRow(query);
    return true;
}

// If several users of the database map to the same login, only the first row found is returned.
bool FindUserOfLogin(Store& store, const Instance& instance, const std::string& database,
                     const std::string& login, User& user) {
    Statement query(store.Db(), (std::string(kUserColumns) +
                                 "WHERE u.instance = ? AND u.db_key = ? AND u.login_key = ?").c_str());
    query.Bind(1, instance.Name).Bind(2, instance.Key(database)).Bind(3, instance.Key(login));
    if (!query.Step()) return false;
    user = UserFromRow(query);
    return true;
}

std::vector<User> ListUsers(Store& store, const Instance& instance, const std::string& database) {
    std::vector<User> users;
    Statement query(store.Db(), (std::string(kUserColumns) +
                                 "WHERE u.instance = ? AND u.db_key = ? ORDER BY u.name_key").c_str());
    query.Bind(1, instance.Name).Bind(2, instance.Key(database));
    while (query.Step())
        users.push_back(UserFromRow(query));
    return users;
}

// An empty Login is stored as '', which the LEFT JOIN in kUserColumns turns back into an empty
// login name. A user name whose key already exists in the database breaks the primary key.
void AddUser(Store& store, const Instance& instance, const std::string& database, const User& user) {
    Statement insert(store.Db(), "INSERT INTO sql_users (instance, db_key, name, name_key, login_key, "
                                 "default_schema) VALUES (?, ?, ?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, instance.Key(database)).Bind(3, user.Name).Bind(4, instance.Key(user.Name));
    insert.Bind(5, user.Login.empty() ? std::string() : instance.Key(user.Login)).Bind(6, user.DefaultSchema).Run();
}

// This works like ServerRolesOf, but against kDatabaseRoles.
std::vector<std::string> RolesOf(Store& store, const Instance& instance, const std::string& database,
                                 const std::string& user) {
    std::vector<std::string> roles;
    Statement query(store.Db(), "SELECT role FROM sql_role_members WHERE instance = ? AND db_key = ? AND "
                                "member_key = ?");
    query.Bind(1, instance.Name).Bind(2, instance.Key(database)).Bind(3, instance.Key(user));
    while (query.Step())
        roles.push_back(query.Text(0));
    std::vector<std::string> ordered;
    for (const std::string& role : kDatabaseRoles)
        if (std::find(roles.begin(), roles.end(), role) != roles.end()) ordered.push_back(role);
    return ordered;
}

// Repeating a membership is a no-op because of OR IGNORE. The role name is not checked.
void AddRoleMember(Store& store, const Instance& instance, const std::string& database, const std::string& role,
                   const std::string& user) {
    Statement insert(store.Db(), "INSERT OR IGNORE INTO sql_role_members (instance, db_key, role, member_key) "
                                 "VALUES (?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, instance.Key(database)).Bind(3, role).Bind(4, instance.Key(user)).Run();
}

// --- sessions ---

std::int64_t AddSession(Store& store, const Instance& instance, const std::string& login,
                        const std::string& database) {
    // The MAX read and the INSERT share one transaction, so two callers do not take the same id
    // through this function. Ids are reused: with sessions 51 and 52 open, removing 52 makes the
    // next id 52. With none open, the next id is 51 again. pid records the calling process, which
    // SessionsIn later checks.
    Transaction transaction(store);
    // Session ids start at 51, as the engine's user connections do.
    Statement next(store.Db(), "SELECT COALESCE(MAX(id) + 1, 51) FROM sql_sessions WHERE instance = ?");
    next.Bind(1, instance.Name);
    next.Step();
    const std::int64_t id = next.Int(0);
    Statement insert(store.Db(), "INSERT INTO sql_sessions (instance, id, login, db_key, pid) VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, id).Bind(3, login).Bind(4, instance.Key(database));
    insert.Bind(5, static_cast<std::int64_t>(::getpid())).Run();
    transaction.Commit();
    return id;
}

// The database is stored by key. An unknown id updates nothing, with no error.
void SetSessionDatabase(Store& store, const Instance& instance, std::int64_t id, const std::string& database) {
    Statement update(store.Db(), "UPDATE sql_sessions SET db_key = ? WHERE instance = ? AND id = ?");
    update.Bind(1, instance.Key(database)).Bind(2, instance.Name).Bind(3, id).Run();
}

// An unknown id deletes nothing, with no error.
void RemoveSession(Store& store, const Instance& instance, std::int64_t id) {
    Statement remove(store.Db(), "DELETE FROM sql_sessions WHERE instance = ? AND id = ?");
    remove.Bind(1, instance.Name).Bind(2, id).Run();
}

// Only rows whose recorded process is still alive are counted. Rows left by dead processes stay in
// the table but are ignored. For example, two rows for "master" whose processes have both exited
// count as 0.
int SessionsIn(Store& store, const Instance& instance, const std::string& database) {
    Statement query(store.Db(), "SELECT pid FROM sql_sessions WHERE instance = ? AND db_key = ?");
    query.Bind(1, instance.Name).Bind(2, instance.Key(database));
    int count = 0;
    while (query.Step())
        if (ProcessAlive(query.Int(0))) ++count;
    return count;
}

// This returns a reference to the static list, in the order ServerRolesOf uses.
const std::vector<std::string>& FixedServerRoles() {
    return kServerRoles;
}

// This returns a reference to the static list, in the order RolesOf uses.
const std::vector<std::string>& FixedDatabaseRoles() {
    return kDatabaseRoles;
}

// Facts must not be null. Version 8.0 gives the four base names, and every later version also gets
// "sys".
std::vector<std::string> BuiltinDatabasePrincipals(const Instance& instance) {
    std::vector<std::string> names = {"public", "dbo", "guest", "INFORMATION_SCHEMA"};
    if (instance.Facts->Major >= 9) names.push_back("sys");
    return names;
}

} // namespace state

// --- the public functions ---

namespace {

using namespace state;

// The order here is the insertion order, which ListDatabases keeps as the order of system
// databases.
const char* const kSystemDatabases[] = {"master", "tempdb", "model", "msdb"};

// The Windows path of the engine's data folder on this PC.
std::string DataFolder(const Pc& pc, const Instance& instance) {
    // substr(0, 2) keeps only a drive prefix such as "C:". So with programFilesFolder "C:\Program
    // Files (x86)", a 64-bit instance on a PC with architecture 9 gets "C:\Program Files". For
    // version 11.0 and instance SQLEXPRESS, the %s slot becomes
    // "...\MSSQL11.SQLEXPRESS\MSSQL\DATA". Versions without a slot keep the folder as it stands.
    const Profile& profile = pc.GetProfile();
    std::string programFiles = profile.programFilesFolder;
    // A 64-bit engine lives in the 64-bit program files folder.
    if (instance.X64 && profile.processorArchitecture == 9) programFiles = programFiles.substr(0, 2) + "\\Program Files";
    std::string folder = instance.Facts->DataFolder;
    const std::size_t slot = folder.find("%s");
    if (slot != std::string::npos) folder.replace(slot, 2, instance.Name);
    return programFiles + "\\" + folder;
}

// map::at throws std::out_of_range for a name not listed here. The only caller passes the names in
// kSystemDatabases.
std::vector<std::string> SystemFiles(const std::string& folder, const std::string& database) {
    static const std::map<std::string, std::pair<std::string, std::string>> kFiles = {
        {"master", {"master.mdf", "mastlog.ldf"}},
        {"tempdb", {"tempdb.mdf", "templog.ldf"}},
        {"model", {"model.mdf", "modellog.ldf"}},
        {"msdb", {"MSDBData.mdf", "MSDBLog.ldf"}},
    };
    const auto& [data, log] = kFiles.at(database);
    return {folder + "\\" + data, folder + "\\" + log};
}

} // namespace

// This is true only for the exact strings in kVersions.
bool IsKnownVersion(const std::string& version) {
    return FindVersion(version) != nullptr;
}

// All argument checks come before the store is touched, so a bad version, name or collation
// returns false with nothing written. The return false paths inside the transaction do not reach
// Commit.
bool InstallInstance(Pc& pc, const InstallOptions& options, std::string& error) {
    const VersionFacts* facts = FindVersion(options.Version);
    if (facts == nullptr) {
        error = "unknown SQL Server version '" + options.Version + "' (8.0, 9.0, 10.0, 10.50 or 11.0)";
        return false;
    }
    // The name must be 1 to 16 characters long and contain none of the listed characters,
    // including the space. Case is not checked here because the name is upper-cased before
    // storing.
    if (options.Instance.empty() || options.Instance.size() > 16 ||
        options.Instance.find_first_of("\\/:*?\"<>| ,;'&") != std::string::npos) {
        error = "invalid instance name '" + options.Instance + "'";
        return false;
    }
    if (options.Collation.empty()) {
        error = "no collation given";
        return false;
    }
    Store& store = pc.GetStore();
    EnsureSchema(store);
    Transaction transaction(store);
    Instance existing;
    if (LoadInstance(store, options.Instance, existing)) {
        error = "the SQL Server instance " + existing.Name + " is installed already";
        return false;
    }
    Instance instance;
    instance.Name = win::UpperAscii(options.Instance);
    instance.Version = facts->Version;
    // An empty Edition falls back to the version's default edition.
    instance.Edition = options.Edition.empty() ? facts->DefaultEdition : options.Edition;
    instance.Collation = options.Collation;
    instance.Mixed = options.Mode == SecurityMode::Mixed;
    const bool pc64 = pc.GetProfile().processorArchitecture == 9;
    // The instance is 64-bit only if its version has a 64-bit build date. For example, 9.0 with
    // X64 requested is stored as 32-bit. Without an explicit X64 option, the PC's architecture
    // value decides.
    instance.X64 = facts->BuildDate64 != nullptr && options.X64.value_or(pc64);
    instance.Facts = facts;
    Statement insert(store.Db(), "INSERT INTO sql_instances (name, version, edition, collation, mixed, x64) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
    insert.Bind(1, instance.Name).Bind(2, instance.Version).Bind(3, instance.Edition).Bind(4, instance.Collation);
    insert.Bind(5, std::int64_t{instance.Mixed ? 1 : 0}).Bind(6, std::int64_t{instance.X64 ? 1 : 0}).Run();

    // System databases get no HostFiles, so AddDatabase locks nothing for them.
    const std::string folder = DataFolder(pc, instance);
    for (const char* name : kSystemDatabases) {
        Database database;
        database.Name = name;
        database.System = true;
        database.Owner = "sa";
        database.Files = SystemFiles(folder, name);
        AddDatabase(store, instance, database);
    }
    const std::string language = "us_english";
    // sa is always a SQL login with a hashed password, even in Windows-only mode. It is the first
    // login made, so the FindLogin check below finds it if it is listed again.
    AddLogin(store, instance, Login{"sa", false, HashPassword(options.SaPassword), "master", language});
    AddServerRole(store, instance, "sa", "sysadmin");
    // Empty accounts are skipped. An account that already exists, such as "sa" or a name given
    // twice, is not added again, but is still granted sysadmin. New accounts become Windows logins
    // with no password hash.
    for (const std::string& account : options.SysadminAccounts) {
        if (account.empty()) continue;
        Login login;
        if (!FindLogin(store, instance, account, login)) AddLogin(store, instance, Login{account, true, {}, "master", language});
        AddServerRole(store, instance, account, "sysadmin");
    }
    transaction.Commit();
    return true;
}

// Host files of every database are unlocked first, because the cascade from deleting the instance
// row removes the file rows without touching locks. An unknown name returns false before anything
// changes.
bool RemoveInstance(Pc& pc, const std::string& name, std::string& error) {
    Store& store = pc.GetStore();
    Transaction transaction(store);
    Instance instance;
    if (!LoadInstance(store, name, instance)) {
        error = "no SQL Server instance " + name + " is installed";
        return false;
    }
    for (const Database& database : ListDatabases(store, instance))
        for (const std::string& host : database.HostFiles)
            store.Unlock(host);
    Statement remove(store.Db(), "DELETE FROM sql_instances WHERE name = ?");
    remove.Bind(1, instance.Name).Run();
    transaction.Commit();
    return true;
}

// The names come back upper-cased, as InstallInstance stores them, in sorted order.
std::vector<std::string> ListInstances(Pc& pc) {
    Store& store = pc.GetStore();
    EnsureSchema(store);
    std::vector<std::string> names;
    Statement query(store.Db(), "SELECT name FROM sql_instances ORDER BY name");
    while (query.Step())
        names.push_back(query.Text(0));
    return names;
}

// Sessions are counted live through SessionsIn, so two calls can differ while the rows stay the
// same. info is reset first, so it holds nothing from an earlier call.
bool DescribeInstance(Pc& pc, const std::string& name, InstanceInfo& info, std::string& error) {
    Store& store = pc.GetStore();
    Instance instance;
    if (!LoadInstance(store, name, instance)) {
        error = "no SQL Server instance " + name + " is installed";
        return false;
    }
    info = InstanceInfo{};
    info.Instance = instance.Name;
    info.Version = instance.Version;
    info.ProductVersion = instance.Facts->ProductVersion;
    info.ProductLevel = instance.Facts->ProductLevel;
    info.Edition = instance.EditionText();
    info.Collation = instance.Collation;
    info.Mode = instance.Mixed ? SecurityMode::Mixed : SecurityMode::WindowsOnly;
    info.X64 = instance.X64;
    info.VersionText = VersionText(instance, pc.GetProfile());
    for (const Database& database : ListDatabases(store, instance)) {
        DatabaseInfo item;
        item.Name = database.Name;
        item.System = database.System;
        item.Files = database.Files;
        item.Sessions = SessionsIn(store, instance, database.Name);
        for (const User& user : ListUsers(store, instance, database.Name))
            item.Users.push_back({user.Name, user.Login, RolesOf(store, instance, database.Name, user.Name)});
        info.Databases.push_back(std::move(item));
    }
    // Names are collected first, and each login is then loaded with FindLogin, which runs its own
    // query. Its result is not checked because each name comes from the same table.
    Statement logins(store.Db(), "SELECT name FROM sql_logins WHERE instance = ? ORDER BY name_key");
    logins.Bind(1, instance.Name);
    std::vector<std::string> names;
    while (logins.Step())
        names.push_back(logins.Text(0));
    for (const std::string& loginName : names) {
        Login login;
        FindLogin(store, instance, loginName, login);
        info.Logins.push_back({login.Name, login.Windows, login.DefaultDatabase, ServerRolesOf(store, instance, loginName)});
    }
    return true;
}

// The output has one header line per field, then one indented line per database, file, user and
// login. For example: "  master (system), in use by 2".
std::string FormatInstance(const InstanceInfo& info) {
    // The lambda joins items with ", ". An empty list gives "", but callers print the joined roles
    // only when the list is not empty.
    auto join = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    };
    std::string text = "instance " + info.Instance + "\n";
    text += "version " + info.Version + " (" + info.ProductVersion + " " + info.ProductLevel + "), " + info.Edition + "\n";
    text += "collation " + info.Collation + "\n";
    text += std::string("authentication ") + (info.Mode == SecurityMode::Mixed ? "mixed" : "windows") + "\n";
    text += "databases:\n";
    for (const DatabaseInfo& database : info.Databases) {
        text += "  " + database.Name + (database.System ? " (system)" : "");
        if (database.Sessions > 0) text += ", in use by " + std::to_string(database.Sessions);
        text += "\n";
        for (const std::string& file : database.Files)
            text += "    file " + file + "\n";
        for (const DatabaseUserInfo& user : database.Users) {
            text += "    user " + user.Name;
            if (!user.Login.empty()) text += " (login " + user.Login + ")";
            if (!user.Roles.empty()) text += ": " + join(user.Roles);
            text += "\n";
        }
    }
    text += "logins:\n";
    for (const LoginInfo& login : info.Logins) {
        text += "  " + login.Name + (login.Windows ? " (windows)" : " (sql)") + ", default database " +
                login.DefaultDatabase;
        if (!login.ServerRoles.empty()) text += ": " + join(login.ServerRoles);
        text += "\n";
    }
    return text;
}

// The locks on all host files of the instance are taken again, for example after
// CloseDatabaseFiles. An unknown instance returns without committing anything.
void OpenDatabaseFiles(Pc& pc, const std::string& name) {
    Store& store = pc.GetStore();
    Transaction transaction(store);
    Instance instance;
    if (!LoadInstance(store, name, instance)) return;
    for (const Database& database : ListDatabases(store, instance))
        for (const std::string& host : database.HostFiles)
            store.Lock(host, kFileHolder);
    transaction.Commit();
}

// This releases every host file of the instance but keeps the database and file rows, so
// OpenDatabaseFiles can lock them again.
void CloseDatabaseFiles(Pc& pc, const std::string& name) {
    Store& store = pc.GetStore();
    Transaction transaction(store);
    Instance instance;
    if (!LoadInstance(store, name, instance)) return;
    for (const Database& database : ListDatabases(store, instance))
        for (const std::string& host : database.HostFiles)
            store.Unlock(host);
    transaction.Commit();
}

// All session rows of the instance are deleted, whether their processes are alive or not. The name
// is upper-cased to match the stored form. An unknown instance deletes nothing, and EnsureSchema
// lets this run on a fresh store.
void ResetSessions(Pc& pc, const std::string& name) {
    Store& store = pc.GetStore();
    EnsureSchema(store);
    Statement remove(store.Db(), "DELETE FROM sql_sessions WHERE instance = ?");
    remove.Bind(1, win::UpperAscii(name)).Run();
}

} // namespace sim::sqlserver
