// The profile of a simulated PC (profile.ini), the ready-made profiles and the making of a new
// PC folder from one of them.
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"
#include "platform/sim/PeWriter.h"
#include "platform/sim/RegistryStore.h"
#include "platform/sim/sqlserver/Network.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>

namespace sim {

namespace {

// ---- profile.ini -------------------------------------------------------------------------

// Profile lines may end in CR LF.
std::string Trim(const std::string& s) {
    // Strips blanks, tabs and carriage returns from both ends, so a key or value read from a file
    // saved with CR LF line ends compares and parses like one saved with LF ends.
    return win::Trim(s, " \t\r");
}

// Decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    // Reads the whole text as one number. "0x1F" gives 31 in base 16. A bare "0x" is too short for
    // the prefix test, so it is read as decimal, stops after the 0 and fails because not all the
    // text was used. A sign, blanks, trailing text or a value beyond 64 bits also fail.
    int base = 10;
    const char* p = text.data();
    const char* end = p + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // The value must use up the text exactly and must not exceed max, the largest value of the
    // profile field's type, so 256 fails for an 8-bit field.
    auto [next, ec] = std::from_chars(p, end, value, base);
    return ec == std::errc() && next == end && p != end && value <= max;
}

// Accepts three spellings for each value in any letter case ("Yes", "TRUE", "0"). Any other text
// leaves value unchanged and returns false, which Load reports as a bad value.
bool ParseBool(const std::string& text, bool& value) {
    const std::string t = win::LowerAscii(text);
    if (t == "1" || t == "yes" || t == "true") {
        value = true;
        return true;
    }
    if (t == "0" || t == "no" || t == "false") {
        value = false;
        return true;
    }
    return false;
}

// Formats value as "0x" and at least digits upper-case hex digits, zero-padded: Hex(0x110, 4)
// gives "0x0110". ParseNumber reads this form back.
std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

// Maps the drive type words of profile.ini to the Windows drive type constants. DriveList and
// ParseDrives both search this table, so a word added here is written and read alike.
struct DriveTypeName {
    const char* name;
    win::UINT type;
};
constexpr DriveTypeName kDriveTypes[] = {
    {"fixed", win::DRIVE_FIXED},   {"cdrom", win::DRIVE_CDROM},         {"removable", win::DRIVE_REMOVABLE},
    {"remote", win::DRIVE_REMOTE}, {"missing", win::DRIVE_NO_ROOT_DIR},
};

// Writes drives as blank-separated "letter:type" items: C fixed and D cdrom give "C:fixed
// D:cdrom", the form ParseDrives reads.
std::string DriveList(const std::vector<DriveInfo>& drives) {
    std::string text;
    for (const DriveInfo& d : drives) {
        // A type with no name in kDriveTypes is written as its number.
        std::string type = std::to_string(d.type);
        for (const auto& t : kDriveTypes)
            if (t.type == d.type) type = t.name;
        // Appended piece by piece: the concatenated temporaries make GCC 12 at -O3 warn (restrict).
        if (!text.empty()) text += ' ';
        text += d.letter;
        text += ':';
        text += type;
    }
    return text;
}

// One key of profile.ini: how it is read from text and written as text.
struct Key {
    // The key as written in profile.ini. Load lowers the key of each line before comparing, so the
    // names here are kept in lower case.
    const char* name;
    // Sets the profile field from the trimmed value text. False means the text is not valid for
    // the field, and Load stops with an error.
    std::function<bool(Profile&, const std::string&)> read;
    // Gives the text Save writes after "name=", which read must accept again.
    std::function<std::string(const Profile&)> write;
};

// Builds a key for an integer field by member pointer. Reading caps the value at the largest value
// of T, so an out-of-range number is rejected rather than cut. With hexDigits set, writing uses
// Hex, so suite_mask 0x0110 is saved as "0x0110" rather than "272".
template <typename T> Key NumberKey(const char* name, T Profile::*field, int hexDigits = 0) {
    return {name,
            [field](Profile& p, const std::string& text) {
                std::uint64_t value = 0;
                if (!ParseNumber(text, std::numeric_limits<T>::max(), value)) return false;
                p.*field = static_cast<T>(value);
                return true;
            },
            [field, hexDigits](const Profile& p) {
                return hexDigits ? Hex(static_cast<unsigned>(p.*field), hexDigits) : std::to_string(p.*field);
            }};
}

// Any text is accepted, an empty value included, since the value is stored as it stands after
// trimming.
Key TextKey(const char* name, std::string Profile::*field) {
    return {name,
            [field](Profile& p, const std::string& text) {
                p.*field = text;
                return true;
            },
            [field](const Profile& p) { return p.*field; }};
}

// Writes "1" or "0"; on reading, ParseBool also accepts yes/no and true/false.
Key BoolKey(const char* name, bool Profile::*field) {
    return {name, [field](Profile& p, const std::string& text) { return ParseBool(text, p.*field); },
            [field](const Profile& p) { return std::string(p.*field ? "1" : "0"); }};
}

// Parses blank-separated "X:type" items into drives, replacing what was there. An empty text gives
// no drives and succeeds. The whole list fails on any item that is shorter than three characters,
// lacks the colon, names a letter outside A..Z, uses an unknown type word or repeats a letter.
// "c:Fixed d:CDROM" gives C fixed and D cdrom, since letter and type are case-folded.
bool ParseDrives(const std::string& text, std::vector<DriveInfo>& drives) {
    drives.clear();
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        if (item.size() < 3 || item[1] != ':') return false;
        DriveInfo d;
        d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
        if (d.letter < 'A' || d.letter > 'Z') return false;
        const std::string type = win::LowerAscii(item.substr(2));
        bool known = false;
        for (const auto& t : kDriveTypes)
            if (type == t.name) {
                d.type = t.type;
                known = true;
            }
        if (!known) return false;
        for (const DriveInfo& other : drives)
            if (other.letter == d.letter) return false;
        drives.push_back(d);
    }
    return true;
}

