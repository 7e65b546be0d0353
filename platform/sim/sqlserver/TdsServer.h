// The simulated instance's TDS listener: PRELOGIN, LOGIN7 (SQL and NTLM Windows logins), SQL
// batches and attention, answered through the engine. A connection that sends a malformed or
// truncated message, or does not finish its login in time, is dropped on its own; the others
// go on.
#pragma once

#include "platform/sim/sqlserver/Engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sim::sqlserver {

// What the instance says about itself on the wire.
struct ServerIdentity {
    int major = 11, minor = 0, build = 2100;
    std::uint32_t maxTdsVersion = 0x74000004;
    std::string serverName = "POS-PC";   // in INFO and ERROR tokens
    std::string computerName = "POS-PC"; // the NTLM domain of local accounts
    std::string collation = "Korean_Wansung_CI_AS";
};

// The engine behind the protocol; calls are serialised by the server.
struct TdsHandlers {
    std::function<bool(const LoginRequest&, Session&, Message&)> login;
    std::function<BatchResult(Session&, const std::string&)> execute;
    std::function<void(Session&)> logout;
    // The NT hash of a local account of the PC; false when there is no such account.
    std::function<bool(const std::string& user, std::string& ntHash)> accountHash;
};

// One connection's conversation, without sockets: a whole message in, the reply bytes out.
class TdsConversation {
public:
    TdsConversation(const ServerIdentity& identity, TdsHandlers& handlers, std::mutex& engineMutex);
    ~TdsConversation(); // logs the session out
    TdsConversation(const TdsConversation&) = delete;
    TdsConversation& operator=(const TdsConversation&) = delete;

    // Handles one message; reply gets the packets to send (possibly none). False: drop the
    // connection after sending the reply (a protocol fault or a refused login).
    bool OnMessage(std::uint8_t type, const std::string& payload, std::string& reply, std::string& error);
    bool LoggedIn() const { return state_ == State::LoggedIn; }
    std::size_t PacketSize() const { return packetSize_; }

private:
    enum class State { Prelogin, Login, Sspi, LoggedIn };
    bool FinishLogin(const LoginRequest& request, std::string& reply);
    std::string Packets(const std::string& tokens) const;

    const ServerIdentity& identity_;
    TdsHandlers& handlers_;
    std::mutex& engineMutex_;
    State state_ = State::Prelogin;
    std::uint32_t version_ = 0x74000004;
    std::size_t packetSize_ = 4096;
    std::string challenge_;
    std::string database_; // the LOGIN7 database, kept through the SSPI exchange
    std::string appName_;
    Session session_;
};

// Connections that have not logged in have a budget of their own, so that sockets that never
// log in cannot crowd out the clients that do.
struct TdsServerOptions {
    std::string address = "127.0.0.1"; // must be a loopback address
    int port = 0;                       // 0: any free port (tests)
    int loginTimeoutMs = 5000;          // a login not finished in this time is dropped
    int maxConnections = 64;            // logged-in connections
    int maxPendingLogins = 32;          // connections still logging in
    // With the pending budget spent, a new connection takes the place of the one that has been
    // silent longest, once it has been silent this long; until then it waits to be accepted.
    int pendingSilenceMs = 200;
};

class TdsServer {
public:
    TdsServer(ServerIdentity identity, TdsHandlers handlers, TdsServerOptions options);
    ~TdsServer();
    TdsServer(const TdsServer&) = delete;
    TdsServer& operator=(const TdsServer&) = delete;

    // Binds and listens; false with a reason (address not loopback, port in use, ...).
    bool Listen(std::string& error);
    int Port() const { return port_; }
    // Serves until keepRunning() gives false (asked about every 200 ms), then closes every
    // connection and logs their sessions out.
    void Serve(const std::function<bool()>& keepRunning);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

} // namespace sim::sqlserver
