// Ready-made PC profiles, profile.ini, CreatePc and the system facts read from the profile.
#include "TestSupport.h"

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Version.h"
#include "platform/sim/PeWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Renders the file's fixed version as text, or "none" when GetFileFixedVersion fails, so a failed
// lookup shows up in a comparison as that word.
std::string FileVersionOf(const std::string& path) {
    win::VS_FIXEDFILEINFO info;
    return win::GetFileFixedVersion(path, info) ? sim::VersionText(info) : "none";
}

// Same pattern for folder paths: "none" when SHGetFolderPath fails.
std::string Folder(win::CSIDL csidl) {
    std::string path;
    return win::SHGetFolderPath(csidl, path) ? path : "none";
}

// Facts one ready-made profile must give; rows are positional, so the field order here must match
// the table below.
struct Expected {
    const char* profile;
    win::DWORD major, minor, build;
    // A value of 0 also requires an empty szCSDVersion, as the test checks.
    win::WORD servicePack;
    // 3 in the three server rows and 1 in every other row.
    unsigned char productType;
    // 9 in exactly the rows whose programFiles is the "(x86)" folder and 0 in the rest.
    win::WORD architecture;
    bool embedded;
    const char* kernel32; // file version: 8.1 and 10 report 6.2 but their kernel32.dll says otherwise
    // Expected file version of msi.dll in the system folder.
    const char* msi;
    const char* windows;
    const char* programFiles;
};

// Order matters: the coverage test compares this list with sim::ProfileNames() element by element,
// so a new profile needs a row at the same position. The "8.1" and "10" rows report 6.2 build 9200
// like "8" and differ only in their file versions.
const Expected kProfiles[] = {
    {"xp-sp1", 5, 1, 2600, 1, 1, 0, false, "5.1.2600.1106", "2.0.2600.1106", "C:\\WINDOWS",
     "C:\\Program Files"},
    {"xp-sp2", 5, 1, 2600, 2, 1, 0, false, "5.1.2600.2180", "3.1.4000.2435", "C:\\WINDOWS",
     "C:\\Program Files"},
    {"xp-sp3", 5, 1, 2600, 3, 1, 0, false, "5.1.2600.5512", "3.1.4001.5512", "C:\\WINDOWS",
     "C:\\Program Files"},
    {"xp-embedded", 5, 1, 2600, 3, 1, 0, true, "5.1.2600.5512", "3.1.4001.5512", "C:\\WINDOWS",
     "C:\\Program Files"},
    {"xp-x64", 5, 2, 3790, 2, 1, 9, false, "5.2.3790.3959", "3.1.4000.3959", "C:\\WINDOWS",
     "C:\\Program Files (x86)"},
    {"server-2003", 5, 2, 3790, 2, 3, 0, false, "5.2.3790.3959", "3.1.4000.3959", "C:\\WINDOWS",
     "C:\\Program Files"},
    {"vista-sp1", 6, 0, 6001, 1, 1, 0, false, "6.0.6001.18000", "4.0.6001.18000", "C:\\Windows",
     "C:\\Program Files"},
    {"vista-sp1-x64", 6, 0, 6001, 1, 1, 9, false, "6.0.6001.18000", "4.0.6001.18000", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"vista-sp2", 6, 0, 6002, 2, 1, 0, false, "6.0.6002.18005", "4.5.6002.18005", "C:\\Windows",
     "C:\\Program Files"},
    {"vista-sp2-x64", 6, 0, 6002, 2, 1, 9, false, "6.0.6002.18005", "4.5.6002.18005", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"server-2008", 6, 0, 6001, 1, 3, 9, false, "6.0.6001.18000", "4.0.6001.18000", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"7", 6, 1, 7600, 0, 1, 0, false, "6.1.7600.16385", "5.0.7600.16385", "C:\\Windows", "C:\\Program Files"},
    {"7-x64", 6, 1, 7600, 0, 1, 9, false, "6.1.7600.16385", "5.0.7600.16385", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"7-sp1", 6, 1, 7601, 1, 1, 0, false, "6.1.7601.17514", "5.0.7601.17514", "C:\\Windows",
     "C:\\Program Files"},
    {"7-sp1-x64", 6, 1, 7601, 1, 1, 9, false, "6.1.7601.17514", "5.0.7601.17514", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"server-2008-r2", 6, 1, 7601, 1, 3, 9, false, "6.1.7601.17514", "5.0.7601.17514", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"8", 6, 2, 9200, 0, 1, 9, false, "6.2.9200.16384", "5.0.9200.16384", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"8.1", 6, 2, 9200, 0, 1, 9, false, "6.3.9600.17031", "5.0.9600.17031", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"10", 6, 2, 9200, 0, 1, 9, false, "10.0.19041.1", "5.0.19041.1", "C:\\Windows",
     "C:\\Program Files (x86)"},
    {"non-korean", 5, 1, 2600, 3, 1, 0, false, "5.1.2600.5512", "3.1.4001.5512", "C:\\WINDOWS",
     "C:\\Program Files"},
};

