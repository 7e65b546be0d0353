// Files and folders: the W functions by UTF-16 name, long paths with "\\?\".
#include "platform/win32/Win32.h"

namespace win {

namespace {

using win32::WidePath;

// Strips trailing backslashes or slashes but never below one character and never from a drive
// root: "C:\dir\\" becomes "C:\dir", "C:\\\" becomes "C:\", and "\" stays as it is.
std::string TrimTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
           !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

// FILETIME (100 ns since 1601) and seconds since 1970.
constexpr std::int64_t kEpochDifference = 11644473600LL;

// Joins the two halves into one 100 ns tick count and divides by 10,000,000, dropping fractions of
// a second; 116444736000000000 ticks give 0, and times before 1970 come out negative.
std::int64_t ToUnix(const FILETIME& time) {
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ULL) - kEpochDifference;
}

// The inverse of ToUnix in whole seconds: 0 gives 116444736000000000 ticks, split into low and
// high DWORDs.
FILETIME FromUnix(std::int64_t seconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kEpochDifference) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<::DWORD>(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<::DWORD>(ticks >> 32);
    return time;
}

// A handle closed however the scope ends.
class Handle {
public:
    explicit Handle(::HANDLE h) : h_(h) {}
    ~Handle() {
        if (Valid()) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Both INVALID_HANDLE_VALUE and null count as no handle, so the destructor closes only a real
    // one.
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    ::HANDLE Get() const { return h_; }

private:
    ::HANDLE h_;
};

// WriteFile takes a DWORD count, so data goes in chunks of at most 1 MiB; advancing by written
// means a short write continues where it stopped.
bool WriteAll(::HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const ::DWORD chunk = static_cast<::DWORD>(std::min<std::size_t>(size, 1u << 20));
        ::DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

DWORD GetFileAttributes(const std::string& path) {
    return ::GetFileAttributesW(WidePath(path).c_str());
}

bool SetFileAttributes(const std::string& path, DWORD attributes) {
    return ::SetFileAttributesW(WidePath(path).c_str(), attributes) != 0;
}

bool FileExists(const std::string& path) {
    // Any failure to read attributes, not only a missing name, counts as not existing, and a
    // folder is never a file here.
    const ::DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const ::DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The volume and file index of an existing file; a folder is refused (ERROR_ACCESS_DENIED) as
// CreateFileW without backup semantics refuses it.
bool FileIdentity(const std::string& path, ::BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 opens for metadata only, and sharing every mode keeps the open from clashing with
    // other handles to the file.
    const ::HANDLE file = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
    // Saved before CloseHandle; a success leaves ERROR_SUCCESS as the last error.
    const ::DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(ok ? ERROR_SUCCESS : error);
    return ok;
}

} // namespace

// Compares volume serial number and file index, so two spellings or two hard links of one file are
// the same; false, with the last error set, when either name cannot be opened, a folder included.
bool SameFile(const std::string& first, const std::string& second) {
    ::BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!FileIdentity(first, a) || !FileIdentity(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool CreateDirectory(const std::string& path) {
    return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

// Creates parents first by recursion: "C:\a\b" recurses to "C:\a", then to "C:\", which exists,
// then creates a and b in that order. A name without separators is created relative to the current
// directory.
bool ForceDirectories(const std::string& path) {
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string target = TrimTrailingSeparators(path);
    if (DirectoryExists(target)) return true;
    const auto slash = target.find_last_of("\\/");
    if (slash == std::string::npos || (slash == 2 && target.size() == 3)) return CreateDirectory(target);
    // For "C:\a" the separator sits at index 2, so the parent keeps it as "C:\"; plain "C:" would
    // name the drive's current directory.
    const std::string parent = target.substr(0, slash + (slash == 2 && target[1] == ':' ? 1 : 0));
    // The parent is empty for "\a" and is skipped; the check against target stops recursion on the
    // same string.
    if (!parent.empty() && parent != target && !ForceDirectories(parent)) return false;
    if (CreateDirectory(target)) return true;
    const ::DWORD error = ::GetLastError();
    // Another creator may win the race between the check and CreateDirectory; that is accepted
    // only if the name is now a folder, so a file of that name still fails.
    if (error == ERROR_ALREADY_EXISTS && DirectoryExists(target)) return true;
    ::SetLastError(error);
    return false;
}

bool RemoveDirectory(const std::string& path) {
    return ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool DeleteFile(const std::string& path) {
    return ::DeleteFileW(WidePath(path).c_str()) != 0;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
    return ::CopyFileW(WidePath(source).c_str(), WidePath(target).c_str(), failIfExists) != 0;
}

bool MoveFile(const std::string& source, const std::string& target, MoveMode mode) {
    // MOVEFILE_COPY_ALLOWED lets a move to another volume go ahead as a copy and delete.
    const ::DWORD flags = MOVEFILE_COPY_ALLOWED | (mode == MoveMode::ReplaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(WidePath(source).c_str(), WidePath(target).c_str(), flags) != 0;
}

// Returns 0 on success, ERROR_CANCELLED when the shell reports an aborted operation, otherwise the
// shell's own code, which is also set as the last error.
int ShellDelete(const std::string& target) {
    // The shell wants a list ended by two NULs, and no "\\?\" prefix.
    std::wstring from = win32::Wide(TrimTrailingSeparators(target));
    // The string already ends in one NUL; this second one ends the list.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    const int result = ::SHFileOperationW(&op);
    if (result == 0 && op.fAnyOperationsAborted) return static_cast<int>(ERROR_CANCELLED);
    if (result != 0) ::SetLastError(static_cast<::DWORD>(result));
    return result;
}

// found is cleared first, even when nothing matches; a pattern that matches only "." and ".."
// fails with ERROR_FILE_NOT_FOUND, just as one that matches nothing.
bool FindFiles(const std::string& pattern, std::vector<FindData>& found) {
    found.clear();
    WIN32_FIND_DATAW data;
    const ::HANDLE find = ::FindFirstFileW(WidePath(pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FindData entry;
        entry.name = win32::Narrow(name);
        entry.attributes = data.dwFileAttributes;
        entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        entry.lastWriteTime = ToUnix(data.ftLastWriteTime);
        found.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    const ::DWORD error = ::GetLastError();
    ::FindClose(find);
    // The loop ends on the first failing FindNextFileW; only ERROR_NO_MORE_FILES is a normal end,
    // and any other code fails with the entries read so far left in found.
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        return false;
    }
    if (found.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool GetFileTime(const std::string& path, std::int64_t& lastWrite) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    lastWrite = ToUnix(data.ftLastWriteTime);
    return true;
}

bool SetFileTime(const std::string& path, std::int64_t lastWrite) {
    // FILE_WRITE_ATTRIBUTES is all SetFileTime needs, and FILE_FLAG_BACKUP_SEMANTICS lets a folder
    // be opened as well.
    Handle file(::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return false;
    const FILETIME time = FromUnix(lastWrite);
    // Null creation and access times leave those two times unchanged.
    return ::SetFileTime(file.Get(), nullptr, nullptr, &time) != 0;
}

bool SetCurrentDirectory(const std::string& path) {
    // Uses Wide, not WidePath, so no long-path prefix is added here.
    return ::SetCurrentDirectoryW(win32::Wide(path).c_str()) != 0;
}

bool GetFullPathName(const std::string& path, std::string& full) {
    // A leading pair of separators, as in a UNC path, is refused before Windows sees it.
    if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        ::SetLastError(ERROR_BAD_NETPATH); // the setup works on local drives only
        return false;
    }
    const std::wstring wide = win32::Wide(path);
    if (wide.find_first_of(L"<>\"|?*") != std::wstring::npos) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring buffer(32768, L'\0');
    const ::DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<::DWORD>(buffer.size()), buffer.data(), nullptr);
    // GetFullPathNameW returns 0 on error and the size it needs when the 32768-character buffer is
    // too small; both fail.
    if (n == 0 || n >= buffer.size()) return false;
    buffer.resize(n);
    full = TrimTrailingSeparators(win32::Narrow(buffer));
    return true;
}

std::string GetCurrentDirectory() {
    std::wstring buffer(32768, L'\0');
    const ::DWORD n = ::GetCurrentDirectoryW(static_cast<::DWORD>(buffer.size()), buffer.data());
    // On failure n is 0, and a too-small buffer also gives 0, so the result is then an empty
    // string.
    buffer.resize(n < buffer.size() ? n : 0);
    return win32::Narrow(buffer);
}

bool GetLongPathName(const std::string& path, std::string& longPath) {
    const std::wstring wide = WidePath(path);
    std::wstring buffer(32768, L'\0');
    const ::DWORD n = ::GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<::DWORD>(buffer.size()));
    if (n == 0) return false;
    // A result as long as the buffer is the size needed, not a path.
    if (n >= buffer.size()) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    buffer.resize(n);
    longPath = win32::Narrow(buffer);
    // WidePath may have added the long-path prefix; the caller gets the path as it gave it.
    if (longPath.rfind("\\\\?\\", 0) == 0 && path.rfind("\\\\?\\", 0) != 0) longPath.erase(0, 4);
    return true;
}

// Sizes the buffer from the file size, then reads 1 MiB chunks; if the file shrinks meanwhile, a
// 0-byte read stops early and data is shortened to what arrived. data is left untouched on
// failure.
bool ReadFileBytes(const std::string& path, std::string& data) {
    Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.Get(), &size)) return false;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ::DWORD got = 0;
        const ::DWORD chunk = static_cast<::DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!::ReadFile(file.Get(), bytes.data() + done, chunk, &got, nullptr)) return false;
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    data = std::move(bytes);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::string& data) {
    FileWriter writer;
    // Succeeds only if create, write and close all succeed; on an early failure the writer's
    // destructor closes the handle.
    return writer.Create(path) && writer.Write(data.data(), data.size()) && writer.Close();
}

// failed and error make a write failure stick: later writes and Close report the first error.
struct FileWriter::Impl {
    ::HANDLE file = INVALID_HANDLE_VALUE;
    bool failed = false;
    ::DWORD error = 0;
};

FileWriter::FileWriter() : impl_(std::make_unique<Impl>()) {}

FileWriter::~FileWriter() {
    if (IsOpen()) ::CloseHandle(impl_->file);
}

// Closes any file still open without flushing and clears the failed state; CREATE_ALWAYS truncates
// an existing file, and share mode 0 keeps others out while it is open.
bool FileWriter::Create(const std::string& path) {
    if (IsOpen()) ::CloseHandle(impl_->file);
    impl_->failed = false;
    impl_->file = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

bool FileWriter::CreateNew(const std::string& path) {
    if (IsOpen()) ::CloseHandle(impl_->file);
    impl_->failed = false;
    // CREATE_NEW fails with 80 on any existing name, a link included, and follows nothing.
    impl_->file = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return IsOpen();
}


// Not open gives ERROR_INVALID_HANDLE; after a failure the stored error is replayed and nothing is
// written, so no later chunk lands after a gap.
bool FileWriter::Write(const char* data, std::size_t size) {
    if (!IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (impl_->failed) {
        ::SetLastError(impl_->error);
        return false;
    }
    if (WriteAll(impl_->file, data, size)) return true;
    impl_->failed = true;
    impl_->error = ::GetLastError();
    return false;
}

// Flushes, then closes, and marks the writer closed whatever the outcome so the destructor cannot
// close the handle twice. An earlier write failure decides the result and its error, ahead of any
// flush error.
bool FileWriter::Close() {
    if (!IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const bool flushed = ::FlushFileBuffers(impl_->file) != 0;
    // Saved before CloseHandle can change the last error.
    const ::DWORD flushError = ::GetLastError();
    const bool closed = ::CloseHandle(impl_->file) != 0;
    impl_->file = INVALID_HANDLE_VALUE;
    if (impl_->failed) {
        ::SetLastError(impl_->error);
        return false;
    }
    // If only CloseHandle failed, its own last error stays in place.
    if (!flushed) ::SetLastError(flushError);
    return flushed && closed;
}

bool FileWriter::IsOpen() const {
    // CreateFileW returns INVALID_HANDLE_VALUE on failure, so a failed Create or CreateNew also
    // leaves the writer closed.
    return impl_->file != INVALID_HANDLE_VALUE;
}

} // namespace win
