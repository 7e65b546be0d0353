// Work a Windows stand-in hands to the host under Wine: a shell script started detached (Wine
// gives a Linux program no handle and no exit code), which writes its output and then, last,
// its exit code into files the stand-in waits for.
#pragma once

#include <optional>
#include <string>

namespace standins {

// The host path of a Windows path (Wine's wine_get_unix_file_name); nullopt outside Wine.
std::optional<std::string> HostPath(const std::wstring& windowsPath);

// A word for the host's shell: in single quotes.
std::string ShellQuote(const std::string& text);

struct HostJobResult {
    int code = -1; // -1: it did not start or did not end in time
    std::string out, err;
    std::string problem; // why code is -1
};

// Runs script (sh) on the host and waits up to timeoutMs for its end.
HostJobResult RunHostJob(const std::string& script, unsigned timeoutMs);

// A whole file's bytes; false when it cannot be opened.
bool ReadWholeFile(const std::wstring& path, std::string& data);

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

} // namespace standins
