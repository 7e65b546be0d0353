// The database components on the platform's SQL client.
#include "platform/Database.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A specific option by name; the provider's prefix ("SQL Server.") may be left out.
std::string Option(const std::map<std::string, std::string>& options, const std::string& name) {
    // Returns the value of the first key, in map order, whose part after its last dot equals name,
    // so "SQL Server.Authentication" and "Authentication" both match.
    for (const auto& [key, value] : options) {
        const auto dot = key.rfind('.');
        const std::string bare = dot == std::string::npos ? key : key.substr(dot + 1);
        if (bare == name) return value;
    }
    return {};
}

int TimeoutSeconds(const std::map<std::string, std::string>& options) {
    const std::string text = Option(options, "ConnectionTimeout");
    if (text.empty()) return 15; // the provider's own default
    char* end = nullptr;
    errno = 0;
    // The whole text must be a decimal integer from 0 to 3600: "30" gives 30, while "30s", "-1" or
    // "4000" raise EDatabaseError.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0 || value > 3600)
        throw EDatabaseError("Invalid value of the option ConnectionTimeout: " + text);
    return static_cast<int>(value);
}

// Carries the client's message and error number into EDatabaseError, so ErrorCode holds
// sql::Error::Number.
[[noreturn]] void Raise(const sql::Error& error) {
    throw EDatabaseError(error.Message, error.Number);
}

} // namespace

TUniConnection::TUniConnection(TComponent* owner) : TComponent(owner) {}

TUniConnection::~TUniConnection() = default;

void TUniConnection::Open() {
    // Opening an already connected client does nothing, so changed properties are not read again
    // until Close.
    if (client_.Connected()) return;
    sql::ConnectParams params;
    // Server is "host" or "host,port".
    const auto comma = Server.find(',');
    // For "db01,1433" Host is "db01" and Port "1433"; without a comma, substr takes the whole
    // Server and Port is left unset.
    params.Host = Server.substr(0, comma);
    if (comma != std::string::npos) params.Port = Server.substr(comma + 1);
    if (params.Host.empty()) throw EDatabaseError("The server name is empty.");
    params.Database = Database;
    const std::string auth = Option(SpecificOptions, "Authentication");
    // Any other value, including a missing option, means server authentication with Username and
    // Password.
    params.Auth = auth == "auWindows" ? sql::Authentication::Windows : sql::Authentication::Server;
    if (params.Auth == sql::Authentication::Server) {
        params.User = Username;
        params.Password = Password;
    }
    params.TimeoutSeconds = TimeoutSeconds(SpecificOptions);
    sql::Error error;
    if (!client_.Open(params, error)) Raise(error);
}

void TUniConnection::Close() {
    client_.Close();
}

bool TUniConnection::Connected() const {
    return client_.Connected();
}

void TUniScript::Execute() {
    // Execute never opens the connection itself; the caller must have called Open first.
    if (Connection == nullptr) throw EDatabaseError("The script has no connection.");
    if (!Connection->Connected()) throw EDatabaseError("The connection is not open.");
    sql::Error error;
    if (!Connection->Client().Execute(SQL, error)) Raise(error);
}
