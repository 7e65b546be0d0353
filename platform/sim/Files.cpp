// Files and folders on the simulated PC with Windows' semantics and last-error codes.
#include "platform/Files.h"

#include "platform/sim/PathRules.h"
#include "platform/sim/StoreSql.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace win {

namespace {

using sim::fs::path;
using sim::Statement;
using sim::paths::ErrorFromErrno;

// Only these four bits are persisted. DIRECTORY and NORMAL are derived from the host file system
// when attributes are read.
constexpr DWORD kStoredAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Sets the thread's last error and returns false, so "return Fail(code);" ends a bool function in
// the Win32 style.
bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

sim::Pc& ThePc() {
    return sim::Pc::Current();
}

// Maps a Windows path to its host path under mode. On failure the resolver's Win32 error becomes
// the last error and false is returned.
bool Resolve(const std::string& windowsPath, sim::ResolveMode mode, path& host) {
    DWORD error = 0;
    if (ThePc().ResolvePath(windowsPath, host, error, mode)) return true;
    return Fail(error);
}

// Locks live in the state store, keyed by host path. Callers turn a locked path into
// ERROR_SHARING_VIOLATION.
bool IsLocked(const path& host) {
    return ThePc().GetStore().IsLocked(host);
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool IsDirectory(const path& host) {
    std::error_code ec;
    return sim::fs::is_directory(host, ec);
}

// symlink_status is used so a link whose target is gone still counts as existing. Creating or
// copying onto such a link is then refused or checked like any other existing entry.
bool Exists(const path& host) {
    std::error_code ec;
    return sim::fs::exists(sim::fs::symlink_status(host, ec));
}

// Hidden, system, read-only and archive bits live in the state store, keyed by host path;
// a file without a row is a plain archive file.
class AttributeTable {
public:
    // Every construction issues the CREATE TABLE statement; IF NOT EXISTS makes repeats harmless.
    // The table holds a reference to the current PC's store and must not outlive it.
    AttributeTable() : store_(ThePc().GetStore()) {
        store_.Exec("CREATE TABLE IF NOT EXISTS file_attributes("
                    "host_path TEXT PRIMARY KEY, attributes INTEGER)");
    }

    // Returns false when the path has no row, leaving attributes untouched.
    bool Get(const path& host, DWORD& attributes) {
        Statement st(store_.Db(), "SELECT attributes FROM file_attributes WHERE host_path = ?1");
        st.Bind(1, host.string());
        if (!st.Step()) return false;
        attributes = static_cast<DWORD>(st.Int(0));
        return true;
    }
    // INSERT OR REPLACE keeps exactly one row per host path. A new Set overwrites all stored bits,
    // it does not add to them.
    void Set(const path& host, DWORD attributes) {
        Statement st(store_.Db(),
                     "INSERT OR REPLACE INTO file_attributes(host_path, attributes) VALUES(?1, ?2)");
        st.Bind(1, host.string()).Bind(2, static_cast<std::int64_t>(attributes)).Run();
    }
    // Forgets a path and everything under it.
    void Forget(const path& host) {
        // ?2 is the path plus "/", so forgetting "/d/a" removes "/d/a" and "/d/a/f" but not
        // "/d/ab".
        Statement st(store_.Db(), "DELETE FROM file_attributes WHERE host_path = ?1 OR "
                                  "substr(host_path, 1, length(?2)) = ?2");
        st.Bind(1, host.string()).Bind(2, host.string() + "/").Run();
    }
    void Move(const path& from, const path& to) {
        // The target's rows go first, so renamed rows never collide with leftovers on the primary
        // key.
        Forget(to);
        // Rewrites the prefix of every row under from. For from "/d/x" and to "/d/y", the row
        // "/d/x/f" becomes "/d/y" || "/f", which is "/d/y/f".
        Statement st(store_.Db(),
                     "UPDATE file_attributes SET host_path = ?3 || substr(host_path, length(?1) + 1) "
                     "WHERE host_path = ?1 OR substr(host_path, 1, length(?2)) = ?2");
        st.Bind(1, from.string()).Bind(2, from.string() + "/").Bind(3, to.string()).Run();
    }

private:
    sim::Store& store_;
};

// A folder always has DIRECTORY plus any stored bits. A file without a row is ARCHIVE. A file
// whose row stores no bits reads as NORMAL, and a row holding only HIDDEN reads as HIDDEN alone.
DWORD AttributesOf(const path& host) {
    DWORD stored = 0;
    bool has = AttributeTable().Get(host, stored);
    if (IsDirectory(host)) return FILE_ATTRIBUTE_DIRECTORY | (has ? stored & kStoredAttributes : 0);
    if (!has) return FILE_ATTRIBUTE_ARCHIVE;
    stored &= kStoredAttributes;
    return stored == 0 ? FILE_ATTRIBUTE_NORMAL : stored;
}

bool IsReadOnly(const path& host) {
    return (AttributesOf(host) & FILE_ATTRIBUTE_READONLY) != 0;
}

// The host modification time in whole seconds, with nanoseconds dropped. It is 0 when stat fails.
std::int64_t MTimeOf(const path& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// Folders and paths that stat cannot read report size 0.
std::uint64_t SizeOf(const path& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// True for a symlink whose canonical target does not lie under the PC's drives folder, or whose
// paths cannot be made canonical. A link to /tmp/x gives a relative path starting with "..", so it
// is outside. Anything that is not a link is never outside. FindFiles skips such entries.
bool IsOutsideLink(const path& host) {
    std::error_code ec;
    if (!sim::fs::is_symlink(sim::fs::symlink_status(host, ec))) return false;
    path drives = sim::fs::weakly_canonical(ThePc().Root() / "drives", ec);
    path target = sim::fs::weakly_canonical(host, ec);
    if (ec) return true;
    auto rel = target.lexically_relative(drives);
    return rel.empty() || *rel.begin() == "..";
}

// Removes a file or a folder tree as the shell does: stops at the first file it cannot
// delete; what went before stays deleted. Links are removed, never followed.
DWORD RemoveTree(const path& host, AttributeTable& attributes) {
    // RemoveTree returns 0 on success and a Win32 code on the first failure.
    std::error_code ec;
    auto status = sim::fs::symlink_status(host, ec);
    // The status comes from symlink_status, so a link to a folder is removed as a link and its
    // target is never descended into.
    if (sim::fs::is_directory(status)) {
        std::vector<path> children;
        // Children are collected before any removal so the iterator is not disturbed. A listing
        // error aborts before anything in this folder is deleted.
        for (sim::fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec) return ErrorFromErrno(ec.value(), ERROR_ACCESS_DENIED);
        // Sorting by host path makes the deletion order, and so where a failure stops, the same on
        // every run.
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            if (DWORD error = RemoveTree(child, attributes)) return error;
        }
    } else if (IsLocked(host)) {
        return ERROR_SHARING_VIOLATION;
    }
    // By now a folder is empty, so remove deletes it; a file or link is deleted directly.
    // Attribute rows are forgotten only after the removal succeeds.
    sim::fs::remove(host, ec);
    if (ec) return ErrorFromErrno(ec.value(), ERROR_ACCESS_DENIED);
    attributes.Forget(host);
    return 0;
}

// Strips trailing separators but keeps the one of a drive root. "C:\dir\\" becomes "C:\dir", "C:\"
// stays, and "C:" has none to strip.
std::string TrimTrailingSeparators(std::string p) {
    while (!p.empty() && sim::paths::IsSeparator(p.back()) && !(p.size() == 3 && p[1] == ':'))
        p.pop_back();
    return p;
}

} // namespace

// On failure this returns INVALID_FILE_ATTRIBUTES, with the resolver's error as the last error.
DWORD GetFileAttributes(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(host);
}

bool SetFileAttributes(const std::string& p, DWORD attributes) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    // Only the four stored bits survive the mask, so passing DIRECTORY has no effect. Bits that
    // are not passed are cleared, because the row is replaced whole.
    AttributeTable().Set(host, attributes & kStoredAttributes);
    return true;
}

// A folder at the path counts as no file and sets ERROR_FILE_NOT_FOUND.
bool FileExists(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    std::error_code ec;
    if (sim::fs::is_regular_file(host, ec)) return true;
    return Fail(ERROR_FILE_NOT_FOUND);
}

// False when either path is missing, or when the first is not a regular file. equivalent compares
// host file identity, so two spellings of one file match.
bool SameFile(const std::string& a, const std::string& b) {
    path first, second;
    if (!Resolve(a, sim::ResolveMode::Existing, first) || !Resolve(b, sim::ResolveMode::Existing, second))
        return false;
    std::error_code ec;
    return sim::fs::is_regular_file(first, ec) && sim::fs::equivalent(first, second, ec);
}

bool DirectoryExists(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    if (IsDirectory(host)) return true;
    return Fail(ERROR_FILE_NOT_FOUND);
}

// The parent must exist. Anything already at the path, even a dangling link, fails with
// ERROR_ALREADY_EXISTS.
bool CreateDirectory(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::ParentExists, host)) return false;
    if (Exists(host)) return Fail(ERROR_ALREADY_EXISTS);
    if (::mkdir(host.c_str(), 0755) != 0) return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return true;
}

