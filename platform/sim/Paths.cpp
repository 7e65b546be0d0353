// Windows paths on the simulated PC: drive letters, case-insensitive components, Windows' errors.
#include "platform/sim/PathRules.h"

#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace sim {

namespace paths {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Code points, ASCII folded to lower case, so that '?' takes one whole character.
static std::u32string Decode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        int used = 1;
        while (used < n && i + used < text.size() &&
               (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
            ++used;
        }
        if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
        out.push_back(cp);
        i += used;
    }
    return out;
}

static bool Glob(const std::u32string& p, const std::u32string& s) {
    std::size_t pi = 0, si = 0, starP = std::u32string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starS = si;
        } else if (starP != std::u32string::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
    if (pattern == "*" || pattern == "*.*") return true;
    std::u32string p = Decode(pattern), s = Decode(name);
    if (Glob(p, s)) return true;
    // A trailing ".*" also matches the end of a name without extension ("foo.*" finds "foo").
    if (p.size() >= 2 && p.ends_with(U".*") && Glob(p.substr(0, p.size() - 2), s) &&
        s.find(U'.') == std::u32string::npos)
        return true;
    // A trailing "." asks for names without extension ("*." finds "README").
    if (p.size() >= 2 && p.back() == U'.' && s.find(U'.') == std::u32string::npos &&
        Glob(p.substr(0, p.size() - 1), s))
        return true;
    return false;
}

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

void SplitLast(const std::string& path, std::string& folder, std::string& name) {
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) {
        // "C:*.txt" keeps its drive as the folder part.
        std::size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
        folder = path.substr(0, colon);
        name = path.substr(colon);
        return;
    }
    folder = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
}

namespace {
std::mutex cwdMutex;
fs::path cwdRoot;    // the PC the current folder belongs to
std::string cwdPath; // Windows path, "C:\\" or "C:\\A" (no trailing separator but for a root)
} // namespace

std::string CurrentDirectory(const Pc& pc) {
    std::lock_guard lock(cwdMutex);
    if (cwdRoot != pc.Root()) {
        cwdRoot = pc.Root();
        // A program started by the setup inherits its folder through the environment.
        const char* inherited = std::getenv("VALDORO_CWD");
        if (inherited != nullptr && std::strlen(inherited) >= 3 && inherited[1] == ':' &&
            IsSeparator(inherited[2]))
            cwdPath = inherited;
        else
            cwdPath = pc.GetProfile().windowsFolder.substr(0, 2) + "\\";
        if (cwdPath.size() < 3 || cwdPath[1] != ':') cwdPath = "C:\\";
    }
    return cwdPath;
}

void SetCurrentDirectory(const Pc& pc, const std::string& windowsPath) {
    std::lock_guard lock(cwdMutex);
    cwdRoot = pc.Root();
    cwdPath = windowsPath;
}

} // namespace paths

namespace {

bool IsInvalidNameChar(unsigned char c) {
    return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices on Windows, with or without an
// extension and trailing blanks ("nul.txt", "COM1 .log"); the simulated PC has none of them.
bool IsDeviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = win::LowerAscii(base);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Splits the path part after the drive into components, applying "." and ".." lexically and
// stripping trailing dots and spaces as Windows does; ".." never climbs above the root.
bool AppendComponents(const std::string& text, std::vector<std::string>& parts, win::DWORD& error) {
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t end = i;
        while (end < text.size() && !paths::IsSeparator(text[end]))
            ++end;
        std::string part = text.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        for (unsigned char c : part) {
            if (IsInvalidNameChar(c)) {
                error = win::ERROR_INVALID_NAME;
                return false;
            }
        }
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.pop_back();
        if (part.empty()) continue; // "..." and the like name the folder itself
        parts.push_back(part);
    }
    return true;
}

// The drive letter and components of a full Windows path, relative forms completed against
// the current folder.
bool Normalize(const Pc& pc, const std::string& path, char& drive, std::vector<std::string>& parts,
               win::DWORD& error) {
    parts.clear();
    if (path.empty()) {
        error = win::ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::string rest;
    if (path.size() >= 2 && paths::IsSeparator(path[0]) && paths::IsSeparator(path[1])) {
        // "\\?\C:\..." is a local path without the length limit's parsing; all else is a share.
        if (path.size() >= 6 && (path[2] == '?' || path[2] == '.') && paths::IsSeparator(path[3]) &&
            IsLetter(path[4]) && path[5] == ':')
            return Normalize(pc, path.substr(4), drive, parts, error);
        error = win::ERROR_BAD_NETPATH;
        return false;
    }
    std::string cwd = paths::CurrentDirectory(pc);
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        drive = win::UpperAsciiChar(path[0]);
        rest = path.substr(2);
        if (rest.empty() || !paths::IsSeparator(rest[0])) {
            // "C:name" is relative to the current folder when it is on that drive.
            if (win::UpperAsciiChar(cwd[0]) == drive && !AppendComponents(cwd.substr(2), parts, error)) return false;
        }
    } else {
        drive = win::UpperAsciiChar(cwd[0]);
        rest = path;
        if (!paths::IsSeparator(path[0]) && !AppendComponents(cwd.substr(2), parts, error)) return false;
    }
    return AppendComponents(rest, parts, error);
}

} // namespace

