// The rows of the simulated SQL Server instances in the state store, for State.cpp and the
// engine. Names are compared as the instance's collation does (case-insensitive unless it is a
// _CS or _BIN collation); each row keeps the name as written and a folded key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class Store;
struct Profile;
} // namespace sim

namespace sim::sqlserver::state {

// What differs between the engine versions.
struct VersionFacts {
    const char* Version;        // "10.50"
    int Major;                  // 8, 9, 10, 11
    const char* ProductVersion; // "10.50.1600.1"
    const char* ProductLevel;   // "RTM", "SP4"
    const char* Title;          // "Microsoft SQL Server 2008 R2 (RTM)"
    const char* BuildDate;      // as @@VERSION shows it
    const char* BuildDate64;    // the 64-bit build's, or nullptr when there is none
    const char* Copyright;
    const char* DefaultEdition;
    const char* DataFolder; // below the program files folder
};
const VersionFacts* FindVersion(const std::string& version);

struct Instance {
    std::string Name; // upper case
    std::string Version;
    std::string Edition;
    std::string Collation;
    bool Mixed = false;
    bool X64 = false;
    const VersionFacts* Facts = nullptr;
    bool CaseSensitive() const;
    std::string Key(const std::string& name) const; // the folded form used for comparisons
    std::string EditionText() const;                // with " (64-bit)" on a 64-bit build
};

// Creates the tables when the store has none yet.
void EnsureSchema(Store& store);
bool LoadInstance(Store& store, const std::string& name, Instance& instance);
std::string VersionText(const Instance& instance, const Profile& profile);

// Passwords: a random salt and SHA-512 over the salt and the password.
std::string HashPassword(const std::string& password);
bool CheckPassword(const std::string& hash, const std::string& password);

struct Login {
    std::string Name;
    bool Windows = false;
    std::optional<std::string> PasswordHash; // SQL logins; none: no password
    std::string DefaultDatabase;
    std::string Language;
};
bool FindLogin(Store& store, const Instance& instance, const std::string& name, Login& login);
void AddLogin(Store& store, const Instance& instance, const Login& login);
std::vector<std::string> ServerRolesOf(Store& store, const Instance& instance, const std::string& login);
bool IsSysadmin(Store& store, const Instance& instance, const std::string& login);
void AddServerRole(Store& store, const Instance& instance, const std::string& login, const std::string& role);

struct Database {
    std::string Name;
    bool System = false;
    std::string Owner;                  // the login that attached it (dbo)
    std::vector<std::string> Files;     // Windows paths, as given
    std::vector<std::string> HostFiles; // host paths held locked (empty for system databases)
};
bool FindDatabase(Store& store, const Instance& instance, const std::string& name, Database& database);
std::vector<Database> ListDatabases(Store& store, const Instance& instance);
void AddDatabase(Store& store, const Instance& instance, const Database& database);
// Removes the database with its users and role members, releasing its files.
void RemoveDatabase(Store& store, const Instance& instance, const std::string& name);

struct User {
    std::string Name;
    std::string Login; // empty: none
    std::string DefaultSchema;
};
bool FindUser(Store& store, const Instance& instance, const std::string& database, const std::string& name,
              User& user);
// The user that a login has in a database, if any.
bool FindUserOfLogin(Store& store, const Instance& instance, const std::string& database,
                     const std::string& login, User& user);
std::vector<User> ListUsers(Store& store, const Instance& instance, const std::string& database);
void AddUser(Store& store, const Instance& instance, const std::string& database, const User& user);
std::vector<std::string> RolesOf(Store& store, const Instance& instance, const std::string& database,
                                 const std::string& user);
void AddRoleMember(Store& store, const Instance& instance, const std::string& database, const std::string& role,
                   const std::string& user);

// Connections: each holds its database in use while its server process lives.
std::int64_t AddSession(Store& store, const Instance& instance, const std::string& login,
                        const std::string& database);
void SetSessionDatabase(Store& store, const Instance& instance, std::int64_t id, const std::string& database);
void RemoveSession(Store& store, const Instance& instance, std::int64_t id);
// Live connections in the database (those of a server process that has ended do not count).
int SessionsIn(Store& store, const Instance& instance, const std::string& database);

// The fixed roles, as the engine names them.
const std::vector<std::string>& FixedServerRoles();
const std::vector<std::string>& FixedDatabaseRoles();
// Principals every database has besides its users and fixed roles (dbo, guest, ...).
std::vector<std::string> BuiltinDatabasePrincipals(const Instance& instance);

} // namespace sim::sqlserver::state