// Creates each missing ancestor before its child by recursing on the parent folder.
bool ForceDirectories(const std::string& p) {
    if (p.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    std::string target = TrimTrailingSeparators(p);
    if (DirectoryExists(target)) return true;
    std::string folder, name;
    sim::paths::SplitLast(target, folder, name);
    // With no last component the path is a drive root. CreateDirectory then fails and sets the
    // reason.
    if (name.empty()) return CreateDirectory(target); // a drive root: fails with its reason
    // The comparison stops the recursion when splitting yields a folder that trims back to the
    // same path.
    if (!folder.empty() && TrimTrailingSeparators(folder) != target && !ForceDirectories(folder))
        return false;
    if (CreateDirectory(target)) return true;
    DWORD error = GetLastError();
    // If the folder appeared meanwhile, that counts as success. A file in its place still fails
    // with ERROR_ALREADY_EXISTS.
    if (error == ERROR_ALREADY_EXISTS && DirectoryExists(target)) return true;
    return Fail(error);
}

bool RemoveDirectory(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    std::error_code ec;
    // Only a real empty folder can be removed here. A file, or a link to a folder, gives
    // ERROR_DIRECTORY.
    if (!IsDirectory(host) || sim::fs::is_symlink(sim::fs::symlink_status(host, ec)))
        return Fail(ERROR_DIRECTORY);
    if (host.parent_path() == ThePc().Root() / "drives") return Fail(ERROR_ACCESS_DENIED); // a drive's root
    if (!sim::fs::is_empty(host, ec)) return Fail(ERROR_DIR_NOT_EMPTY);
    if (::rmdir(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    AttributeTable().Forget(host);
    return true;
}

// The checks run in order: folder, lock, then read-only. A read-only file must have its attribute
// cleared before it can be deleted.
bool DeleteFile(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    if (IsDirectory(host)) return Fail(ERROR_ACCESS_DENIED);
    if (IsLocked(host)) return Fail(ERROR_SHARING_VIOLATION);
    if (IsReadOnly(host)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(host.c_str()) != 0) return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    AttributeTable().Forget(host);
    return true;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
    path from, to;
    if (!Resolve(source, sim::ResolveMode::Existing, from)) return false;
    if (IsDirectory(from)) return Fail(ERROR_ACCESS_DENIED);
    if (!Resolve(target, sim::ResolveMode::ParentExists, to)) return false;
    // An existing target is replaced only when failIfExists is false. Copying a file onto itself
    // (the same host file) fails with ERROR_SHARING_VIOLATION.
    if (Exists(to)) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        if (IsDirectory(to)) return Fail(ERROR_ACCESS_DENIED);
        std::error_code ec;
        if (sim::fs::equivalent(from, to, ec)) return Fail(ERROR_SHARING_VIOLATION);
        if (IsLocked(to)) return Fail(ERROR_SHARING_VIOLATION);
        if (IsReadOnly(to)) return Fail(ERROR_ACCESS_DENIED);
    }
    std::ifstream in(from, std::ios::binary);
    if (!in) return Fail(ERROR_ACCESS_DENIED);
    sim::paths::HostWriter out;
    DWORD error = 0;
    if (!out.Open(to, error)) return Fail(error);
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        // On a write error the target is closed and the write's error is reported. The part
        // already written stays in the target.
        if (in.gcount() > 0 && !out.Write(buffer, static_cast<std::size_t>(in.gcount()), error)) {
            out.Close(error);
            return Fail(error);
        }
    }
    if (in.bad()) {
        out.Close(error);
        return Fail(ERROR_READ_FAULT);
    }
    if (!out.Close(error)) return Fail(error);
    // CopyFile keeps the source's last-write time and attributes.
    struct timespec times[2] = {{0, UTIME_OMIT}, {MTimeOf(from), 0}};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    AttributeTable table;
    DWORD stored = 0;
    // The source's attribute row is copied. Without one, the target's row is dropped, so the
    // target reads as a plain archive file.
    if (table.Get(from, stored))
        table.Set(to, stored);
    else
        table.Forget(to);
    return true;
}

bool MoveFile(const std::string& source, const std::string& target, MoveMode mode) {
    path from, to;
    if (!Resolve(source, sim::ResolveMode::Existing, from)) return false;
    if (!Resolve(target, sim::ResolveMode::ParentExists, to)) return false;
    if (!IsDirectory(from) && IsLocked(from)) return Fail(ERROR_SHARING_VIOLATION);
    std::error_code ec;
    // The same host file under another spelling is a rename by case. For example, "C:\Dir\a.txt"
    // moved to "C:\Dir\A.TXT" renames it within from's own folder to "A.TXT".
    if (Exists(to) && sim::fs::equivalent(from, to, ec)) {
        // Renaming to another letter case of the same name: take the spelling given.
        std::string folder, name;
        sim::paths::SplitLast(TrimTrailingSeparators(target), folder, name);
        to = from.parent_path() / name;
    } else if (Exists(to)) {
        if (mode == MoveMode::NoReplace) return Fail(ERROR_ALREADY_EXISTS);
        // Replacing a folder, or replacing anything with a folder, is refused even in replace
        // mode.
        if (IsDirectory(to) || IsDirectory(from)) return Fail(ERROR_ACCESS_DENIED);
        if (IsLocked(to)) return Fail(ERROR_SHARING_VIOLATION);
        if (IsReadOnly(to)) return Fail(ERROR_ACCESS_DENIED);
    }
    if (IsDirectory(from)) {
        // If to, taken relative to from, does not start with "..", the target lies inside the
        // folder being moved.
        auto rel = to.lexically_relative(from);
        if (!rel.empty() && *rel.begin() != "..") return Fail(ERROR_ACCESS_DENIED); // into itself
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    // The attribute rows follow the rename, including the rows of everything under a moved folder.
    AttributeTable().Move(from, to);
    return true;
}

// Returns 0 or a Win32 code. A failure in RemoveTree also becomes the last error.
int ShellDelete(const std::string& target) {
    std::string trimmed = TrimTrailingSeparators(target);
    if (trimmed.empty()) return static_cast<int>(ERROR_FILE_NOT_FOUND);
    std::string folder, name;
    sim::paths::SplitLast(trimmed, folder, name);
    std::vector<path> victims;
    // A wildcard name matches files and folders alike in one folder, which are removed in sorted
    // order. A pattern that matches nothing returns 0.
    if (sim::paths::HasWildcard(name)) {
        path host;
        // An empty folder part means the current directory.
        if (!Resolve(folder.empty() ? "." : folder, sim::ResolveMode::Existing, host))
            return static_cast<int>(GetLastError());
        if (!IsDirectory(host)) return static_cast<int>(ERROR_PATH_NOT_FOUND);
        std::error_code ec;
        for (sim::fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
            if (sim::paths::MatchesWildcard(name, it->path().filename().string()))
                victims.push_back(it->path());
        }
        std::sort(victims.begin(), victims.end());
    } else {
        path host;
        if (!Resolve(trimmed, sim::ResolveMode::Existing, host)) return static_cast<int>(GetLastError());
        // A drive's root folder cannot be deleted.
        if (host.parent_path() == ThePc().Root() / "drives") return static_cast<int>(ERROR_ACCESS_DENIED);
        victims.push_back(host);
    }
    AttributeTable attributes;
    for (const auto& victim : victims) {
        if (DWORD error = RemoveTree(victim, attributes)) {
            SetLastError(error);
            return static_cast<int>(error);
        }
    }
    return 0;
}

bool FindFiles(const std::string& pattern, std::vector<FindData>& found) {
    found.clear();
    std::string folder, name;
    sim::paths::SplitLast(pattern, folder, name);
    // A pattern that ends in a separator has no name to match and fails.
    if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    path host;
    DWORD error = 0;
    if (!ThePc().ResolvePath(folder.empty() ? "." : folder, host, error, sim::ResolveMode::Existing))
        return Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    if (!IsDirectory(host)) return Fail(ERROR_PATH_NOT_FOUND);

    std::vector<path> entries;
    if (sim::paths::HasWildcard(name)) {
        std::error_code ec;
        for (sim::fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
            if (sim::paths::MatchesWildcard(name, it->path().filename().string()))
                entries.push_back(it->path());
        }
    } else {
        path entry;
        // Without wildcards the one path is resolved directly. If it is missing, the list stays
        // empty and the call fails below.
        if (ThePc().ResolvePath(pattern, entry, error, sim::ResolveMode::Existing)) entries.push_back(entry);
    }
    for (const auto& entry : entries) {
        if (IsOutsideLink(entry)) continue;
        FindData data;
        data.name = entry.filename().string();
        data.attributes = AttributesOf(entry);
        data.size = SizeOf(entry);
        data.lastWriteTime = MTimeOf(entry);
        found.push_back(std::move(data));
    }
    if (found.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    // Results are sorted by ASCII-lowercased name, whatever order the host directory lists them
    // in.
    std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
        return win::LowerAscii(a.name) < win::LowerAscii(b.name);
    });
    // A successful search leaves ERROR_NO_MORE_FILES as the last error.
    SetLastError(ERROR_NO_MORE_FILES); // where the FindNextFile loop ends
    return true;
}

// The time is in whole seconds. A path that resolves but cannot be read by stat gives 0 and still
// returns true.
bool GetFileTime(const std::string& p, std::int64_t& lastWrite) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    lastWrite = MTimeOf(host);
    return true;
}

