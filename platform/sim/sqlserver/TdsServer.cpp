// The instance's TDS listener and the conversation of one connection.
#include "platform/sim/sqlserver/TdsServer.h"

#include "platform/Text.h"
#include "platform/sim/sqlserver/Ntlm.h"
#include "platform/sim/sqlserver/Tds.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <random>
#include <thread>

namespace sim::sqlserver {

namespace {

std::string LoginFailedText(const ServerIdentity& identity) {
    if (identity.major <= 8) return "Login failed for user '(null)'. Reason: Not associated with a trusted SQL Server connection.";
    return "Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.";
}

// Each byte comes from std::random_device masked to its low 8 bits; the 8 bytes made here become
// the NTLM challenge that the client's answer is later checked against.
std::string RandomBytes(std::size_t n) {
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>(device() & 0xFF));
    return out;
}

// The name of an RPC request, when it is sent by name.
std::string RpcName(const std::string& payload, std::uint32_t version) {
    std::size_t at = 0;
    // The top byte is the major version: 0x74000004 >> 24 is 0x74.
    if ((version >> 24) >= 0x72) {
        if (payload.size() < 4) return {};
        at = static_cast<unsigned char>(payload[0]) | static_cast<unsigned char>(payload[1]) << 8 |
             static_cast<unsigned char>(payload[2]) << 16 | static_cast<std::size_t>(static_cast<unsigned char>(payload[3])) << 24;
    }
    if (at + 2 > payload.size()) return {};
    const std::size_t chars = static_cast<unsigned char>(payload[at]) | static_cast<unsigned char>(payload[at + 1]) << 8;
    if (chars == 0xFFFF || at + 2 + chars * 2 > payload.size()) return {};
    std::string name;
    std::string wide = payload.substr(at + 2, chars * 2);
    // The name is UTF-16LE. A unit is kept as one character only when its high byte is zero and
    // its low byte is at least 0x20. Anything else becomes '?'.
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
        name.push_back(wide[i + 1] == 0 && wide[i] >= 0x20 ? wide[i] : '?');
    return name;
}

} // namespace

// version_ holds the instance's highest version until a LOGIN7 lowers it. That matters for the
// reply to a PRELOGIN-less first message.
TdsConversation::TdsConversation(const ServerIdentity& identity, TdsHandlers& handlers, std::mutex& engineMutex)
    : identity_(identity), handlers_(handlers), engineMutex_(engineMutex), version_(identity.maxTdsVersion) {}

// The logout handler runs only for a session that reached LoggedIn. It runs under the engine
// mutex, as do all other handler calls, so engine work from different connections never overlaps.
TdsConversation::~TdsConversation() {
    if (state_ == State::LoggedIn && handlers_.logout) {
        std::lock_guard lock(engineMutex_);
        handlers_.logout(session_);
    }
}

// Before a login sets packetSize_, replies are split at the 4096-byte default.
std::string TdsConversation::Packets(const std::string& tokens) const {
    std::string out;
    for (const std::string& p : tds::Packetize(tds::kReply, tokens, packetSize_))
        out += p;
    return out;
}

// A missing login handler counts as a refused login. On refusal the reply holds an ERROR and a
// DONE with the error bit, and false tells the caller to drop the connection after sending it.
// State moves to LoggedIn only after a successful login.
bool TdsConversation::FinishLogin(const LoginRequest& request, std::string& reply) {
    tds::TokenWriter w(version_);
    Message failure;
    bool ok = false;
    {
        std::lock_guard lock(engineMutex_);
        ok = handlers_.login && handlers_.login(request, session_, failure);
    }
    if (!ok) {
        // A handler that refuses without filling in a message gets the generic 18456, state 1,
        // severity 14 text naming the user.
        if (failure.Number == 0) {
            failure.Number = 18456;
            failure.State = 1;
            failure.Severity = 14;
            failure.Text = "Login failed for user '" + request.User + "'.";
        }
        w.Message(failure.Number, failure.State, failure.Severity, failure.Text, identity_.serverName, failure.Line);
        w.Done(tds::kDoneError, 0, 0);
        reply = Packets(w.Bytes());
        return false;
    }
    const std::string collation = tds::CollationBytes(identity_.collation);
    // The success reply carries, in order: the database change from master with its INFO 5701, the
    // collation, the language with INFO 5703, LOGINACK, the packet size, and a closing DONE.
    w.EnvDatabase(session_.Database, "master");
    w.Message(5701, 2, 0, "Changed database context to '" + session_.Database + "'.", identity_.serverName, 1);
    w.EnvCollation(collation);
    w.EnvLanguage("us_english");
    w.Message(5703, 1, 0, "Changed language setting to us_english.", identity_.serverName, 1);
    w.LoginAck(identity_.major, identity_.minor, identity_.build);
    w.EnvPacketSize(static_cast<std::uint32_t>(packetSize_));
    w.Done(0, 0, 0);
    reply = Packets(w.Bytes());
    state_ = State::LoggedIn;
    return true;
}

