// System facts of the simulated PC, all read from its profile.
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/sim/Pc.h"

#include <cctype>
#include <utility>

namespace win {

namespace {

const sim::Profile& CurrentProfile() {
    return sim::Pc::Current().GetProfile();
}

// The variables the PC's environment holds, as a 32-bit process sees them.
bool LookUpVariable(const sim::Profile& p, const std::string& name, std::string& value) {
    // Each name maps to one profile value. SystemDrive is the first two characters of the Windows
    // folder, so "C:\WINDOWS" gives "C:". COMPUTERNAME is upper-cased, the same as GetComputerName
    // returns it.
    const std::pair<const char*, std::string> variables[] = {
        {"SystemRoot", p.windowsFolder},
        {"windir", p.windowsFolder},
        {"SystemDrive", p.windowsFolder.substr(0, 2)},
        {"ProgramFiles", p.programFilesFolder},
        {"TEMP", p.tempFolder},
        {"TMP", p.tempFolder},
        {"USERNAME", p.userName},
        {"COMPUTERNAME", win::UpperAscii(p.computerName)},
    };
    // Names are compared with SameText, so "%windir%" and "%WINDIR%" both match. A name not in the
    // table returns false and leaves value unchanged.
    for (const auto& [known, v] : variables)
        if (win::SameText(name, known)) {
            value = v;
            return true;
        }
    return false;
}

} // namespace

bool GetVersionEx(OSVERSIONINFOEXW& info) {
    const sim::Profile& p = CurrentProfile();
    // Only these two structure sizes are accepted. Any other size fails with
    // ERROR_INVALID_PARAMETER before the profile's values are read, and info is left untouched.
    if (info.dwOSVersionInfoSize != 284 && info.dwOSVersionInfoSize != 276) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // versionQueryFails lets a profile make an otherwise valid query fail with the same error as a
    // wrong size.
    if (p.versionQueryFails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    info.dwMajorVersion = p.majorVersion;
    info.dwMinorVersion = p.minorVersion;
    info.dwBuildNumber = p.buildNumber;
    info.dwPlatformId = p.platformId;
    info.szCSDVersion = p.csdVersion;
    info.wServicePackMajor = p.servicePackMajor;
    info.wServicePackMinor = p.servicePackMinor;
    info.wSuiteMask = p.suiteMask;
    info.wProductType = p.productType;
    return true;
}

void GetRuntimeVersion(DWORD& major, DWORD& minor) {
    const sim::Profile& p = CurrentProfile();
    major = p.runtimeMajor;
    minor = p.runtimeMinor;
}

bool GetNativeProcessorArchitecture(WORD& architecture) {
    const sim::Profile& p = CurrentProfile();
    // Without hasNativeSystemInfo the call returns false, sets no last error and leaves
    // architecture unchanged.
    if (!p.hasNativeSystemInfo) return false;
    architecture = p.processorArchitecture;
    return true;
}

LANGID GetSystemDefaultLangID() {
    return CurrentProfile().defaultLanguage;
}

UINT GetACP() {
    return CurrentProfile().ansiCodePage;
}

// Windows keeps the NetBIOS name in upper case whatever was typed.
std::string GetComputerName() {
    return win::UpperAscii(CurrentProfile().computerName);
}

std::string GetUserName() {
    return CurrentProfile().userName;
}

std::string GetTempPath() {
    std::string path = CurrentProfile().tempFolder;
    // A missing trailing backslash is added, so "C:\Temp" becomes "C:\Temp\". An empty folder
    // yields "\".
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

std::string GetWindowsDirectory() {
    return CurrentProfile().windowsFolder;
}

std::string GetSystemDirectory() {
    return CurrentProfile().systemFolder;
}

bool SHGetFolderPath(CSIDL csidl, std::string& path) {
    const sim::Profile& p = CurrentProfile();
    // The profile folders the PC does not list sit where Windows of its family puts them.
    const auto parent = [](const std::string& folder) { return folder.substr(0, folder.find_last_of('\\')); };
    // A major version below 6 selects the older folder names used below.
    const bool xp = p.majorVersion < 6;
    std::string derived;
    switch (csidl) {
    case CSIDL::PROFILE:
        derived = parent(p.desktopFolder);
        break;
    case CSIDL::PERSONAL:
        derived = parent(p.desktopFolder) + (xp ? "\\My Documents" : "\\Documents");
        break;
    case CSIDL::APPDATA:
        derived = parent(p.desktopFolder) + (xp ? "\\Application Data" : "\\AppData\\Roaming");
        break;
    case CSIDL::STARTMENU:
        derived = parent(p.programsFolder);
        break;
    case CSIDL::COMMON_STARTMENU:
        derived = parent(p.commonProgramsFolder);
        break;
    case CSIDL::COMMON_DOCUMENTS:
        derived = parent(p.commonDesktopFolder) + "\\Documents";
        break;
    case CSIDL::COMMON_APPDATA:
        // For major version 6 and later this is ProgramData at the root of the Windows drive, for
        // example "C:\ProgramData".
        derived = xp ? parent(p.commonDesktopFolder) + "\\Application Data" : p.windowsFolder.substr(0, 2) + "\\ProgramData";
        break;
    default:
        break;
    }
    // An empty result falls through to the listed folders. For the derived CSIDLs that means
    // failure, because the second switch has no case for them.
    if (!derived.empty()) {
        path = derived;
        return true;
    }
    const std::string* folder = nullptr;
    switch (csidl) {
    case CSIDL::DESKTOP:
        folder = &p.desktopFolder;
        break;
    case CSIDL::PROGRAMS:
        folder = &p.programsFolder;
        break;
    case CSIDL::FONTS:
        folder = &p.fontsFolder;
        break;
    case CSIDL::COMMON_PROGRAMS:
        folder = &p.commonProgramsFolder;
        break;
    case CSIDL::COMMON_DESKTOPDIRECTORY:
        folder = &p.commonDesktopFolder;
        break;
    case CSIDL::WINDOWS:
        folder = &p.windowsFolder;
        break;
    case CSIDL::SYSTEM:
        folder = &p.systemFolder;
        break;
    case CSIDL::PROGRAM_FILES:
        folder = &p.programFilesFolder;
        break;
    default:
        break;
    }
    // Both unknown CSIDLs and folders that the profile leaves empty fail with
    // ERROR_FILE_NOT_FOUND.
    if (folder == nullptr || folder->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = *folder;
    return true;
}

UINT GetDriveType(const std::string& root) {
    // "C:\", "C:" and "C:/" name a drive root; anything else is no root at all.
    if (root.size() < 2 || root.size() > 3 || root[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(root[0])))
        return DRIVE_NO_ROOT_DIR;
    if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return DRIVE_NO_ROOT_DIR;
    // The letter is upper-cased before it is compared with each drive of the profile. A letter
    // that matches no drive gives DRIVE_NO_ROOT_DIR.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    for (const sim::DriveInfo& d : CurrentProfile().drives)
        if (d.letter == letter) return d.type;
    return DRIVE_NO_ROOT_DIR;
}

std::string ExpandEnvironmentStrings(const std::string& text) {
    const sim::Profile& p = CurrentProfile();
    std::string result;
    std::size_t i = 0;
    // Text is copied up to each '%', and the name up to the next '%' is replaced when it is known.
    // A lone '%' with no partner is copied as is, together with the rest of the text.
    while (i < text.size()) {
        const auto open = text.find('%', i);
        if (open == std::string::npos) {
            result += text.substr(i);
            break;
        }
        result += text.substr(i, open - i);
        const auto close = text.find('%', open + 1);
        if (close == std::string::npos) {
            result += text.substr(open);
            break;
        }
        std::string value;
        // close > open + 1 rules out an empty name. "%%" therefore stays "%%": first "%" is
        // copied, then the second '%' finds no partner.
        if (close > open + 1 && LookUpVariable(p, text.substr(open + 1, close - open - 1), value)) {
            result += value;
            i = close + 1;
        } else {
            // An unknown name stays as written; its closing '%' may open the next reference.
            result += text.substr(open, close - open);
            // Trace of "%x%TEMP%": x is unknown, so "%x" is kept and the scan restarts at the '%'
            // before TEMP. That '%' pairs with the last one, and TEMP expands to the profile's
            // temp folder.
            i = close;
        }
    }
    return result;
}

} // namespace win
