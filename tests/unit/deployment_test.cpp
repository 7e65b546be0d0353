// The deployment steps on a simulated PC served by the update server: program files, shortcuts,
// firewall openings, fonts and support files, and the guards of the removal.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include "app/SetupConst.h"
#include "app/Settings.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShellLink.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::UpdateServerProcess;

// Ends in a backslash, so the tests append file names directly.
const std::string Folder = "C:\\ValdoroSys\\FoodPOS\\";
// A script that exits with 0, published under installer names so that their runs can be recorded
// without any effect.
const std::string Stub = "#!/bin/sh\nexit 0\n";

// Each test gets a simulated PC, a started form aimed at Folder, and an empty server tree with
// Common and Food Setup folders. The update server only starts in StartServer, so a test publishes
// its files first.
class Deployment : public ::testing::Test {
protected:
    // Members are built in declaration order before this body runs, so pc_ exists before the form
    // starts and root_ is set before the folders are created.
    explicit Deployment(const std::string& profile = "xp-sp3") : pc_(profile) {
        fixture_.StartUp();
        form().SetupFolderEdit->SetText(Folder);
        EXPECT_TRUE(win::ForceDirectories(Folder));
        fs::create_directories(root_ / "FTP" / "Update" / "Common" / "Setup");
        fs::create_directories(root_ / "FTP" / "Update" / "Food" / "Setup");
    }
    // The server serves root_, which lies inside scratch_, so it is stopped before the scratch
    // folder is removed.
    ~Deployment() override {
        server_.reset();
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    TSetupMainForm& form() { return fixture_.Form(); }
    testsupport::RecordingFrontEnd& ui() { return fixture_.Ui(); }

    // "Common/X" or "Food/X" on the server.
    void Publish(const std::string& folderAndName, const std::string& content) {
        // Splits at the first slash. "Food/Skin/Main.bmp" becomes
        // root/FTP/Update/Food/Setup/Skin/Main.bmp. Every call here passes a slash.
        const auto slash = folderAndName.find('/');
        const fs::path file = root_ / "FTP" / "Update" / folderAndName.substr(0, slash) / "Setup" /
                              folderAndName.substr(slash + 1);
        fs::create_directories(file.parent_path());
        // The temporary stream writes and closes at the end of the statement, before any server
        // read.
        std::ofstream(file, std::ios::binary) << content;
    }
    void StartServer() {
        server_ = std::make_unique<UpdateServerProcess>(root_);
        // Points the form's downloads at this server's host and port.
        SetupSettings.UpdateServerHost = server_->HostPort();
    }
    // Enables the box first, as the steps read both its enabled and its checked state.
    void Tick(TCheckBox* box) {
        box->SetEnabled(true);
        box->SetChecked(true);
    }
    // One string per recorded run: the file, then a space and the parameters when there are any.
    // Example: SourceFolder + "MDAC_TYP.exe /q".
    std::vector<std::string> RunFiles() {
        std::vector<std::string> files;
        for (const auto& run : fixture_.Ui().runs)
            files.push_back(run.file + (run.parameters.empty() ? "" : " " + run.parameters));
        return files;
    }
    // Returns "<missing>" for an unreadable file, so a content check fails with a readable value.
    static std::string Read(const std::string& path) {
        std::string data;
        return win::ReadFileBytes(path, data) ? data : "<missing>";
    }

    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
    fs::path scratch_ = testsupport::ScratchFolder("valdoro-deploy");
    fs::path root_ = scratch_ / "root";
    std::unique_ptr<UpdateServerProcess> server_;
    testsupport::ScopedSettings settings_;
};

// ---- Program files ------------------------------------------------------------------------

const std::string List = "[POS]\r\nPos.exe=APP\r\nSkin/Main.bmp=APP\r\nGulim.dll=sys\r\n"
                         "[BACK]\r\nBack.exe=APP\r\n"
                         "[COMMON]\r\nShared.dll=DLL\r\nDN.ini=Download\r\nTheme.bmp=WIN\r\nmanual.chm\r\n";

// Only POS is ticked, so the POS and COMMON sections are copied and BACK is not. APP lands in
// Folder without its server subfolder, sys in the system folder, DLL in Folder\DLL, Download in
// Folder\Download and WIN in the Windows folder.
TEST_F(Deployment, ProgramFilesPosOnlyCopiesPosAndCommonToTheirDestinations) {
    Publish("Food/ValdoroSetup.ini", List);
    for (const char* name : {"Pos.exe", "Skin/Main.bmp", "Gulim.dll", "Back.exe", "Shared.dll", "DN.ini", "Theme.bmp",
                             "manual.chm"})
        Publish(std::string("Food/") + name, std::string("content of ") + name);
    Publish("Common/MDAC_TYP.exe", Stub);
    StartServer();
    Tick(form().ProgramPosCheckBox);

    ASSERT_TRUE(form().InstallProgramFiles());

    const std::string windows = form().WindowsFolder, system = form().SystemFolder;
    EXPECT_EQ(Read(Folder + "Pos.exe"), "content of Pos.exe");
    EXPECT_EQ(Read(Folder + "Main.bmp"), "content of Skin/Main.bmp");
    EXPECT_EQ(Read(system + "Gulim.dll"), "content of Gulim.dll");
    EXPECT_EQ(Read(Folder + "DLL\\Shared.dll"), "content of Shared.dll");
    EXPECT_EQ(Read(Folder + "Download\\DN.ini"), "content of DN.ini");
    EXPECT_EQ(Read(windows + "Theme.bmp"), "content of Theme.bmp");
    EXPECT_FALSE(win::FileExists(Folder + "Back.exe"));
    // The manual beside the last file, under its Korean name too.
    EXPECT_EQ(Read(Folder + "매뉴얼.chm"), "content of manual.chm");
    // MDAC: no version on a fresh PC, so its installer ran quietly.
    EXPECT_NE(std::find(RunFiles().begin(), RunFiles().end(), form().SourceFolder + "MDAC_TYP.exe /q"), RunFiles().end());
    // A finished program step leaves its box disabled but still ticked.
    EXPECT_FALSE(form().ProgramPosCheckBox->Enabled());
    EXPECT_TRUE(form().ProgramPosCheckBox->Checked());
    EXPECT_TRUE(ui().boxes.empty());
}

// One registry state and whether the MDAC installer is expected to run.
struct MdacCase {
    const char* name;
    // Written to FullInstallVer under the DataAccess key when set.
    const char* version; // nullptr: no value
    bool installed;
};
void PrintTo(const MdacCase& c, std::ostream* os) {
    *os << c.name;
}
class MdacVersion : public Deployment, public ::testing::WithParamInterface<MdacCase> {};

// Per the rows: no value, 2.80.1022.3 and 2.8.1022 run the installer, while 2.81.1117.0 and
// 6.0.6001.18000 do not.
TEST_P(MdacVersion, InstallsBelowTwoPointEightOne) {
    const MdacCase& c = GetParam();
    if (c.version) {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Microsoft\\DataAccess", true));
        registry.WriteString("FullInstallVer", c.version);
    }
    Publish("Food/ValdoroSetup.ini", "[COMMON]\r\nA.txt=APP\r\n");
    Publish("Food/A.txt", "a");
    Publish("Common/MDAC_TYP.exe", Stub);
    StartServer();
    // The list holds only a COMMON section, so ticking the back-office program is enough to get a
    // copy.
    Tick(form().ProgramBackCheckBox);

    ASSERT_TRUE(form().InstallProgramFiles());
    const auto runs = RunFiles();
    EXPECT_EQ(std::find(runs.begin(), runs.end(), form().SourceFolder + "MDAC_TYP.exe /q") != runs.end(), c.installed);
}

INSTANTIATE_TEST_SUITE_P(Rows, MdacVersion,
                         ::testing::Values(MdacCase{"absent", nullptr, true}, MdacCase{"v2_81", "2.81.1117.0", false},
                                           MdacCase{"v2_80", "2.80.1022.3", true},
                                           MdacCase{"v2_8_short", "2.8.1022", true},
                                           MdacCase{"v6_0", "6.0.6001.18000", false}),
                         testsupport::ByName());

// The outcome DllRegisterServer reports for a published control, and the exception text expected
// from the program step.
struct ControlCase {
    const char* name;
    // Written after "DllRegisterServer" in the published control's text.
    std::string registerResult; // the stand-in's DllRegisterServer: ok, missing or an HRESULT
    std::string error;          // the escaping registration error; empty: registered
};
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}
class ProgramControls : public Deployment, public ::testing::WithParamInterface<ControlCase> {};

