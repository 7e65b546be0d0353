// NTLM for the instance's Windows logins. MD4 and HMAC-MD5 come from libcrypto; MD4 is only
// in its low-level interface, which the API level below keeps visible without warnings.
#define OPENSSL_API_COMPAT 0x10100000L
#include "platform/sim/sqlserver/Ntlm.h"

#include "platform/CodePage.h"
#include "platform/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>


namespace sim::sqlserver::ntlm {

namespace {

// The signature is eight bytes including the trailing NUL, which the explicit length keeps; the
// C-string constructor alone would stop before it.
const std::string kSignature("NTLMSSP\0", 8);

// Reads little-endian: bytes 01 02 03 04 at `at` give 0x04030201. Callers check beforehand that
// four bytes are present.
std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t Le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
// Writes the low byte first, matching Le16. PutLe32 builds on this, writing the low half first.
void PutLe16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void PutLe32(std::string& out, std::uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

std::string HmacMd5(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC sets the output length, which for MD5 is 16 bytes; VerifyV2 checks that length.
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<char*>(out), length);
}

// The bytes a security buffer (length, allocated, offset) points at; false when outside.
bool Field(const std::string& bytes, std::size_t at, std::string& out) {
    // A security buffer is eight bytes: a 16-bit length, a 16-bit allocated size that is not read,
    // and a 32-bit offset.
    if (at + 8 > bytes.size()) return false;
    const std::size_t length = Le16(bytes, at);
    const std::size_t offset = Le32(bytes, at + 4);
    // The check is written as length > size - offset so that offset + length cannot wrap. An empty
    // field at the very end (offset == size, length 0) is accepted.
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    out = bytes.substr(offset, length);
    return true;
}

} // namespace

std::string NtHash(const std::string& passwordUtf8) {
    const std::string wide = win::Utf8ToUtf16Le(passwordUtf8);
    unsigned char digest[MD4_DIGEST_LENGTH];
    // The password is hashed as UTF-16LE, so "ab" hashes the four bytes 61 00 62 00.
    MD4(reinterpret_cast<const unsigned char*>(wide.data()), wide.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

bool IsMessage(const std::string& bytes, int type) {
    // Twelve bytes cover the eight-byte signature and the 32-bit message type after it.
    return bytes.size() >= 12 && bytes.compare(0, 8, kSignature) == 0 &&
           Le32(bytes, 8) == static_cast<std::uint32_t>(type);
}

std::string BuildChallenge(const std::string& serverChallenge, const std::string& computerName) {
    // The name is upper-cased (ASCII only) before conversion, so "shop-pc" is sent as "SHOP-PC".
    const std::string name = win::Utf8ToUtf16Le(win::UpperAscii(computerName));
    std::string info;
    auto pair = [&](unsigned id, const std::string& value) {
        PutLe16(info, id);
        PutLe16(info, static_cast<unsigned>(value.size()));
        info += value;
    };
    pair(2, name); // NetBIOS domain: a workgroup computer is its own domain
    pair(1, name); // NetBIOS computer
    pair(4, name);
    pair(3, name);
    // A zero id with an empty value closes the list of pairs.
    pair(0, "");

    constexpr std::uint32_t kFlags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00020000 |
                                     0x00080000 | 0x00800000 | 0x02000000 | 0x20000000 | 0x80000000;
    // 56 = 8 signature + 4 type + 8 target-name buffer + 4 flags + 8 challenge + 8 reserved + 8
    // target-info buffer + 8 version. The name follows these bytes and the pair list follows the
    // name, so a 14-byte name puts the pairs at offset 70.
    constexpr std::size_t kFixed = 56;
    std::string out = kSignature;
    PutLe32(out, 2);
    PutLe16(out, static_cast<unsigned>(name.size()));
    PutLe16(out, static_cast<unsigned>(name.size()));
    PutLe32(out, kFixed);
    PutLe32(out, kFlags);
    // The challenge is cut or zero-padded to exactly eight bytes; a three-byte value gets five
    // zeros.
    out += serverChallenge.substr(0, 8);
    out.append(8 - std::min<std::size_t>(8, serverChallenge.size()), '\0');
    // Eight reserved zero bytes come before the target-info buffer.
    out.append(8, '\0');
    PutLe16(out, static_cast<unsigned>(info.size()));
    PutLe16(out, static_cast<unsigned>(info.size()));
    PutLe32(out, static_cast<std::uint32_t>(kFixed + name.size()));
    out += std::string("\x06\x01\xb1\x1d\0\0\0\x0f", 8); // version 6.1.7601, NTLM revision 15
    out += name;
    out += info;
    return out;
}

bool ParseAuthenticate(const std::string& bytes, Authenticate& message, std::string& error) {
    message = Authenticate{};
    if (!IsMessage(bytes, 3) || bytes.size() < 64) {
        error = "not an NTLM AUTHENTICATE message";
        return false;
    }
    // The flags sit at offset 60, so the 64-byte minimum covers them. The low bit selects UTF-16LE
    // names; without it, names are read in the ANSI code page.
    const bool unicode = (Le32(bytes, 60) & 0x00000001) != 0;
    std::string domain, user, workstation;
    // Offsets 20, 28, 36 and 44 hold the security buffers for the NT response, domain, user and
    // workstation.
    if (!Field(bytes, 20, message.ntResponse) || !Field(bytes, 28, domain) || !Field(bytes, 36, user) ||
        !Field(bytes, 44, workstation)) {
        error = "NTLM AUTHENTICATE field past the end of the message";
        return false;
    }
    auto text = [&](const std::string& raw, std::string& out) {
        if (!unicode) {
            out = win::AnsiToUtf8(raw);
            return true;
        }
        // In Unicode mode, any name that is not valid UTF-16LE rejects the whole message.
        if (!win::IsValidUtf16Le(raw)) return false;
        out = win::Utf16LeToUtf8(raw);
        return true;
    };
    if (!text(domain, message.domain) || !text(user, message.user) || !text(workstation, message.workstation)) {
        error = "NTLM AUTHENTICATE names are not UTF-16";
        return false;
    }
    return true;
}

bool VerifyV2(const Authenticate& message, const std::string& ntHash, const std::string& serverChallenge) {
    // The response must hold a 16-byte proof plus a blob, so a response of 24 bytes (the NTLMv1
    // size) or less is refused. The hash must be 16 bytes and the challenge 8.
    if (message.ntResponse.size() <= 24 || ntHash.size() != 16 || serverChallenge.size() != 8) return false;
    // Only the user name is upper-cased. The domain is used exactly as the client sent it, so the
    // key depends on its case.
    const std::string key = HmacMd5(ntHash, win::Utf8ToUtf16Le(win::UpperAscii(message.user) + message.domain));
    const std::string proof = message.ntResponse.substr(0, 16);
    const std::string blob = message.ntResponse.substr(16);
    const std::string expected = HmacMd5(key, serverChallenge + blob);
    // CRYPTO_memcmp compares all 16 bytes without stopping at the first difference.
    return expected.size() == 16 && CRYPTO_memcmp(expected.data(), proof.data(), 16) == 0;
}

} // namespace sim::sqlserver::ntlm