// Vector equality catches a missing row, an extra row and a reordering alike.
TEST(Profiles, EveryReadyMadeProfileIsCoveredHere) {
    std::vector<std::string> covered;
    for (const Expected& e : kProfiles)
        covered.emplace_back(e.profile);
    EXPECT_EQ(sim::ProfileNames(), covered);
}

TEST(Profiles, EachProfileGivesItsWindows) {
    for (const Expected& e : kProfiles) {
        SCOPED_TRACE(e.profile);
        // Each iteration builds a fresh PC, and the system calls below read whichever PC is
        // current.
        testsupport::TempPc pc(e.profile);
        win::OSVERSIONINFOEXW v;
        ASSERT_TRUE(win::GetVersionEx(v));
        EXPECT_EQ(v.dwPlatformId, win::VER_PLATFORM_WIN32_NT);
        EXPECT_EQ(v.dwMajorVersion, e.major);
        EXPECT_EQ(v.dwMinorVersion, e.minor);
        EXPECT_EQ(v.dwBuildNumber, e.build);
        EXPECT_EQ(v.wServicePackMajor, e.servicePack);
        // For example, servicePack 3 expects "Service Pack 3", and 0 expects an empty string.
        EXPECT_EQ(v.szCSDVersion, e.servicePack ? "Service Pack " + std::to_string(e.servicePack) : "");
        EXPECT_EQ(v.wProductType, e.productType);
        // Only the embedded suite bit is checked, so other bits in the mask may be set.
        EXPECT_EQ((v.wSuiteMask & win::VER_SUITE_EMBEDDEDNT) != 0, e.embedded);
        win::DWORD runtimeMajor = 0, runtimeMinor = 0;
        // Every ready-made row expects the runtime version to equal the reported one, so "8.1" and
        // "10" also give 6.2 here.
        win::GetRuntimeVersion(runtimeMajor, runtimeMinor);
        EXPECT_EQ(runtimeMajor, e.major);
        EXPECT_EQ(runtimeMinor, e.minor);
        // Preset to a value no row uses, so a call that returns true without writing the value
        // still fails the comparison.
        win::WORD architecture = 0xFFFF;
        ASSERT_TRUE(win::GetNativeProcessorArchitecture(architecture));
        EXPECT_EQ(architecture, e.architecture);

        // Only the profile named "non-korean" has other language settings; every other row expects
        // the Korean language ID and code page.
        const bool korean = std::string(e.profile) != "non-korean";
        EXPECT_EQ(win::GetSystemDefaultLangID(), korean ? 0x0412 : 0x0409);
        EXPECT_EQ(win::GetACP(), korean ? 949u : 1252u);

        EXPECT_EQ(win::GetWindowsDirectory(), e.windows);
        // Profiles with major version 5 spell the folder "system32" and later ones "System32"; the
        // comparison is exact, so letter case counts.
        const std::string system =
            e.major == 5 ? std::string(e.windows) + "\\system32" : std::string(e.windows) + "\\System32";
        EXPECT_EQ(win::GetSystemDirectory(), system);
        EXPECT_EQ(Folder(win::CSIDL::PROGRAM_FILES), e.programFiles);
        EXPECT_EQ(Folder(win::CSIDL::FONTS), std::string(e.windows) + "\\Fonts");
        EXPECT_EQ(FileVersionOf(system + "\\kernel32.dll"), e.kernel32);
        EXPECT_EQ(FileVersionOf(system + "\\msi.dll"), e.msi);
        // user32.dll carries the same version as kernel32.dll in every profile, so the kernel32
        // column serves for both.
        EXPECT_EQ(FileVersionOf(system + "\\user32.dll"), e.kernel32);

        // Every folder the profile names exists on the new PC.
        for (auto csidl : {win::CSIDL::DESKTOP, win::CSIDL::PROGRAMS, win::CSIDL::FONTS,
                           win::CSIDL::COMMON_PROGRAMS, win::CSIDL::COMMON_DESKTOPDIRECTORY,
                           win::CSIDL::WINDOWS, win::CSIDL::SYSTEM, win::CSIDL::PROGRAM_FILES})
            EXPECT_TRUE(win::DirectoryExists(Folder(csidl))) << Folder(csidl);
        EXPECT_TRUE(win::DirectoryExists(win::GetTempPath()));
        // With no drive options a PC has a fixed C: and a CD-ROM D:.
        EXPECT_EQ(win::GetDriveType("C:\\"), win::DRIVE_FIXED);
        EXPECT_EQ(win::GetDriveType("D:\\"), win::DRIVE_CDROM);
    }
}

