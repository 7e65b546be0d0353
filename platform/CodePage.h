// The PC's ANSI code page (949, Korean) and UTF-8.
#pragma once

#include <string>

namespace win {

// Conversions through iconv's CP949. Bytes that cannot be converted become '?', as
// WideCharToMultiByte does with its default character.
std::string Utf8ToAnsi(const std::string& utf8);
std::string AnsiToUtf8(const std::string& ansi);
// IsDBCSLeadByte for code page 949, judged in context: the byte at index pos of text starts
// a double-byte character. (A trail byte can be an ASCII letter, so the text is walked from
// its start.)
bool IsLeadByteAt(const std::string& ansi, std::size_t pos);
bool IsDBCSLeadByte(unsigned char byte);

// UTF-8 and UTF-16LE (the wide strings of Win32 and of binary file formats). A malformed input
// sequence becomes U+FFFD.
std::string Utf8ToUtf16Le(const std::string& utf8);
std::string Utf16LeToUtf8(const std::string& utf16);

} // namespace win
