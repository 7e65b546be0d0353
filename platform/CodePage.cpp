// Code page 949's lead bytes and the UTF-8/UTF-16 conversions: pure rules, the same for every
// backend (the backends convert to and from the ANSI code page).
#include "platform/CodePage.h"

#include <string_view>
#include <utility>

namespace win {

// Returns how many bytes the sequence at p takes, never more than left; left must be at least 1,
// since p[0] is always read. A byte that cannot lead (a continuation byte, or 0xF8 and up) counts
// as one byte. For example, E4 B8 with left 2 gives 2, although E4 asks for 3.
std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
    auto lead = static_cast<unsigned char>(p[0]);
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 1;
    // A broken sequence counts one byte per continuation byte actually present.
    std::size_t i = 1;
    // Stopping at the first byte that is not 10xxxxxx leaves that byte to start its own sequence.
    while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}


// Each sequence gives one code point, and every bad one becomes U+FFFD: truncated, overlong, a
// surrogate or above 0x10FFFF. Code points are written as little-endian 16-bit units.
std::string Utf8ToUtf16Le(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&](unsigned u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = Utf8SequenceLength(utf8.data() + i, utf8.size() - i);
        // This repeats the lead test with 0 for bytes that cannot lead, so a stray continuation
        // byte gives U+FFFD instead of being read as a character.
        const std::size_t want = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        unsigned cp = 0xFFFD;
        if (want == 1) {
            cp = lead;
        } else if (want != 0 && n == want) {
            // 0x7F >> want keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3
            // and 0x07 for 4.
            cp = lead & (0x7F >> want);
            for (std::size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            // This rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it becomes
            // U+FFFD.
            const unsigned min = want == 2 ? 0x80 : want == 3 ? 0x800 : 0x10000;
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        }
        // For example, U+1F600 minus 0x10000 is 0xF600, which gives the high unit D83D and the low
        // unit DE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        // The step is n, not want, so a truncated sequence uses only the bytes it has; n is at
        // least 1, so the loop ends.
        i += n;
    }
    return out;
}

std::string Utf16LeToUtf8(const std::string& utf16) {
    std::string out;
    out.reserve(utf16.size() * 3 / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(utf16[i])) |
               static_cast<unsigned>(static_cast<unsigned char>(utf16[i + 1])) << 8;
    };
    auto put = [&](unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    const std::size_t units = utf16.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        unsigned cp = unit(u * 2);
        // Two units are joined only when a low surrogate follows; otherwise that next unit is read
        // again on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && u + 1 < units) {
            const unsigned low = unit((u + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                ++u;
                continue;
            }
        }
        put(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
    }
    // An odd trailing byte adds one U+FFFD at the end.
    if (utf16.size() % 2 != 0) put(0xFFFD);
    return out;
}

// Strict check: the length must be even and every surrogate must be properly paired; an empty
// string passes.
bool IsValidUtf16Le(const std::string& utf16) {
    if (utf16.size() % 2 != 0) return false;
    const auto unit = [&utf16](std::size_t u) {
        return static_cast<unsigned>(static_cast<unsigned char>(utf16[2 * u])) |
               static_cast<unsigned>(static_cast<unsigned char>(utf16[2 * u + 1])) << 8;
    };
    const std::size_t units = utf16.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        const unsigned cp = unit(u);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false; // a low surrogate without its high one
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (u + 1 >= units || unit(u + 1) < 0xDC00 || unit(u + 1) > 0xDFFF) return false;
            ++u;
        }
    }
    return true;
}

// The byte-order mark chooses the decoding, and text without a mark goes through the ANSI code
// page. After a UTF-8 mark the rest is returned without any check.
std::string TextFileToUtf8(const std::string& bytes) {
    const auto has = [&bytes](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    if (has("\xEF\xBB\xBF")) return bytes.substr(3);
    if (has("\xFF\xFE")) return Utf16LeToUtf8(bytes.substr(2));
    if (has("\xFE\xFF")) {
        std::string swapped = bytes.substr(2);
        // Big-endian input is swapped pair by pair into little-endian order; an odd last byte
        // stays and becomes U+FFFD.
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return Utf16LeToUtf8(swapped);
    }
    return AnsiToUtf8(bytes);
}

bool IsDBCSLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

// The scan starts from the beginning, because a trail byte can fall in the lead range. For
// example, in B0 A1 the byte at position 1 gives false, since the scan steps from 0 straight to 2.
bool IsLeadByteAt(const std::string& ansi, std::size_t pos) {
    if (pos >= ansi.size()) return false;
    std::size_t i = 0;
    while (i < pos) {
        // A lead byte at the very end has no trail byte, so it steps by one.
        if (IsDBCSLeadByte(static_cast<unsigned char>(ansi[i])) && i + 1 < ansi.size())
            i += 2;
        else
            i += 1;
    }
    return i == pos && IsDBCSLeadByte(static_cast<unsigned char>(ansi[pos]));
}

} // namespace win
