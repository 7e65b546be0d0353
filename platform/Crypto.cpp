// What both backends' cryptography shares: the strict reading of base64.
#include "platform/Crypto.h"

namespace crypto {

// Empty text or a length not divisible by four fails at once.
bool IsStrictBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/';
        // An '=' passes only in the last two places, and in the second-to-last only when another
        // '=' follows: "QQ==" passes, while "QQ=A" and "Q===" fail.
        const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!letter && !padding) return false;
    }
    return true;
}

} // namespace crypto