bool SetFileTime(const std::string& p, std::int64_t lastWrite) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    // Folders skip the lock and read-only checks that apply to files.
    if (!IsDirectory(host)) {
        // Setting the time needs the file open for writing.
        if (IsLocked(host)) return Fail(ERROR_SHARING_VIOLATION);
        if (IsReadOnly(host)) return Fail(ERROR_ACCESS_DENIED);
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(lastWrite), 0}};
    if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0)
        return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return true;
}

bool SetCurrentDirectory(const std::string& p) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    if (!IsDirectory(host)) return Fail(ERROR_DIRECTORY);
    sim::Pc& pc = ThePc();
    // The current directory is stored as the Windows spelling of the resolved host path, not as
    // the text given.
    sim::paths::SetCurrentDirectory(pc, pc.WindowsPathOf(host));
    return true;
}

bool GetFullPathName(const std::string& p, std::string& full) {
    DWORD error = 0;
    if (!sim::paths::FullPathName(ThePc(), p, full, error)) return Fail(error);
    return true;
}

std::string GetCurrentDirectory() {
    return sim::paths::CurrentDirectory(ThePc());
}

// The simulated disk has no short names: the long path is the resolved one, as it is spelt.
bool GetLongPathName(const std::string& p, std::string& longPath) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    std::string spelt = ThePc().WindowsPathOf(host);
    if (spelt.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    // A trailing separator in the input is kept. For example, "c:\windows\" gives the spelt folder
    // plus "\".
    if (!p.empty() && (p.back() == '\\' || p.back() == '/') && spelt.back() != '\\') spelt += '\\';
    longPath = spelt;
    return true;
}

