// Files and folders: Windows paths ("C:\\..."), case-insensitive, with Windows' error codes.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win {

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Every function sets the last-error code on failure (2, 3, 5, 21, 32, 123, ...).

DWORD GetFileAttributes(const std::string& path); // INVALID_FILE_ATTRIBUTES when missing
bool SetFileAttributes(const std::string& path, DWORD attributes);
bool FileExists(const std::string& path);      // true only for an existing file
bool DirectoryExists(const std::string& path); // true only for an existing folder
// True when both paths name one existing file, however spelt (letter case, short names, links):
// the volume and file index of the two open files agree.
bool SameFile(const std::string& first, const std::string& second);

bool CreateDirectory(const std::string& path); // one level; 183 when it exists, 3 when the parent is missing
bool ForceDirectories(const std::string& path); // creates every missing level; false on an empty or invalid path
bool RemoveDirectory(const std::string& path);  // only an empty folder (145 otherwise)
bool DeleteFile(const std::string& path);       // 32 while the file is locked by a process
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);
// MoveFileEx with MOVEFILE_REPLACE_EXISTING when replace is set.
enum class MoveMode { NoReplace, ReplaceExisting };
bool MoveFile(const std::string& source, const std::string& target, MoveMode mode = MoveMode::NoReplace);

// SHFileOperationW with FO_DELETE and FOF_NOCONFIRMATION | FOF_SILENT: deletes the named folder
// with everything in it, or every entry matched by a wildcard in the last component
// ("C:\\A\\*.*"). Returns 0 on success, else a non-zero shell error code.
int ShellDelete(const std::string& target);

struct FindData {
    std::string name; // long name only, no folder
    DWORD attributes = 0;
    std::uint64_t size = 0;
    std::int64_t lastWriteTime = 0; // seconds since 1970-01-01 UTC
    bool IsDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
// FindFirstFile/FindNextFile over a pattern such as "C:\\A\\*.ocx": entries matched case-
// insensitively with Windows' wildcard rules (hidden, system and folder entries included;
// "." and ".." are not returned). Returns false (last error 2 or 3) when nothing matches.
bool FindFiles(const std::string& pattern, std::vector<FindData>& found);

// Last-write time, to the second, in seconds since 1970-01-01 UTC.
bool GetFileTime(const std::string& path, std::int64_t& lastWrite);
bool SetFileTime(const std::string& path, std::int64_t lastWrite);

bool SetCurrentDirectory(const std::string& path);
// GetFullPathName: a relative path completed against the current folder, "." and ".." applied;
// no trailing "\\" but for a root. False (123, 53) for an invalid name or a network path.
bool GetFullPathName(const std::string& path, std::string& full);
std::string GetCurrentDirectory();
// GetLongPathName: an existing path with each short (8.3) component replaced by its long name
// and spelt as the disk spells it; a final "\\" stays as given. False (2, 3) when it is missing.
bool GetLongPathName(const std::string& path, std::string& longPath);

// Whole-file helpers (the VCL's TFileStream/TStringList load and save).
bool ReadFileBytes(const std::string& path, std::string& data);
bool WriteFileBytes(const std::string& path, const std::string& data); // creates or overwrites

// An open file for streaming writes (CreateFile with CREATE_ALWAYS, WriteFile, CloseHandle).
class FileWriter {
public:
    FileWriter(); // out of line: Impl is complete only in the backend
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    bool Create(const std::string& path); // false with the last error set
    // CreateFile with CREATE_NEW: only a new file; anything already there, a link included,
    // fails with 80 (ERROR_FILE_EXISTS) and is neither opened nor followed.
    bool CreateNew(const std::string& path);
    bool Write(const char* data, std::size_t size);
    bool Close(); // flushes; false when the data could not be written (e.g. 112, disk full)
    bool IsOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace win
