// The TDS wire format of the simulated instance: packet headers, the client's PRELOGIN, LOGIN7
// and SQL batch messages, and the server's tokens. Pure functions over byte strings, so that
// the parsers can be fuzzed without sockets; every parser checks each length against the bytes
// it has and fails with a reason instead of reading past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::sqlserver::tds {

enum PacketType : std::uint8_t {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kBulkLoad = 0x07,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kSspi = 0x11,
    kPrelogin = 0x12,
};

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kMaxPacketSize = 32767;
constexpr std::uint8_t kStatusEndOfMessage = 0x01;

// TDS versions as LOGIN7 and LOGINACK carry them.
constexpr std::uint32_t kTds71 = 0x71000001;
constexpr std::uint32_t kTds72 = 0x72090002;
constexpr std::uint32_t kTds73 = 0x730B0003;
constexpr std::uint32_t kTds74 = 0x74000004;

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0; // header included
    std::uint16_t spid = 0;
    std::uint8_t packetId = 0;
};

// Reads the 8-byte header; false when the length is below the header or above the largest packet.
bool ParseHeader(const std::uint8_t* bytes, PacketHeader& header, std::string& error);

// Collects the packets of one message until the end-of-message bit; a message that grows
// past maxMessage bytes or changes type midway is refused.
class MessageReader {
public:
    explicit MessageReader(std::size_t maxMessage = 4 * 1024 * 1024) : maxMessage_(maxMessage) {}
    // Adds one whole packet (header included). Returns false with an error for a bad packet.
    bool Add(const std::string& packet, std::string& error);
    bool Complete() const { return complete_; }
    std::uint8_t Type() const { return type_; }
    // The payload of the complete message; starts a new one.
    std::string Take();

private:
    std::size_t maxMessage_;
    std::string payload_;
    std::uint8_t type_ = 0;
    bool started_ = false;
    bool complete_ = false;
};

struct Prelogin {
    std::uint8_t encryption = 2; // 0 off, 1 on, 2 not supported, 3 required
    bool hasEncryption = false;
    bool mars = false;
};

bool ParsePrelogin(const std::string& payload, Prelogin& prelogin, std::string& error);
// The server's PRELOGIN answer: its version, no encryption, no MARS.
std::string BuildPreloginResponse(int major, int minor, int build);

struct Login7 {
    std::uint32_t tdsVersion = 0;
    std::uint32_t packetSize = 4096;
    bool integratedSecurity = false; // Windows authentication through an SSPI exchange
    std::string hostName, userName, password, appName, serverName, libraryName, language, database;
    std::string sspi; // the first SSPI message (NTLM NEGOTIATE)
};

// Parses a LOGIN7 message (TDS 7.1 to 7.4); the password is decoded here and nowhere else.
bool ParseLogin7(const std::string& payload, Login7& login, std::string& error);
// Builds a LOGIN7 message (for tests and the fuzzing corpus).
std::string BuildLogin7(const Login7& login);

// The text of a SQL batch; from TDS 7.2 on it starts with the ALL_HEADERS block.
bool ParseSqlBatch(const std::string& payload, std::uint32_t tdsVersion, std::string& text, std::string& error);

// Splits a message into packets of at most packetSize bytes (header included).
std::vector<std::string> Packetize(std::uint8_t type, const std::string& message, std::size_t packetSize);

// SQL Server's 5-byte collation of the instance (Korean_Wansung_CI_AS and a few others).
std::string CollationBytes(const std::string& collationName);

// Writes the server's tokens for one reply; the negotiated version decides the widths.
class TokenWriter {
public:
    explicit TokenWriter(std::uint32_t tdsVersion) : version_(tdsVersion) {}

    void LoginAck(int major, int minor, int build);
    void EnvDatabase(const std::string& newName, const std::string& oldName);
    void EnvLanguage(const std::string& newName);
    void EnvPacketSize(std::uint32_t size);
    void EnvCollation(const std::string& collation);
    // INFO (severity 10 or less) or ERROR token.
    void Message(int number, int state, int severity, const std::string& text, const std::string& server,
                 int line);
    void ColumnMetadata(const std::vector<std::string>& columns, const std::vector<std::size_t>& maxBytes,
                        const std::string& collation);
    void Row(const std::vector<std::optional<std::string>>& values);
    void Sspi(const std::string& bytes);
    // DONE: status bits 0x01 more, 0x02 error, 0x10 count, 0x20 attention acknowledged.
    void Done(std::uint16_t status, std::uint16_t command, std::uint64_t rowCount);

    const std::string& Bytes() const { return out_; }

private:
    std::uint32_t version_;
    std::string out_;
};

constexpr std::uint16_t kDoneMore = 0x01;
constexpr std::uint16_t kDoneError = 0x02;
constexpr std::uint16_t kDoneCount = 0x10;
constexpr std::uint16_t kDoneAttention = 0x20;
constexpr std::uint16_t kCommandSelect = 0xC1;

} // namespace sim::sqlserver::tds
