// System facts: version, architecture, language, names and special folders.
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace win {

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr WORD VER_NT_WORKSTATION = 1;
constexpr WORD VER_NT_DOMAIN_CONTROLLER = 2;
constexpr WORD VER_NT_SERVER = 3;
constexpr WORD VER_SUITE_EMBEDDEDNT = 0x0040;
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize = 284;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    std::string szCSDVersion; // "Service Pack 3"
    WORD wServicePackMajor = 0;
    WORD wServicePackMinor = 0;
    WORD wSuiteMask = 0;
    unsigned char wProductType = 0;
};

bool GetVersionEx(OSVERSIONINFOEXW& info);
// The version the run-time library recorded at program start (Win32MajorVersion/MinorVersion).
void GetRuntimeVersion(DWORD& major, DWORD& minor);
// GetNativeSystemInfo, looked up in kernel32: false when the function is absent (Windows 2000).
bool GetNativeProcessorArchitecture(WORD& architecture);
LANGID GetSystemDefaultLangID();
UINT GetACP();
std::string GetComputerName();
std::string GetUserName();
std::string GetTempPath(); // ends with "\\"

std::string GetWindowsDirectory(); // no trailing "\\", as Windows gives it
std::string GetSystemDirectory();

// SHGetFolderPathW: the folders the setup needs, as a 32-bit process sees them.
enum class CSIDL {
    DESKTOP = 0x0000,
    PROGRAMS = 0x0002,
    PERSONAL = 0x0005, // the user's documents
    STARTMENU = 0x000B,
    FONTS = 0x0014,
    COMMON_STARTMENU = 0x0016,
    COMMON_PROGRAMS = 0x0017,
    COMMON_DESKTOPDIRECTORY = 0x0019,
    APPDATA = 0x001A,
    COMMON_APPDATA = 0x0023,
    WINDOWS = 0x0024,
    SYSTEM = 0x0025,
    PROGRAM_FILES = 0x0026,
    PROFILE = 0x0028,
    COMMON_DOCUMENTS = 0x002E,
};
bool SHGetFolderPath(CSIDL csidl, std::string& path); // no trailing "\\"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
UINT GetDriveType(const std::string& root); // "C:\\"

// Expands %VAR% references with the PC's environment (SystemRoot, ProgramFiles, TEMP, ...).
std::string ExpandEnvironmentStrings(const std::string& text);

} // namespace win
