// The simulated SQL Server instance's engine: its state in the PC's state store (engines,
// databases with their files, logins, users, role members), logins and the statements the
// setup sends. The wire protocol (TdsServer) calls it; it knows nothing of packets.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class Pc;
}

namespace sim::sqlserver {

// An INFO (Severity <= 10) or ERROR token: SQL Server's own number, state, class and text.
struct Message {
    int Number = 0;
    int State = 1;
    int Severity = 0;
    std::string Text; // UTF-8
    int Line = 1;
    bool IsError() const { return Severity > 10; }
};

struct ResultSet {
    std::vector<std::string> Columns;                          // every column is nvarchar
    std::vector<std::vector<std::optional<std::string>>> Rows; // none is NULL
};

struct BatchResult {
    std::vector<ResultSet> Results;
    std::vector<Message> Messages;
    std::optional<std::string> NewDatabase; // a "use" changed the current database (ENVCHANGE)
    long long RowCount = -1;                // -1: no count for DONE
};

struct LoginRequest {
    bool Windows = false; // an SSPI login already verified by the protocol layer
    std::string User;     // SQL login, or "COMPUTER\\user" for a Windows login
    std::string Password; // SQL login only
    std::string Database; // empty: the login's default database
    std::string AppName;
};

// One connection's state after a successful login.
struct Session {
    long long Id = 0;
    std::string Login;
    std::string Database;
};

class Engine {
public:
    // The instance of `pc` named `instance` ("MSSQLSERVER" or a named instance).
    Engine(Pc& pc, std::string instance);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Checks the security mode, the login, its password and the database (18456, 4060, ...).
    // On success the session holds its database in use until Logout.
    bool Login(const LoginRequest& request, Session& session, Message& error);
    BatchResult Execute(Session& session, const std::string& batch);
    void Logout(Session& session);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim::sqlserver
