// The instance's wire protocol against clients no one here wrote (FreeTDS's tsql, pymssql) and
// against hostile bytes: a small in-process engine stands behind the listener, so that these
// tests judge the protocol alone.
#include "platform/sim/sqlserver/Ntlm.h"
#include "platform/sim/sqlserver/Tds.h"
#include "platform/sim/sqlserver/TdsServer.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sim::sqlserver;

// The sa password holds a single quote and a bracket, so the shell quoting, the Python literal and
// the login packet must all carry them through unchanged.
constexpr const char* kSaPassword = "Pa'ss]w0rd";
// The stub returns this exact text for SELECT @@VERSION, and tests look for it in client output as
// the sign that a login and a query both got through.
constexpr const char* kVersion = "Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (Intel X86)";

// A few statements and one login, enough to see every token on the wire.
TdsHandlers StubHandlers() {
    TdsHandlers h;
    // Accepts a Windows login only for POS-PC\Owner and an SQL login only for sa with kSaPassword;
    // any other pair fills error with number 18456 and returns false, and a requested database
    // other than empty or master fails with 4060.
    h.login = [](const LoginRequest& r, Session& s, Message& error) {
        const bool ok = (r.Windows && r.User == "POS-PC\\Owner") || (r.User == "sa" && r.Password == kSaPassword);
        if (!ok) {
            error = {18456, 1, 14, "Login failed for user '" + r.User + "'.", 1};
            return false;
        }
        if (!r.Database.empty() && r.Database != "master") {
            error = {4060, 1, 11, "Cannot open database \"" + r.Database + "\" requested by the login. The login failed.", 1};
            return false;
        }
        // Each successful login starts in master, since no other database gets this far.
        s.Login = r.User;
        s.Database = "master";
        return true;
    };
    h.execute = [](Session& s, const std::string& text) {
        // Drops trailing blanks and line ends that clients append; an all-blank batch makes
        // find_last_not_of return npos, npos + 1 wraps to 0, and the batch becomes empty, which
        // falls through to the syntax error.
        const std::string batch = text.substr(0, text.find_last_not_of(" \r\n") + 1);
        BatchResult r;
        // Both spellings of SET are answered with an empty result: no rows and no messages.
        if (batch.rfind("SET ", 0) == 0 || batch.rfind("set ", 0) == 0) {
            // connection options that client libraries send after the login
        } else if (batch == "SELECT @@VERSION") {
            // A result is a list of column names, empty here for an unnamed column, and a list of
            // rows, each a list of optional values.
            r.Results.push_back({{""}, {{std::string(kVersion)}}});
        } else if (batch == "SELECT SUSER_SNAME()") {
            r.Results.push_back({{""}, {{s.Login}}});
        } else if (batch == "SELECT DB_NAME()") {
            r.Results.push_back({{""}, {{s.Database}}});
        } else if (batch == "use [tempdb]") {
            // Both the result and the session record the new database, so a later SELECT DB_NAME()
            // on the same connection returns tempdb.
            r.NewDatabase = "tempdb";
            s.Database = "tempdb";
            r.Messages.push_back({5701, 1, 0, "Changed database context to 'tempdb'.", 1});
        } else if (batch == "SELECT 1, NULL") {
            // std::nullopt stands for SQL NULL in the second column.
            r.Results.push_back({{"a", "b"}, {{std::string("1"), std::nullopt}}});
        } else {
            // Anything else gets error 102 quoting at most the first 10 characters of the batch,
            // e.g. "bogus stat" for "bogus statement".
            r.Messages.push_back({102, 1, 15, "Incorrect syntax near '" + batch.substr(0, 10) + "'.", 1});
        }
        return r;
    };
    h.logout = [](Session&) {};
    // Knows only the account name Owner, written exactly Owner or owner, and hands back the NT
    // hash of logon-secret; any other name returns false.
    h.accountHash = [](const std::string& user, std::string& hash) {
        if (user != "Owner" && user != "owner") return false;
        hash = ntlm::NtHash("logon-secret");
        return true;
    };
    return h;
}

