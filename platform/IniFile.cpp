// The profile-file rules every backend shares: numbers are read as the run-time library's
// StrToIntDef reads them, and what the VCL judges from a section's key list, on top of the
// backend's ReadString and ReadSection.
#include "platform/IniFile.h"

#include "platform/Text.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace win {

namespace {

bool ParseInteger(const std::string& text, int& value) {
    std::string t = Trim(text);
    bool negative = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (t.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    } else if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    // Digits only from here: from_chars would take a second sign, and a malformed number gives
    // the default.
    if (i >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(t.data() + i, t.data() + t.size(), magnitude, base);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    if (magnitude > 0xFFFFFFFFULL) return false;
    long long result = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // Hexadecimal texts may name the full 32 bits ("$FFFFFFFF" is -1).
    if (base == 16 && !negative && result > 0x7FFFFFFFLL)
        result = static_cast<int>(static_cast<unsigned>(result));
    if (result < INT32_MIN || result > INT32_MAX) return false;
    value = static_cast<int>(result);
    return true;
}

} // namespace

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) {
    std::string text = ReadString(section, key, "");
    int value = def;
    return ParseInteger(text, value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// As the VCL judges it: a section exists when it lists at least one key.
bool TIniFile::SectionExists(const std::string& section) {
    return !ReadSection(section).empty();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) {
    for (const auto& name : ReadSection(section))
        if (win::SameText(name, win::Trim(key))) return true;
    return false;
}

} // namespace win