bool TdsConversation::OnMessage(std::uint8_t type, const std::string& payload, std::string& reply, std::string& error) {
    reply.clear();
    switch (state_) {
    case State::Prelogin:
        if (type == tds::kPrelogin) {
            tds::Prelogin prelogin;
            if (!tds::ParsePrelogin(payload, prelogin, error)) return false;
            state_ = State::Login;
            // The packet size is not negotiated yet, so the PRELOGIN answer is split at a fixed
            // 4096.
            for (const std::string& p : tds::Packetize(
                     tds::kReply, tds::BuildPreloginResponse(identity_.major, identity_.minor, identity_.build), 4096))
                reply += p;
            return true;
        }
        [[fallthrough]]; // a client may log in without a PRELOGIN
    case State::Login: {
        if (type != tds::kLogin7) {
            error = "expected a login, got packet type " + std::to_string(type);
            return false;
        }
        tds::Login7 login;
        if (!tds::ParseLogin7(payload, login, error)) return false;
        // The version is the lower of the client's and the instance's. When both are in the 7.3
        // family, the client's exact value is used. For example, a client at 0x730B0003 against a
        // maximum of 0x730A0003 gets 0x730B0003 rather than the minimum.
        version_ = std::min(login.tdsVersion, identity_.maxTdsVersion);
        if ((version_ >> 24) == 0x73 && (login.tdsVersion >> 24) == 0x73) version_ = login.tdsVersion;
        // A size of 0 means 4096, and the result is held to 512..32767. For example, 100 becomes
        // 512 and 65535 becomes 32767.
        packetSize_ = std::clamp<std::size_t>(login.packetSize == 0 ? 4096 : login.packetSize, 512, tds::kMaxPacketSize);
        // The database and application name are kept because a Windows login builds its
        // LoginRequest only after the SSPI round trip.
        database_ = login.database;
        appName_ = login.appName;
        // A Windows login must carry an NTLM type-1 message. The server answers with a CHALLENGE
        // built on a fresh 8-byte challenge, then waits in Sspi for the AUTHENTICATE message.
        if (login.integratedSecurity) {
            if (!ntlm::IsMessage(login.sspi, 1)) {
                error = "Windows login without an NTLM NEGOTIATE message";
                return false;
            }
            challenge_ = RandomBytes(8);
            tds::TokenWriter w(version_);
            w.Sspi(ntlm::BuildChallenge(challenge_, identity_.computerName));
            reply = Packets(w.Bytes());
            state_ = State::Sspi;
            return true;
        }
        LoginRequest request;
        request.User = login.userName;
        request.Password = login.password;
        request.Database = login.database;
        request.AppName = login.appName;
        return FinishLogin(request, reply);
    }
    case State::Sspi: {
        if (type != tds::kSspi) {
            error = "expected the NTLM answer, got packet type " + std::to_string(type);
            return false;
        }
        ntlm::Authenticate answer;
        if (!ntlm::ParseAuthenticate(payload, answer, error)) return false;
        std::string hash;
        bool known = false;
        // Only local accounts are looked up: an empty domain, ".", or the computer name compared
        // through win::SameText. For any other domain, known stays false and the login fails with
        // 18452, whose wording depends on the major version.
        const bool local = answer.domain.empty() || answer.domain == "." || win::SameText(answer.domain, identity_.computerName);
        if (local && handlers_.accountHash) {
            std::lock_guard lock(engineMutex_);
            known = handlers_.accountHash(answer.user, hash);
        }
        if (!known || !ntlm::VerifyV2(answer, hash, challenge_)) {
            tds::TokenWriter w(version_);
            w.Message(18452, 1, 14, LoginFailedText(identity_), identity_.serverName, 1);
            w.Done(tds::kDoneError, 0, 0);
            reply = Packets(w.Bytes());
            return false;
        }
        LoginRequest request;
        request.Windows = true;
        request.User = identity_.computerName + "\\" + answer.user;
        request.Database = database_;
        request.AppName = appName_;
        return FinishLogin(request, reply);
    }
    case State::LoggedIn:
        break;
    }

    // Only a logged-in conversation reaches this point, because every earlier state returns.
    tds::TokenWriter w(version_);
    switch (type) {
    case tds::kSqlBatch: {
        std::string text;
        if (!tds::ParseSqlBatch(payload, version_, text, error)) return false;
        // The database is captured before execution so that an ENVCHANGE can report both the new
        // and the old name.
        const std::string before = session_.Database;
        BatchResult result;
        {
            std::lock_guard lock(engineMutex_);
            result = handlers_.execute(session_, text);
        }
        if (result.NewDatabase) w.EnvDatabase(*result.NewDatabase, before);
        bool failed = false;
        // Informational messages go before the result sets. Error messages go after them, and any
        // one of them sets the error bit on the final DONE.
        for (const Message& m : result.Messages)
            if (!m.IsError()) w.Message(m.Number, m.State, m.Severity, m.Text, identity_.serverName, m.Line);
        for (const ResultSet& set : result.Results) {
            // Each column's width starts at 2 and grows to twice the longest non-null value. For
            // example, "abcd" gives 8, and an all-NULL column stays at 2.
            std::vector<std::size_t> widths(set.Columns.size(), 2);
            for (const auto& row : set.Rows)
                for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
                    if (row[i]) widths[i] = std::max(widths[i], row[i]->size() * 2);
            w.ColumnMetadata(set.Columns, widths, tds::CollationBytes(identity_.collation));
            for (const auto& row : set.Rows) {
                // Rows shorter than the column list are padded with NULL values, and longer ones
                // are cut, so every ROW matches the metadata.
                auto values = row;
                values.resize(set.Columns.size());
                w.Row(values);
            }
            // Each result set ends with its own DONE carrying the more and count bits, the SELECT
            // command and its row count.
            w.Done(tds::kDoneMore | tds::kDoneCount, tds::kCommandSelect, set.Rows.size());
        }
        for (const Message& m : result.Messages)
            if (m.IsError()) {
                failed = true;
                w.Message(m.Number, m.State, m.Severity, m.Text, identity_.serverName, m.Line);
            }
        std::uint16_t status = failed ? tds::kDoneError : 0;
        // A negative RowCount means there is no count: the count bit stays clear and the count is
        // sent as 0.
        if (result.RowCount >= 0) status |= tds::kDoneCount;
        w.Done(status, 0, result.RowCount >= 0 ? static_cast<std::uint64_t>(result.RowCount) : 0);
        break;
    }
    case tds::kAttention:
        w.Done(tds::kDoneAttention, 0, 0);
        break;
    // Any RPC is answered as a missing procedure (2812) without being run. The connection stays
    // open.
    case tds::kRpc: {
        const std::string name = RpcName(payload, version_);
        w.Message(2812, 62, 16, "Could not find stored procedure '" + name + "'.", identity_.serverName, 1);
        w.Done(tds::kDoneError, 0, 0);
        break;
    }
    case tds::kTransactionManager:
        w.Done(0, 0, 0);
        break;
    default:
        error = "unexpected packet type " + std::to_string(type) + " after the login";
        return false;
    }
    reply = Packets(w.Bytes());
    return true;
}

