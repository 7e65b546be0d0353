// pcsim create, profile, ls and mkfile: making a PC and looking at or adding to its drives.
#include "platform/Files.h"
#include "platform/sim/Pc.h"
#include "platform/sim/PeWriter.h"
#include "tools/pcsim/Verbs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace pcsim {

namespace {

namespace fs = std::filesystem;

struct DriveTypeName {
    const char* name;
    win::UINT type;
};
constexpr DriveTypeName kDriveTypes[] = {
    {"fixed", 3}, {"cdrom", 5}, {"removable", 2}, {"missing", 1}, // DRIVE_* values
};

// "D:cdrom" -> letter and type.
bool ParseDrive(const std::string& text, sim::DriveInfo& drive) {
    // Needs a letter, a colon and at least one more character, so "D:" or "1:fixed" fails here
    // before any lookup. A lower-case letter is accepted and made upper case, so "d:cdrom" gives
    // letter 'D' and type 5. On a false return drive may already hold the letter, so callers rely
    // on it only after a true.
    if (text.size() < 3 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // The text after the colon must equal a table name exactly, in lower case: "D:CDROM" fails.
    for (const auto& t : kDriveTypes)
        if (text.substr(2) == t.name) {
            drive.type = t.type;
            return true;
        }
    return false;
}

std::string FormatTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // gmtime_r breaks the time down as UTC, so 0 prints "1970-01-01 00:00:00"; the 19-character
    // result fits the 32-byte buffer.
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

std::string FormatAttributes(win::DWORD a) {
    // One fixed column per attribute in the order D, R, H, S, A, with '-' where the bit is clear;
    // a read-only file with the archive bit gives "-R--A".
    std::string s = "-----";
    if (a & win::FILE_ATTRIBUTE_DIRECTORY) s[0] = 'D';
    if (a & win::FILE_ATTRIBUTE_READONLY) s[1] = 'R';
    if (a & win::FILE_ATTRIBUTE_HIDDEN) s[2] = 'H';
    if (a & win::FILE_ATTRIBUTE_SYSTEM) s[3] = 'S';
    if (a & win::FILE_ATTRIBUTE_ARCHIVE) s[4] = 'A';
    return s;
}

void AddCreate(CLI::App& app) {
    struct Args {
        std::string profile, computerName, userName, dir;
        std::vector<std::string> drives;
    };
    // The options live in a shared_ptr that the callback captures, so the parsed values outlive
    // AddCreate and are still there when CLI runs the callback.
    auto args = std::make_shared<Args>();
    CLI::App* create =
        app.add_subcommand("create", "Create a simulated PC folder from a ready-made profile");
    create->add_option("--profile", args->profile, "Ready-made profile")
        ->required()
        ->check(CLI::IsMember(sim::ProfileNames()));
    create->add_option("--computer-name", args->computerName, "Computer name (default POS-PC)");
    create->add_option("--user-name", args->userName, "User name (default Owner)");
    create
        ->add_option("--drive", args->drives, "Drive type, LETTER:fixed|cdrom|removable|missing (repeatable)")
        ->check([](const std::string& text) {
            sim::DriveInfo d;
            return ParseDrive(text, d) ? std::string() : "expected LETTER:fixed|cdrom|removable|missing";
        });
    create->add_option("DIR", args->dir, "New PC folder (absent or empty)")->required();
    create->callback([args] {
        sim::CreateOptions options;
        options.computerName = args->computerName;
        options.userName = args->userName;
        // Without --drive the drive list stays empty when CreatePc gets it. With any --drive the
        // list starts from C fixed and D cdrom, and each value replaces the drive of its letter or
        // is appended, later values winning: --drive D:missing --drive E:removable --drive E:fixed
        // gives C fixed, D missing, E fixed.
        if (!args->drives.empty()) {
            options.drives = {{'C', 3}, {'D', 5}};
            for (const std::string& text : args->drives) {
                sim::DriveInfo d;
                ParseDrive(text, d);
                auto it = std::find_if(options.drives.begin(), options.drives.end(),
                                       [&](const sim::DriveInfo& x) { return x.letter == d.letter; });
                if (it != options.drives.end())
                    *it = d;
                else
                    options.drives.push_back(d);
            }
        }
        std::string error;
        if (!sim::CreatePc(args->dir, args->profile, options, error)) throw VerbError(error);
        std::cout << "created " << args->profile << " PC in " << args->dir << "\n";
    });
}

void AddProfile(CLI::App& app) {
    auto dir = std::make_shared<std::string>();
    CLI::App* profile = app.add_subcommand("profile", "Print the profile of a simulated PC");
    profile->add_option("DIR", *dir, "PC folder")->required();
    profile->callback([dir] {
        // UsePc refuses a folder that is not a PC; then profile.ini is copied to stdout byte for
        // byte.
        UsePc(*dir);
        std::ifstream in(fs::path(*dir) / "profile.ini", std::ios::binary);
        std::cout << in.rdbuf();
    });
}

void AddProfiles(CLI::App& app) {
    CLI::App* profiles = app.add_subcommand("profiles", "List the ready-made profiles, one a line");
    profiles->callback([] {
        for (const std::string& name : sim::ProfileNames())
            std::cout << name << "\n";
    });
}

void AddLs(CLI::App& app) {
    struct Args {
        std::string dir, path;
    };
    auto args = std::make_shared<Args>();
    CLI::App* ls = app.add_subcommand("ls", "List files on a simulated PC, like dir");
    ls->add_option("DIR", args->dir, "PC folder")->required();
    ls->add_option("PATH", args->path, "Windows folder or pattern (C:\\WINDOWS, C:\\A\\*.dll)")->required();
    ls->callback([args] {
        UsePc(args->dir);
        // A trailing backslash, or a path naming an existing folder, means the folder's contents,
        // so "C:\WINDOWS\" and "C:\WINDOWS" both become "C:\WINDOWS\*"; anything else, such as
        // "C:\A\*.dll", is used as the pattern unchanged.
        std::string pattern = args->path;
        if (pattern.back() == '\\')
            pattern += "*";
        else if (win::DirectoryExists(pattern))
            pattern += "\\*";
        std::vector<win::FindData> found;
        if (!win::FindFiles(pattern, found))
            throw VerbError("nothing matches " + args->path + " (" + Describe(win::GetLastError()) + ")");
        // Folders come first, then entries by name in plain byte order, so upper-case names sort
        // before lower-case ones.
        std::sort(found.begin(), found.end(), [](const win::FindData& a, const win::FindData& b) {
            if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory();
            return a.name < b.name;
        });
        for (const win::FindData& f : found) {
            char line[128];
            // Each row is the UTC write time, the attribute column, then the size right-aligned in
            // 12 characters or <DIR>; the name is printed outside the 128-byte buffer, so a long
            // name is never cut.
            std::snprintf(line, sizeof line, "%s  %s  %12s  ", FormatTime(f.lastWriteTime).c_str(),
                          FormatAttributes(f.attributes).c_str(),
                          f.IsDirectory() ? "<DIR>" : std::to_string(f.size).c_str());
            std::cout << line << f.name << "\n";
        }
    });
}

void AddMkfile(CLI::App& app) {
    struct Args {
        std::string dir, path, version, text;
        bool x64 = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* mkfile =
        app.add_subcommand("mkfile", "Make a file on a simulated PC: a PE image with a version, or text");
    mkfile->add_option("DIR", args->dir, "PC folder")->required();
    mkfile->add_option("PATH", args->path, "Windows path of the new file (missing folders are made)")
        ->required();
    CLI::Option* version =
        mkfile->add_option("--version", args->version, "File version A.B.C.D of a PE image")
            ->check([](const std::string& text) {
                return sim::ParseVersionText(text) ? std::string() : "expected A.B.C.D, each 0..65535";
            });
    CLI::Option* text = mkfile->add_option("--text", args->text, "Contents of a plain file");
    // --x64 requires --version, and --version and --text cannot be given together.
    mkfile->add_flag("--x64", args->x64, "Make a 64-bit (PE32+) image")->needs(version);
    version->excludes(text);
    mkfile->callback([args] {
        UsePc(args->dir);
        // With neither option the file is written empty; with --text it holds that text; with
        // --version a generated PE image replaces it, PE32+ under --x64. ParseVersionText is
        // dereferenced without a test because the option's check already refused any text it
        // cannot parse.
        std::string data = args->text;
        if (!args->version.empty())
            data = sim::MakeVersionedPe(*sim::ParseVersionText(args->version),
                                        args->x64 ? sim::PeKind::Pe32Plus : sim::PeKind::Pe32);
        // Missing parent folders are made before writing, so "C:\NEW\SUB\a.txt" can be written on
        // a PC without C:\NEW.
        MakeParentFolder(args->path);
        if (!win::WriteFileBytes(args->path, data))
            throw VerbError("cannot write " + args->path + " (" + Describe(win::GetLastError()) + ")");
    });
}

} // namespace

// The system's text for a Windows error, on one line.
std::string Describe(win::DWORD code) {
    std::string text = win::SysErrorMessage(code);
    // Trailing line breaks are dropped first, then any left inside become spaces, so the message
    // stays on one line after the "error N: " prefix.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return "error " + std::to_string(code) + ": " + text;
}

// Makes dir the PC of this process; a folder that is not a PC or a broken store is an error.
void UsePc(const std::string& dir) {
    if (!sim::Pc::IsPcFolder(dir)) throw VerbError("not a simulated PC folder: " + dir);
    // Current() is called right after Use so that a store that cannot be opened throws here,
    // inside the try, and reaches the user as a VerbError.
    try {
        sim::Pc::Use(dir);
        sim::Pc::Current();
    } catch (const std::exception& e) {
        throw VerbError(e.what());
    }
}

void MakeParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    // With no backslash, or the last one at index 2 or before as in "C:\a.txt", the file is in a
    // root and no folder is needed; for "C:\A\B\x.dll" the folder is "C:\A\B", made with all its
    // missing levels.
    if (slash == std::string::npos || slash <= 2) return;
    const std::string folder = path.substr(0, slash);
    if (!win::DirectoryExists(folder) && !win::ForceDirectories(folder))
        throw VerbError("cannot create " + folder + " (" + Describe(win::GetLastError()) + ")");
}

// Registers the five verbs create, profile, profiles, ls and mkfile on app.
void AddPcVerbs(CLI::App& app) {
    AddCreate(app);
    AddProfile(app);
    AddProfiles(app);
    AddLs(app);
    AddMkfile(app);
}

} // namespace pcsim