// Reads the whole file into memory. data is changed only when the read succeeds.
bool ReadFileBytes(const std::string& p, std::string& data) {
    path host;
    if (!Resolve(p, sim::ResolveMode::Existing, host)) return false;
    if (IsDirectory(host)) return Fail(ERROR_ACCESS_DENIED);
    // A pipe or device of the host has no end to read to: opening it alone could block.
    std::error_code ec;
    if (!sim::fs::is_regular_file(host, ec)) return Fail(ERROR_ACCESS_DENIED);
    std::ifstream in(host, std::ios::binary);
    if (!in) return Fail(ERROR_ACCESS_DENIED);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(ERROR_READ_FAULT);
    data = std::move(content);
    return true;
}

// Creates or truncates the file. Close runs even after a failed Write, so the file is never left
// open, and the result is false if either step fails.
bool WriteFileBytes(const std::string& p, const std::string& data) {
    FileWriter writer;
    if (!writer.Create(p)) return false;
    bool written = writer.Write(data.data(), data.size());
    bool closed = writer.Close();
    return written && closed;
}

// Keeps HostWriter, and the host descriptor inside it, out of the public header.
struct FileWriter::Impl {
    sim::paths::HostWriter writer;
};

FileWriter::FileWriter() = default;

// Closes any open file silently and drops its error. Call Close to learn whether the data reached
// the disk.
FileWriter::~FileWriter() {
    if (impl_) {
        DWORD ignored = 0;
        impl_->writer.Close(ignored);
    }
}