// A control of the list is registered where it was copied; a control that does not register
// ends the run through the exception report, with the program unticked.
TEST_P(ProgramControls, AreRegisteredWhereTheyLand) {
    const ControlCase& c = GetParam();
    // The class id named in the published control, and looked up under HKEY_CLASSES_ROOT
    // afterwards.
    const std::string clsid = "{0A1B2C3D-0000-4000-8000-00C04F79FAA6}";
    form().Windows64bit = true; // no MDAC
    Publish("Food/ValdoroSetup.ini", "[COMMON]\r\nReport.ocx=DLL\r\nA.txt=APP\r\n");
    // A marker line, the registration outcome, and a class line giving the id, a ProgID and a
    // display name.
    Publish("Food/Report.ocx", "VALDORO-INPROC-SERVER\nDllRegisterServer " + c.registerResult + "\nclass " + clsid +
                                   " Valdoro.Report 보고서 컨트롤\n");
    Publish("Food/A.txt", "a");
    StartServer();
    Tick(form().ProgramBackCheckBox);

    std::string error;
    // A thrown exception is caught so its message can be compared; error stays empty when nothing
    // is thrown.
    try {
        EXPECT_TRUE(form().InstallProgramFiles());
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, c.error);
    win::TRegistry classes(win::KeyAccess::ReadOnly);
    classes.RootKey = win::HKEY_CLASSES_ROOT;
    if (c.error.empty()) {
        // The server path is recorded where the DLL entry put the file, Folder\DLL, not where it
        // was downloaded.
        ASSERT_TRUE(classes.OpenKeyReadOnly("CLSID\\" + clsid + "\\InprocServer32"));
        EXPECT_EQ(classes.ReadString(""), Folder + "DLL\\Report.ocx");
        EXPECT_TRUE(form().ProgramBackCheckBox->Checked());
    } else {
        // A failed registration leaves no class key behind and unticks the program.
        EXPECT_FALSE(classes.KeyExists("CLSID\\" + clsid));
        EXPECT_FALSE(form().ProgramBackCheckBox->Checked());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramControls,
    ::testing::Values(ControlCase{"registers", "ok", ""},
                      ControlCase{"fails", "0x80004005", "지정되지 않은 오류입니다."},
                      ControlCase{"lacks_the_export", "missing", "지정한 프로시저를 찾지 못했습니다."}),
    testsupport::ByName());

// B.txt is listed second and never published. Its download fails, the message names the entry as
// listed, and even A.txt, which did download, never reaches Folder.
TEST_F(Deployment, ProgramFilesSecondOfThreeMissingNamesItAndCopiesNothing) {
    form().Windows64bit = true; // no MDAC
    Publish("Food/ValdoroSetup.ini", "[COMMON]\r\nA.txt=APP\r\nSub/B.txt=APP\r\nC.txt=APP\r\n");
    Publish("Food/A.txt", "a");
    Publish("Food/C.txt", "c");
    StartServer();
    Tick(form().ProgramBackCheckBox);

    EXPECT_FALSE(form().InstallProgramFiles());
    ASSERT_EQ(ui().Texts().size(), 1u);
    EXPECT_EQ(ui().Texts()[0], "발도로시스 푸드 파일(Sub/B.txt)을 다운로드 하지 못해 설치를 진행할 수 없습니다.");
    EXPECT_FALSE(win::FileExists(Folder + "A.txt"));
    EXPECT_FALSE(form().ProgramBackCheckBox->Checked());
}

// One list entry whose local name must be refused.
struct UnsafeNameCase {
    const char* name;
    const char* entry;
};
void PrintTo(const UnsafeNameCase& c, std::ostream* os) {
    *os << c.name;
}
class UnsafeListEntry : public Deployment, public ::testing::WithParamInterface<UnsafeNameCase> {};

TEST_P(UnsafeListEntry, IsRefusedBeforeAnyDownload) {
    form().Windows64bit = true;
    Publish("Food/ValdoroSetup.ini", std::string("[COMMON]\r\nA.txt=APP\r\n") + GetParam().entry + "=APP\r\n");
    Publish("Food/A.txt", "a");
    StartServer();
    Tick(form().ProgramBackCheckBox);

    EXPECT_FALSE(form().InstallProgramFiles());
    ASSERT_EQ(ui().Texts().size(), 1u);
    EXPECT_EQ(ui().Texts()[0], std::string("발도로시스 푸드 파일(") + GetParam().entry +
                                   ")을 다운로드 하지 못해 설치를 진행할 수 없습니다.");
    EXPECT_FALSE(win::FileExists(form().SourceFolder + "A.txt")); // nothing fetched
}

INSTANTIATE_TEST_SUITE_P(Rows, UnsafeListEntry,
                         ::testing::Values(UnsafeNameCase{"dotdot", "Skin/../../Evil.dll"},
                                           UnsafeNameCase{"backslash_dotdot", "Skin/..\\Evil.dll"},
                                           UnsafeNameCase{"rooted", "Skin//Evil.dll"},
                                           UnsafeNameCase{"rooted_backslash", "Skin/\\Evil.dll"},
                                           UnsafeNameCase{"drive", "Skin/C:Evil.dll"},
                                           UnsafeNameCase{"empty_local", "Skin/"}),
                         testsupport::ByName());

// The list has no manual, so the Korean-named copy already in Folder stays untouched.
TEST_F(Deployment, ProgramFilesWithoutAManualKeepTheKoreanCopy) {
    form().Windows64bit = true;
    Publish("Food/ValdoroSetup.ini", "[COMMON]\r\nA.txt=APP\r\n");
    Publish("Food/A.txt", "a");
    ASSERT_TRUE(win::WriteFileBytes(Folder + "매뉴얼.chm", "the manual in use"));
    StartServer();
    Tick(form().ProgramBackCheckBox);

    EXPECT_TRUE(form().InstallProgramFiles());
    EXPECT_EQ(Read(Folder + "매뉴얼.chm"), "the manual in use");
    EXPECT_TRUE(ui().boxes.empty());
}

// ---- Shortcuts ---------------------------------------------------------------------------------

std::string CommonFolder(win::CSIDL csidl) {
    // The result of SHGetFolderPath is not checked; a trailing backslash is added for appending
    // names.
    std::string folder;
    win::SHGetFolderPath(csidl, folder);
    return folder + "\\";
}

// Reads a shortcut's target path, or "<unreadable>" when the link cannot be loaded.
std::string TargetOf(const std::string& link) {
    std::unique_ptr<win::ShellLink> object;
    win::CoCreateShellLink(object);
    if (win::FAILED(object->Load(link, 0))) return "<unreadable>";
    std::string target;
    object->GetPath(target, win::MAX_PATH, 0);
    return target;
}

// The group is two levels deep under the common programs folder; the last two arguments ask for a
// desktop link and a group link.
TEST_F(Deployment, ShortcutsAreMadeFoundAndRemovedWithTheirEmptyGroups) {
    const std::string desktop = CommonFolder(win::CSIDL::COMMON_DESKTOPDIRECTORY);
    const std::string programs = CommonFolder(win::CSIDL::COMMON_PROGRAMS);
    const std::string group = "발도로시스\\발도로시스 푸드";
    ASSERT_TRUE(win::WriteFileBytes(Folder + "ValdoroSys.exe", "pos"));

    // A missing target makes nothing and succeeds.
    EXPECT_TRUE(form().CreateShortcut(Folder + "ValdoroDine.exe", "", "발도로시스 푸드 관리", group, true, true));
    // A missing target leaves no group folder behind either.
    EXPECT_FALSE(win::DirectoryExists(programs + "발도로시스"));

    EXPECT_TRUE(form().CreateShortcut(Folder + "ValdoroSys.exe", "", "발도로시스 푸드 POS", group, true, true));
    EXPECT_EQ(TargetOf(desktop + "발도로시스 푸드 POS.lnk"), Folder + "ValdoroSys.exe");
    EXPECT_EQ(TargetOf(programs + group + "\\발도로시스 푸드 POS.lnk"), Folder + "ValdoroSys.exe");

    // DeleteShortcuts searches the programs tree for a link to the named program and sets found to
    // that link's path. With the same name in other case it finds nothing and found becomes empty.
    std::string found;
    DeleteShortcuts(programs, "ValdoroSys.exe", found);
    EXPECT_EQ(found, programs + group + "\\발도로시스 푸드 POS.lnk");
    DeleteShortcuts(programs, "valdorosys.exe", found); // the comparison respects case
    EXPECT_EQ(found, "");

    // Removes the desktop link and climbs through the emptied group folders, deleting each one.
    form().RemoveShortcuts("ValdoroSys.exe", true, true);
    EXPECT_FALSE(win::FileExists(desktop + "발도로시스 푸드 POS.lnk"));
    EXPECT_FALSE(win::DirectoryExists(programs + "발도로시스"));
    EXPECT_TRUE(win::DirectoryExists(programs)); // the climb stops below the programs folder
}

// A removal ended after it deleted the last shortcut and before it removed the group leaves the
// group empty: the next removal removes it, and nothing that still holds another's shortcut.
TEST_F(Deployment, EmptyProductGroupIsRemovedWithoutAShortcutToFind) {
    // First pass: an empty product group goes together with its empty parent. Second: the parent
    // holds another link, so only the group goes. Third: a group holding a file is kept.
    const std::string programs = CommonFolder(win::CSIDL::COMMON_PROGRAMS);
    ASSERT_TRUE(win::ForceDirectories(programs + ProductGroup));
    form().RemoveProgramGroup(ProductGroup);
    EXPECT_FALSE(win::DirectoryExists(programs + "발도로시스"));
    EXPECT_TRUE(win::DirectoryExists(programs));

    ASSERT_TRUE(win::ForceDirectories(programs + ProductGroup));
    ASSERT_TRUE(win::WriteFileBytes(programs + "발도로시스\\Other.lnk", "another product's shortcut"));
    form().RemoveProgramGroup(ProductGroup);
    EXPECT_FALSE(win::DirectoryExists(programs + ProductGroup));
    EXPECT_TRUE(win::FileExists(programs + "발도로시스\\Other.lnk"));

    ASSERT_TRUE(win::ForceDirectories(programs + ProductGroup));
    ASSERT_TRUE(win::WriteFileBytes(programs + ProductGroup + "\\Left.txt", "x"));
    form().RemoveProgramGroup(ProductGroup);
    EXPECT_TRUE(win::FileExists(programs + ProductGroup + "\\Left.txt")) << "a group with files stays";
}

// A file stands where the group's parent folder would go. The desktop link is still made, but the
// call fails and shows one message starting with the folder text.
TEST_F(Deployment, ShortcutGroupThatCannotBeMadeShowsTheFolderMessage) {
    const std::string programs = CommonFolder(win::CSIDL::COMMON_PROGRAMS);
    ASSERT_TRUE(win::WriteFileBytes(Folder + "ValdoroSys.exe", "pos"));
    ASSERT_TRUE(win::WriteFileBytes(programs + "발도로시스", "a file where the group folder would go"));

    EXPECT_FALSE(form().CreateShortcut(Folder + "ValdoroSys.exe", "", "POS", "발도로시스\\발도로시스 푸드", true, true));
    EXPECT_TRUE(win::FileExists(CommonFolder(win::CSIDL::COMMON_DESKTOPDIRECTORY) + "POS.lnk"));
    ASSERT_EQ(ui().Texts().size(), 1u);
    EXPECT_EQ(ui().Texts()[0].rfind("프로그램 그룹 폴더를 만들 수 없습니다.\r", 0), 0u);
}

// setupName is the running setup's file name, the part of ParamStr(0) after the last backslash.
// Another product's link to a program with that name, in another folder, must survive the removal
// of program-group links.
TEST_F(Deployment, AnotherProductsSetupShortcutSurvivesTheRemoval) {
    testsupport::ScopedEnv exe("VALDORO_EXE", "C:\\Setup\\Setup.exe");
    const std::string programs = CommonFolder(win::CSIDL::COMMON_PROGRAMS);
    const std::string setupName = win::ParamStr(0).substr(win::ParamStr(0).find_last_of('\\') + 1);
    ASSERT_TRUE(win::ForceDirectories("C:\\Other"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Other\\" + setupName, "another product's setup"));
    ASSERT_TRUE(form().CreateShortcut("C:\\Other\\" + setupName, "", "Other", "Other Product", false, true));

    form().RemoveShortcuts(setupName, false, true);
    EXPECT_TRUE(win::FileExists(programs + "Other Product\\Other.lnk"));
}

// ---- Firewall openings ---------------------------------------------------------------------

TEST_F(Deployment, FirewallOnXpOpensThePortAndThePresentProgramsAndRepairsFramedyn) {
    // Sets the session Path and places framedyn.dll only in dllcache; the step copies it into the
    // system folder.
    const std::string system = form().SystemFolder;
    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(registry.OpenKey("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", true));
        registry.WriteString("Path", "%SystemRoot%\\system32;%SystemRoot%");
    }
    ASSERT_TRUE(win::ForceDirectories(system + "dllcache"));
    ASSERT_TRUE(win::WriteFileBytes(system + "dllcache\\framedyn.dll", "framework"));
    ASSERT_TRUE(win::WriteFileBytes(Folder + "ValdoroSys.exe", "pos"));
    Tick(form().SQLEngineCheckBox);
    Tick(form().ProgramPosCheckBox);
    form().SQLEngineComboBox->SetItemIndex(1);

    // Adding on XP opens port 4171, named after the selected engine, and allows each ticked
    // program present in Folder.
    form().ConfigureFirewall("", true);

    EXPECT_EQ(Read(system + "framedyn.dll"), "framework");
    EXPECT_TRUE(ui().boxes.empty());
    const std::vector<std::string> expected = {
        "netsh firewall add portopening TCP 4171 \"" + form().SQLEngineComboBox->Text() + "\"",
        "netsh firewall add allowedprogram \"" + Folder + "ValdoroSys.exe\" \"발도로시스 푸드 POS\" ENABLE"};
    EXPECT_EQ(RunFiles(), expected);
}

// Removal deletes the allowed program for each present program of both lists but issues no port
// deletion, though the engine is ticked. Each line ends with a space after the quote.
TEST_F(Deployment, FirewallRemovalOnXpTakesEveryProgramFoundWithoutThePort) {
    // Programs of both lists, first and second of each, with one of them absent.
    for (const char* program : {"ValdoroDine.exe", "ValdoroSys.exe", "Warden.exe"})
        ASSERT_TRUE(win::WriteFileBytes(Folder + program, "program"));
    Tick(form().SQLEngineCheckBox);
    form().ConfigureFirewall(Folder, false);
    const std::string remove = "netsh firewall delete allowedprogram \"" + Folder;
    const std::vector<std::string> expected = {remove + "ValdoroDine.exe\" ", remove + "ValdoroSys.exe\" ",
                                               remove + "Warden.exe\" "};
    EXPECT_EQ(RunFiles(), expected);
    EXPECT_TRUE(ui().boxes.empty());
}

class Windows7 : public Deployment {
protected:
    // The 7-sp1 profile makes the firewall step use advfirewall commands.
    Windows7() : Deployment("7-sp1") {}
};

// Adding makes an in rule and an out rule each for the port and for the present back-office
// program. The single removal call deletes the program rule twice, each time with two spaces
// before program=.
TEST_F(Windows7, FirewallOpensInAndOutRulesAndRemovesTwice) {
    ASSERT_TRUE(win::WriteFileBytes(Folder + "ValdoroDine.exe", "back"));
    Tick(form().SQLEngineCheckBox);
    Tick(form().ProgramBackCheckBox);
    form().SQLEngineComboBox->SetItemIndex(1);
    const std::string edition = form().SQLEngineComboBox->Text();

    form().ConfigureFirewall("", true);
    form().ConfigureFirewall(Folder, false);

    const std::string rule = "netsh advfirewall firewall ";
    const std::string program = "program=\"" + Folder + "ValdoroDine.exe\"";
    const std::vector<std::string> expected = {
        rule + "add rule name=\"" + edition + "\" dir=in action=allow protocol=TCP localport=4171",
        rule + "add rule name=\"" + edition + "\" dir=out action=allow protocol=TCP localport=4171",
        rule + "add rule name=\"발도로시스 푸드 관리\" dir=in action=allow " + program + " enable=yes",
        rule + "add rule name=\"발도로시스 푸드 관리\" dir=out action=allow " + program + " enable=yes",
        rule + "delete rule name=\"발도로시스 푸드 관리\"  " + program,
        rule + "delete rule name=\"발도로시스 푸드 관리\"  " + program};
    EXPECT_EQ(RunFiles(), expected);
    EXPECT_TRUE(ui().boxes.empty());
}

// On this profile the runtime libraries go to the Windows folder. The MSVCR71.dll already there is
// kept, and nothing goes to the system folder.
TEST_F(Windows7, RuntimeLibrariesGoToTheWindowsFolder) {
    Publish("Common/MSVCP71.dll", "p");
    Publish("Common/MSVCR71.dll", "r");
    StartServer();
    Tick(form().ProgramPosCheckBox);
    ASSERT_TRUE(win::WriteFileBytes(form().WindowsFolder + "MSVCR71.dll", "kept"));

    EXPECT_TRUE(form().InstallSupportFiles());
    EXPECT_EQ(Read(form().WindowsFolder + "MSVCP71.dll"), "p");
    EXPECT_EQ(Read(form().WindowsFolder + "MSVCR71.dll"), "kept");
    EXPECT_FALSE(win::FileExists(form().SystemFolder + "MSVCP71.dll"));
}

// On XP they go to the system folder. Each .reg file in Folder is imported and deleted, except
// .hidden.reg, whose name starts with a dot and is left in place.
TEST_F(Deployment, SupportFilesOnXpImportTheFoldersRegistryFiles) {
    Publish("Common/MSVCP71.dll", "p");
    Publish("Common/MSVCR71.dll", "r");
    StartServer();
    Tick(form().ProgramPosCheckBox);
    ASSERT_TRUE(win::WriteFileBytes(Folder + "A.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"A\"=\"1\"\r\n"));
    ASSERT_TRUE(win::WriteFileBytes(Folder + "B.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroTest]\r\n\"B\"=\"2\"\r\n"));
    ASSERT_TRUE(win::WriteFileBytes(Folder + ".hidden.reg", "REGEDIT4\r\n"));

    EXPECT_TRUE(form().InstallSupportFiles());
    EXPECT_EQ(Read(form().SystemFolder + "MSVCP71.dll"), "p");
    win::TRegistry registry(win::KeyAccess::ReadOnly);
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE\\ValdoroTest"));
    EXPECT_EQ(registry.ReadString("A"), "1");
    EXPECT_EQ(registry.ReadString("B"), "2");
    EXPECT_FALSE(win::FileExists(Folder + "A.reg"));
    EXPECT_FALSE(win::FileExists(Folder + "B.reg"));
    EXPECT_TRUE(win::FileExists(Folder + ".hidden.reg"));
}

// ---- Fonts -------------------------------------------------------------------------------------

struct FontCase {
    const char* name;
    // Written as values "Font 0", "Font 1" and so on; only their data is compared with font file
    // names.
    std::vector<std::string> registered; // data of font values present before
    bool malgunRun;
    bool humanInstalled;
    bool smoothing;
};
void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.name;
}
class Fonts : public Deployment, public ::testing::WithParamInterface<FontCase> {};

// Per the rows, smoothing is set exactly when one of the two fonts had to be installed.
TEST_P(Fonts, InstallWhatIsMissingThenSmoothing) {
    const FontCase& c = GetParam();
    {
        win::TRegistry registry;
        registry.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", true));
        for (std::size_t i = 0; i < c.registered.size(); ++i)
            registry.WriteString("Font " + std::to_string(i), c.registered[i]);
    }
    {
        // Windows has the desktop settings' key; the step opens it and never creates it.
        win::TRegistry user;
        user.RootKey = win::HKEY_CURRENT_USER;
        ASSERT_TRUE(user.OpenKey("Control Panel\\Desktop", true));
    }
    Publish("Common/VistaFont_KOR.exe", Stub);
    Publish("Common/hmfmmuex.ttc", std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x10", 16) +
                                       std::string("\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00", 16));
    StartServer();
    Tick(form().ProgramPosCheckBox);

    EXPECT_TRUE(form().InstallFonts());

    const auto runs = RunFiles();
    EXPECT_EQ(std::find(runs.begin(), runs.end(), form().SourceFolder + "VistaFont_KOR.exe /q") != runs.end(), c.malgunRun);
    win::TRegistry registry(win::KeyAccess::ReadOnly);
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"));
    EXPECT_EQ(registry.ValueExists("휴먼모음T & 휴먼엑스포 (TrueType)"), c.humanInstalled);
    win::TRegistry desktop(win::KeyAccess::ReadOnly);
    desktop.RootKey = win::HKEY_CURRENT_USER;
    ASSERT_TRUE(desktop.OpenKeyReadOnly("Control Panel\\Desktop"));
    EXPECT_EQ(desktop.ValueExists("FontSmoothingType"), c.smoothing);
}

// MALGUN.TTF in capitals counts as present. A full path does not count, so the Malgun installer
// runs. The font collection is registered only when hmfmmuex.ttc is absent from the data.
INSTANTIATE_TEST_SUITE_P(
    Rows, Fonts,
    ::testing::Values(FontCase{"both_present", {"MALGUN.TTF", "hmfmmuex.ttc"}, false, false, false},
                      FontCase{"malgun_only", {"malgun.ttf"}, false, true, true},
                      FontCase{"full_path_does_not_count", {"C:\\WINDOWS\\Fonts\\malgun.ttf", "hmfmmuex.ttc"}, true,
                               false, true}),
    testsupport::ByName());

// A module but no program is ticked: both steps succeed without a single download or run.
TEST_F(Deployment, NoProgramTickedMeansNoFontsAndNoSupportFiles) {
    Tick(form().VanModuleCheckBox);
    EXPECT_TRUE(form().InstallFonts());
    EXPECT_TRUE(form().InstallSupportFiles());
    EXPECT_TRUE(fixture_.Ui().downloads.empty());
    EXPECT_TRUE(RunFiles().empty());
}

// ---- Removal guards ------------------------------------------------------------------------

struct RefusedFolderCase {
    const char* name;
    const char* folder;
    const char* message;
};
void PrintTo(const RefusedFolderCase& c, std::ostream* os) {
    *os << c.name;
}
class RefusedRemoval : public Deployment, public ::testing::WithParamInterface<RefusedFolderCase> {};

// For each refused folder the removal still returns true, shows exactly one message, deletes
// neither copy of the program and runs nothing.
TEST_P(RefusedRemoval, RemovesNothing) {
    ASSERT_TRUE(win::ForceDirectories("C:\\WINDOWS\\Shop"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\WINDOWS\\Shop\\ValdoroSys.exe", "pos"));
    ASSERT_TRUE(win::WriteFileBytes(Folder + "ValdoroSys.exe", "pos"));
    // Set directly, so the guard sees exactly the row's folder.
    form().UninstallFolder = GetParam().folder;

    EXPECT_TRUE(form().UninstallProgram(false));
    ASSERT_EQ(ui().Texts().size(), 1u);
    EXPECT_EQ(ui().Texts()[0], GetParam().message);
    EXPECT_TRUE(win::FileExists("C:\\WINDOWS\\Shop\\ValdoroSys.exe"));
    EXPECT_TRUE(win::FileExists(Folder + "ValdoroSys.exe"));
    EXPECT_TRUE(RunFiles().empty());
}

// Shared by the five rows that point at a system location.
const char* const SystemFolderMessage = "발도로시스 푸드 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.";
// A folder inside Windows, a drive root, Program Files, a relative path and a path whose ".."
// climbs to the root all get the system-folder message. An empty or missing folder gets the other
// message.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRemoval,
    ::testing::Values(
        RefusedFolderCase{"inside_windows", "C:\\WINDOWS\\Shop\\", SystemFolderMessage},
        RefusedFolderCase{"drive_root", "C:\\", SystemFolderMessage},
        RefusedFolderCase{"program_files", "C:\\Program Files\\", SystemFolderMessage},
        RefusedFolderCase{"relative", ".", SystemFolderMessage},
        RefusedFolderCase{"climbs_to_root", "C:\\ValdoroSys\\..\\", SystemFolderMessage},
        RefusedFolderCase{"empty", "", "발도로시스 푸드 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다."},
        RefusedFolderCase{"missing", "C:\\Nowhere\\", "발도로시스 푸드 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다."}),
    testsupport::ByName());

} // namespace
