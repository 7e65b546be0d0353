// The signed hash list of a folder of the update server: "SHA256SUMS" beside the folder's
// files, and "SHA256SUMS.sig" with one base64 signature a line (format: docs/publishing.md).
#pragma once

#include <map>
#include <string>
#include <string_view>

inline constexpr const char* HashListFile = "SHA256SUMS";
inline constexpr const char* HashListSignatureFile = "SHA256SUMS.sig";

// Reads a list's text, which must name folderPath (the folder's URL path, "/FTP/.../Setup/").
// Fills hashes (name in lower case -> SHA-256 in lower-case hex) and returns true, or returns
// false with one line saying what is wrong and where; a list with any fault is not used.
bool ParseHashList(std::string_view text, const std::string& folderPath, std::map<std::string, std::string>& hashes,
                   std::string& problem);