// ---- sockets -------------------------------------------------------------------------------

struct TdsServer::Impl {
    using Clock = std::chrono::steady_clock;
    // One open client socket; guarded by connectionsMutex.
    struct Connection {
        // fd is closed only by Run, after the entry leaves the list.
        int fd = -1;
        // Counted against maxConnections; pending connections are counted against maxPendingLogins
        // instead.
        bool loggedIn = false;
        // A busy connection is never picked for eviction.
        bool busy = false;    // a message is being answered
        bool evicted = false; // shut down to make room; no longer counted
        // Updated only while logging in. It orders eviction by silence.
        Clock::time_point lastHeard;
    };

    ServerIdentity identity;
    TdsHandlers handlers;
    TdsServerOptions options;
    int listener = -1;
    std::mutex engineMutex;
    std::mutex connectionsMutex;
    // A std::list keeps each element's address stable while others are added or removed, so the
    // Connection pointer given to a thread stays valid until Run erases it.
    std::list<Connection> connections; // shut down when the server stops
    // The number of connection threads still running. It is raised before each thread starts and
    // lowered as the thread's last step.
    std::atomic<int> active{0};
    std::atomic<bool> stopping{false};

    void Heard(Connection& c, bool busy) {
        std::lock_guard lock(connectionsMutex);
        c.lastHeard = Clock::now();
        c.busy = busy;
    }