// The listener on 127.0.0.1 at a free port, served by a thread for the test's lifetime.
class StubServer {
public:
    // Defaults describe a 10.50 build 1600 server speaking up to kTds73; a failed Listen throws,
    // so a test never runs against a port nobody serves.
    explicit StubServer(int major = 10, int minor = 50, std::uint32_t maxTds = tds::kTds73, int loginTimeoutMs = 15000) {
        ServerIdentity id;
        id.major = major;
        id.minor = minor;
        id.build = 1600;
        id.maxTdsVersion = maxTds;
        TdsServerOptions options;
        options.loginTimeoutMs = loginTimeoutMs;
        server_ = std::make_unique<TdsServer>(id, StubHandlers(), options);
        std::string error;
        if (!server_->Listen(error)) throw std::runtime_error(error);
        // The serving thread polls the predicate and returns once stop_ is set, which the
        // destructor relies on before it joins.
        thread_ = std::thread([this] { server_->Serve([this] { return !stop_; }); });
    }
    ~StubServer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return server_->Port(); }

private:
    std::unique_ptr<TdsServer> server_;
    // Atomic because the serving thread reads it while the test thread writes it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Outcome {
    // Stays -1 when popen fails or the command did not exit normally.
    int code = -1;
    std::string output;
};

// Runs a shell command with a hard time limit; stdout and stderr together.
Outcome Shell(const std::string& command) {
    Outcome r;
    // The newline before the closing parenthesis lets a command that ends in a here-document close
    // it on a line of its own; timeout 30 kills a client that hangs, and 2>&1 merges the two
    // streams.
    FILE* pipe = ::popen(("(timeout 30 " + command + "\n) 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Wraps text in single quotes for the shell and turns each quote inside into '\'' so the shell
// reads it literally, e.g. Pa'ss]w0rd becomes 'Pa'\''ss]w0rd'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Outcome Tsql(int port, const std::string& user, const std::string& password, const std::string& sql,
         const std::string& version = "auto") {
    // TDSVER picks the protocol version tsql offers and FREETDSCONF=/dev/null keeps any local
    // configuration out; the quoted EOF delimiter stops the shell from expanding anything in sql,
    // and go sends the batch before exit.
    return Shell("env TDSVER=" + version + " FREETDSCONF=/dev/null tsql -H 127.0.0.1 -p " + std::to_string(port) +
                 " -U " + Quote(user) + " -P " + Quote(password) + " <<'EOF'\n" + sql + "\ngo\nexit\nEOF");
}

TEST(TdsProtocol, TsqlSeesLoginsAndResultsAtEachVersion) {
    struct Case {
        const char* name;
        int major;
        std::uint32_t maxTds;
        const char* clientVersion;
    };
    // The first three let tsql choose its version against a server capped at its release's
    // version; the last two force 7.4 and 7.1 against a 7.4 server, the latter checking that the
    // server accepts an older client.
    const Case cases[] = {
        {"2000 speaks 7.1", 8, tds::kTds71, "auto"},
        {"2005 speaks 7.2", 9, tds::kTds72, "auto"},
        {"2008 R2 speaks 7.3", 10, tds::kTds73, "auto"},
        {"2012 speaks 7.4", 11, tds::kTds74, "7.4"},
        {"old client on a new server", 11, tds::kTds74, "7.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubServer server(c.major, 0, c.maxTds);
        const Outcome ok = Tsql(server.Port(), "sa", kSaPassword, "SELECT @@VERSION", c.clientVersion);
        EXPECT_NE(ok.output.find(kVersion), std::string::npos) << ok.output;
        // A wrong password must produce error 18456 and no query result.
        const Outcome bad = Tsql(server.Port(), "sa", "wrong", "SELECT @@VERSION", c.clientVersion);
        EXPECT_NE(bad.output.find("18456"), std::string::npos) << bad.output;
        EXPECT_EQ(bad.output.find(kVersion), std::string::npos) << bad.output;
    }
}

TEST(TdsProtocol, TsqlSeesErrorsNullsAndDatabaseChanges) {
    StubServer server;
    // The go lines make four separate batches on one session, so the database change carries into
    // the DB_NAME() query.
    const Outcome r = Tsql(server.Port(), "sa", kSaPassword, "SELECT 1, NULL\ngo\nuse [tempdb]\ngo\nSELECT DB_NAME()\ngo\nbogus statement");
    EXPECT_NE(r.output.find("NULL"), std::string::npos) << r.output;
    // The leading newline matches tempdb as a row of its own and not inside the "Changed database
    // context to 'tempdb'" message.
    EXPECT_NE(r.output.find("\ntempdb"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("102"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Incorrect syntax near"), std::string::npos) << r.output;
}

TEST(TdsProtocol, WindowsLoginThroughNtlm) {
    StubServer server;
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* expect;
    };
    // Each expected text is either the name SUSER_SNAME() returns after a successful login or
    // 18452 in the output; the other domain fails even though the account name and password match.
    const Case cases[] = {
        {"the PC's account", "POS-PC\\Owner", "logon-secret", "POS-PC\\Owner"},
        {"a wrong password", "POS-PC\\Owner", "guess", "18452"},
        {"an unknown account", "POS-PC\\Nobody", "logon-secret", "18452"},
        {"another domain", "SHOP\\Owner", "logon-secret", "18452"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Tsql(server.Port(), c.user, c.password, "SELECT SUSER_SNAME()");
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
    }
}

TEST(TdsProtocol, PymssqlLogsInAndReadsRows) {
    StubServer server;
    // The password sits in double quotes in the Python source because it contains a single quote;
    // the second connect with a wrong password must raise OperationalError whose first argument
    // starts with 18456.
    const std::string script = "import pymssql\n"
                               "c = pymssql.connect(server='127.0.0.1', port=" + std::to_string(server.Port()) +
                               ", user='sa', password=" + "\"" + std::string(kSaPassword) + "\"" +
                               ", login_timeout=5, autocommit=True)\n"
                               "cur = c.cursor()\ncur.execute('SELECT @@VERSION')\nprint(cur.fetchone()[0])\n"
                               "try:\n    pymssql.connect(server='127.0.0.1', port=" + std::to_string(server.Port()) +
                               ", user='sa', password='x', login_timeout=5)\nexcept pymssql.OperationalError as e:\n"
                               "    print('refused', e.args[0][0])\n";
    // Writing the script to a file keeps its quotes away from the shell, which only sees the
    // quoted file path.
    const testsupport::ScratchDir scratch("tds-pymssql");
    const std::filesystem::path probe = scratch.Path() / "probe.py";
    std::ofstream(probe) << script;
    const Outcome r = Shell("/usr/bin/python3 " + Quote(probe.string()));
    EXPECT_NE(r.output.find(kVersion), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("refused 18456"), std::string::npos) << r.output;
}

// ---- hostile bytes -------------------------------------------------------------------------

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // A 5-second receive time-out keeps each recv from blocking forever when the server stays
    // silent.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // On a failed connect the socket is closed and -1 returned, which callers treat as no
    // connection.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes and reads until the server closes (true) or 5 s pass with the socket open (false).
bool ServerCloses(int port, const std::string& bytes) {
    const int fd = Connect(port);
    if (fd < 0) return false;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buffer[4096];
    bool closed = false;
    for (;;) {
        // Anything the server sends is read and dropped; only an orderly close, recv returning 0,
        // counts as closing, while an error or the 5 s time-out counts as still open.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            closed = true;
            break;
        }
        if (n < 0) break; // time-out
    }
    ::close(fd);
    return closed;
}

std::string Packet(std::uint8_t type, const std::string& payload, std::uint8_t status = 1, int lengthDelta = 0) {
    // The stated length counts the 8 header bytes plus the payload, shifted by lengthDelta to
    // misstate it; with an empty payload and -4 the wrapped size_t sum still comes out as 4, less
    // than the header.
    const std::size_t length = payload.size() + 8 + static_cast<std::size_t>(lengthDelta);
    // Type, status, the length high byte first, then four fixed bytes; e.g. a 4-byte payload gives
    // length 12, written 0x00 0x0C.
    std::string p{static_cast<char>(type), static_cast<char>(status), static_cast<char>(length >> 8),
                  static_cast<char>(length & 0xFF), 0, 0, 1, 0};
    return p + payload;
}

TEST(TdsProtocol, MalformedInputDropsOnlyThatConnection) {
    // The 1.5-second login deadline lets the cases that stall be closed well within the 5-second
    // wait of ServerCloses.
    StubServer server(10, 50, tds::kTds73, 1500);
    tds::Login7 good;
    good.tdsVersion = tds::kTds73;
    good.userName = "sa";
    good.password = kSaPassword;
    // A complete, valid LOGIN7 body that the cases below cut short or alter.
    const std::string login = tds::BuildLogin7(good);
    std::string lyingLogin = login;
    lyingLogin[36] = '\xF0'; // host name offset far past the message
    lyingLogin[38] = '\x10';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"length below the header", Packet(tds::kPrelogin, "", 1, -4)},
        {"length past the largest packet", std::string("\x12\x01\xFF\xFF\0\0\1\0", 8)},
        {"prelogin without terminator", Packet(tds::kPrelogin, std::string("\x00\x00\x10\x00\x06", 5))},
        {"prelogin option past the end", Packet(tds::kPrelogin, std::string("\x00\x7F\x00\x00\x06\xFF", 6))},
        {"a batch before the login", Packet(tds::kSqlBatch, "S\0E\0")},
        {"login cut short", Packet(tds::kLogin7, login.substr(0, 40))},
        {"login field past the end", Packet(tds::kLogin7, lyingLogin)},
        {"unknown packet type", Packet(0x42, "xyz")},
        {"packet cut short, then silence", Packet(tds::kPrelogin, "abcdef").substr(0, 10)},
        {"login never finished", Packet(tds::kPrelogin, "\xFF")},
    };
    // Each malformed case runs on its own connection against the same server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ServerCloses(server.Port(), c.bytes));
    }
    // Still serving.
    const Outcome r = Tsql(server.Port(), "sa", kSaPassword, "SELECT @@VERSION");
    // A normal login after all the drops shows the listener kept serving.
    EXPECT_NE(r.output.find(kVersion), std::string::npos) << r.output;
}

TEST(TdsProtocol, AttentionIsAcknowledged) {
    StubServer server;
    tds::Login7 good;
    good.tdsVersion = tds::kTds73;
    good.userName = "sa";
    good.password = kSaPassword;
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    // Login and attention go out in one send, so the attention arrives before the login reply has
    // been read.
    const std::string bytes = Packet(tds::kLogin7, tds::BuildLogin7(good)) + Packet(tds::kAttention, "");
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buffer[4096];
    // Reads until the expected three-byte sequence appears, stopping early if the server closes or
    // the 5 s time-out passes.
    while (got.find(std::string("\xFD\x20\x00", 3)) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(got.find(std::string("\xFD\x20\x00", 3)), std::string::npos);
}

// Sockets that connect and never log in have a budget of their own: a client that logs in gets
// in while all of them are still open, long before their login deadline.
TEST(TdsProtocol, IdleSocketsDoNotStarveALogin) {
    // A 60-second login deadline keeps every idle socket open for the whole test, so the logins
    // below succeed only if idle sockets do not hold back new ones.
    StubServer server(10, 50, tds::kTds73, 60000);
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        const int fd = Connect(server.Port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const Outcome r = Tsql(server.Port(), "sa", kSaPassword, "SELECT @@VERSION");
    EXPECT_NE(r.output.find(kVersion), std::string::npos) << r.output;
    // Half the idle sockets send a prelogin header and stall; a second client still gets in.
    for (std::size_t i = 0; i < idle.size(); i += 2)
        ::send(idle[i], "\x12\x01\x00\x40", 4, MSG_NOSIGNAL);
    // Every other idle socket now holds a partial header, yet this login must still get through.
    const Outcome again = Tsql(server.Port(), "sa", kSaPassword, "SELECT @@VERSION");
    EXPECT_NE(again.output.find(kVersion), std::string::npos) << again.output;
    for (int fd : idle)
        ::close(fd);
}

TEST(TdsProtocol, ListensOnlyOnLoopback) {
    TdsServerOptions options;
    options.address = "0.0.0.0";
    // Only Listen is exercised, so a default identity is enough.
    TdsServer server(ServerIdentity{}, StubHandlers(), options);
    std::string error;
    EXPECT_FALSE(server.Listen(error));
    EXPECT_NE(error.find("loopback"), std::string::npos);
}

} // namespace
