// The simulated SQL Server instances of a PC, kept in its state store: what an engine package
// installs (version, edition, collation, security mode, the sa password, the sysadmin Windows
// accounts), the databases with their files, logins, users and role members, and the
// connections that hold a database in use. The engine (Engine.h) works on the same rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {
class Pc;
}

namespace sim::sqlserver {

enum class SecurityMode {
    WindowsOnly, // SQL logins are refused
    Mixed,       // Windows and SQL logins
};

// Engine versions as major.minor: "8.0" (2000 SP4), "9.0" (2005 SP4), "10.0" (2008),
// "10.50" (2008 R2), "11.0" (2012).
bool IsKnownVersion(const std::string& version);

struct InstallOptions {
    std::string Instance = "MSSQLSERVER"; // or the name of a named instance
    std::string Version;                  // see IsKnownVersion
    std::string Edition;                  // empty: the version's free edition
    std::string Collation = "Korean_Wansung_CI_AS";
    SecurityMode Mode = SecurityMode::WindowsOnly;
    std::string SaPassword; // kept only as a salted hash
    // Windows accounts ("COMPUTER\\user") that become sysadmin logins.
    std::vector<std::string> SysadminAccounts;
    std::optional<bool> X64; // empty: the 64-bit build on a 64-bit PC when the version has one
};

// Adds the instance with its system databases and its sa and sysadmin logins. False with a
// one-line error when the instance exists or an option is invalid.
bool InstallInstance(Pc& pc, const InstallOptions& options, std::string& error);
// Removes the instance and all it holds, releasing the files of its databases.
bool RemoveInstance(Pc& pc, const std::string& instance, std::string& error);
std::vector<std::string> ListInstances(Pc& pc); // sorted

struct DatabaseUserInfo {
    std::string Name;
    std::string Login; // empty for a user without a login
    std::vector<std::string> Roles;
};

struct DatabaseInfo {
    std::string Name;
    bool System = false;
    std::vector<std::string> Files; // Windows paths as attached, primary data file first
    int Sessions = 0;               // connections in this database now
    std::vector<DatabaseUserInfo> Users;
};

struct LoginInfo {
    std::string Name;
    bool Windows = false;
    std::string DefaultDatabase;
    std::vector<std::string> ServerRoles;
};

struct InstanceInfo {
    std::string Instance;
    std::string Version;        // "10.50"
    std::string ProductVersion; // "10.50.1600.1"
    std::string ProductLevel;   // "RTM", "SP4"
    std::string Edition;
    std::string Collation;
    SecurityMode Mode = SecurityMode::WindowsOnly;
    bool X64 = false;
    std::string VersionText; // what SELECT @@VERSION returns
    std::vector<DatabaseInfo> Databases;
    std::vector<LoginInfo> Logins;
};

// False with an error when the instance is not installed.
bool DescribeInstance(Pc& pc, const std::string& instance, InstanceInfo& info, std::string& error);
// The description as lines of text (version, mode, databases with files and users, logins
// with roles); never a password or its hash.
std::string FormatInstance(const InstanceInfo& info);

// The files of the attached databases: locked from the attach to the detach. A server that
// stops lets them go and one that starts takes them again (after a restart of the PC, which
// ends every lock). Both do nothing for an instance that is not installed.
void OpenDatabaseFiles(Pc& pc, const std::string& instance);
void CloseDatabaseFiles(Pc& pc, const std::string& instance);

// Forgets every connection of the instance: the server process calls it when it starts, so
// that connections of a server that died hold no database in use.
void ResetSessions(Pc& pc, const std::string& instance);

} // namespace sim::sqlserver
