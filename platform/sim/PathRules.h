// Windows path rules shared by the simulated file operations (internal to the sim backend).
#pragma once

#include "platform/Text.h"
#include "platform/sim/Pc.h"

#include <string>

namespace sim::paths {

bool IsSeparator(char c);
// FindFirstFile's wildcard match: '*' any run, '?' one character, "*.*" every name; no case.
bool MatchesWildcard(const std::string& pattern, const std::string& name);
bool HasWildcard(const std::string& text);
// Splits "C:\\A\\*.txt" into "C:\\A\\" and "*.txt" (folder part keeps its separator).
void SplitLast(const std::string& path, std::string& folder, std::string& name);

// The process's current folder on a PC (a Windows path), and setting it (already resolved).
std::string CurrentDirectory(const Pc& pc);
void SetCurrentDirectory(const Pc& pc, const std::string& windowsPath);
// GetFullPathName: the path completed against the current folder with "." and ".." applied,
// as "C:\\A\\B" ("C:\\" for a root). False with the error for a share or an invalid name.
bool FullPathName(const Pc& pc, const std::string& path, std::string& full, win::DWORD& error);

} // namespace sim::paths

namespace sim::paths {

// Streaming writes to a host file with Windows' error codes (112 for a full disk); the
// engine under FileWriter, usable on any host path.
class HostWriter {
public:
    HostWriter() = default;
    ~HostWriter();
    HostWriter(const HostWriter&) = delete;
    HostWriter& operator=(const HostWriter&) = delete;
    // createNew: only a new file (O_EXCL, a link at host is not followed); 80 when taken.
    bool Open(const fs::path& host, win::DWORD& error, bool createNew = false);
    bool Write(const char* data, std::size_t size, win::DWORD& error);
    bool Close(win::DWORD& error);
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    win::DWORD failed_ = 0; // the first write error, reported again by Close
};

// Windows' code for a host errno; fallback for errors without a closer match.
win::DWORD ErrorFromErrno(int error, win::DWORD fallback);

} // namespace sim::paths