// The keys in the order Save writes them, built once on the first call as a function-local static.
// Load looks keys up here by name, so a Profile field missing from this list is neither saved nor
// loaded.
const std::vector<Key>& Keys() {
    static const std::vector<Key> keys = {
        TextKey("name", &Profile::name),
        NumberKey("major_version", &Profile::majorVersion),
        NumberKey("minor_version", &Profile::minorVersion),
        NumberKey("build_number", &Profile::buildNumber),
        NumberKey("platform_id", &Profile::platformId),
        TextKey("csd_version", &Profile::csdVersion),
        NumberKey("service_pack_major", &Profile::servicePackMajor),
        NumberKey("service_pack_minor", &Profile::servicePackMinor),
        NumberKey("suite_mask", &Profile::suiteMask, 4),
        NumberKey("product_type", &Profile::productType),
        NumberKey("processor_architecture", &Profile::processorArchitecture),
        BoolKey("has_native_system_info", &Profile::hasNativeSystemInfo),
        BoolKey("version_query_fails", &Profile::versionQueryFails),
        NumberKey("runtime_major", &Profile::runtimeMajor),
        NumberKey("runtime_minor", &Profile::runtimeMinor),
        NumberKey("default_language", &Profile::defaultLanguage, 4),
        NumberKey("ansi_code_page", &Profile::ansiCodePage),
        TextKey("computer_name", &Profile::computerName),
        TextKey("user_name", &Profile::userName),
        TextKey("windows_folder", &Profile::windowsFolder),
        TextKey("system_folder", &Profile::systemFolder),
        TextKey("program_files_folder", &Profile::programFilesFolder),
        TextKey("common_desktop_folder", &Profile::commonDesktopFolder),
        TextKey("common_programs_folder", &Profile::commonProgramsFolder),
        TextKey("desktop_folder", &Profile::desktopFolder),
        TextKey("programs_folder", &Profile::programsFolder),
        TextKey("fonts_folder", &Profile::fontsFolder),
        TextKey("temp_folder", &Profile::tempFolder),
        {"drives", [](Profile& p, const std::string& text) { return ParseDrives(text, p.drives); },
         [](const Profile& p) { return DriveList(p.drives); }},
        TextKey("loopback_address", &Profile::loopbackAddress),
    };
    return keys;
}

} // namespace

