// The TDS wire format: parsers that check every length before reading, and token writers.
#include "platform/sim/sqlserver/Tds.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace sim::sqlserver::tds {

namespace {

// Reads two bytes as a little-endian value, low byte first: bytes 0x34 0x12 give 0x1234. The
// caller must have checked that at + 1 lies inside the string.
std::uint16_t Le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}

// Joins two little-endian halves, so bytes 78 56 34 12 give 0x12345678. It needs four readable
// bytes from at.
std::uint32_t Le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(Le16(s, at)) | static_cast<std::uint32_t>(Le16(s, at + 2)) << 16;
}

// Reads a big-endian value, high byte first, as the PRELOGIN option table stores its offsets and
// lengths.
std::uint16_t Be16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                      static_cast<unsigned char>(s[at + 1]));
}

// Keeps only the low eight bits, so the wider writers can pass a whole value and shift it down
// without masking first.
void PutU8(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
}
// Writes the low byte first. Bits above the sixteenth are dropped.
void PutLe16(std::string& out, unsigned value) {
    PutU8(out, value);
    PutU8(out, value >> 8);
}
void PutLe32(std::string& out, std::uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}
void PutLe64(std::string& out, std::uint64_t value) {
    PutLe32(out, static_cast<std::uint32_t>(value));
    PutLe32(out, static_cast<std::uint32_t>(value >> 32));
}
// Writes the high byte first, as the packet header and PRELOGIN fields need.
void PutBe16(std::string& out, unsigned value) {
    PutU8(out, value >> 8);
    PutU8(out, value);
}
void PutBe32(std::string& out, std::uint32_t value) {
    PutBe16(out, value >> 16);
    PutBe16(out, value & 0xFFFF);
}

// Text with a one-byte length in characters (B_VARCHAR); longer text is cut at 255 units.
void PutBVarchar(std::string& out, const std::string& utf8) {
    // The length byte counts UTF-16 code units, not UTF-8 bytes. A 300-character text is cut to
    // 255 units (510 bytes), with 255 in front.
    std::string wide = win::Utf8ToUtf16Le(utf8);
    if (wide.size() > 255 * 2) wide.resize(255 * 2);
    PutU8(out, static_cast<unsigned>(wide.size() / 2));
    out += wide;
}
// Text with a two-byte length in characters (US_VARCHAR).
void PutUsVarchar(std::string& out, const std::string& utf8) {
    // Same as PutBVarchar but with a little-endian two-byte count, so up to 65535 units survive.
    std::string wide = win::Utf8ToUtf16Le(utf8);
    if (wide.size() > 0xFFFF * 2) wide.resize(0xFFFF * 2);
    PutLe16(out, static_cast<unsigned>(wide.size() / 2));
    out += wide;
}

// A token with a two-byte length in front of its body.
void PutToken(std::string& out, std::uint8_t token, const std::string& body) {
    // The length written is the body's size in bytes. Callers build the whole body first so the
    // length is known before it is emitted.
    PutU8(out, token);
    PutLe16(out, static_cast<unsigned>(body.size()));
    out += body;
}

// LOGIN7 passwords: each byte's nibbles swapped, then XOR 0xA5.
char DecodePasswordByte(char c) {
    // Undoes EncodePasswordByte in reverse order, XOR first and then the nibble swap. 0x84 XOR
    // 0xA5 is 0x21, and swapping gives 0x12.
    const auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ 0xA5);
    return static_cast<char>(static_cast<unsigned char>((b << 4) | (b >> 4)));
}
// Swaps the nibbles and then XORs: 0x12 becomes 0x21, then 0x84. This is the exact inverse of
// DecodePasswordByte.
char EncodePasswordByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return static_cast<char>(static_cast<unsigned char>(((b << 4) | (b >> 4)) ^ 0xA5));
}

} // namespace

// bytes must point at a full header. Length and SPID are big-endian, and the byte after the packet
// id is not read. Only the length is checked here, against the header size and kMaxPacketSize.
bool ParseHeader(const std::uint8_t* bytes, PacketHeader& header, std::string& error) {
    header.type = bytes[0];
    header.status = bytes[1];
    header.length = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    header.spid = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    header.packetId = bytes[6];
    if (header.length < kHeaderSize) {
        error = "packet length " + std::to_string(header.length) + " is shorter than its header";
        return false;
    }
    if (header.length > kMaxPacketSize) {
        error = "packet length " + std::to_string(header.length) + " is past the largest packet";
        return false;
    }
    return true;
}

