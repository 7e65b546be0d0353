// SQL Server client on ODBC: connect by host and port with Windows or SQL Server
// authentication, run a batch, read one value. The same code serves both backends: unixODBC
// with FreeTDS's driver on the simulated PC, odbc32 with the "SQL Server" driver on Windows.
// Server, port, database, user and password travel as separate fields, never spliced into a
// connection string by a caller; passwords never appear in an error text.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace sql {

enum class Authentication { Windows, Server };

struct ConnectParams {
    std::string Host;     // a name or address as the user wrote it ("POS01", "127.0.0.1", "(local)")
    std::string Port;     // decimal TCP port
    std::string Database; // empty: the login's default database
    Authentication Auth = Authentication::Windows;
    std::string User;     // SQL Server authentication only
    std::string Password; // SQL Server authentication only; never logged or shown
    int TimeoutSeconds = 3; // connection (login) time-out
};

// What a failed call reports: the server's error number, state and text (18456, 4060, 102,
// ...), or number 0 with the client's own text when no server answered.
struct Error {
    int Number = 0;
    int State = 0;
    int Severity = 0;
    std::string Message;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open(const ConnectParams& params, Error& error);
    void Close(); // a closed connection stays closed
    bool Connected() const;
    // Runs a batch; false with the first error the server raised.
    bool Execute(const std::string& batch, Error& error);
    // Runs a batch and returns the first column of the first row (none: no row, or NULL).
    bool QueryValue(const std::string& batch, std::optional<std::string>& value, Error& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sql
