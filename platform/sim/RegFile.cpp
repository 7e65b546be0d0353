// .reg files as regedit reads and writes them. The reader is a state machine over the lines of
// the file that first turns the whole file into a list of operations, so that a malformed file
// changes nothing; the operations are then applied in one transaction.
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/StoreSql.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim::reg {

namespace {

// Export always writes this header, and for hex(1), hex(2) and hex(7) data it selects UTF-16LE
// (unicode_ = true). The REGEDIT4 header below selects single bytes in the ANSI code page.
constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kHeader4 = "REGEDIT4";

using win::Utf16LeToUtf8;
using win::Utf8ToUtf16Le;

// What Windows refuses: longer key or value names, deeper keys.
constexpr std::size_t kMaxKeyNameLength = 255;     // characters of one key name
// Value and key name lengths are measured with win::Utf16Length, so a non-ASCII character counts
// in UTF-16 units and not in UTF-8 bytes.
constexpr std::size_t kMaxValueNameLength = 16383; // characters of a value name
// Depth is checked twice. KeyLine checks the key as written, adding two levels for
// HKEY_CLASSES_ROOT. ImportRegText checks it again after MapKey has placed it in the chosen view.
constexpr std::size_t kMaxKeyDepth = 512;          // levels below the root

// A NUL can reach a name or string only through decoded file text, since the quoted syntax has no
// escape that produces one.
bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Thrown only while parsing. ImportRegText catches it and puts the parser's current line number in
// front of the message.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One change that a .reg file asks for.
struct Operation {
    // The parser emits a value operation only while a key is open, so each SetValue or DeleteValue
    // follows an OpenKey in the list.
    enum class Kind { OpenKey, DeleteKey, SetValue, DeleteValue } kind = Kind::OpenKey;
    KeyName key;         // OpenKey, DeleteKey
    std::string name;    // SetValue, DeleteValue
    win::DWORD type = 0; // SetValue
    std::string data;    // SetValue, in the store's form
    // Kept so that the depth check after mapping, which runs once parsing is over, can still name
    // the offending line.
    int line = 0;        // OpenKey, DeleteKey: the line of the key in the file
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

using win::TrimLeft;
using win::TrimRight;

// Only blanks or a ";" comment may follow a complete item on its line.
void ExpectLineEnd(const std::string& line, std::size_t pos) {
    // Stops at a ';' or at the end of the line. Anything else, such as the "x" in "dword:1 x", is
    // rejected.
    while (pos < line.size() && IsSpace(line[pos]))
        ++pos;
    if (pos < line.size() && line[pos] != ';')
        throw ParseError("unexpected text after the value: " + line.substr(pos));
}

// The prefixes passed in are lower case, so this matches whatever FoldName turns them into. substr
// clamps at the end of the text, so a short tail simply fails to match.
bool StartsWithFolded(const std::string& text, std::size_t pos, const std::string& prefix) {
    return FoldName(text.substr(pos, prefix.size())) == prefix;
}

// Returns -1 for anything that is not a hex digit; every caller tests for >= 0.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted name or string starting at line[pos] == '"'; "\\\\" and "\\\"" are escapes, any
// other backslash stays as written. Returns the position after the closing quote.
std::size_t ParseQuoted(const std::string& line, std::size_t pos, std::string& text) {
    // Example: the line "a\"b\\c\d" yields a"b\c\d. The backslash before d is kept, and the
    // position just past the closing quote is returned.
    text.clear();
    for (std::size_t i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') return i + 1;
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
            text += line[++i];
            continue;
        }
        text += c;
    }
    throw ParseError("missing closing quote");
}

// "aa,bb,..." (blanks allowed around bytes, a trailing comma allowed).
std::string ParseHexBytes(const std::string& text) {
    // Example: "0a, ff ,1" gives bytes 0x0a 0xff 0x01. "123" throws because a byte has at most two
    // digits. "a b" throws because a comma must separate bytes. Empty text gives no bytes.
    std::string bytes;
    std::size_t pos = 0;
    // Everything from the first ';' on is a comment and is never parsed as data.
    const std::size_t end = std::min(text.find(';'), text.size());
    while (pos < end) {
        while (pos < end && IsSpace(text[pos]))
            ++pos;
        if (pos >= end) break;
        int value = 0;
        int digits = 0;
        while (pos < end && HexDigit(text[pos]) >= 0) {
            value = value * 16 + HexDigit(text[pos++]);
            if (++digits > 2) throw ParseError("invalid hex byte");
        }
        if (digits == 0) throw ParseError("invalid hex data: " + text.substr(pos));
        bytes += static_cast<char>(value);
        while (pos < end && IsSpace(text[pos]))
            ++pos;
        if (pos < end) {
            if (text[pos] != ',') throw ParseError("invalid hex data: " + text.substr(pos));
            ++pos;
        }
    }
    return bytes;
}

// Splits raw string data into its NUL-terminated strings (units of 2 bytes for UTF-16).
std::vector<std::string> SplitRawStrings(const std::string& raw, std::size_t unit) {
    std::vector<std::string> segments;
    std::string current;
    // Example in UTF-16: 41 00 00 00 00 00 gives the segments "A" (as its two raw bytes) and "",
    // because each all-zero unit closes the current segment. A trailing segment with no terminator
    // is kept only if it is not empty.
    for (std::size_t i = 0; i + unit <= raw.size(); i += unit) {
        const std::string piece = raw.substr(i, unit);
        if (piece == std::string(unit, '\0')) {
            segments.push_back(current);
            current.clear();
        } else {
            current += piece;
        }
    }
    if (!current.empty()) segments.push_back(current);
    return segments;
}

std::string DecodeRawString(const std::string& raw, bool unicode) {
    // REGEDIT4 string data are ANSI bytes, converted through the code page. UTF-16 data must be
    // valid, or the whole import fails.
    if (!unicode) return win::AnsiToUtf8(raw);
    if (!win::IsValidUtf16Le(raw)) throw ParseError("invalid UTF-16 string data");
    return Utf16LeToUtf8(raw);
}

// Turns the bytes of hex(N): into the store's form for string types.
std::string StoreForm(win::DWORD type, const std::string& raw, bool unicode) {
    const std::size_t unit = unicode ? 2 : 1;
    // Only the string types need whole UTF-16 units. Every other type keeps its bytes exactly,
    // whatever their length.
    if (unicode && raw.size() % 2 != 0 && (type == 1 || type == 2 || type == 7))
        throw ParseError("odd length of UTF-16 string data");
    // Example: hex(2):41,00,00,00,42,00 gives "A", since everything after the first terminator is
    // dropped. Empty data gives an empty string.
    if (type == 1 || type == 2) { // up to the first NUL
        const std::vector<std::string> parts = SplitRawStrings(raw, unit);
        return parts.empty() ? std::string() : DecodeRawString(parts.front(), unicode);
    }
    // Example: 41,00,00,00,00,00,42,00,00,00 gives the list ["A"]. The empty segment ends the
    // list, so "B" is dropped.
    if (type == 7) { // the strings up to the empty one that ends the list
        std::vector<std::string> values;
        for (const std::string& part : SplitRawStrings(raw, unit)) {
            if (part.empty()) break;
            values.push_back(DecodeRawString(part, unicode));
        }
        return EncodeMultiString(values);
    }
    // Binary, dword given as hex(4) and unknown types are stored as the raw bytes given.
    return raw;
}

// Holds state across the lines of a single Parse call. The operations are moved out at the end, so
// each instance serves one file.
class Parser {
public:
    std::vector<Operation> Parse(const std::string& text) {
        std::size_t pos = 0;
        // Using <= means even empty text feeds one empty line. CRLF counts as a single break, and
        // a lone CR or LF counts as one each. For example, "a\r\n\r\nb" gives the lines "a", ""
        // and "b".
        while (pos <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            ++lineNumber_;
            Feed(text.substr(pos, end - pos));
            if (end == text.size()) break;
            pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        }
        if (state_ == State::Header) {
            lineNumber_ = 1;
            throw ParseError("not a registry file (no \"" + std::string(kHeader5) + "\" or \"" + kHeader4 +
                             "\" header)");
        }
        // If the file ends just after a line ending in '\', the bytes gathered so far become the
        // value and nothing more is expected.
        if (state_ == State::HexContinuation) FinishHex();
        return std::move(operations_);
    }

    // lineNumber_ is raised before each Feed, so after a ParseError it names the line that caused
    // it.
    int LineNumber() const { return lineNumber_; }

private:
    enum class State {
        Header,          // before the header line
        NoKey,           // no key open: after the header or a [-Key] line
        InKey,           // a key is open; value lines allowed
        HexContinuation, // a hex value continues on the next line
    };

    void Feed(const std::string& raw) {
        // The first line may start with a UTF-8 byte order mark left by the decoder.
        std::string line = raw;
        // rfind with position 0 is a prefix test. The mark is stripped only while the header is
        // still awaited.
        if (state_ == State::Header && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        switch (state_) {
        case State::Header: {
            // The header must match exactly and with the same case. Trailing blanks are allowed,
            // leading ones are not, and blank lines before it are skipped.
            const std::string header = TrimRight(line);
            if (header.empty()) return;
            if (header == kHeader5) {
                unicode_ = true;
            } else if (header == kHeader4) {
                unicode_ = false;
            } else {
                throw ParseError("not a registry file (no \"" + std::string(kHeader5) + "\" or \"" +
                                 kHeader4 + "\" header)");
            }
            state_ = State::NoKey;
            return;
        }
        case State::HexContinuation:
            // Left-trimming removes the two-blank indent that HexLine writes on continuation
            // lines.
            ContinueHex(TrimLeft(line));
            return;
        case State::NoKey:
        case State::InKey:
            HandleLine(TrimLeft(line));
            return;
        }
    }

    void HandleLine(const std::string& line) {
        // Blank and ';' comment lines are allowed in both NoKey and InKey.
        if (line.empty() || line.front() == ';') return;
        if (line.front() == '[') return KeyLine(line);
        if (line.front() == '"' || line.front() == '@') {
            // After a [-Key] line the state is NoKey, so values are refused until the next [Key]
            // line.
            if (state_ != State::InKey) throw ParseError("value outside a key");
            if (keyIsRoot_) throw ParseError("a root key holds no values");
            return ValueLine(line);
        }
        throw ParseError("unrecognised line: " + line);
    }

    void KeyLine(const std::string& line) {
        // The last ']' closes the name. In "[HKEY_CURRENT_USER\A]b]" the name is
        // "HKEY_CURRENT_USER\A]b".
        const std::size_t close = line.rfind(']');
        if (close == std::string::npos) throw ParseError("missing ']' after the key name");
        ExpectLineEnd(line, close + 1);
        std::string name = line.substr(1, close - 1);
        // A leading '-' turns the line into a deletion of the whole key.
        const bool remove = !name.empty() && name.front() == '-';
        if (remove) name.erase(0, 1);
        Operation operation;
        operation.line = lineNumber_;
        if (HasNul(name)) throw ParseError("NUL character in a key name");
        if (!ParseFullKey(name, operation.key)) throw ParseError("unknown root key in [" + name + "]");
        // HKEY_CLASSES_ROOT\X is HKEY_LOCAL_MACHINE\SOFTWARE\Classes\X: two levels deeper.
        const std::size_t depth = operation.key.parts.size() + (operation.key.root == win::HKEY_CLASSES_ROOT ? 2 : 0);
        if (depth > kMaxKeyDepth)
            throw ParseError("key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
        for (const std::string& part : operation.key.parts)
            if (win::Utf16Length(part) > kMaxKeyNameLength)
                throw ParseError("key name longer than " + std::to_string(kMaxKeyNameLength) +
                                 " characters: " + part.substr(0, 40) + "...");
        // Set for deletions as well, but a deletion leaves the state at NoKey, where values are
        // refused anyway.
        keyIsRoot_ = operation.key.parts.empty();
        if (remove) {
            // A line such as [-HKEY_LOCAL_MACHINE] is refused, because the key has no parts.
            if (operation.key.parts.empty()) throw ParseError("a root key cannot be deleted");
            operation.kind = Operation::Kind::DeleteKey;
            state_ = State::NoKey;
        } else {
            operation.kind = Operation::Kind::OpenKey;
            state_ = State::InKey;
        }
        operations_.push_back(std::move(operation));
    }

    void ValueLine(const std::string& line) {
        Operation operation;
        std::size_t pos = 0;
        if (line.front() == '@') {
            // '@' is the default value and keeps an empty name, which the exporter writes back as
            // '@'.
            pos = 1; // the default value
        } else {
            pos = ParseQuoted(line, 0, operation.name);
            if (HasNul(operation.name)) throw ParseError("NUL character in a value name");
            if (win::Utf16Length(operation.name) > kMaxValueNameLength)
                throw ParseError("value name longer than " + std::to_string(kMaxValueNameLength) + " characters");
        }
        while (pos < line.size() && IsSpace(line[pos]))
            ++pos;
        // Blanks are allowed on both sides of '='.
        if (pos >= line.size() || line[pos] != '=') throw ParseError("missing '=' after the value name");
        ++pos;
        while (pos < line.size() && IsSpace(line[pos]))
            ++pos;
        if (pos >= line.size()) throw ParseError("missing value data");

        // "name"=- deletes the value. Only blanks or a comment may follow the '-'.
        if (line[pos] == '-') {
            ExpectLineEnd(line, pos + 1);
            operation.kind = Operation::Kind::DeleteValue;
            operations_.push_back(std::move(operation));
            return;
        }
        operation.kind = Operation::Kind::SetValue;
        // Quoted data become REG_SZ, kept as UTF-8 text with the two escapes undone.
        if (line[pos] == '"') {
            std::string text;
            ExpectLineEnd(line, ParseQuoted(line, pos, text));
            if (HasNul(text)) throw ParseError("NUL character in string data");
            operation.type = static_cast<win::DWORD>(win::RegDataType::REG_SZ);
            operation.data = text;
            operations_.push_back(std::move(operation));
            return;
        }
        // Example: dword:0000001f gives 31. Eight digits at most keep the value within 32 bits,
        // and EncodeDword gives the stored form.
        if (StartsWithFolded(line, pos, "dword:")) {
            pos += 6;
            win::DWORD value = 0;
            int digits = 0;
            while (pos < line.size() && HexDigit(line[pos]) >= 0) {
                value = value * 16 + static_cast<win::DWORD>(HexDigit(line[pos++]));
                if (++digits > 8) throw ParseError("dword value longer than 8 hex digits");
            }
            if (digits == 0) throw ParseError("missing dword digits");
            ExpectLineEnd(line, pos);
            operation.type = static_cast<win::DWORD>(win::RegDataType::REG_DWORD);
            operation.data = EncodeDword(value);
            operations_.push_back(std::move(operation));
            return;
        }
        // A bare "hex:" means REG_BINARY. "hex(N):" reads N as one to eight hex digits, so hex(7)
        // gives type 7, while "hex()" and nine digits are both refused.
        if (StartsWithFolded(line, pos, "hex")) {
            pos += 3;
            win::DWORD type = static_cast<win::DWORD>(win::RegDataType::REG_BINARY);
            if (pos < line.size() && line[pos] == '(') {
                const std::size_t close = line.find(')', pos);
                if (close == std::string::npos || close == pos + 1 || close - pos - 1 > 8)
                    throw ParseError("invalid hex(type)");
                type = 0;
                for (std::size_t i = pos + 1; i < close; ++i) {
                    if (HexDigit(line[i]) < 0) throw ParseError("invalid hex(type)");
                    type = type * 16 + static_cast<win::DWORD>(HexDigit(line[i]));
                }
                pos = close + 1;
            }
            if (pos >= line.size() || line[pos] != ':') throw ParseError("missing ':' after hex");
            operation.type = type;
            // pending_ holds the value until its last hex line arrives. hexText_ collects the text
            // of all its lines, without the trailing backslashes.
            pending_ = std::move(operation);
            hexText_.clear();
            ContinueHex(line.substr(pos + 1));
            return;
        }
        throw ParseError("unrecognised value data: " + line.substr(pos));
    }

    void ContinueHex(const std::string& part) {
        std::string text = TrimRight(part);
        // A trailing '\', after right-trimming, means the bytes go on. It is removed so that
        // ParseHexBytes never sees it.
        if (!text.empty() && text.back() == '\\') {
            text.pop_back();
            hexText_ += text;
            state_ = State::HexContinuation;
            return;
        }
        hexText_ += text;
        FinishHex();
    }

    void FinishHex() {
        // The bytes are parsed only once complete, so an error in any of their lines is reported
        // at the line where the value ended.
        pending_.data = StoreForm(pending_.type, ParseHexBytes(hexText_), unicode_);
        operations_.push_back(std::move(pending_));
        pending_ = Operation();
        state_ = State::InKey;
    }

    State state_ = State::Header;
    // Overwritten by the header line before any value is parsed.
    bool unicode_ = true;
    bool keyIsRoot_ = false;
    int lineNumber_ = 0;
    std::vector<Operation> operations_;
    Operation pending_;
    std::string hexText_;
};

// current is the store id of the last key opened. It is 0 after a deletion, and the parser never
// places a value operation at that point. If a store call throws, Commit is not reached.
void Apply(Store& store, const std::vector<Operation>& operations, View view, bool wow64) {
    Transaction transaction(store);
    std::int64_t current = 0;
    for (const Operation& operation : operations) {
        switch (operation.kind) {
        case Operation::Kind::OpenKey:
            current = CreateKey(store, MapKey(operation.key, view, wow64));
            break;
        case Operation::Kind::DeleteKey:
            // Deleting a key that is not there is not an error.
            if (const std::int64_t id = FindKey(store, MapKey(operation.key, view, wow64)); id != 0)
                DeleteKeyTree(store, id);
            current = 0;
            break;
        case Operation::Kind::SetValue:
            SetValue(store, current, operation.name, operation.type, operation.data);
            break;
        case Operation::Kind::DeleteValue:
            DeleteValue(store, current, operation.name);
            break;
        }
    }
    transaction.Commit();
}

// --- export ---

std::string Escape(const std::string& text) {
    // The inverse of ParseQuoted. For example, a"b\c is written as a\"b\\c.
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// "name"=hex(N):aa,bb,... wrapped as regedit wraps: lines of at most 80 characters, continued
// with "\" and two blanks.
std::string HexLine(const std::string& prefix, const std::string& bytes) {
    // Each byte takes three columns with its comma. With the prefix "@=hex:" (6 columns), the
    // break comes after 24 bytes at column 78. A continuation line starts at column 2 and holds 25
    // bytes. The last byte never gets a comma or a break, and empty data gives the prefix alone.
    std::string out = prefix;
    std::size_t column = prefix.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        const bool last = i + 1 == bytes.size();
        out += hex;
        column += 2;
        if (!last) {
            out += ',';
            ++column;
            if (column > 76) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
    return out + "\r\n";
}

// Converts to UTF-16LE and adds a two-byte NUL, the form that StoreForm splits on when the file is
// read back.
std::string Utf16Terminated(const std::string& utf8) {
    return Utf8ToUtf16Le(utf8) + std::string(2, '\0');
}

std::string ValueLine(const Value& value) {
    // An empty name is written as '@', which ValueLine in the parser reads back as the default
    // value.
    const std::string name = value.name.empty() ? "@" : "\"" + Escape(value.name) + "\"";
    const auto type = static_cast<win::RegDataType>(value.type);
    win::DWORD number = 0;
    switch (type) {
    case win::RegDataType::REG_SZ:
        // A line break inside the text cannot be written as a quoted string.
        if (value.data.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
            return name + "=\"" + Escape(value.data) + "\"\r\n";
        // The parser breaks lines at CR and LF and refuses NUL in quoted data, so such text goes
        // out as hex(1) in UTF-16.
        return HexLine(name + "=hex(1):", Utf16Terminated(value.data));
    case win::RegDataType::REG_EXPAND_SZ:
        return HexLine(name + "=hex(2):", Utf16Terminated(value.data));
    case win::RegDataType::REG_MULTI_SZ: {
        std::string raw;
        for (const std::string& item : DecodeMultiString(value.data))
            raw += Utf16Terminated(item);
        // Each item carries its own terminator, and one more empty terminator marks the end of the
        // list, as StoreForm expects for type 7.
        return HexLine(name + "=hex(7):", raw + std::string(2, '\0'));
    }
    case win::RegDataType::REG_DWORD:
        // If the stored data do not decode as a dword, the switch falls through to the generic
        // hex(N) form below, with the raw bytes.
        if (DecodeDword(value.data, number)) {
            char text[16];
            std::snprintf(text, sizeof text, "%08x", number);
            return name + "=dword:" + text + "\r\n";
        }
        break;
    case win::RegDataType::REG_BINARY:
        return HexLine(name + "=hex:", value.data);
    default:
        break;
    }
    char prefix[24];
    // The type is printed in hex, so type 11 becomes "=hex(b):", which the parser reads back as
    // type 11.
    std::snprintf(prefix, sizeof prefix, "=hex(%x):", value.type);
    return HexLine(name + prefix, value.data);
}

// Keys in the order regedit writes them: each key, then its subkeys sorted by name, handed to
// the sink key by key, so that a deep tree never stands in memory as a whole. A stack of
// pending keys in place of recursion, so that no depth of tree can overflow the program's stack.
void ExportTree(Store& store, std::int64_t id, const std::string& fullName, const ExportSink& sink) {
    struct Pending {
        std::int64_t id;
        std::string name;
    };
    std::vector<Pending> pending{{id, fullName}};
    std::string out;
    while (!pending.empty()) {
        const Pending key = std::move(pending.back());
        pending.pop_back();
        // out is reused for each key. One chunk holds a key's header, its values and a blank line.
        out = "[" + key.name + "]\r\n";
        for (const Value& value : ListValues(store, key.id))
            out += ValueLine(value);
        out += "\r\n";
        sink(out);
        std::vector<SubKey> subKeys = ListSubKeys(store, key.id);
        std::stable_sort(subKeys.begin(), subKeys.end(),
                         [](const SubKey& a, const SubKey& b) { return FoldName(a.name) < FoldName(b.name); });
        for (auto sub = subKeys.rbegin(); sub != subKeys.rend(); ++sub)
            pending.push_back({sub->id, key.name + "\\" + sub->name});
    }
}

} // namespace

// On any failure here, error holds "line N: message" and Apply never runs, so the store is
// untouched.
bool ImportRegText(Store& store, const std::string& utf8Text, View view, bool wow64, std::string& error) {
    Parser parser;
    std::vector<Operation> operations;
    try {
        operations = parser.Parse(utf8Text);
    } catch (const ParseError& e) {
        error = "line " + std::to_string(parser.LineNumber()) + ": " + e.what();
        return false;
    }
    // The depth Windows refuses counts where the key is stored: on a 64-bit PC the 32-bit view
    // puts HKLM\SOFTWARE\X one level deeper, below Wow6432Node.
    for (const Operation& operation : operations) {
        if (operation.kind != Operation::Kind::OpenKey && operation.kind != Operation::Kind::DeleteKey) continue;
        // The depth test counts the mapped key, so a key that was within the limit as written can
        // still fail once placed under the 32-bit view.
        if (MapKey(operation.key, view, wow64).parts.size() > kMaxKeyDepth) {
            error = "line " + std::to_string(operation.line) + ": key nested deeper than " +
                    std::to_string(kMaxKeyDepth) + " levels";
            return false;
        }
    }
    // Parsed whole first, so only a broken store can fail here, and that passes as it is.
    Apply(store, operations, view, wow64);
    return true;
}

bool ImportRegBytes(Store& store, const std::string& bytes, View view, bool wow64, std::string& error) {
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = bytes.substr(2);
        if (!win::IsValidUtf16Le(text)) {
            error = "line 1: invalid UTF-16 text";
            return false;
        }
        text = Utf16LeToUtf8(text);
    } else {
        text = win::AnsiToUtf8(bytes); // regedit reads a file without BOM in the ANSI code page
    }
    return ImportRegText(store, text, view, wow64, error);
}

bool ExportReg(Store& store, const KeyName& key, View view, bool wow64, const ExportSink& sink) {
    // If the key does not exist, the function returns false without calling the sink.
    const std::int64_t id = FindKey(store, MapKey(key, view, wow64));
    if (id == 0) return false;
    // The header and a blank line go first, then one chunk per key.
    sink(std::string(kHeader5) + "\r\n\r\n");
    // The file shows the key as the caller named it, while the contents come from the key MapKey
    // places in the view.
    ExportTree(store, id, FullName(key), sink);
    return true;
}

bool ExportRegText(Store& store, const KeyName& key, View view, bool wow64, std::string& utf8Text) {
    utf8Text.clear();
    // Gathers every chunk into one string. The string is cleared first, so a failed export leaves
    // it empty.
    return ExportReg(store, key, view, wow64, [&](const std::string& chunk) { utf8Text += chunk; });
}

std::string Utf8ToUtf16LeWithBom(const std::string& utf8) {
    // Puts the FF FE mark in front of the UTF-16LE text, the mark that ImportRegBytes looks for.
    return "\xFF\xFE" + Utf8ToUtf16Le(utf8);
}

} // namespace sim::reg

namespace win {

namespace {

bool SetupIsWow64() {
    // Decides whether the 32-bit view is redirected on the current simulated PC.
    return sim::reg::IsWow64Pc(sim::Pc::Current());
}

} // namespace

// The setup starts regedit.exe as a 32-bit process would find it (SysWOW64 on a 64-bit PC), so
// imports and exports see the same 32-bit view as TRegistry.
bool RegImportFile(const std::string& windowsPath, std::string& error) {
    std::string bytes;
    // A file that cannot be read is reported by its path, with no line number.
    if (!ReadFileBytes(windowsPath, bytes)) {
        error = "cannot read " + windowsPath;
        return false;
    }
    return sim::reg::ImportRegBytes(sim::Pc::Current().GetStore(), bytes, sim::reg::View::Wow32,
                                    SetupIsWow64(), error);
}

bool RegImportText(const std::string& utf8Text, std::string& error) {
    return sim::reg::ImportRegText(sim::Pc::Current().GetStore(), utf8Text, sim::reg::View::Wow32,
                                   SetupIsWow64(), error);
}

bool RegExportText(const std::string& fullKey, std::string& utf8Text) {
    sim::reg::KeyName key;
    // An unknown root key and a missing key both report ERROR_FILE_NOT_FOUND.
    if (!sim::reg::ParseFullKey(fullKey, key)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (sim::reg::ExportRegText(sim::Pc::Current().GetStore(), key, sim::reg::View::Wow32, SetupIsWow64(),
                                utf8Text))
        return true;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

bool RegExportFile(const std::string& fullKey, const std::string& windowsPath) {
    std::string text;
    if (!RegExportText(fullKey, text)) return false;
    // Written as UTF-16LE with its mark, and only after the whole export has succeeded.
    return WriteFileBytes(windowsPath, sim::reg::Utf8ToUtf16LeWithBom(text));
}

} // namespace win