// Appends one packet's payload to the message being gathered. A message spans packets until one
// carries the end-of-message status bit.
bool MessageReader::Add(const std::string& packet, std::string& error) {
    // Once a message is complete, Take must run before more packets are accepted, or the next
    // message's bytes would mix into this one.
    if (complete_) {
        error = "a packet arrived before the last message was taken";
        return false;
    }
    if (packet.size() < kHeaderSize) {
        error = "packet cut short";
        return false;
    }
    PacketHeader header;
    if (!ParseHeader(reinterpret_cast<const std::uint8_t*>(packet.data()), header, error)) return false;
    // The header's length must equal the bytes actually received, so a packet is never split or
    // merged here.
    if (header.length != packet.size()) {
        error = "packet length does not match the bytes received";
        return false;
    }
    if (started_ && header.type != type_) {
        error = "packet type changed inside a message";
        return false;
    }
    // Checked before appending, so payload_ never grows past maxMessage_. The subtraction cannot
    // wrap because the packet is at least a header long.
    if (payload_.size() + packet.size() - kHeaderSize > maxMessage_) {
        error = "message too large";
        return false;
    }
    type_ = header.type;
    started_ = true;
    payload_.append(packet, kHeaderSize, std::string::npos);
    complete_ = (header.status & kStatusEndOfMessage) != 0;
    return true;
}

// Hands over the gathered payload and resets the reader, so the next packet may start a message of
// a different type.
std::string MessageReader::Take() {
    std::string out = std::move(payload_);
    // The moved-from string is left in an unspecified state. Clearing it guarantees the next
    // message starts empty.
    payload_.clear();
    started_ = false;
    complete_ = false;
    return out;
}

// Walks the option table in 5-byte entries: token, big-endian offset, big-endian length. The walk
// ends only at the 0xFF terminator or on an error. Offsets count from the start of the payload.
bool ParsePrelogin(const std::string& payload, Prelogin& prelogin, std::string& error) {
    prelogin = Prelogin{};
    for (std::size_t at = 0;; at += 5) {
        if (at >= payload.size()) {
            error = "PRELOGIN options without their terminator";
            return false;
        }
        const auto option = static_cast<unsigned char>(payload[at]);
        // The terminator may be the very last byte, so it is tested before requiring a full 5-byte
        // entry.
        if (option == 0xFF) return true;
        if (at + 5 > payload.size()) {
            error = "PRELOGIN option cut short";
            return false;
        }
        const std::size_t offset = Be16(payload, at + 1);
        const std::size_t length = Be16(payload, at + 3);
        if (offset + length > payload.size()) {
            error = "PRELOGIN option past the end of the message";
            return false;
        }
        // Only encryption (option 1) and MARS (option 4) are kept. Every other option is still
        // range-checked, then ignored.
        if (option == 1 && length >= 1) {
            prelogin.hasEncryption = true;
            prelogin.encryption = static_cast<std::uint8_t>(payload[offset]);
        } else if (option == 4 && length >= 1) {
            prelogin.mars = payload[offset] != 0;
        }
    }
}

// Builds the server's PRELOGIN answer: a 5-byte entry per option, the 0xFF terminator, then the
// option data packed in the same order.
std::string BuildPreloginResponse(int major, int minor, int build) {
    struct Option {
        std::uint8_t token;
        std::string data;
    };
    // Six version bytes: major, minor, build as big-endian, and a zero sub-build.
    std::string version;
    PutU8(version, static_cast<unsigned>(major));
    PutU8(version, static_cast<unsigned>(minor));
    PutBe16(version, static_cast<unsigned>(build));
    PutBe16(version, 0);
    const Option options[] = {
        {0x00, version},
        {0x01, std::string(1, '\x02')}, // encryption not supported
        {0x02, std::string(1, '\0')},   // instance name accepted
        {0x03, std::string()},
        {0x04, std::string(1, '\0')}, // no MARS
    };
    std::string header, data;
    // Data starts after five 5-byte entries and the terminator, at 26. The version then sits at 26
    // (6 bytes), encryption at 32, instance at 33, empty option 3 at 34, and MARS at 34. That
    // makes 35 bytes in all.
    const std::size_t start = std::size(options) * 5 + 1;
    for (const Option& o : options) {
        PutU8(header, o.token);
        PutBe16(header, static_cast<unsigned>(start + data.size()));
        PutBe16(header, static_cast<unsigned>(o.data.size()));
        data += o.data;
    }
    PutU8(header, 0xFF);
    return header + data;
}