    // Moves the connection from the pending budget to the logged-in one; false when that is full.
    bool LoggedIn(Connection& c) {
        std::lock_guard lock(connectionsMutex);
        const auto loggedIn = std::count_if(connections.begin(), connections.end(),
                                            [](const Connection& other) { return other.loggedIn; });
        if (loggedIn >= options.maxConnections) return false;
        c.loggedIn = true;
        return true;
    }

    // Room for one more connection that has not logged in: true when the budget has it, or
    // after the longest-silent pending connection has been shut down to make it.
    bool MakeRoomForLogin() {
        // Evicted entries stay in the list until their thread removes them, but they no longer
        // count as pending.
        std::lock_guard lock(connectionsMutex);
        const auto now = Clock::now();
        int pending = 0;
        Connection* silent = nullptr;
        for (Connection& c : connections) {
            if (c.loggedIn || c.evicted) continue;
            ++pending;
            // A candidate must be idle and silent for at least pendingSilenceMs; the earliest
            // lastHeard wins. For example, with 32 of 32 slots taken and a 200 ms limit, a
            // connection silent for 300 ms is shut down and the new one is let in.
            if (!c.busy && now - c.lastHeard >= std::chrono::milliseconds(options.pendingSilenceMs) &&
                (silent == nullptr || c.lastHeard < silent->lastHeard))
                silent = &c;
        }
        if (pending < options.maxPendingLogins) return true;
        if (silent == nullptr) return false;
        silent->evicted = true;
        ::shutdown(silent->fd, SHUT_RDWR);
        return true;
    }

    // Reads exactly n bytes, waiting in slices; false on close, error, stop or deadline.
    bool ReadExact(int fd, std::string& out, std::size_t n, std::chrono::steady_clock::time_point deadline,
                   bool useDeadline) {
        out.clear();
        char buffer[4096];
        while (out.size() < n) {
            if (stopping) return false;
            // The 200 ms slices let a stop be noticed while waiting. The deadline only shortens a
            // slice when useDeadline is set.
            int waitMs = 200;
            if (useDeadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) return false;
                waitMs = static_cast<int>(std::min<long long>(left, 200));
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, waitMs);
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            // At most the bytes still missing are read, so bytes of the next packet stay in the
            // socket.
            const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) return false;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    static bool SendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Converse(Connection& connection) {
        const int fd = connection.fd;
        // One deadline covers the whole login, across all its packets. Once logged in, reads have
        // no deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.loginTimeoutMs);
        TdsConversation conversation(identity, handlers, engineMutex);
        tds::MessageReader reader;
        std::string header, body, reply, error;
        for (;;) {
            const bool inLogin = !conversation.LoggedIn();
            if (!ReadExact(fd, header, tds::kHeaderSize, deadline, inLogin)) break;
            tds::PacketHeader h;
            if (!tds::ParseHeader(reinterpret_cast<const std::uint8_t*>(header.data()), h, error)) break;
            // ParseHeader refuses lengths below the header size, so this subtraction cannot wrap.
            if (!ReadExact(fd, body, h.length - tds::kHeaderSize, deadline, inLogin)) break;
            if (!reader.Add(header + body, error)) break;
            if (!reader.Complete()) {
                if (inLogin) Heard(connection, false);
                continue;
            }
            // Not to be given up while its answer is on the way.
            if (inLogin) Heard(connection, true);
            const std::uint8_t type = reader.Type();
            const bool keep = conversation.OnMessage(type, reader.Take(), reply, error);
            if (!reply.empty() && !SendAll(fd, reply)) break;
            if (!keep) break;
            // The first message that completes a login also moves the connection into the
            // logged-in budget.
            if (inLogin && conversation.LoggedIn() && !LoggedIn(connection)) break;
            if (inLogin) Heard(connection, false);
        }
    }