bool FileWriter::Create(const std::string& p) {
    // Reopening first closes the file already open.
    if (impl_ && impl_->writer.IsOpen()) Close();
    path host;
    if (!Resolve(p, sim::ResolveMode::ParentExists, host)) return false;
    // An existing target is truncated, but only after the folder, lock and read-only checks pass.
    if (Exists(host)) {
        if (IsDirectory(host)) return Fail(ERROR_ACCESS_DENIED);
        if (IsLocked(host)) return Fail(ERROR_SHARING_VIOLATION);
        if (IsReadOnly(host)) return Fail(ERROR_ACCESS_DENIED);
    }
    auto impl = std::make_unique<Impl>();
    DWORD error = 0;
    if (!impl->writer.Open(host, error)) return Fail(error);
    // impl_ is replaced only after the open succeeds. A failed Create leaves the earlier, now
    // closed, writer in place.
    impl_ = std::move(impl);
    return true;
}

bool FileWriter::CreateNew(const std::string& p) {
    if (impl_ && impl_->writer.IsOpen()) Close();
    path host;
    if (!Resolve(p, sim::ResolveMode::ParentExists, host)) return false;
    auto impl = std::make_unique<Impl>();
    DWORD error = 0;
    // Opening with O_EXCL fails with ERROR_FILE_EXISTS when anything, even a link, is at the path,
    // so no lock or read-only checks are needed.
    if (!impl->writer.Open(host, error, true)) return Fail(error);
    impl_ = std::move(impl);
    return true;
}