// Reads the fixed part of LOGIN7 and the text fields it points to. Every offset is relative to the
// start of the message and checked against the declared total before use.
bool ParseLogin7(const std::string& payload, Login7& login, std::string& error) {
    login = Login7{};
    // 86 is the fixed part's size up to TDS 7.1. That covers every field read here except the 7.2
    // long SSPI length at 90.
    constexpr std::size_t kFixed71 = 86;
    if (payload.size() < kFixed71) {
        error = "LOGIN7 message cut short";
        return false;
    }
    const std::size_t total = Le32(payload, 0);
    if (total < kFixed71 || total > payload.size()) {
        error = "LOGIN7 length does not match the message";
        return false;
    }
    // Bytes past the declared total are dropped, so later bounds checks are against the message
    // proper.
    const std::string body = payload.substr(0, total);
    login.tdsVersion = Le32(body, 4);
    if ((login.tdsVersion >> 24) < 0x71) {
        error = "TDS version below 7.1";
        return false;
    }
    login.packetSize = Le32(body, 8);
    // Byte 25 is option flags 2. Its 0x80 bit asks for integrated security, the same bit
    // BuildLogin7 sets.
    const auto optionFlags2 = static_cast<unsigned char>(body[25]);
    login.integratedSecurity = (optionFlags2 & 0x80) != 0;

    // Each field entry is a little-endian offset and a count of UTF-16 characters. An empty field
    // leaves out untouched, and the byte span is chars * 2.
    auto text = [&](std::size_t field, std::string& out, bool password) {
        const std::size_t offset = Le16(body, field);
        const std::size_t chars = Le16(body, field + 2);
        if (chars == 0) return true;
        if (offset + chars * 2 > body.size()) {
            error = "LOGIN7 text field past the end of the message";
            return false;
        }
        std::string wide = body.substr(offset, chars * 2);
        if (password)
            std::transform(wide.begin(), wide.end(), wide.begin(), DecodePasswordByte);
        if (!win::IsValidUtf16Le(wide)) {
            error = "LOGIN7 text field is not UTF-16";
            return false;
        }
        out = win::Utf16LeToUtf8(wide);
        return true;
    };
    // Entry 56, which BuildLogin7 fills as an empty extension, is not read. The order stops at the
    // first bad field with its error already set.
    if (!text(36, login.hostName, false) || !text(40, login.userName, false) || !text(44, login.password, true) ||
        !text(48, login.appName, false) || !text(52, login.serverName, false) ||
        !text(60, login.libraryName, false) || !text(64, login.language, false) ||
        !text(68, login.database, false))
        return false;

    std::size_t sspiOffset = Le16(body, 78);
    std::size_t sspiLength = Le16(body, 80);
    // A short length of 0xFFFF on 7.2 or later means the real SSPI length is the four bytes at 90.
    // That is read only when the body holds them.
    if (sspiLength == 0xFFFF && (login.tdsVersion >> 24) >= 0x72 && body.size() >= 94)
        sspiLength = Le32(body, 90);
    if (sspiLength > 0) {
        if (sspiOffset + sspiLength > body.size()) {
            error = "LOGIN7 SSPI data past the end of the message";
            return false;
        }
        login.sspi = body.substr(sspiOffset, sspiLength);
    }
    return true;
}

// Lays out the fixed part so that the field entries land at 36 through 68, the client id at 72,
// SSPI at 78, and attach file at 82. 7.2 adds change password at 86 and the long SSPI length at
// 90, ending at 94.
std::string BuildLogin7(const Login7& login) {
    const bool v72 = (login.tdsVersion >> 24) >= 0x72;
    const std::size_t fixed = v72 ? 94 : 86;
    std::string head, data;
    PutLe32(head, 0); // total length, patched below
    PutLe32(head, login.tdsVersion);
    PutLe32(head, login.packetSize);
    PutLe32(head, 7);    // client program version
    PutLe32(head, 4242); // client process id
    PutLe32(head, 0);    // connection id
    PutU8(head, 0xE0);   // option flags 1
    // Option flags 2: low bits 0x03 always, plus 0x80 for integrated security, the bit ParseLogin7
    // reads from byte 25.
    PutU8(head, 0x03 | (login.integratedSecurity ? 0x80 : 0));
    PutU8(head, 0); // type flags
    PutU8(head, 0); // option flags 3
    PutLe32(head, 0);
    // The same locale value CollationBytes uses for Korean_Wansung_CI_AS.
    PutLe32(head, 0x0412);
    // Each text goes into data, and its entry records fixed + data.size() as the offset. That is
    // correct because head reaches exactly fixed bytes by the end.
    auto field = [&](const std::string& utf8, bool password) {
        std::string wide = win::Utf8ToUtf16Le(utf8);
        if (password) std::transform(wide.begin(), wide.end(), wide.begin(), EncodePasswordByte);
        PutLe16(head, static_cast<unsigned>(fixed + data.size()));
        PutLe16(head, static_cast<unsigned>(wide.size() / 2));
        data += wide;
    };
    field(login.hostName, false);
    field(login.userName, false);
    field(login.password, true);
    field(login.appName, false);
    field(login.serverName, false);
    field("", false); // extension
    field(login.libraryName, false);
    field(login.language, false);
    field(login.database, false);
    head.append(6, '\0'); // client id
    // The SSPI offset is taken before the blob is appended, so it points at the blob's first byte.
    PutLe16(head, static_cast<unsigned>(fixed + data.size()));
    PutLe16(head, static_cast<unsigned>(login.sspi.size()));
    data += login.sspi;
    field("", false); // attach file
    if (v72) {
        field("", false); // change password
        PutLe32(head, 0);
    }
    // The total is patched into bytes 0–3 little-endian. With only userName "sa" on 7.1 it is 86 +
    // 4 = 90.
    std::string message = head + data;
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>(size >> (8 * i) & 0xFF);
    return message;
}