// Reads the file into a fresh Profile and moves it into *this only when every line was accepted.
// On any error *this is unchanged and error names the file and line. Keys not in the file keep the
// values of a default-constructed Profile; a key given twice takes its last value.
bool Profile::Load(const fs::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    Profile loaded;
    bool named = false;
    std::string line;
    // number counts every physical line, blank and comment lines included, so messages point at
    // the line an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // Drops the UTF-8 byte-order mark that some editors put before the first line; otherwise
        // the first key would not match any name.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string trimmed = Trim(line);
        // After trimming, a line that is empty or starts with # or ; is a comment. A # after a
        // value on the same line is not a comment and becomes part of the value.
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
        // Splits at the first '=', so a text value may itself contain '='.
        const auto equals = trimmed.find('=');
        const std::string where = file.string() + " line " + std::to_string(number);
        if (equals == std::string::npos) {
            error = where + ": not a key=value line";
            return false;
        }
        // Key names compare without regard to letter case; the value keeps its case for text keys.
        const std::string key = win::LowerAscii(Trim(trimmed.substr(0, equals)));
        const std::string value = Trim(trimmed.substr(equals + 1));
        const auto& keys = Keys();
        const auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return key == k.name; });
        if (it == keys.end()) {
            error = where + ": unknown key '" + key + "'";
            return false;
        }
        if (!it->read(loaded, value)) {
            error = where + ": bad value for " + key + ": '" + value + "'";
            return false;
        }
        // A file without a name key is refused, so an arbitrary key=value file is not taken for a
        // profile.
        named = named || key == "name";
    }
    if (!named) {
        error = file.string() + ": no name key, not a PC profile";
        return false;
    }
    *this = std::move(loaded);
    return true;
}

