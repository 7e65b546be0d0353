// Digests and signature checks on the simulated PC, with OpenSSL.
#include "platform/Crypto.h"

#include "platform/WinTypes.h"
#include "platform/sim/Pc.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace crypto {

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path, including the paths
// that throw.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;

// Decodes what IsStrictBase64 accepts.
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    // Only text that IsStrictBase64 accepts reaches EVP_DecodeBlock.
    if (!IsStrictBase64(text)) return false;
    // EVP_DecodeBlock writes 3 bytes for every 4 characters, so 8 characters need a 6-byte buffer.
    bytes.assign(text.size() / 4 * 3, 0);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    // EVP_DecodeBlock counts padding as output bytes, so each trailing '=' removes one. For
    // example, "QQ==" decodes to length 3 with padding 2, which leaves 1 byte.
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return true;
}

// The key, when it is RSA of 2048 bits or more.
KeyPtr ReadRsaKey(const std::string& publicKeyBase64) {
    std::vector<unsigned char> der;
    if (!DecodeBase64(publicKeyBase64, der)) return nullptr;
    const unsigned char* cursor = der.data();
    // d2i_PUBKEY parses a DER public key and advances cursor past what it read.
    KeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // Bytes left over after the key make the whole input unacceptable, not just ignored.
    if (!key || cursor != der.data() + der.size()) return nullptr;
    // Only RSA keys of at least 2048 bits pass; any other key type or a shorter key gives nullptr.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < 2048) return nullptr;
    return key;
}

} // namespace

bool IsRsaPublicKey(const std::string& publicKeyBase64) {
    return ReadRsaKey(publicKeyBase64) != nullptr;
}

TSignatureCheck VerifyRsaSha256(const std::string& publicKeyBase64, std::string_view data,
                                const std::string& signatureBase64) {
    const KeyPtr key = ReadRsaKey(publicKeyBase64);
    std::vector<unsigned char> signature;
    // A key or signature that cannot be read gives Invalid rather than an exception. Only failures
    // to set up OpenSSL throw.
    if (!key || !DecodeBase64(signatureBase64, signature)) return TSignatureCheck::Invalid;
    MdContextPtr context(EVP_MD_CTX_new());
    // The key context is freed together with context, so it must not be freed here.
    EVP_PKEY_CTX* keyContext = nullptr; // owned by context
    // The check uses SHA-256 with PKCS#1 v1.5 padding; either setup step failing is treated as an
    // OpenSSL failure.
    if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0)
        throw std::runtime_error("OpenSSL cannot set up an RSA signature check");
    const int verdict =
        EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // EVP_DigestVerify returns 1 only on a match. Both 0 (mismatch) and negative values (error)
    // count as Invalid.
    return verdict == 1 ? TSignatureCheck::Valid : TSignatureCheck::Invalid;
}

bool Sha256File(const std::string& path, std::string& hexDigest) {
    sim::fs::path host;
    win::DWORD error = 0;
    // The Windows path is mapped to a host path first. On failure the resolver's error becomes the
    // last error.
    if (!sim::Pc::Current().ResolvePath(path, host, error, sim::ResolveMode::Existing)) {
        win::SetLastError(error);
        return false;
    }
    std::error_code ec;
    // A folder cannot be hashed and reports ERROR_ACCESS_DENIED.
    if (sim::fs::is_directory(host, ec)) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return false;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return false;
    }
    MdContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("OpenSSL cannot compute SHA-256");
    // The file is read in 64 KiB chunks. gcount picks up the last, short chunk, whose read also
    // sets eof and fail.
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // bad() separates a real read error from the normal end of file that ends the loop.
    if (in.bad()) {
        win::SetLastError(win::ERROR_READ_FAULT);
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // Each digest byte becomes two lowercase hex digits, high nibble first, so SHA-256 gives 64
    // characters.
    static const char* const Hex = "0123456789abcdef";
    hexDigest.clear();
    for (unsigned int i = 0; i < length; ++i) {
        hexDigest += Hex[digest[i] >> 4];
        hexDigest += Hex[digest[i] & 0xF];
    }
    return true;
}

} // namespace crypto