// From TDS 7.2 on, a batch starts with a header block whose first four bytes give its own total
// length. That block is skipped unread, and the rest is the UTF-16 query text.
bool ParseSqlBatch(const std::string& payload, std::uint32_t tdsVersion, std::string& text, std::string& error) {
    std::size_t start = 0;
    if ((tdsVersion >> 24) >= 0x72) {
        if (payload.size() < 4) {
            error = "SQL batch without its headers";
            return false;
        }
        const std::size_t headers = Le32(payload, 0);
        if (headers < 4 || headers > payload.size()) {
            error = "SQL batch headers past the end of the message";
            return false;
        }
        start = headers;
    }
    const std::string wide = payload.substr(start);
    if (!win::IsValidUtf16Le(wide)) {
        error = "SQL batch text is not UTF-16";
        return false;
    }
    text = win::Utf16LeToUtf8(wide);
    return true;
}

std::vector<std::string> Packetize(std::uint8_t type, const std::string& message, std::size_t packetSize) {
    // Clamped so every packet has room for payload after its header, whatever size the client
    // asked for.
    packetSize = std::clamp<std::size_t>(packetSize, 512, kMaxPacketSize);
    const std::size_t chunk = packetSize - kHeaderSize;
    std::vector<std::string> packets;
    std::size_t at = 0;
    std::uint8_t id = 1;
    // do/while so that an empty message still yields one header-only packet carrying the
    // end-of-message bit.
    do {
        // With a chunk of 504, a 1000-byte message gives two packets of 504 and 496 payload bytes.
        // Only the second is marked last.
        const std::size_t n = std::min(chunk, message.size() - at);
        const bool last = at + n == message.size();
        std::string packet;
        PutU8(packet, type);
        PutU8(packet, last ? kStatusEndOfMessage : 0);
        PutBe16(packet, static_cast<unsigned>(n + kHeaderSize));
        PutBe16(packet, 0);
        // Packet ids start at 1 and wrap after 255 as the counter is one byte. SPID and window are
        // written as zero.
        PutU8(packet, id++);
        PutU8(packet, 0);
        packet.append(message, at, n);
        packets.push_back(std::move(packet));
        at += n;
    } while (at < message.size());
    return packets;
}

std::string CollationBytes(const std::string& collationName) {
    struct Known {
        const char* name;
        std::uint32_t lcid;
        std::uint8_t sortId;
    };
    static constexpr Known kKnown[] = {
        {"Korean_Wansung_CI_AS", 0x0412, 0},
        {"Latin1_General_CI_AS", 0x0409, 0},
        {"SQL_Latin1_General_CP1_CI_AS", 0x0409, 52},
    };
    // A name not in the table falls back to the Korean_Wansung_CI_AS values.
    std::uint32_t lcid = 0x0412;
    std::uint8_t sortId = 0;
    for (const Known& k : kKnown)
        if (collationName == k.name) {
            lcid = k.lcid;
            sortId = k.sortId;
        }
    // Case-insensitive, accent-sensitive, kana- and width-insensitive.
    const std::uint32_t info = lcid | 0x00D00000;
    // Five bytes: the info word little-endian, then the sort id. SQL_Latin1_General_CP1_CI_AS
    // gives 09 04 D0 00 34.
    std::string out;
    PutLe32(out, info);
    PutU8(out, sortId);
    return out;
}

