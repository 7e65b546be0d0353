// pcsim verbs that start programs on the PC: run, setup-exe, 7z and the built-in programs.
#include "tools/pcsim/Verbs.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/Launch.h"
#include "platform/sim/Pc.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcsim {

namespace {

namespace fs = std::filesystem;

// 7-Zip's exit codes.
constexpr int kSevenZipOk = 0;
constexpr int kSevenZipFatal = 2;
constexpr int kSevenZipCommandLine = 7;

// The running executable's path read from the /proc link, or an empty path when it cannot be read;
// SetupBinary's candidates beside it then become paths relative to the working folder.
fs::path SelfExe() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

// This build's setup program: VALDORO_SETUP, else in the build tree beside tools/pcsim.
fs::path SetupBinary() {
    // Candidates are tried in order: VALDORO_SETUP, two places relative to the pcsim executable,
    // then VALDORO_BINARY_DIR. The first that is a regular file this process may execute is
    // returned with its path normalised; an empty path means none qualified.
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("VALDORO_SETUP"); env && *env) candidates.emplace_back(env);
    const fs::path folder = SelfExe().parent_path();
    candidates.push_back(folder / "../../ValdoroSysSetup");
    candidates.push_back(folder / "ValdoroSysSetup");
    if (const char* env = std::getenv("VALDORO_BINARY_DIR"); env && *env)
        candidates.push_back(fs::path(env) / "ValdoroSysSetup");
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec) && ::access(c.c_str(), X_OK) == 0) return fs::weakly_canonical(c, ec);
    }
    return {};
}

// Wraps text in single quotes for /bin/sh and turns each quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell expands nothing inside.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool ValidVersion(const std::string& version) {
    int parts = 0;
    std::size_t digits = 0;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && digits > 0) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

} // namespace

void UseFrontEnd(const std::string& script, const std::string& transcript, const std::string& ui) {
    // A script or a transcript means headless unless a front end is named (ui, or VALDORO_UI
    // in the environment).
    if (!script.empty()) ::setenv("VALDORO_SCRIPT", fs::absolute(script).c_str(), 1);
    if (!transcript.empty()) ::setenv("VALDORO_TRANSCRIPT", fs::absolute(transcript).c_str(), 1);
    const char* named = std::getenv("VALDORO_UI");
    if (!ui.empty())
        ::setenv("VALDORO_UI", ui.c_str(), 1);
    else if ((!script.empty() || !transcript.empty()) && !(named && *named))
        ::setenv("VALDORO_UI", "headless", 1);
}