    // Connection threads are detached; the last thing each does is to count itself out.
    void WaitIdle() {
        // Polls every 5 ms until every detached thread has counted itself out.
        while (active > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void Run(Connection& connection) {
        Converse(connection);
        const int fd = connection.fd;
        {
            std::lock_guard lock(connectionsMutex);
            // The entry is removed before the descriptor is closed, so ShutDownAll never reaches a
            // closed, possibly reused fd.
            connections.remove_if([&](const Connection& c) { return &c == &connection; });
        }
        ::close(fd);
        // After this decrement, WaitIdle may return and the Impl may be destroyed, so nothing
        // follows it.
        --active;
    }

    void ShutDownAll() {
        std::lock_guard lock(connectionsMutex);
        for (const Connection& c : connections)
            ::shutdown(c.fd, SHUT_RDWR);
    }
};

TdsServer::TdsServer(ServerIdentity identity, TdsHandlers handlers, TdsServerOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->identity = std::move(identity);
    impl_->handlers = std::move(handlers);
    impl_->options = std::move(options);
}

// Stops the same way Serve does on exit. listener is -1 when Serve already closed it.
TdsServer::~TdsServer() {
    impl_->stopping = true;
    impl_->ShutDownAll();
    impl_->WaitIdle();
    if (impl_->listener >= 0) ::close(impl_->listener);
}

bool TdsServer::Listen(std::string& error) {
    in_addr address{};
    if (::inet_pton(AF_INET, impl_->options.address.c_str(), &address) != 1) {
        error = "not an IPv4 address: " + impl_->options.address;
        return false;
    }
    // Only 127.x.x.x addresses are accepted.
    if ((ntohl(address.s_addr) >> 24) != 127) {
        error = "refusing to listen outside loopback: " + impl_->options.address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = address;
    where.sin_port = htons(static_cast<std::uint16_t>(impl_->options.port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = "cannot listen on " + impl_->options.address + ":" + std::to_string(impl_->options.port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    // With port 0, getsockname reports the port the system picked.
    port_ = ntohs(where.sin_port);
    impl_->listener = fd;
    return true;
}

void TdsServer::Serve(const std::function<bool()>& keepRunning) {
    auto nextCheck = std::chrono::steady_clock::now();
    for (;;) {
        // keepRunning is asked at most once per 200 ms, while accept polls in 100 ms slices.
        if (std::chrono::steady_clock::now() >= nextCheck) {
            if (!keepRunning()) break;
            nextCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
        pollfd p{impl_->listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        // With no room, the connection waits in the listen queue until a pending one logs in,
        // ends, or has been silent long enough to give up its place.
        if (!impl_->MakeRoomForLogin()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int fd = ::accept4(impl_->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Impl::Connection* connection = nullptr;
        {
            std::lock_guard lock(impl_->connectionsMutex);
            // The entry is registered before the thread exists so that ShutDownAll and the budgets
            // see it at once.
            impl_->connections.push_back({fd, false, false, false, Impl::Clock::now()});
            connection = &impl_->connections.back();
        }
        // active is raised before the thread starts so that WaitIdle cannot miss it.
        ++impl_->active;
        try {
            std::thread([this, connection] { impl_->Run(*connection); }).detach();
        } catch (const std::system_error&) {
            // If the thread cannot be created, the entry, descriptor and count are rolled back.
            std::lock_guard lock(impl_->connectionsMutex);
            impl_->connections.pop_back();
            ::close(fd);
            --impl_->active;
        }
    }
    impl_->stopping = true;
    impl_->ShutDownAll();
    impl_->WaitIdle();
    ::close(impl_->listener);
    // Marks the listener closed so that the destructor does not close it again.
    impl_->listener = -1;
}

} // namespace sim::sqlserver
