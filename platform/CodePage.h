// The PC's ANSI code page (949, Korean), UTF-16 and UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace win {

// Conversions with the backend's code page 949 (iconv's CP949 on the simulated PC,
// MultiByteToWideChar(949) on Windows). Bytes that cannot be converted become '?', as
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
// True when the bytes are UTF-16LE without a flaw: an even length and every surrogate paired.
bool IsValidUtf16Le(const std::string& utf16);

// A text file's bytes as the run-time library's string list reads them: a UTF-8 or UTF-16
// byte-order mark names the encoding (and is dropped), no mark means the ANSI code page.
std::string TextFileToUtf8(const std::string& bytes);

// The length of the UTF-8 sequence that starts at p (at most left bytes): a broken sequence
// counts the continuation bytes actually there, a stray byte counts one.
std::size_t Utf8SequenceLength(const char* p, std::size_t left);

} // namespace win
