// Digests and signature checks with the platform's own cryptography: OpenSSL on the simulated
// PC, CryptoAPI with the AES provider (PROV_RSA_AES) on Windows. Nothing here computes a
// digest or a signature by itself.
#pragma once

#include <string>
#include <string_view>

namespace crypto {

enum class TSignatureCheck {
    Valid,
    Invalid,     // the signature does not belong to the data and the key, or the key is unusable
    Unsupported, // the platform cannot check RSA with SHA-256 (Windows before XP SP3)
};

// A public key as the setup carries it: an X.509 SubjectPublicKeyInfo (DER) in base64 on one
// line, the body of a "-----BEGIN PUBLIC KEY-----" PEM file without its line breaks.
// True for an RSA key of 2048 bits or more. (Windows: CryptDecodeObjectEx with
// X509_PUBLIC_KEY_INFO, then CryptImportPublicKeyInfo.)
bool IsRsaPublicKey(const std::string& publicKeyBase64);

// An RSA PKCS #1 v1.5 signature with SHA-256 over data, in base64: the bytes that
// `openssl dgst -sha256 -sign` writes, big-endian, as long as the key's modulus. (Windows:
// CryptStringToBinaryA, then CryptVerifySignature, which wants the bytes reversed.)
TSignatureCheck VerifyRsaSha256(const std::string& publicKeyBase64, std::string_view data,
                                const std::string& signatureBase64);

// Strict base64 as keys and signatures travel: the whole text, a multiple of four letters,
// "=" padding only at its end. Each backend decodes only what passes this.
bool IsStrictBase64(const std::string& text);

// The SHA-256 of a file's bytes in lower-case hex, read piece by piece. False with the
// last-error code of the failed open or read.
bool Sha256File(const std::string& path, std::string& hexDigest);

} // namespace crypto
