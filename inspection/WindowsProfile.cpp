// The Windows profile: version, service pack, server, 64-bit and embedded, read once at start.
#include "app/SetupMain.h"

#include "platform/Files.h"
#include "platform/System.h"

void TSetupMainForm::GetWindowsVersion(int& MajorVersion, int& MinorVersion, int& ServicePack, bool& Server,
                                       bool& Is64bit, bool& Embedded) {
    win::DWORD runtimeMajor = 0, runtimeMinor = 0;
    win::GetRuntimeVersion(runtimeMajor, runtimeMinor);
    MajorVersion = static_cast<int>(runtimeMajor);
    MinorVersion = static_cast<int>(runtimeMinor);
    ServicePack = 0;
    Server = false;
    Is64bit = false;
    Embedded = false;

    win::OSVERSIONINFOEXW info;
    if (!win::GetVersionEx(info) || info.dwPlatformId != win::VER_PLATFORM_WIN32_NT ||
        info.dwMajorVersion < 5)
        return;
    MajorVersion = static_cast<int>(info.dwMajorVersion);
    MinorVersion = static_cast<int>(info.dwMinorVersion);
    ServicePack = info.wServicePackMajor;

    // The version query lies to programs under a compatibility layer (and from 8.1 on to every
    // program without a manifest entry); kernel32.dll's file version does not.
    std::string kernel = SystemFolder + "kernel32.dll";
    if (win::FileExists(kernel)) {
        std::string text = GetFileVersionText(kernel);
        auto dot = text.find('.');
        if (dot != std::string::npos) {
            MajorVersion = SafeStrToInt(text.substr(0, dot));
            MinorVersion = SafeStrToInt(text.substr(dot + 1));
        }
    }

    // XP x64 reports 5.2 like Server 2003 and is treated as a server as well.
    if (MajorVersion >= 6)
        Server = info.wProductType != win::VER_NT_WORKSTATION;
    else if (MajorVersion == 5)
        Server = MinorVersion == 2;

    // The native architecture, not the process's: the setup is a 32-bit program.
    win::WORD architecture = 0;
    if (win::GetNativeProcessorArchitecture(architecture))
        Is64bit = architecture == win::PROCESSOR_ARCHITECTURE_AMD64 ||
                  architecture == win::PROCESSOR_ARCHITECTURE_IA64;

    Embedded = (info.wSuiteMask & win::VER_SUITE_EMBEDDEDNT) != 0;
}