// Body: interface 1, the TDS version big-endian from version_, the program name, then major, minor
// and a big-endian build.
void TokenWriter::LoginAck(int major, int minor, int build) {
    std::string body;
    PutU8(body, 1); // T-SQL
    PutBe32(body, version_);
    PutBVarchar(body, "Microsoft SQL Server");
    PutU8(body, static_cast<unsigned>(major));
    PutU8(body, static_cast<unsigned>(minor));
    PutBe16(body, static_cast<unsigned>(build));
    PutToken(out_, 0xAD, body);
}

void TokenWriter::EnvDatabase(const std::string& newName, const std::string& oldName) {
    std::string body;
    PutU8(body, 1);
    PutBVarchar(body, newName);
    PutBVarchar(body, oldName);
    PutToken(out_, 0xE3, body);
}

void TokenWriter::EnvLanguage(const std::string& newName) {
    std::string body;
    PutU8(body, 2);
    PutBVarchar(body, newName);
    PutBVarchar(body, "");
    PutToken(out_, 0xE3, body);
}

// The size goes out as decimal text, as both the new and the old value.
void TokenWriter::EnvPacketSize(std::uint32_t size) {
    std::string body;
    PutU8(body, 4);
    PutBVarchar(body, std::to_string(size));
    PutBVarchar(body, std::to_string(size));
    PutToken(out_, 0xE3, body);
}

// Unlike the other changes, the new value is raw bytes with a byte count, such as CollationBytes'
// 5 bytes. The old value is empty (length 0).
void TokenWriter::EnvCollation(const std::string& collation) {
    std::string body;
    PutU8(body, 7);
    PutU8(body, static_cast<unsigned>(collation.size()));
    body += collation;
    PutU8(body, 0);
    PutToken(out_, 0xE3, body);
}

// Severity above 10 makes it an error token (0xAA), otherwise an info token (0xAB). The procedure
// name is empty, and the line number takes four bytes from 7.2 on, two before.
void TokenWriter::Message(int number, int state, int severity, const std::string& text, const std::string& server,
                          int line) {
    std::string body;
    PutLe32(body, static_cast<std::uint32_t>(number));
    PutU8(body, static_cast<unsigned>(state));
    PutU8(body, static_cast<unsigned>(severity));
    PutUsVarchar(body, text);
    PutBVarchar(body, server);
    PutBVarchar(body, "");
    if ((version_ >> 24) >= 0x72)
        PutLe32(body, static_cast<std::uint32_t>(line));
    else
        PutLe16(body, static_cast<unsigned>(line));
    PutToken(out_, severity > 10 ? 0xAA : 0xAB, body);
}

// collation is appended raw after each column's length, so it must already be in CollationBytes'
// 5-byte form. A column with no maxBytes entry gets 2, and every length is held to 2–8000.
void TokenWriter::ColumnMetadata(const std::vector<std::string>& columns, const std::vector<std::size_t>& maxBytes,
                                 const std::string& collation) {
    PutU8(out_, 0x81);
    PutLe16(out_, static_cast<unsigned>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if ((version_ >> 24) >= 0x72)
            PutLe32(out_, 0);
        else
            PutLe16(out_, 0);
        PutLe16(out_, 0x0001); // nullable
        PutU8(out_, 0xE7);     // NVARCHAR
        PutLe16(out_, static_cast<unsigned>(std::clamp<std::size_t>(i < maxBytes.size() ? maxBytes[i] : 2, 2, 8000)));
        out_ += collation;
        PutBVarchar(out_, columns[i]);
    }
}

// One value per column of the preceding metadata, in order. The byte length precedes the UTF-16
// bytes, and 0xFFFF marks NULL.
void TokenWriter::Row(const std::vector<std::optional<std::string>>& values) {
    PutU8(out_, 0xD1);
    for (const auto& value : values) {
        if (!value) {
            PutLe16(out_, 0xFFFF);
            continue;
        }
        std::string wide = win::Utf8ToUtf16Le(*value);
        // Cut at 8000 bytes, the largest length ColumnMetadata declares.
        if (wide.size() > 8000) wide.resize(8000);
        PutLe16(out_, static_cast<unsigned>(wide.size()));
        out_ += wide;
    }
}

void TokenWriter::Sspi(const std::string& bytes) {
    PutToken(out_, 0xED, bytes);
}

// The row count takes eight bytes from TDS 7.2 on. Before that only its low 32 bits are sent.
void TokenWriter::Done(std::uint16_t status, std::uint16_t command, std::uint64_t rowCount) {
    PutU8(out_, 0xFD);
    PutLe16(out_, status);
    PutLe16(out_, command);
    if ((version_ >> 24) >= 0x72)
        PutLe64(out_, rowCount);
    else
        PutLe32(out_, static_cast<std::uint32_t>(rowCount));
}

} // namespace sim::sqlserver::tds