TEST(Profiles, KoreanFolderNamesOfXpAndVista) {
    {
        // Options are computerName, userName and drives, in that order; only the user name is set
        // here.
        testsupport::TempPc pc("xp-sp3", {"", "사장님", {}});
        EXPECT_EQ(Folder(win::CSIDL::COMMON_DESKTOPDIRECTORY),
                  "C:\\Documents and Settings\\All Users\\바탕 화면");
        EXPECT_EQ(Folder(win::CSIDL::COMMON_PROGRAMS),
                  "C:\\Documents and Settings\\All Users\\시작 메뉴\\프로그램");
        EXPECT_EQ(Folder(win::CSIDL::DESKTOP), "C:\\Documents and Settings\\사장님\\바탕 화면");
        // GetTempPath ends with a backslash, unlike %TEMP% in the expansion test below.
        EXPECT_EQ(win::GetTempPath(), "C:\\Documents and Settings\\사장님\\Local Settings\\Temp\\");
        EXPECT_EQ(win::GetUserName(), "사장님");
    }
    {
        testsupport::TempPc pc("7-sp1-x64");
        EXPECT_EQ(Folder(win::CSIDL::COMMON_DESKTOPDIRECTORY), "C:\\Users\\Public\\Desktop");
        EXPECT_EQ(Folder(win::CSIDL::COMMON_PROGRAMS),
                  "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
        // The default user of this profile is "Owner".
        EXPECT_EQ(win::GetTempPath(), "C:\\Users\\Owner\\AppData\\Local\\Temp\\");
        // A 32-bit setup also finds the native folder and the WOW64 system files.
        EXPECT_TRUE(win::DirectoryExists("C:\\Program Files"));
        // The WOW64 copy has the same version as the System32 kernel32.dll listed for this profile
        // in the table.
        EXPECT_EQ(FileVersionOf("C:\\Windows\\SysWOW64\\kernel32.dll"), "6.1.7601.17514");
    }
    {
        testsupport::TempPc pc("non-korean");
        // The non-Korean profile gives these folders their English names where xp-sp3 gives Korean
        // ones.
        EXPECT_EQ(Folder(win::CSIDL::COMMON_DESKTOPDIRECTORY),
                  "C:\\Documents and Settings\\All Users\\Desktop");
        EXPECT_EQ(Folder(win::CSIDL::COMMON_PROGRAMS),
                  "C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
    }
}

TEST(Profiles, OptionsSetNamesAndDrives) {
    sim::CreateOptions options;
    options.computerName = "counter-1";
    options.userName = "cashier";
    // D: is set to no root here, which overrides the CD-ROM D: a PC gets by default.
    options.drives = {{'C', win::DRIVE_FIXED},
                      {'E', win::DRIVE_CDROM},
                      {'F', win::DRIVE_REMOVABLE},
                      {'D', win::DRIVE_NO_ROOT_DIR}};
    testsupport::TempPc pc("xp-sp3", options);
    // The name was given as "counter-1" and comes back as "COUNTER-1".
    EXPECT_EQ(win::GetComputerName(), "COUNTER-1"); // NetBIOS names are upper case
    EXPECT_EQ(win::GetUserName(), "cashier");
    EXPECT_EQ(win::GetDriveType("C:\\"), win::DRIVE_FIXED);
    // A lower-case drive letter matches as well.
    EXPECT_EQ(win::GetDriveType("d:\\"), win::DRIVE_NO_ROOT_DIR);
    // A root without its trailing backslash is accepted.
    EXPECT_EQ(win::GetDriveType("E:"), win::DRIVE_CDROM);
    EXPECT_EQ(win::GetDriveType("F:\\"), win::DRIVE_REMOVABLE);
    // A letter missing from the list has no root.
    EXPECT_EQ(win::GetDriveType("Z:\\"), win::DRIVE_NO_ROOT_DIR);
    // Only a drive root is classified; a folder below it gives DRIVE_NO_ROOT_DIR, and so does the
    // empty string.
    EXPECT_EQ(win::GetDriveType("C:\\WINDOWS"), win::DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(win::GetDriveType(""), win::DRIVE_NO_ROOT_DIR);
    // A CD-ROM drive starts without a disc.
    EXPECT_FALSE(win::FileExists("E:\\setup.exe"));
    std::vector<win::FindData> found;
    // Listing the empty drive fails with ERROR_NOT_READY rather than returning an empty list.
    EXPECT_FALSE(win::FindFiles("E:\\*", found));
    EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_READY);
}

TEST(Profiles, CreateRefusesBadRequestsAndLeavesNothing) {
    const fs::path scratch = testsupport::ScratchFolder("valdoro-create");
    const struct {
        const char* what;
        std::string profile;
        sim::CreateOptions options;
    } cases[] = {
        {"unknown profile", "xp-sp4", {}},
        {"user name that cannot be a folder", "xp-sp3", {"", "a\\b", {}}},
        {"computer name with a colon", "xp-sp3", {"pc:1", "", {}}},
        {"C: is not fixed", "xp-sp3", {"", "", {{'C', win::DRIVE_CDROM}}}},
        {"no C: at all", "xp-sp3", {"", "", {{'D', win::DRIVE_FIXED}}}},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each refusal must return false, explain itself in error, and leave no folder at the
        // target.
        EXPECT_FALSE(sim::CreatePc(scratch / "pc", c.profile, c.options, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(fs::exists(scratch / "pc")) << c.what;
    }
    // A folder with something in it is never taken over.
    fs::create_directories(scratch / "busy");
    std::ofstream(scratch / "busy" / "keep.txt") << "mine";
    std::string error;
    // A folder holding any file is refused, and its content stays as it was.
    EXPECT_FALSE(sim::CreatePc(scratch / "busy", "xp-sp3", {}, error));
    EXPECT_TRUE(fs::exists(scratch / "busy" / "keep.txt"));
    // Nothing of the new PC is written into the refused folder, not even its profile.ini.
    EXPECT_FALSE(fs::exists(scratch / "busy" / "profile.ini"));
    // An existing empty folder is fine.
    fs::create_directories(scratch / "empty");
    // An empty existing folder is taken over, and IsPcFolder recognises it afterwards.
    EXPECT_TRUE(sim::CreatePc(scratch / "empty", "xp-sp3", {}, error)) << error;
    EXPECT_TRUE(sim::Pc::IsPcFolder(scratch / "empty"));
    fs::remove_all(scratch);
}

// Some fields get values no ready-made row uses: runtime 6.2 under version 6.3, a failing version
// query and no native system info, so Save and Load must carry them independently.
TEST(ProfileFile, SaveAndLoadRoundTripEveryField) {
    const fs::path scratch = testsupport::ScratchFolder("valdoro-profile");
    sim::Profile p;
    p.name = "custom";
    p.majorVersion = 6;
    p.minorVersion = 3;
    p.buildNumber = 9600;
    p.csdVersion = "";
    p.servicePackMajor = 0;
    p.suiteMask = 0x0140;
    p.productType = 3;
    p.processorArchitecture = 9;
    p.hasNativeSystemInfo = false;
    p.versionQueryFails = true;
    p.runtimeMajor = 6;
    p.runtimeMinor = 2;
    p.defaultLanguage = 0x0409;
    p.ansiCodePage = 1252;
    p.computerName = "KASSE";
    p.userName = "홍길동";
    p.tempFolder = "C:\\Users\\홍길동\\AppData\\Local\\Temp";
    p.desktopFolder = "C:\\Users\\홍길동\\Desktop";
    p.drives = {{'C', win::DRIVE_FIXED}, {'E', win::DRIVE_REMOVABLE}};
    std::string error;
    ASSERT_TRUE(p.Save(scratch / "profile.ini", error)) << error;
    sim::Profile q;
    ASSERT_TRUE(q.Load(scratch / "profile.ini", error)) << error;
    // Saving the loaded profile gives the same text: every field made the trip.
    ASSERT_TRUE(q.Save(scratch / "again.ini", error)) << error;
    std::ifstream a(scratch / "profile.ini"), b(scratch / "again.ini");
    std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(q.userName, "홍길동");
    EXPECT_EQ(q.suiteMask, 0x0140);
    EXPECT_FALSE(q.hasNativeSystemInfo);
    EXPECT_TRUE(q.versionQueryFails);
    // Drive order is kept, so E: stays the second entry.
    ASSERT_EQ(q.drives.size(), 2u);
    EXPECT_EQ(q.drives[1].letter, 'E');
    EXPECT_EQ(q.drives[1].type, win::DRIVE_REMOVABLE);
    fs::remove_all(scratch);
}

TEST(ProfileFile, BrokenFilesAreRefusedWithTheLine) {
    const fs::path scratch = testsupport::ScratchFolder("valdoro-profile");
    const struct {
        const char* text;
        // Text the error must contain: the line number for a value that is not a number or a line
        // with no '=', the key name for out-of-range values, unknown keys and bad drive lists, and
        // "name" when the name is missing.
        const char* mentions;
    } cases[] = {
        {"name=x\nmajor_version=six\n", "line 2"},
        {"name=x\nmajor_version=99999999999\n", "major_version"},
        {"name=x\nsuite_mask=0x10000\n", "suite_mask"},
        {"name=x\ncolour=blue\n", "colour"},
        {"name=x\njust words\n", "line 2"},
        {"name=x\ndrives=C:fixed C:cdrom\n", "drives"},
        {"name=x\ndrives=C:floppy\n", "drives"},
        {"name=x\nhas_native_system_info=maybe\n", "has_native_system_info"},
        {"major_version=5\n", "name"},
        {"", "name"},
    };
    // Worked limits: 99999999999 is above 4294967295, the largest 32-bit value, and 0x10000 is one
    // more than 0xFFFF, the largest 16-bit value; "C:fixed C:cdrom" names one letter twice.
    for (const auto& c : cases) {
        // trunc rewrites the same file for each case.
        std::ofstream(scratch / "profile.ini", std::ios::trunc) << c.text;
        sim::Profile p;
        std::string error;
        EXPECT_FALSE(p.Load(scratch / "profile.ini", error)) << c.text;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    }
    sim::Profile p;
    std::string error;
    // A missing file is refused as well.
    EXPECT_FALSE(p.Load(scratch / "missing.ini", error));
    // Comments, blank lines, blanks around names and a BOM are fine.
    std::ofstream(scratch / "profile.ini", std::ios::trunc)
        << "\xEF\xBB\xBF# hand-made\n\n; old style\n  name = mine  \nMAJOR_VERSION=10\n";
    // The text has a UTF-8 BOM, a "#" comment, a blank line, a ";" comment, blanks around key and
    // value, and an upper-case key, and all of them are accepted.
    ASSERT_TRUE(p.Load(scratch / "profile.ini", error)) << error;
    EXPECT_EQ(p.name, "mine");
    EXPECT_EQ(p.majorVersion, 10u);
    fs::remove_all(scratch);
}

// What a fresh installation brings decides whether the setup installs .NET and PowerShell.
TEST(Profiles, FreshRegistryAndPrerequisitesAsTheirWindowsShips) {
    // For each profile: whether .NET 2.0, .NET 3.5 and PowerShell 1 come with a fresh install, and
    // the CurrentVersion string. "8.1" and "10" give "6.3" here although GetVersionEx reports 6.2
    // for them.
    const struct {
        const char* profile;
        bool dotNet20, dotNet35, powerShell;
        const char* currentVersion;
    } cases[] = {
        {"xp-sp3", false, false, false, "5.1"},
        {"server-2003", false, false, false, "5.2"},
        {"vista-sp2", true, false, false, "6.0"},
        {"7-sp1-x64", true, true, true, "6.1"},
        {"server-2008-r2", false, false, true, "6.1"},
        {"8.1", false, false, true, "6.3"},
        {"10", false, false, true, "6.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        testsupport::TempPc pc(c.profile);
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        // The registry key and the file of each .NET version must agree, both present or both
        // absent.
        EXPECT_EQ(reg.KeyExists("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727"), c.dotNet20);
        EXPECT_EQ(reg.KeyExists("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5"), c.dotNet35);
        const std::string windows = win::GetWindowsDirectory();
        EXPECT_EQ(win::FileExists(windows + "\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll"),
                  c.dotNet20);
        EXPECT_EQ(
            win::FileExists(windows + "\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll"),
            c.dotNet35);
        // && stops after a failed open, so a missing key counts as no PowerShell without reading
        // any value.
        EXPECT_EQ(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\PowerShell\\1") &&
                      reg.ReadInteger("Install") == 1,
                  c.powerShell);
        // Closed before each new open, so the next path is opened from the root key.
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
        EXPECT_EQ(reg.ReadString("CurrentVersion"), c.currentVersion);
        reg.CloseKey();
        // A 32-bit program sees its own program files folder.
        ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
        // On 64-bit profiles this is the "(x86)" folder, the one a 32-bit program sees.
        EXPECT_EQ(reg.ReadString("ProgramFilesDir"), Folder(win::CSIDL::PROGRAM_FILES));
    }
}

// Edits the current PC's profile.ini and reloads it.
void EditProfile(const testsupport::TempPc& pc, const std::function<void(sim::Profile&)>& edit) {
    // Starts from the profile the current PC has loaded, not from the file; it writes the edited
    // copy over profile.ini and makes the PC load it again, so later system calls see the edit. An
    // ASSERT failing here returns only from this helper.
    sim::Profile p = sim::Pc::Current().GetProfile();
    edit(p);
    std::string error;
    ASSERT_TRUE(p.Save(pc.Root() / "profile.ini", error)) << error;
    sim::Pc::Use(pc.Root());
}

// With the version query failing and no native system info, both calls report failure, yet the
// runtime version still comes from the profile.
TEST(SystemFacts, FailuresTheSetupMustSurvive) {
    testsupport::TempPc pc("xp-sp3");
    EditProfile(pc, [](sim::Profile& p) {
        p.versionQueryFails = true;
        p.hasNativeSystemInfo = false;
    });
    win::OSVERSIONINFOEXW v;
    EXPECT_FALSE(win::GetVersionEx(v));
    // 1234 is a value no row uses, and it must come back unchanged.
    win::WORD architecture = 1234;
    EXPECT_FALSE(win::GetNativeProcessorArchitecture(architecture));
    EXPECT_EQ(architecture, 1234); // untouched
    win::DWORD major = 0, minor = 0;
    win::GetRuntimeVersion(major, minor);
    // xp-sp3's runtime version 5.1 is still given while GetVersionEx fails.
    EXPECT_EQ(major, 5u);
    EXPECT_EQ(minor, 1u);
}

TEST(SystemFacts, ExpandEnvironmentStrings) {
    // A 64-bit profile with a Korean user name and a lower-case computer name, which
    // %COMPUTERNAME% returns in upper case.
    testsupport::TempPc pc("7-sp1-x64", {"pos-7", "점장", {}});
    const struct {
        const char* in;
        // Names match in any letter case, and only the %name% part is replaced, so the rest of the
        // text, such as the lower-case "system32", stays as written.
        const char* out;
    } cases[] = {
        {"%SystemRoot%\\system32\\regsvr32.exe", "C:\\Windows\\system32\\regsvr32.exe"},
        {"%WINDIR%|%windir%|%WinDir%", "C:\\Windows|C:\\Windows|C:\\Windows"},
        {"%ProgramFiles%\\ValdoroSys", "C:\\Program Files (x86)\\ValdoroSys"},
        {"%TEMP%\\a;%TMP%", "C:\\Users\\점장\\AppData\\Local\\Temp\\a;C:\\Users\\점장\\AppData\\Local\\Temp"},
        {"%USERNAME%@%COMPUTERNAME%", "점장@POS-7"},
        {"%SystemDrive%\\", "C:\\"},
        {"%NOSUCH%\\x", "%NOSUCH%\\x"},
        {"%NOSUCH%windir%", "%NOSUCHC:\\Windows"}, // an unknown name's closing % opens the next
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"%", "%"},
        {"", ""},
        {"no variables", "no variables"},
    };
    // Trace of "%NOSUCH%windir%": "%NOSUCH%" is unknown, so its first % and the name are kept and
    // the scan resumes at its closing %, which then pairs with the last one as "%windir%", giving
    // "%NOSUCH" followed by "C:\Windows". A lone % and "%%" stay as they are.
    for (const auto& c : cases)
        EXPECT_EQ(win::ExpandEnvironmentStrings(c.in), c.out) << c.in;
}

} // namespace
