// The files the update server holds for the HTTP client's cases (HttpClientCases.h), the same
// for every client and server that runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace httpcases {

constexpr std::int64_t kServerTime = 1614834367; // 2021-03-04 05:06:07 UTC
constexpr std::size_t kFileSize = 300000;

// The served files' content (tests/win32/update_server_fixture.sh writes the same bytes).
inline std::string FileContent() {
    std::string data(kFileSize, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

// One file under several names, each stamped kServerTime: each fault rule owns a path, so its
// counter belongs to one test. Beside them an empty "empty.bin" and a folder "dir".
inline const std::vector<std::string>& ServedFiles() {
    static const std::vector<std::string> names = {
        "file.bin",        "delay.bin", "head-delay.bin", "stall.bin",      "short-stall.bin", "cut.bin",
        "cut-at-zero.bin", "error.bin", "flaky.bin",      "flaky-drop.bin", "no-date.bin"};
    return names;
}

} // namespace httpcases