namespace {

void AddRun(CLI::App& app) {
    auto* run = app.add_subcommand("run", "Start a program on the PC as its user would, and wait for it");
    struct Options {
        std::string dir, script, transcript, cwd, path, ui;
    };
    auto opts = std::make_shared<Options>();
    run->add_option("--ui", opts->ui, "Front end of the program: headless (the default) or window")
        ->check(CLI::IsMember({"headless", "window"}));
    run->add_option("--script", opts->script, "User script (the headless front end's user, or the window's)");
    run->add_option("--transcript", opts->transcript, "Transcript file (JSON Lines)");
    run->add_option("--cwd", opts->cwd, "Windows folder to start the program in");
    run->add_option("dir", opts->dir, "PC folder")->required();
    run->add_option("path", opts->path, "Windows path of the program, or a bare system program")->required();
    // Everything after the path belongs to the program, "/s" and "-y" included.
    run->prefix_command();
    run->callback([run, opts] {
        if (!sim::Pc::IsPcFolder(opts->dir)) throw VerbError("not a simulated PC: " + opts->dir);
        sim::Pc::Use(fs::absolute(opts->dir));
        // The PC is chosen and the front-end variables exported before anything is started, so the
        // launched program's environment already holds them.
        UseFrontEnd(opts->script, opts->transcript, opts->ui);
        // The user's current folder: relative paths and bare names are found from there too.
        if (!opts->cwd.empty() && !win::SetCurrentDirectory(opts->cwd))
            throw VerbError("cannot use the folder " + opts->cwd + " (error " +
                            std::to_string(win::GetLastError()) + ")");
        win::SHELLEXECUTEINFO info;
        info.lpFile = opts->path;
        // The words left after the program path are joined back into one Windows command line; the
        // start folder is also passed as lpDirectory.
        info.lpParameters = sim::JoinCommandLine(run->remaining());
        info.lpDirectory = opts->cwd;
        if (!win::ShellExecuteEx(info))
            throw VerbError("cannot start " + opts->path + " (error " + std::to_string(win::GetLastError()) +
                            ")");
        win::DWORD code = 0;
        // When ShellExecuteEx returns no process handle the exit code stays 0; otherwise it waits
        // with no time limit, reads the code and closes the handle.
        if (info.hProcess != 0) {
            win::WaitForSingleObject(info.hProcess, win::INFINITE);
            win::GetExitCodeProcess(info.hProcess, code);
            win::CloseHandle(info.hProcess);
        }
        std::cout.flush();
        // The verb ends the whole pcsim process with the program's code; a host exit status keeps
        // only the low 8 bits, so a code of 300 exits as 44.
        std::exit(static_cast<int>(code & 0xFF));
    });
}

void AddSetupExe(CLI::App& app) {
    auto* verb =
        app.add_subcommand("setup-exe", "Put this build's setup program on the PC as a program file");
    struct Options {
        std::string dir, path, version = "1.0.5.3";
    };
    auto opts = std::make_shared<Options>();
    verb->add_option("dir", opts->dir, "PC folder")->required();
    verb->add_option("path", opts->path, "Windows path of the new file")->required();
    verb->add_option("--version", opts->version, "File version A.B.C.D");
    verb->callback([opts] {
        // The version is checked before the PC is touched, so a bad value changes nothing.
        if (!ValidVersion(opts->version)) throw VerbError("bad version (A.B.C.D): " + opts->version);
        if (!sim::Pc::IsPcFolder(opts->dir)) throw VerbError("not a simulated PC: " + opts->dir);
        sim::Pc::Use(fs::absolute(opts->dir));
        const fs::path setup = SetupBinary();
        if (setup.empty()) throw VerbError("ValdoroSysSetup not found (set VALDORO_SETUP)");
        // Its folder is made as needed, as copying a file there in Explorer would.
        const auto slash = opts->path.find_last_of('\\');
        // A failure here is not tested; it shows when ResolvePath below, which needs the parent to
        // exist, fails.
        if (slash != std::string::npos && slash > 2) win::ForceDirectories(opts->path.substr(0, slash));
        fs::path host;
        win::DWORD error = 0;
        if (!sim::Pc::Current().ResolvePath(opts->path, host, error, sim::ResolveMode::ParentExists))
            throw VerbError("cannot write " + opts->path + " (error " + std::to_string(error) + ")");
        std::error_code ec;
        if (fs::is_directory(host, ec)) throw VerbError("cannot write " + opts->path + ": it is a folder");
        if (sim::Pc::Current().GetStore().IsLocked(host))
            throw VerbError("cannot write " + opts->path + " (error 32)");
        // The program file is a shell script, replacing any file there, that execs the setup
        // binary with every argument passed on unchanged; the version appears only on its
        // FileVersion line.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        // The environment (VALDORO_PC, VALDORO_EXE, VALDORO_CMDLINE) comes from the shell.
        out << "#!/bin/sh\n"
            << "# ValdoroSysSetup on the simulated PC\n"
            << "# FileVersion: " << opts->version << "\n"
            << "exec " << ShellQuote(setup.string()) << " \"$@\"\n";
        out.close();
        // The stream is checked after close, so write errors that appear only when the buffer is
        // flushed are still reported.
        if (!out) throw VerbError("cannot write " + opts->path);
        // Execute bits for owner, group and others are added to the existing ones; an error here
        // is ignored.
        fs::permissions(host, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    });
}

// ---- 7z ----

struct ArchiveReader {
    // Owns one libarchive read handle and frees it when the reader goes out of scope, so every
    // early return in CheckArchive and Extract releases it.
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// The parts of an entry name inside the output folder; false when it would leave it
// (absolute, a drive, "..").
bool EntryParts(const std::string& name, std::vector<std::string>& parts) {
    // Both slash kinds separate parts; empty parts and "." are dropped. "a/./b\c" gives a, b, c
    // and "a//b" gives a, b, while "a/../b", "C:x", "a/b:c" and "/etc" are refused, as is "./"
    // since no part is left.
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    std::string part;
    auto flush = [&]() {
        if (part == "..") return false;
        if (part.find(':') != std::string::npos) return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            part += c;
        }
    }
    return flush() && !parts.empty();
}

// Joins folder and the first count parts with backslashes, adding none after a folder that already
// ends in one: "C:\" with [a, b] and count 2 gives "C:\a\b".
std::string JoinWindows(const std::string& folder, const std::vector<std::string>& parts, std::size_t count) {
    std::string path = folder;
    for (std::size_t i = 0; i < count; ++i) {
        if (!path.empty() && path.back() != '\\') path += '\\';
        path += parts[i];
    }
    return path;
}

// Creates each missing level below out, matching existing folders in any letter case.
bool MakeFolders(const std::string& out, const std::vector<std::string>& parts, std::size_t count,
                 std::string& error) {
    // Goes one level at a time: for out "C:\OUT", parts [a, b] and count 2 it handles C:\OUT\a,
    // then C:\OUT\a\b. Each level is resolved through the PC and created on the host only when no
    // folder is there; count 0 creates nothing.
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string path = JoinWindows(out, parts, i);
        fs::path host;
        win::DWORD code = 0;
        if (!sim::Pc::Current().ResolvePath(path, host, code, sim::ResolveMode::ParentExists)) {
            error = path + " (error " + std::to_string(code) + ")";
            return false;
        }
        std::error_code ec;
        if (fs::is_directory(host, ec)) continue;
        // A level that exists as a file makes create_directory fail, and the error names that
        // Windows path.
        if (!fs::create_directory(host, ec)) {
            error = path + " (" + ec.message() + ")";
            return false;
        }
    }
    return true;
}

bool OpenArchive(ArchiveReader& reader, const fs::path& file) {
    // Only the 7z format is enabled, with every compression filter, and the file is read in 64 KiB
    // blocks.
    archive_read_support_format_7zip(reader.a);
    archive_read_support_filter_all(reader.a);
    return archive_read_open_filename(reader.a, file.c_str(), 64 * 1024) == ARCHIVE_OK;
}

// First pass: every entry must be a file or folder that stays inside the output folder, or
// nothing is extracted at all.
int CheckArchive(const fs::path& file, const std::string& archiveName) {
    ArchiveReader reader;
    if (!OpenArchive(reader, file)) {
        std::cerr << "ERROR: " << archiveName << ": cannot open the file as archive\n";
        return kSevenZipFatal;
    }
    // Only headers are read and each entry's data is skipped. Every entry is examined even after a
    // refusal, so all offending names are printed before the pass fails; links, devices and
    // hard-link entries are refused along with names that leave the folder.
    int refused = 0;
    archive_entry* entry = nullptr;
    int r;
    std::vector<std::string> parts;
    while ((r = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* name = archive_entry_pathname(entry);
        const std::string text = name ? name : "";
        const auto type = archive_entry_filetype(entry);
        const bool plain = (type == AE_IFREG || type == AE_IFDIR) && archive_entry_hardlink(entry) == nullptr;
        if (!EntryParts(text, parts) || !plain) {
            std::cerr << "ERROR: refused entry outside the output folder or not a plain file: " << text
                      << "\n";
            ++refused;
        }
        archive_read_data_skip(reader.a);
    }
    // A header loop that ends in anything but EOF means a damaged archive, fatal whatever the
    // refusal count.
    if (r != ARCHIVE_EOF) {
        std::cerr << "ERROR: " << archiveName << ": " << archive_error_string(reader.a) << "\n";
        return kSevenZipFatal;
    }
    return refused == 0 ? kSevenZipOk : kSevenZipFatal;
}

// Removes a working file unless it was renamed into place.
struct WorkingFile {
    // path is cleared after a successful rename so the destructor leaves the placed file alone; fd
    // is set to -1 once closed by hand so it is not closed twice.
    fs::path path;
    int fd = -1;
    ~WorkingFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Working files live in one folder of the PC, outside its drives, named after the extractor's
// process: a run that is killed leaves its files there, and the next run removes those of
// extractors that no longer run. Nothing the PC's programs see is ever touched.
const char* const kWorkingFolder = "7z-working";

fs::path WorkingFolder() {
    return sim::Pc::Current().Root() / kWorkingFolder;
}

bool ProcessRuns(pid_t pid) {
    // Signal 0 only probes: success, or EPERM for a process owned by another user, both count as
    // running; a pid of 0 or below never does.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Removes the working files that ended extractors left.
void RemoveDeadWorkingFiles() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(WorkingFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        // Names follow "<pid>-XXXXXX" from ExtractFile, and the text before the first dash must be
        // all digits: "4123-Ab9xQz" is removed once process 4123 has ended, while "x-1" and "-1"
        // are left. A missing folder gives an empty iteration, and removal errors are ignored.
        if (dash == std::string::npos || dash == 0) continue;
        pid_t pid = 0;
        const auto [end, err] = std::from_chars(name.data(), name.data() + dash, pid);
        if (err != std::errc() || end != name.data() + dash || ProcessRuns(pid)) continue;
        fs::remove(entry.path(), ec);
    }
}

// Writes one entry's data to a working file and renames it into place only when all of it
// arrived intact, so that a damaged entry or an interrupted run never leaves a broken file
// where a good one stood. A CRC or data error names the entry's file, as 7-Zip does.
bool ExtractFile(archive* in, archive_entry* entry, const fs::path& target, const std::string& windowsPath) {
    WorkingFile working;
    std::error_code made;
    fs::create_directories(WorkingFolder(), made);
    std::string pattern = (WorkingFolder() / (std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively;
    // O_CLOEXEC closes the descriptor in any program this process executes.
    working.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (working.fd < 0) {
        std::cerr << "ERROR: cannot open output file " << windowsPath << " (" << std::strerror(errno) << ")\n";
        return false;
    }
    working.path = pattern;
    ::fchmod(working.fd, 0644);
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        // Each block carries its own offset and blocks may leave gaps, so data is written with
        // pwrite at that offset instead of appended.
        const int r = archive_read_data_block(in, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            // libarchive reports a failed CRC as a warning; for 7-Zip it is an error like any other.
            const char* message = archive_error_string(in);
            const std::string text = message != nullptr ? message : "";
            // The message decides the label: "CRC" or "crc" anywhere in it prints "CRC Failed",
            // anything else "Data Error". Returning false lets WorkingFile's destructor remove the
            // working file, so the target is untouched.
            const bool crc = text.find("CRC") != std::string::npos || text.find("crc") != std::string::npos;
            std::cerr << "ERROR: " << (crc ? "CRC Failed" : "Data Error") << " : " << windowsPath;
            if (!text.empty()) std::cerr << " (" << text << ")";
            std::cerr << "\n";
            return false;
        }
        const char* data = static_cast<const char*>(buffer);
        while (size > 0) {
            // pwrite may write less than asked; the loop advances data, size and offset by what
            // was written, retries on EINTR and fails on 0 or any other error.
            const ssize_t n = ::pwrite(working.fd, data, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::cerr << "ERROR: " << windowsPath << ": " << std::strerror(errno) << "\n";
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
    }
    // A sparse tail has no data block of its own.
    if (archive_entry_size_is_set(entry) && ::ftruncate(working.fd, archive_entry_size(entry)) != 0) {
        std::cerr << "ERROR: " << windowsPath << ": " << std::strerror(errno) << "\n";
        return false;
    }
    if (archive_entry_mtime_is_set(entry)) {
        // The entry's modification time is set as both access and modification time before the
        // rename, so the placed file carries it; a failure is ignored.
        const timespec times[2] = {{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(working.fd, times);
    }
    // The data is synced and the descriptor closed before the rename; if any of the three fails,
    // errno is reported and the target stays as it was.
    const bool synced = ::fsync(working.fd) == 0;
    const bool closed = ::close(working.fd) == 0;
    working.fd = -1;
    if (!synced || !closed || ::rename(working.path.c_str(), target.c_str()) != 0) {
        std::cerr << "ERROR: " << windowsPath << ": " << std::strerror(errno) << "\n";
        return false;
    }
    working.path.clear();
    return true;
}

int Extract(const fs::path& file, const std::string& archiveName, const std::string& out) {
    fs::path hostOut;
    win::DWORD code = 0;
    sim::Pc& pc = sim::Pc::Current();
    // The output folder must already exist as a folder on the PC; SevenZip creates it before
    // calling.
    if (!pc.ResolvePath(out, hostOut, code, sim::ResolveMode::Existing) || !fs::is_directory(hostOut)) {
        std::cerr << "ERROR: cannot use the output folder " << out << " (error " << code << ")\n";
        return kSevenZipFatal;
    }
    ArchiveReader reader;
    if (!OpenArchive(reader, file)) {
        std::cerr << "ERROR: " << archiveName << ": cannot open the file as archive\n";
        return kSevenZipFatal;
    }
    std::error_code ec;
    // realOut is the output folder with links resolved, the reference each target's real parent
    // folder is compared against below.
    const fs::path realOut = fs::canonical(hostOut, ec);
    int errors = 0;
    int files = 0;
    archive_entry* entry = nullptr;
    int r;
    std::vector<std::string> parts;
    while ((r = archive_read_next_header(reader.a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const std::string name = archive_entry_pathname(entry);
        EntryParts(name, parts); // checked in the first pass
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        std::string error;
        // A folder entry has all its levels made, a file entry all but its own name: "a/b/c.txt"
        // under C:\OUT makes C:\OUT\a and C:\OUT\a\b, then writes C:\OUT\a\b\c.txt.
        if (!MakeFolders(out, parts, folder ? parts.size() : parts.size() - 1, error)) {
            std::cerr << "ERROR: cannot create folder " << error << "\n";
            ++errors;
            archive_read_data_skip(reader.a);
            continue;
        }
        if (folder) continue; // existing folders are kept as they are
        const std::string windowsPath = JoinWindows(out, parts, parts.size());
        fs::path target;
        if (!pc.ResolvePath(windowsPath, target, code, sim::ResolveMode::ParentExists)) {
            std::cerr << "ERROR: cannot open output file " << windowsPath << " (error " << code << ")\n";
            ++errors;
            archive_read_data_skip(reader.a);
            continue;
        }
        // The folder it lands in must really be inside the output folder (no link leads out).
        const fs::path relative = fs::canonical(target.parent_path(), ec).lexically_relative(realOut);
        // lexically_relative gives "." when the parent is the output folder itself, an empty path
        // when the two cannot be related, and a path starting with ".." when it lies outside; the
        // last two are refused, as are a target that is a folder and one the store has locked.
        if (ec || relative.empty() || *relative.begin() == ".." || fs::is_directory(target, ec) ||
            pc.GetStore().IsLocked(target)) {
            std::cerr << "ERROR: cannot open output file " << windowsPath << "\n";
            ++errors;
            archive_read_data_skip(reader.a);
            continue;
        }
        // A failed entry counts as an error but extraction goes on with the next entry.
        if (!ExtractFile(reader.a, entry, target, windowsPath)) {
            ++errors;
            continue;
        }
        ++files;
    }
    if (r != ARCHIVE_EOF) {
        std::cerr << "ERROR: " << archiveName << ": " << archive_error_string(reader.a) << "\n";
        return kSevenZipFatal;
    }
    // Any entry error makes the whole run fatal after the count is printed, though entries that
    // succeeded stay in place.
    if (errors > 0) {
        std::cerr << "Sub items Errors: " << errors << "\n";
        return kSevenZipFatal;
    }
    std::cout << "Files: " << files << "\nEverything is Ok\n";
    return kSevenZipOk;
}

// 7za.exe x -y -o"OUT" "ARCHIVE"
int SevenZip(const std::vector<std::string>& args) {
    std::string command, archiveName, out;
    for (const auto& a : args) {
        // Only the switches of one 7za form are known: -o or -O with the folder joined to it
        // ("-oC:\OUT" gives C:\OUT), and -y or -Y, which changes nothing since files are always
        // replaced. Any other switch, or a third bare word, is a command-line error.
        if (a.size() >= 2 && a[0] == '-' && (a[1] == 'o' || a[1] == 'O')) {
            out = a.substr(2);
        } else if (a == "-y" || a == "-Y") {
            // every question is answered yes: existing files are replaced
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "Command Line Error: Unsupported switch: " << a << "\n";
            return kSevenZipCommandLine;
        } else if (command.empty()) {
            command = a;
        } else if (archiveName.empty()) {
            archiveName = a;
        } else {
            std::cerr << "Command Line Error: Unsupported file filter: " << a << "\n";
            return kSevenZipCommandLine;
        }
    }
    if (command != "x" && command != "X") {
        std::cerr << "Command Line Error: Unsupported command: " << command << "\n";
        return kSevenZipCommandLine;
    }
    if (archiveName.empty()) {
        std::cerr << "Command Line Error: Cannot find archive name\n";
        return kSevenZipCommandLine;
    }
    // Without -o the PC's current folder is used. Trailing backslashes are trimmed, but a root
    // keeps its own: "C:\OUT\\" becomes "C:\OUT" and "C:\" stays.
    if (out.empty()) out = win::GetCurrentDirectory();
    while (out.size() > 3 && out.back() == '\\')
        out.pop_back();

    sim::Pc& pc = sim::Pc::Current();
    fs::path archiveHost;
    win::DWORD code = 0;
    if (!pc.ResolvePath(archiveName, archiveHost, code, sim::ResolveMode::Existing) ||
        !fs::is_regular_file(archiveHost)) {
        std::cerr << "ERROR: The system cannot find the file specified: " << archiveName << "\n";
        return kSevenZipFatal;
    }
    // The archive is found, old working files swept and every entry vetted before the output
    // folder is created and anything extracted, so a refused archive leaves no new folder and
    // writes nothing.
    RemoveDeadWorkingFiles();
    std::cout << "Extracting archive: " << archiveName << "\n";
    if (int r = CheckArchive(archiveHost, archiveName); r != kSevenZipOk) return r;
    if (!win::DirectoryExists(out) && !win::ForceDirectories(out)) {
        std::cerr << "ERROR: cannot create the output folder " << out << " (error " << win::GetLastError()
                  << ")\n";
        return kSevenZipFatal;
    }
    return Extract(archiveHost, archiveName, out);
}

void AddSevenZip(CLI::App& app) {
    auto* verb = app.add_subcommand("7z", "Extract a 7-Zip archive on the PC: 7z DIR x -y -oOUT ARCHIVE");
    struct Options {
        std::string dir, cmdline;
        bool hasCmdline = false;
    };
    auto opts = std::make_shared<Options>();
    verb->add_option("--cmdline", opts->cmdline,
                     "Raw command line, read as 7-Zip reads its own (backslashes are plain)");
    verb->add_option("dir", opts->dir, "PC folder")->required();
    verb->prefix_command();
    verb->callback([verb, opts] {
        if (!sim::Pc::IsPcFolder(opts->dir)) throw VerbError("not a simulated PC: " + opts->dir);
        sim::Pc::Use(fs::absolute(opts->dir));
        std::vector<std::string> args = verb->remaining();
        // The --cmdline text is split the way 7-Zip splits its own, and those words go before any
        // words given after dir.
        if (verb->count("--cmdline") > 0) {
            auto raw = win::SplitProgramParameters(opts->cmdline);
            args.insert(args.begin(), raw.begin(), raw.end());
        }
        int code = SevenZip(args);
        std::cout.flush();
        std::exit(code);
    });
}

void AddBuiltin(CLI::App& app) {
    auto* verb = app.add_subcommand("builtin", "Run a built-in system program on the PC of VALDORO_PC");
    auto name = std::make_shared<std::string>();
    verb->add_option("name", *name, "regedit.exe, regsvr32.exe, net, netsh, wusa.exe")->required();
    verb->prefix_command();
    verb->callback([verb, name] {
        sim::Pc::Current(); // a one-line error when VALDORO_PC names no PC
        // The name is checked only after Current() has confirmed VALDORO_PC names a PC; the
        // program's code is then cut to its low 8 bits for the host exit status.
        if (!sim::IsBuiltin(*name)) throw VerbError("no such built-in program: " + *name);
        int code = sim::RunBuiltin(*name, verb->remaining());
        std::cout.flush();
        std::exit(code & 0xFF);
    });
}

} // namespace

// Registers the four verbs run, setup-exe, 7z and builtin on app.
void AddProgramVerbs(CLI::App& app) {
    AddRun(app);
    AddSetupExe(app);
    AddSevenZip(app);
    AddBuiltin(app);
}

} // namespace pcsim