namespace paths {
bool FullPathName(const Pc& pc, const std::string& path, std::string& full, win::DWORD& error) {
    char drive = 'C';
    std::vector<std::string> parts;
    if (!Normalize(pc, path, drive, parts, error)) return false;
    full = std::string(1, drive) + ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i)
        full += (i == 0 ? "" : "\\") + parts[i];
    return true;
}
} // namespace paths

namespace {

// Finds name in folder in any letter case; an exact spelling wins.
bool FindEntry(const fs::path& folder, const std::string& name, fs::path& found) {
    std::error_code ec;
    fs::path exact = folder / name;
    if (fs::exists(fs::symlink_status(exact, ec))) {
        found = exact;
        return true;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (win::SameText(it->path().filename().string(), name)) {
            found = it->path();
            return true;
        }
    }
    return false;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
    auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

bool Pc::ResolvePath(const std::string& windowsPath, fs::path& hostPath, win::DWORD& error,
                     ResolveMode mode) const {
    char drive = 'C';
    std::vector<std::string> parts;
    if (!Normalize(*this, windowsPath, drive, parts, error)) return false;

    std::string full = std::string(1, drive) + ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i)
        full += (i ? "\\" : "") + parts[i];
    if (win::Utf16Length(full) >= win::MAX_PATH) {
        error = win::ERROR_FILENAME_EXCED_RANGE;
        return false;
    }

    // A device is not a file: no file or folder of that name can be made, opened or found.
    for (const std::string& part : parts) {
        if (IsDeviceName(part)) {
            error = win::ERROR_ACCESS_DENIED;
            return false;
        }
    }

    const DriveInfo* info = nullptr;
    for (const auto& d : profile_.drives)
        if (win::UpperAsciiChar(d.letter) == drive) info = &d;
    if (info == nullptr || info->type == win::DRIVE_NO_ROOT_DIR || info->type == win::DRIVE_UNKNOWN) {
        error = win::ERROR_PATH_NOT_FOUND;
        return false;
    }
    const fs::path drives = root_ / "drives";
    fs::path current = drives / std::string(1, drive);
    std::error_code ec;
    if (info->type == win::DRIVE_CDROM || info->type == win::DRIVE_REMOVABLE) {
        // Media count as present when the drive's folder holds anything.
        if (!fs::is_directory(current, ec) || fs::is_empty(current, ec)) {
            error = win::ERROR_NOT_READY;
            return false;
        }
    } else if (!fs::is_directory(current, ec)) {
        fs::create_directories(current, ec);
        if (ec) {
            error = win::ERROR_PATH_NOT_FOUND;
            return false;
        }
    }

    const fs::path drivesReal = fs::weakly_canonical(drives, ec);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        fs::path found;
        if (!FindEntry(current, parts[i], found)) {
            if (!last) {
                error = win::ERROR_PATH_NOT_FOUND;
                return false;
            }
            if (mode == ResolveMode::Existing) {
                error = win::ERROR_FILE_NOT_FOUND;
                return false;
            }
            found = current / parts[i];
        } else if (fs::is_symlink(fs::symlink_status(found, ec))) {
            // A host link must not lead out of the PC's drives.
            fs::path target = fs::weakly_canonical(found, ec);
            if (ec || !IsInside(target, drivesReal)) {
                error = win::ERROR_ACCESS_DENIED;
                return false;
            }
        }
        if (!last && !fs::is_directory(found, ec)) {
            error = win::ERROR_PATH_NOT_FOUND;
            return false;
        }
        current = found;
    }
    hostPath = current;
    return true;
}

std::string Pc::WindowsPathOf(const fs::path& hostPath) const {
    fs::path rel = hostPath.lexically_normal().lexically_relative(root_ / "drives");
    if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return {};
    auto it = rel.begin();
    std::string out = it->string() + ":\\";
    bool first = true;
    for (++it; it != rel.end(); ++it) {
        if (it->empty()) continue;
        if (!first) out += "\\";
        out += it->string();
        first = false;
    }
    return out;
}

} // namespace sim