bool FileWriter::Write(const char* data, std::size_t size) {
    // Writing with no open file fails with ERROR_INVALID_HANDLE.
    if (!impl_ || !impl_->writer.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (!impl_->writer.Write(data, size, error)) return Fail(error);
    return true;
}

bool FileWriter::Close() {
    // A second Close fails with ERROR_INVALID_HANDLE, because the writer is no longer open.
    if (!impl_ || !impl_->writer.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (!impl_->writer.Close(error)) return Fail(error);
    return true;
}

bool FileWriter::IsOpen() const {
    return impl_ && impl_->writer.IsOpen();
}

} // namespace win

namespace sim::paths {

// Callers choose the fallback for errno values not listed: ERROR_ACCESS_DENIED for opens and
// ERROR_WRITE_FAULT for writes and closes.
win::DWORD ErrorFromErrno(int error, win::DWORD fallback) {
    switch (error) {
    case ENOENT:
        return win::ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return win::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return win::ERROR_ACCESS_DENIED;
    case EEXIST:
        return win::ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return win::ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return win::ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY:
        return win::ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
        return win::ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return win::ERROR_NOT_ENOUGH_MEMORY;
    default:
        return fallback;
    }
}

HostWriter::~HostWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool HostWriter::Open(const fs::path& host, win::DWORD& error, bool createNew) {
    // Reopening closes the earlier descriptor and clears any error kept from a failed write.
    if (fd_ >= 0) ::close(fd_);
    failed_ = 0;
    // O_TRUNC empties an existing file. createNew instead uses O_EXCL, and O_NOFOLLOW, so that
    // nothing already at the path is reused.
    const int mode = createNew ? O_EXCL | O_NOFOLLOW : O_TRUNC;
    fd_ = ::open(host.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = createNew && errno == EEXIST ? win::ERROR_FILE_EXISTS : ErrorFromErrno(errno, win::ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool HostWriter::Write(const char* data, std::size_t size, win::DWORD& error) {
    if (fd_ < 0) {
        error = win::ERROR_INVALID_HANDLE;
        return false;
    }
    if (failed_ != 0) {
        error = failed_;
        return false;
    }
    // write may accept less than asked. If 100 bytes are requested and 60 are written, the loop
    // writes the remaining 40. EINTR retries the same chunk.
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // failed_ is sticky: every later Write and Close reports this same error.
            failed_ = error = ErrorFromErrno(errno, win::ERROR_WRITE_FAULT);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool HostWriter::Close(win::DWORD& error) {
    if (fd_ < 0) {
        error = win::ERROR_INVALID_HANDLE;
        return false;
    }
    int rc = ::close(fd_);
    // errno is saved at once so later code cannot change it. fd_ is cleared even when close fails,
    // so the descriptor is never closed twice.
    int closeErrno = errno;
    fd_ = -1;
    // An earlier write error takes precedence over a close error.
    if (failed_ != 0) {
        error = failed_;
        return false;
    }
    if (rc != 0) {
        error = ErrorFromErrno(closeErrno, win::ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

} // namespace sim::paths
