// Digests and signature checks with CryptoAPI and the AES provider, the one that knows SHA-256.
#include "platform/Crypto.h"

#include "platform/win32/Win32.h"

#include <wincrypt.h>

#include <algorithm>
#include <vector>

namespace crypto {

namespace {

// Owns a verify-only CryptoAPI context, which needs no key container; h_ stays 0 when acquisition
// fails, and operator bool lets callers test for that before any use. Copying is deleted so the
// context is released exactly once.
class Provider {
public:
    explicit Provider(::DWORD type = PROV_RSA_AES) {
        if (!::CryptAcquireContextW(&h_, nullptr, nullptr, type, CRYPT_VERIFYCONTEXT)) h_ = 0;
    }
    ~Provider() {
        if (h_ != 0) ::CryptReleaseContext(h_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    HCRYPTPROV Get() const { return h_; }
    explicit operator bool() const { return h_ != 0; }

private:
    HCRYPTPROV h_ = 0;
};

// A SHA-256 hash object on a provider; h_ is 0 when the provider is empty or creation fails. In
// each caller the Provider is declared before the Hash, so it is destroyed after it.
class Hash {
public:
    explicit Hash(const Provider& provider) {
        if (!provider || !::CryptCreateHash(provider.Get(), CALG_SHA_256, 0, 0, &h_)) h_ = 0;
    }
    ~Hash() {
        if (h_ != 0) ::CryptDestroyHash(h_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    HCRYPTHASH Get() const { return h_; }
    explicit operator bool() const { return h_ != 0; }

private:
    HCRYPTHASH h_ = 0;
};

// Owns a key handle that CryptImportPublicKeyInfo writes through Out(); it is destroyed only if an
// import set it.
class Key {
public:
    Key() = default;
    ~Key() {
        if (h_ != 0) ::CryptDestroyKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HCRYPTKEY* Out() { return &h_; }
    HCRYPTKEY Get() const { return h_; }

private:
    HCRYPTKEY h_ = 0;
};

// Decodes what IsStrictBase64 accepts.
bool DecodeBase64(const std::string& text, std::vector<BYTE>& bytes) {
    // Text refused by IsStrictBase64 never reaches CryptoAPI.
    if (!IsStrictBase64(text)) return false;
    ::DWORD size = 0;
    // The first call, with a null buffer, only reports the size needed.
    if (!::CryptStringToBinaryA(text.c_str(), static_cast<::DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                                nullptr, nullptr))
        return false;
    bytes.assign(size, 0);
    if (!::CryptStringToBinaryA(text.c_str(), static_cast<::DWORD>(text.size()), CRYPT_STRING_BASE64, bytes.data(),
                                &size, nullptr, nullptr))
        return false;
    // The second call sets size to the bytes actually written, which can be fewer than first
    // reported.
    bytes.resize(size);
    return true;
}

// Imports the key when it is RSA of 2048 bits or more.
bool ImportRsaKey(const Provider& provider, const std::string& publicKeyBase64, Key& key) {
    std::vector<BYTE> der;
    // The key text is base64 of a DER X.509 SubjectPublicKeyInfo.
    if (!provider || !DecodeBase64(publicKeyBase64, der)) return false;
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    ::DWORD size = 0;
    // CRYPT_DECODE_ALLOC_FLAG makes CryptoAPI allocate info; it is freed with LocalFree below
    // whether or not the import succeeds.
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), static_cast<::DWORD>(der.size()),
                               CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size))
        return false;
    // Only the rsaEncryption object identifier is accepted; any other algorithm is refused before
    // import.
    const bool rsa = info->Algorithm.pszObjId != nullptr && std::string(info->Algorithm.pszObjId) == szOID_RSA_RSA;
    const bool imported =
        rsa && ::CryptImportPublicKeyInfo(provider.Get(), X509_ASN_ENCODING, info, key.Out()) != 0;
    ::LocalFree(info);
    if (!imported) return false;
    ::DWORD bits = 0;
    size = sizeof bits;
    // KP_KEYLEN gives the modulus length in bits, so a 1024-bit key imports but still yields
    // false; Key's destructor frees it.
    return ::CryptGetKeyParam(key.Get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0) && bits >= 2048;
}

} // namespace

bool IsRsaPublicKey(const std::string& publicKeyBase64) {
    // Reading a key needs no SHA-256: a Windows without the AES provider still judges the key,
    // and its signature check answers Unsupported.
    Provider aes;
    // Falls back to PROV_RSA_FULL when the AES provider cannot be acquired.
    Provider provider(aes ? PROV_RSA_AES : PROV_RSA_FULL);
    Key key;
    return ImportRsaKey(provider, publicKeyBase64, key);
}

TSignatureCheck VerifyRsaSha256(const std::string& publicKeyBase64, std::string_view data,
                                const std::string& signatureBase64) {
    Provider provider;
    Hash hash(provider);
    // Without the AES provider or its SHA-256 (Windows before XP SP3) nothing can be checked.
    if (!hash) return TSignatureCheck::Unsupported;
    Key key;
    std::vector<BYTE> signature;
    // A bad key or signature text is Invalid, kept apart from Unsupported, which means only that
    // this Windows cannot hash.
    if (!ImportRsaKey(provider, publicKeyBase64, key) || !DecodeBase64(signatureBase64, signature))
        return TSignatureCheck::Invalid;
    // CryptHashData takes a DWORD length, so data goes in pieces of at most 1 GiB: 3 GiB of data
    // takes three calls. Empty data skips the loop and checks the digest of the empty message.
    for (std::size_t done = 0; done < data.size();) {
        const ::DWORD piece = static_cast<::DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!::CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(data.data() + done), piece, 0))
            return TSignatureCheck::Invalid;
        done += piece;
    }
    // CryptoAPI reads the signature little-endian.
    std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
    return ::CryptVerifySignatureW(hash.Get(), reversed.data(), static_cast<::DWORD>(reversed.size()), key.Get(),
                                   nullptr, 0)
               ? TSignatureCheck::Valid
               : TSignatureCheck::Invalid;
}

// Hashes the file in 64 KiB reads and writes the digest as lowercase hex; on any failure hexDigest
// is left untouched and the last error is the one that caused it.
bool Sha256File(const std::string& path, std::string& hexDigest) {
    const ::HANDLE file = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Provider provider;
    Hash hash(provider);
    // With no hash object ok starts false, so nothing is read and the function fails.
    bool ok = static_cast<bool>(hash);
    std::vector<BYTE> buffer(1 << 16);
    while (ok) {
        ::DWORD got = 0;
        // A successful read of 0 bytes is the end of the file.
        if (!::ReadFile(file, buffer.data(), static_cast<::DWORD>(buffer.size()), &got, nullptr)) ok = false;
        else if (got == 0) break;
        else ok = ::CryptHashData(hash.Get(), buffer.data(), got, 0) != 0;
    }
    BYTE digest[32];
    ::DWORD length = sizeof digest;
    ok = ok && ::CryptGetHashParam(hash.Get(), HP_HASHVAL, digest, &length, 0);
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const ::DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!ok) {
        ::SetLastError(error);
        return false;
    }
    static const char* const Hex = "0123456789abcdef";
    hexDigest.clear();
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so 32 bytes give 64
    // characters.
    for (::DWORD i = 0; i < length; ++i) {
        hexDigest += Hex[digest[i] >> 4];
        hexDigest += Hex[digest[i] & 0xF];
    }
    return true;
}

} // namespace crypto