bool Profile::Save(const fs::path& file, std::string& error) const {
    std::ostringstream out;
    out << "# Simulated Windows PC (keys in docs/simulated-pc.md)\n";
    for (const Key& k : Keys())
        out << k.name << "=" << k.write(*this) << "\n";
    // concat appends to the last name, so profile.ini becomes profile.ini.tmp in the same folder,
    // and the rename stays within one file system.
    const fs::path temporary = fs::path(file).concat(".tmp");
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out.str();
        f.close();
        // Closing first makes a failed flush count as a write error.
        if (!f) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing file of the target name.
    fs::rename(temporary, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        // The temporary is removed on failure. ec is reused and its result ignored, since error
        // already holds the rename's reason.
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// ---- ready-made profiles ----------------------------------------------------------------

namespace {

enum class Family { Xp, Vista }; // folder layout: XP/2003, or Vista and later
enum class Locale { Korean, English };

// A built-in profile: the values MakeProfile copies into a Profile, plus the system file versions
// that Populate and FreshSoftwareKeys use.
struct Preset {
    const char* name;
    win::DWORD major, minor, build; // as GetVersionEx reports them
    const char* csd;
    win::WORD servicePack;
    win::WORD suiteMask;
    unsigned char productType;
    win::WORD architecture;
    Family family;
    Locale locale;
    // Dotted "a.b.c.d" text parsed by ParseVersionText. user32.dll and framedyn.dll take the
    // kernel32 version too.
    const char* kernel32; // file versions of the system files
    const char* msi;
};

constexpr win::WORD kX86 = win::PROCESSOR_ARCHITECTURE_INTEL;
constexpr win::WORD kX64 = win::PROCESSOR_ARCHITECTURE_AMD64;
constexpr win::WORD kDesktopSuite = 0x0100;  // VER_SUITE_SINGLEUSERTS
constexpr win::WORD kServerSuite = 0x0110;   // terminal services as well
constexpr win::WORD kEmbeddedSuite = 0x0140; // VER_SUITE_EMBEDDEDNT on XP
// Product type values as the product_type key holds them. FreshPrerequisites treats anything other
// than kWorkstation as a server.
constexpr unsigned char kWorkstation = 1, kServer = 3;

// Windows 8.1 and 10 report 6.2 to a program without a compatibility manifest; only the file
// version of kernel32.dll tells the truth.
constexpr Preset kPresets[] = {
    {"xp-sp1", 5, 1, 2600, "Service Pack 1", 1, kDesktopSuite, kWorkstation, kX86, Family::Xp, Locale::Korean,
     "5.1.2600.1106", "2.0.2600.1106"},
    {"xp-sp2", 5, 1, 2600, "Service Pack 2", 2, kDesktopSuite, kWorkstation, kX86, Family::Xp, Locale::Korean,
     "5.1.2600.2180", "3.1.4000.2435"},
    {"xp-sp3", 5, 1, 2600, "Service Pack 3", 3, kDesktopSuite, kWorkstation, kX86, Family::Xp, Locale::Korean,
     "5.1.2600.5512", "3.1.4001.5512"},
    {"xp-embedded", 5, 1, 2600, "Service Pack 3", 3, kEmbeddedSuite, kWorkstation, kX86, Family::Xp,
     Locale::Korean, "5.1.2600.5512", "3.1.4001.5512"},
    {"xp-x64", 5, 2, 3790, "Service Pack 2", 2, kDesktopSuite, kWorkstation, kX64, Family::Xp, Locale::Korean,
     "5.2.3790.3959", "3.1.4000.3959"},
    {"server-2003", 5, 2, 3790, "Service Pack 2", 2, kServerSuite, kServer, kX86, Family::Xp, Locale::Korean,
     "5.2.3790.3959", "3.1.4000.3959"},
    {"vista-sp1", 6, 0, 6001, "Service Pack 1", 1, kDesktopSuite, kWorkstation, kX86, Family::Vista,
     Locale::Korean, "6.0.6001.18000", "4.0.6001.18000"},
    {"vista-sp1-x64", 6, 0, 6001, "Service Pack 1", 1, kDesktopSuite, kWorkstation, kX64, Family::Vista,
     Locale::Korean, "6.0.6001.18000", "4.0.6001.18000"},
    {"vista-sp2", 6, 0, 6002, "Service Pack 2", 2, kDesktopSuite, kWorkstation, kX86, Family::Vista,
     Locale::Korean, "6.0.6002.18005", "4.5.6002.18005"},
    {"vista-sp2-x64", 6, 0, 6002, "Service Pack 2", 2, kDesktopSuite, kWorkstation, kX64, Family::Vista,
     Locale::Korean, "6.0.6002.18005", "4.5.6002.18005"},
    {"server-2008", 6, 0, 6001, "Service Pack 1", 1, kServerSuite, kServer, kX64, Family::Vista,
     Locale::Korean, "6.0.6001.18000", "4.0.6001.18000"},
    {"7", 6, 1, 7600, "", 0, kDesktopSuite, kWorkstation, kX86, Family::Vista, Locale::Korean,
     "6.1.7600.16385", "5.0.7600.16385"},
    {"7-x64", 6, 1, 7600, "", 0, kDesktopSuite, kWorkstation, kX64, Family::Vista, Locale::Korean,
     "6.1.7600.16385", "5.0.7600.16385"},
    {"7-sp1", 6, 1, 7601, "Service Pack 1", 1, kDesktopSuite, kWorkstation, kX86, Family::Vista,
     Locale::Korean, "6.1.7601.17514", "5.0.7601.17514"},
    {"7-sp1-x64", 6, 1, 7601, "Service Pack 1", 1, kDesktopSuite, kWorkstation, kX64, Family::Vista,
     Locale::Korean, "6.1.7601.17514", "5.0.7601.17514"},
    {"server-2008-r2", 6, 1, 7601, "Service Pack 1", 1, kServerSuite, kServer, kX64, Family::Vista,
     Locale::Korean, "6.1.7601.17514", "5.0.7601.17514"},
    {"8", 6, 2, 9200, "", 0, kDesktopSuite, kWorkstation, kX64, Family::Vista, Locale::Korean,
     "6.2.9200.16384", "5.0.9200.16384"},
    {"8.1", 6, 2, 9200, "", 0, kDesktopSuite, kWorkstation, kX64, Family::Vista, Locale::Korean,
     "6.3.9600.17031", "5.0.9600.17031"},
    {"10", 6, 2, 9200, "", 0, kDesktopSuite, kWorkstation, kX64, Family::Vista, Locale::Korean,
     "10.0.19041.1", "5.0.19041.1"},
    {"non-korean", 5, 1, 2600, "Service Pack 3", 3, kDesktopSuite, kWorkstation, kX86, Family::Xp,
     Locale::English, "5.1.2600.5512", "3.1.4001.5512"},
};

// Exact, case-sensitive match against the preset names; nullptr when none matches.
const Preset* FindPreset(const std::string& name) {
    for (const Preset& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

// The per-user folders depend on the user name, so they are filled after the options.
void FillFolders(Profile& p, const Preset& preset) {
    const bool x64 = preset.architecture == kX64;
    const bool korean = preset.locale == Locale::Korean;
    if (preset.family == Family::Xp) {
        const std::string allUsers = "C:\\Documents and Settings\\All Users";
        const std::string user = "C:\\Documents and Settings\\" + p.userName;
        const std::string desktop = korean ? "바탕 화면" : "Desktop";
        const std::string programs = korean ? "시작 메뉴\\프로그램" : "Start Menu\\Programs";
        p.windowsFolder = "C:\\WINDOWS";
        p.systemFolder = "C:\\WINDOWS\\system32";
        p.commonDesktopFolder = allUsers + "\\" + desktop;
        p.commonProgramsFolder = allUsers + "\\" + programs;
        p.desktopFolder = user + "\\" + desktop;
        p.programsFolder = user + "\\" + programs;
        p.tempFolder = user + "\\Local Settings\\Temp";
    } else {
        const std::string user = "C:\\Users\\" + p.userName;
        p.windowsFolder = "C:\\Windows";
        p.systemFolder = "C:\\Windows\\System32";
        p.commonDesktopFolder = "C:\\Users\\Public\\Desktop";
        p.commonProgramsFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
        p.desktopFolder = user + "\\Desktop";
        p.programsFolder = user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
        p.tempFolder = user + "\\AppData\\Local\\Temp";
    }
    // On a 64-bit preset the Program Files key names the 32-bit folder, the one a 32-bit process
    // is shown. Populate and WriteFreshRegistry add the 64-bit C:\Program Files themselves.
    p.programFilesFolder = x64 ? "C:\\Program Files (x86)" : "C:\\Program Files";
    p.fontsFolder = p.windowsFolder + "\\Fonts";
}

// Turns a preset and the creation options into a full profile. The service pack minor is always 0,
// the platform is always NT, and the run-time version equals the reported Windows version.
// Computer and user names override the profile defaults only when given.
Profile MakeProfile(const Preset& preset, const CreateOptions& options) {
    Profile p;
    p.name = preset.name;
    p.majorVersion = preset.major;
    p.minorVersion = preset.minor;
    p.buildNumber = preset.build;
    p.platformId = win::VER_PLATFORM_WIN32_NT;
    p.csdVersion = preset.csd;
    p.servicePackMajor = preset.servicePack;
    p.servicePackMinor = 0;
    p.suiteMask = preset.suiteMask;
    p.productType = preset.productType;
    p.processorArchitecture = preset.architecture;
    p.hasNativeSystemInfo = true; // present since XP
    p.versionQueryFails = false;
    p.runtimeMajor = preset.major; // the run-time library asks the same query at start
    p.runtimeMinor = preset.minor;
    // Korean presets get language 0x0412 and code page 949; the others get 0x0409 and 1252.
    p.defaultLanguage = preset.locale == Locale::Korean ? 0x0412 : 0x0409;
    p.ansiCodePage = preset.locale == Locale::Korean ? 949 : 1252;
    if (!options.computerName.empty()) p.computerName = options.computerName;
    if (!options.userName.empty()) p.userName = options.userName;
    FillFolders(p, preset);
    // Without drive options the PC has C: fixed and D: a CD-ROM. Given options replace that list
    // whole: entries of type missing are dropped and the rest are sorted by letter. Options D
    // cdrom, C fixed, E missing end as C fixed, D cdrom. Duplicate letters are not removed here.
    if (options.drives.empty()) {
        p.drives = {{'C', win::DRIVE_FIXED}, {'D', win::DRIVE_CDROM}};
    } else {
        for (const DriveInfo& d : options.drives)
            if (d.type != win::DRIVE_NO_ROOT_DIR) p.drives.push_back(d);
        std::sort(p.drives.begin(), p.drives.end(),
                  [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    }
    return p;
}

// A name that becomes a folder name must be a valid Windows file name.
bool ValidName(const std::string& name) {
    // "PC-01" passes; "", "..", "A:B", "name." and a 65-character name fail.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    // Windows drops trailing blanks and dots from file names, so such a name would not stay as
    // given when it becomes a folder.
    if (name.back() == ' ' || name.back() == '.') return false;
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

// The host path of a Windows path "X:\A\B" of a new PC (nothing to resolve yet).
fs::path HostOf(const fs::path& root, const std::string& windowsPath) {
    // Expects a path that starts with letter, colon, backslash. The letter is used as written, so
    // it must match the upper-case drive folders Populate makes. With root /pc,
    // "C:\WINDOWS\system32" gives /pc/drives/C/WINDOWS/system32, and "C:\" gives /pc/drives/C.
    fs::path host = root / "drives" / std::string(1, windowsPath[0]);
    std::string rest = windowsPath.size() > 3 ? windowsPath.substr(3) : "";
    std::size_t start = 0;
    // Appends each backslash-separated part in turn; an empty rest adds nothing.
    while (start <= rest.size() && !rest.empty()) {
        const auto end = rest.find('\\', start);
        host /= rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return host;
}

// Returns the stream state after close, so a failed open, write or flush each gives false.
bool WriteFile(const fs::path& file, const std::string& data) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << data;
    f.close();
    return static_cast<bool>(f);
}

// Lays out a new PC under root: the drive folders, the profile's standard folders, then
// version-stamped system DLLs. It stops at the first failure with error set; CreatePc then removes
// what was made.
bool Populate(const fs::path& root, const Profile& p, const Preset& preset, std::string& error) {
    std::error_code ec;
    for (const DriveInfo& d : p.drives) {
        // A CD-ROM or removable drive starts without a disc: its folder stays absent.
        if (d.type != win::DRIVE_FIXED && d.type != win::DRIVE_REMOTE) continue;
        fs::create_directories(root / "drives" / std::string(1, d.letter), ec);
        if (ec) {
            error = "cannot create drive " + std::string(1, d.letter) + ": " + ec.message();
            return false;
        }
    }
    std::vector<std::string> folders = {p.windowsFolder,       p.systemFolder,         p.programFilesFolder,
                                        p.commonDesktopFolder, p.commonProgramsFolder, p.desktopFolder,
                                        p.programsFolder,      p.fontsFolder,          p.tempFolder};
    const bool x64 = preset.architecture == kX64;
    // A 64-bit PC also has the 64-bit Program Files and SysWOW64, which the profile keys do not
    // list.
    if (x64) {
        folders.push_back("C:\\Program Files");
        folders.push_back(p.windowsFolder + "\\SysWOW64");
    }
    for (const std::string& folder : folders) {
        fs::create_directories(HostOf(root, folder), ec);
        if (ec) {
            error = "cannot create " + folder + ": " + ec.message();
            return false;
        }
    }

    // The system files a 32-bit process sees; on x64 the same 32-bit images live in SysWOW64.
    struct SystemFile {
        const char* name;
        const char* version;
    };
    // Each file is a small PE that carries a version resource. user32.dll and framedyn.dll are
    // given kernel32's version.
    const SystemFile files[] = {{"kernel32.dll", preset.kernel32},
                                {"user32.dll", preset.kernel32},
                                {"msi.dll", preset.msi},
                                {"Wbem\\framedyn.dll", preset.kernel32}};
    std::vector<std::string> targets = {p.systemFolder};
    if (x64) targets.push_back(p.windowsFolder + "\\SysWOW64");
    for (const std::string& folder : targets)
        for (const SystemFile& f : files) {
            const auto version = ParseVersionText(f.version);
            const fs::path host = HostOf(root, folder + "\\" + f.name);
            std::error_code made;
            // Makes the Wbem subfolder. A failure here is not checked on its own; it shows up as
            // the write below failing.
            fs::create_directories(host.parent_path(), made);
            // A preset version text that does not parse is reported as a failed write of that
            // file.
            if (!version || !WriteFile(host, MakeVersionedPe(*version))) {
                error = "cannot write " + folder + "\\" + f.name;
                return false;
            }
        }
    return true;
}

// What a fresh installation of the profile's Windows brings of the prerequisites the setup
// detects: .NET 2.0 with Vista and Server 2008, .NET 3.5 with 7, PowerShell (its "1" key) with
// 7, 2008 R2 and later; Windows 8 and later bring .NET 4 only, 3.5 being an optional feature.
struct Prerequisites {
    bool dotNet20 = false;
    bool dotNet35 = false;
    bool powerShell = false;
};

// Worked cases: "vista-sp2" (6.0) gets .NET 2.0 only, and "7-sp1" (6.1 workstation) gets all
// three. "server-2008-r2" (6.1 server) gets PowerShell only, as do "8", "8.1" and "10", which all
// report 6.2. The XP and Server 2003 presets get nothing.
Prerequisites FreshPrerequisites(const Preset& preset) {
    Prerequisites r;
    // Presets count as servers by product type, not by name.
    const bool server = preset.productType != kWorkstation;
    if (preset.major == 6 && preset.minor == 0) r.dotNet20 = true;
    if (preset.major == 6 && preset.minor == 1 && !server) r.dotNet20 = r.dotNet35 = true;
    r.powerShell = preset.major == 6 && preset.minor >= 1;
    return r;
}

// The registry of a fresh installation as .reg text; keys under SOFTWARE are written to both
// views on a 64-bit PC, as Windows and the .NET installers do.
std::string FreshSoftwareKeys(const Profile& p, const Preset& preset, const std::string& programFiles) {
    // Doubles backslashes and quotes inside .reg string values, so C:\Windows becomes C:\\Windows.
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    };
    // CurrentVersion is the first two parts of kernel32's version: "6.1.7601.17514" gives "6.1"
    // and "6.3.9600.17031" gives "6.3". Only a 10.x kernel32 on a preset reporting major 6 is
    // mapped to "6.3".
    const std::string kernel = preset.kernel32;
    // Windows 10 still calls itself 6.3 here, for old programs that read this key.
    const std::string currentVersion = preset.major == 6 && kernel.rfind("10.", 0) == 0
                                           ? "6.3"
                                           : kernel.substr(0, kernel.find('.', kernel.find('.') + 1));
    std::string t = "Windows Registry Editor Version 5.00\r\n\r\n";
    t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n";
    t += "\"CurrentVersion\"=\"" + currentVersion + "\"\r\n";
    t += "\"CurrentBuildNumber\"=\"" + std::to_string(p.buildNumber) + "\"\r\n";
    t += "\"CSDVersion\"=\"" + p.csdVersion + "\"\r\n";
    t += "\"SystemRoot\"=\"" + escape(p.windowsFolder) + "\"\r\n\r\n";
    t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n";
    t += "\"ProgramFilesDir\"=\"" + escape(programFiles) + "\"\r\n";
    t += "\"CommonFilesDir\"=\"" + escape(programFiles + "\\Common Files") + "\"\r\n\r\n";
    // Present, empty, on every installed Windows: programs add their start-once entries here.
    t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\r\n\r\n";
    // Each prerequisite adds its detection key with Install=1. For .NET it also adds a version
    // string that matches the files WritePrerequisiteFiles writes.
    const Prerequisites pre = FreshPrerequisites(preset);
    if (pre.dotNet20)
        t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727]\r\n"
             "\"Install\"=dword:00000001\r\n\"Version\"=\"2.0.50727.4016\"\r\n\r\n";
    if (pre.dotNet35)
        t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\r\n"
             "\"Install\"=dword:00000001\r\n\"Version\"=\"3.5.30729.4926\"\r\n\r\n";
    if (pre.powerShell)
        t += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\PowerShell\\1]\r\n\"Install\"=dword:00000001\r\n\r\n";
    return t;
}

// Keys outside SOFTWARE, imported once whatever the architecture. The computer name is written
// without escaping; ValidName keeps quotes and backslashes out of a name given at creation.
std::string FreshSystemKeys(const Profile& p) {
    std::string t = "Windows Registry Editor Version 5.00\r\n\r\n";
    t += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName]\r\n";
    t += "\"ComputerName\"=\"" + p.computerName + "\"\r\n\r\n";
    t += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n";
    t += "\"ACP\"=\"" + std::to_string(p.ansiCodePage) + "\"\r\n\r\n";
    t += "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer]\r\n\r\n";
    // The system search path (REG_EXPAND_SZ), with the WMI folder whose framedyn.dll netsh's
    // firewall commands load on XP and Server 2003.
    t += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n";
    // hex(2) is .reg notation for REG_EXPAND_SZ as UTF-16LE bytes. Each ASCII character becomes
    // its byte and a zero byte, so '%' gives "25,00,", and the closing "00,00" is the terminating
    // null character. This byte-per-character encoding needs the path to be ASCII only.
    t += "\"Path\"=hex(2):";
    const std::string path = "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem";
    char hex[8];
    for (char c : path) {
        std::snprintf(hex, sizeof hex, "%02x,00,", static_cast<unsigned char>(c));
        t += hex;
    }
    t += "00,00\r\n\r\n";
    return t;
}

// The files that go with the prerequisites: the detection looks for them beside the keys.
bool WritePrerequisiteFiles(const fs::path& root, const Profile& p, const Preset& preset,
                            std::string& error) {
    // Writes the marker assembly of each prerequisite that FreshPrerequisites grants, as a PE with
    // the version the registry records: 2.0.50727.4016 for .NET 2.0 and 3.5.30729.4926 for 3.5.
    // PowerShell gets no file here.
    const Prerequisites pre = FreshPrerequisites(preset);
    struct File {
        bool wanted;
        const char* folder;
        const char* name;
        win::VS_FIXEDFILEINFO version;
    };
    const File files[] = {
        {pre.dotNet20, "\\Microsoft.NET\\Framework\\v2.0.50727", "mscorlib.dll",
         FixedVersion(2, 0, 50727, 4016)},
        {pre.dotNet35, "\\Microsoft.NET\\Framework\\v3.5", "Microsoft.Build.Tasks.v3.5.dll",
         FixedVersion(3, 5, 30729, 4926)},
    };
    for (const File& f : files) {
        if (!f.wanted) continue;
        // Folders are relative to the Windows folder, e.g.
        // C:\Windows\Microsoft.NET\Framework\v2.0.50727 on a Vista-family PC.
        const fs::path folder = HostOf(root, p.windowsFolder + f.folder);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !WriteFile(folder / f.name, MakeVersionedPe(f.version))) {
            error = "cannot write " + p.windowsFolder + f.folder + "\\" + f.name;
            return false;
        }
    }
    return true;
}

// Imports the fresh keys into the PC's store: the system keys first, then the native SOFTWARE
// view, which names C:\Program Files on a 64-bit PC. On such a PC the SOFTWARE keys are imported
// again into the 32-bit view with the 32-bit Program Files folder. The first failing import stops
// the rest, and its detail becomes the error.
bool WriteFreshRegistry(Store& store, const Profile& p, const Preset& preset, std::string& error) {
    const bool wow64 = preset.architecture == kX64;
    std::string detail;
    bool ok = reg::ImportRegText(store, FreshSystemKeys(p), reg::View::Native, wow64, detail) &&
              reg::ImportRegText(
                  store, FreshSoftwareKeys(p, preset, wow64 ? "C:\\Program Files" : p.programFilesFolder),
                  reg::View::Native, wow64, detail);
    if (ok && wow64) {
        // The 32-bit view sees the 32-bit program files folder.
        ok = reg::ImportRegText(store, FreshSoftwareKeys(p, preset, p.programFilesFolder), reg::View::Wow32,
                                wow64, detail);
    }
    if (!ok) error = "cannot write the registry of the new PC: " + detail;
    return ok;
}

} // namespace

// The names come in the order of kPresets. CreatePc also lists these names when a profile name is
// unknown.
std::vector<std::string> ProfileNames() {
    std::vector<std::string> names;
    for (const Preset& p : kPresets)
        names.emplace_back(p.name);
    return names;
}

// Checks what it can before touching the disk: the profile name, both names and drive C:. It then
// needs root to be absent or an empty folder. It writes folders and files, profile.ini, the
// prerequisite files, and finally the registry and logon account in state.db. Any failure after
// root is made runs undo, so the caller gets either a complete PC or none.
bool CreatePc(const fs::path& root, const std::string& profileName, const CreateOptions& options,
              std::string& error) {
    const Preset* preset = FindPreset(profileName);
    if (preset == nullptr) {
        error = "unknown profile '" + profileName + "' (known:";
        for (const std::string& n : ProfileNames())
            error += " " + n;
        error += ")";
        return false;
    }
    if (!options.computerName.empty() && !ValidName(options.computerName)) {
        error = "invalid computer name '" + options.computerName + "'";
        return false;
    }
    if (!options.userName.empty() && !ValidName(options.userName)) {
        error = "invalid user name '" + options.userName + "'";
        return false;
    }
    // A C: given with any other type, missing included, is refused here, before MakeProfile would
    // drop a missing C: without a word.
    for (const DriveInfo& d : options.drives)
        if (d.letter == 'C' && d.type != win::DRIVE_FIXED) {
            error = "drive C: holds Windows and must be a fixed drive";
            return false;
        }
    Profile profile = MakeProfile(*preset, options);
    // The loopback address is chosen before anything is written, so profile.ini saves it.
    profile.loopbackAddress = sqlserver::NewLoopbackAddress();
    // Catches drive options that name no C: at all, such as D cdrom alone.
    if (std::none_of(profile.drives.begin(), profile.drives.end(),
                     [](const DriveInfo& d) { return d.letter == 'C'; })) {
        error = "drive C: holds Windows and must be a fixed drive";
        return false;
    }

    std::error_code ec;
    // If exists reports an error, root counts as absent, and create_directories below reports the
    // problem.
    const bool existed = fs::exists(root, ec);
    if (existed && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec))) {
        error = "the folder " + root.string() + " exists and is not empty";
        return false;
    }
    fs::create_directories(root, ec);
    if (ec) {
        error = "cannot create " + root.string() + ": " + ec.message();
        return false;
    }
    // A half-made PC is worse than none: remove what was made when a step fails.
    auto undo = [&] {
        // An existing root was empty before, so emptying it restores it; a root made here is
        // removed entirely.
        std::error_code ignored;
        if (existed) {
            for (const auto& entry : fs::directory_iterator(root, ignored))
                fs::remove_all(entry.path(), ignored);
        } else {
            fs::remove_all(root, ignored);
        }
    };
    // profile.ini is written only after the folder tree and system files, and a Save failure also
    // runs undo.
    if (!Populate(root, profile, *preset, error) || !profile.Save(root / "profile.ini", error)) {
        undo();
        return false;
    }
    if (!WritePrerequisiteFiles(root, profile, *preset, error)) {
        undo();
        return false;
    }
    // If opening the store or writing to it throws, the exception's message becomes error and the
    // PC is undone, as for a returned failure.
    try {
        Store store(root / "state.db");
        if (!WriteFreshRegistry(store, profile, *preset, error) ||
            !sqlserver::CreateLogonAccount(root, store, profile.userName, error)) {
            undo();
            return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        undo();
        return false;
    }
    return true;
}

} // namespace sim
