// The database components the setup places on its windows, shaped like the VCL database pack
// it was designed with: a connection, a script and a query. Open and Execute raise
// EDatabaseError with readable text (the server's message) on failure, as the components do;
// the callers catch it (ConnectDatabase, InstallDatabaseFile).
#pragma once

#include "platform/Sql.h"
#include "platform/ui/Controls.h"

#include <map>
#include <stdexcept>
#include <string>

class EDatabaseError : public std::runtime_error {
public:
    EDatabaseError(const std::string& message, int number = 0)
        : std::runtime_error(message), ErrorCode(number) {}
    int ErrorCode; // the server's error number, 0 when no server answered
};

// TUniConnection: ProviderName "SQL Server"; SpecificOptions "SQL Server.ConnectionTimeout"
// (seconds) and "Authentication" ("auWindows" or "auServer"); Server in the form host "," port.
class TUniConnection : public TComponent {
public:
    explicit TUniConnection(TComponent* owner);
    ~TUniConnection() override;

    std::string ProviderName = "SQL Server";
    std::map<std::string, std::string> SpecificOptions;
    std::string Server;
    std::string Username;
    std::string Password;
    std::string Database;
    bool LoginPrompt = false;

    void Open();  // raises EDatabaseError
    void Close(); // never raises for a closed connection
    bool Connected() const;
    sql::Connection& Client() { return client_; }

private:
    sql::Connection client_;
};

// TUniScript: SQL set to one statement at a time, then Execute on Connection.
class TUniScript : public TComponent {
public:
    explicit TUniScript(TComponent* owner) : TComponent(owner) {}
    TUniConnection* Connection = nullptr;
    std::string SQL;
    void Execute(); // raises EDatabaseError with the server's message
};

// TUniQuery: placed on the main window, unused by the setup.
class TUniQuery : public TComponent {
public:
    explicit TUniQuery(TComponent* owner) : TComponent(owner) {}
    TUniConnection* Connection = nullptr;
    bool UniDirectional = true;
};
