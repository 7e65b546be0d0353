// Removal of an installation on a simulated PC: only the folder the installation recorded is
// removed, never a shell or profile folder nor anything holding one; database files stay wherever
// they are; the VAN file list names only files of the system folder; the batch file and the
// messages say only what is true; a window that never answers cannot hold the removal.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"

#include "app/SetupConst.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/sim/WindowStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Folder ends in a backslash, so tests build paths by plain joining, for example Folder +
// "DLL\\ValdoroCommon.dll" gives "C:\\ValdoroSys\\FoodPOS\\DLL\\ValdoroCommon.dll".
const std::string Folder = "C:\\ValdoroSys\\FoodPOS\\";
// Each expected text is compared whole against what the recording front end shows, so any change
// to the form's wording has to be made here as well.
const char* const NoFolderMessage = "발도로시스 푸드 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.";
const char* const SystemFolderMessage = "발도로시스 푸드 프로그램이 시스템 폴더에 설치되어 있어 제거할 수 없습니다.";
const char* const DoneMessage = "발도로시스 푸드 프로그램 제거가 완료되었습니다.";
const char* const UndeletedMessage = "발도로시스 푸드 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.";
// The second sentence follows a bare "\r". Tests expect this longer text only when the batch file
// names every file left undeleted; otherwise they expect UndeletedMessage alone.
const std::string RestartMessage = std::string(UndeletedMessage) +
                                   "\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.";
const char* const BatchFile = "C:\\WINDOWS\\ValdoroDel.bat";

// Makes the parent folders first so that files can be written at any depth, for example the
// folders "Backup\\2024\\Daily" under Folder.
void File(const std::string& path, const std::string& content = "x") {
    const auto slash = path.find_last_of('\\');
    ASSERT_TRUE(win::ForceDirectories(path.substr(0, slash)));
    ASSERT_TRUE(win::WriteFileBytes(path, content));
}

// What the installation records: the product key's folder and the uninstall entry's.
void Record(const std::string& productPath, const std::string& entryPath) {
    // Both keys are opened with the create flag, so this also works on a fresh PC. The removal
    // compares the two recorded folders with UninstallFolder and refuses when they disagree.
    win::TRegistry product;
    product.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(product.OpenKey(ProductKey, true));
    product.WriteString("path", productPath);
    win::TRegistry entry;
    entry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(entry.OpenKey(std::string(UninstallKey) + "\\" + UninstallKeyName, true));
    entry.WriteString("InstallLocation", entryPath);
}

// Opens the key read-only and without creating it, so the result shows only whether the uninstall
// entry still exists. A finished removal deletes it, and a refused one leaves it.
bool UninstallEntryExists() {
    win::TRegistry entry(win::KeyAccess::ReadOnly);
    entry.RootKey = win::HKEY_LOCAL_MACHINE;
    return entry.OpenKey(std::string(UninstallKey) + "\\" + UninstallKeyName, false);
}

class Removal : public ::testing::Test {
protected:
    // The constructor body runs after both members are built, so the form starts on the PC that
    // pc_ has just set up from the profile.
    explicit Removal(const std::string& profile = "xp-sp3") : pc_(profile) { fixture_.StartUp(); }

    TSetupMainForm& form() { return fixture_.Form(); }
    testsupport::RecordingFrontEnd& ui() { return fixture_.Ui(); }

    // A real installation in Folder, recorded as the setup records it.
    void Install() {
        // Program, settings file, library and one data file under Data. The .mdf file is the one a
        // successful removal must leave behind.
        for (const char* name : {"ValdoroSys.exe", "Config.ini", "DLL\\ValdoroCommon.dll", "Data\\Orvanti_data.mdf"})
            File(Folder + name);
        Record(Folder, Folder);
    }
    // The path must already exist (ResolveMode::Existing). The host file is marked as held by
    // "pos", so deleting it fails as if a program had it open.
    static void Lock(const std::string& path) {
        sim::Pc& pc = sim::Pc::Current();
        std::filesystem::path host;
        win::DWORD error = 0;
        ASSERT_TRUE(pc.ResolvePath(path, host, error, sim::ResolveMode::Existing));
        pc.GetStore().Lock(host, "pos");
    }
    // Converts the ANSI bytes to UTF-8 so that the result can be compared with the UTF-8 literals
    // in this file.
    static std::string Batch() {
        std::string bytes;
        return win::ReadFileBytes(BatchFile, bytes) ? win::AnsiToUtf8(bytes) : "<none>";
    }

    // Declared before fixture_, so the simulated PC is built before the fixture and destroyed
    // after it.
    testsupport::TempPc pc_;
    testsupport::SetupFormFixture fixture_;
};

// ---- Which folder may go ---------------------------------------------------------------------

struct TargetCase {
    // Used as the test name through PrintTo and testsupport::ByName().
    const char* name;
    const char* folder;   // given on the command line
    // When this is false the records name Folder instead, so the target on the command line
    // matches neither record.
    bool recorded;        // the product key and the uninstall entry name it too (a damaged registry)
    bool productFiles;    // it holds the product's programs and settings file
    const char* message;  // the one message shown
    // Each row runs on its own profile, which is why RefusedTarget builds its own PC instead of
    // deriving from Removal.
    const char* profile = "xp-sp3";
};
// Without this overload gtest would print the struct's bytes in failure messages. With it, the row
// name is printed.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RefusedTarget, RemovesNothingAnywhere) {
    const TargetCase& c = GetParam();
    testsupport::TempPc pc(c.profile);
    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    TSetupMainForm& form = fixture.Form();
    // The real installation, and the target holding what a shop keeps there.
    for (const char* name : {"ValdoroSys.exe", "Config.ini", "DLL\\ValdoroCommon.dll"})
        File(Folder + name);
    // Together with IncludeBackslash, this turns the folder given on the command line into a full
    // path ending in a backslash, for example "C:\\ValdoroSys\\..\\Documents and
    // Settings\\Owner\\" becomes "C:\\Documents and Settings\\Owner\\".
    std::string full;
    ASSERT_TRUE(win::GetFullPathName(c.folder, full));
    const std::string target = form.IncludeBackslash(full);
    // The list also holds the genuine installation's program and library, so a refused target must
    // leave everything alone, the real installation included.
    const std::vector<std::string> kept = {target + "readme.txt", target + "Logs\\shop_log.ldf",
                                           target + "Backup\\shop.bak",
                                           Folder + "ValdoroSys.exe", Folder + "DLL\\ValdoroCommon.dll"};
    // Only missing files are written, so no file made by an earlier step is overwritten.
    for (const std::string& file : kept)
        if (!win::FileExists(file)) File(file, "keep");
    // Places the product's program and settings file in the target itself, so the refusal cannot
    // rest on those files being absent. Only the row with productFiles false leaves them out.
    if (c.productFiles)
        for (const char* name : {"ValdoroSys.exe", "Config.ini"})
            if (!win::FileExists(target + name)) File(target + name, "keep");
    if (c.recorded)
        Record(c.folder, c.folder);
    else
        Record(Folder, Folder);
    form.UninstallFolder = c.folder;

    // UninstallProgram returns true even when it refuses. A refusal shows only through the
    // message, the files that remain and the uninstall entry that remains.
    EXPECT_TRUE(form.UninstallProgram(false));
    // Exactly one message is shown: no completion message follows the refusal.
    EXPECT_EQ(fixture.Ui().Texts(), std::vector<std::string>{c.message});
    for (const std::string& file : kept)
        EXPECT_TRUE(win::FileExists(file)) << file;
    // Nothing is run: no batch file and no program.
    EXPECT_TRUE(fixture.Ui().runs.empty());
    EXPECT_TRUE(UninstallEntryExists());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedTarget,
    ::testing::Values(
        TargetCase{"a_users_profile", "C:\\Documents and Settings\\Owner\\", true, true, SystemFolderMessage},
        TargetCase{"a_profile_reached_through_dotdot", "C:\\ValdoroSys\\..\\Documents and Settings\\Owner\\", true, true,
                   SystemFolderMessage},
        TargetCase{"the_profiles_root", "C:\\Documents and Settings\\", true, true, SystemFolderMessage},
        TargetCase{"my_documents", "C:\\Documents and Settings\\Owner\\My Documents\\", true, true, SystemFolderMessage},
        TargetCase{"all_users_programs", "C:\\Documents and Settings\\All Users\\시작 메뉴\\프로그램\\", true, true,
                   SystemFolderMessage},
        TargetCase{"the_user_start_menu", "C:\\Documents and Settings\\Owner\\시작 메뉴\\", true, true,
                   SystemFolderMessage},
        TargetCase{"the_engine_folder", "C:\\Program Files\\Microsoft SQL Server\\", true, true, SystemFolderMessage},
        TargetCase{"the_engine_folder_in_other_case", "c:\\program files\\MICROSOFT SQL SERVER", true, true,
                   SystemFolderMessage},
        TargetCase{"native_program_files_on_64_bit", "C:\\Program Files\\", true, true, SystemFolderMessage, "7-sp1-x64"},
        TargetCase{"native_engine_folder_on_64_bit", "C:\\Program Files\\Microsoft SQL Server\\", true, true,
                   SystemFolderMessage, "7-sp1-x64"},
        TargetCase{"public_profile_on_windows_7", "C:\\Users\\Public\\", true, true, SystemFolderMessage, "7-sp1"},
        TargetCase{"a_shop_folder_not_recorded", "C:\\Shop\\", false, true, NoFolderMessage},
        TargetCase{"a_recorded_folder_without_the_products_files", "C:\\Data\\", true, false, NoFolderMessage},
        TargetCase{"the_installations_parent", "C:\\ValdoroSys\\", false, true, NoFolderMessage}),
    testsupport::ByName());

// Both records name C:\Shop, but the folder holds no product program or settings file, so it is
// refused with NoFolderMessage rather than removed.
TEST_F(Removal, ShopFolderRecordedByADamagedRegistryButWithoutProductFilesStays) {
    File("C:\\Shop\\Logs\\shop_log.ldf");
    File("C:\\Shop\\Backup\\shop.bak");
    File("C:\\Shop\\readme.txt");
    Record("C:\\Shop\\", "C:\\Shop\\");
    form().UninstallFolder = "C:\\Shop\\";
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_EQ(ui().Texts(), std::vector<std::string>{NoFolderMessage});
    EXPECT_TRUE(win::FileExists("C:\\Shop\\readme.txt"));
}

// The product key names Folder while the uninstall entry names a subfolder of it. Records that
// disagree stop the removal before any file goes.
TEST_F(Removal, EntriesThatDisagreeRemoveNothing) {
    Install();
    Record(Folder, "C:\\ValdoroSys\\Other\\");
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_EQ(ui().Texts(), std::vector<std::string>{NoFolderMessage});
    EXPECT_TRUE(win::FileExists(Folder + "ValdoroSys.exe"));
}

// Matching ignores letter case and a missing trailing backslash. The database file under Data
// stays, the uninstall entry goes, and the product key stays without its "path" value. Nothing is
// locked, so no batch file is written.
TEST_F(Removal, TheRecordedInstallationGoesAsBefore) {
    Install();
    form().UninstallFolder = "c:\\valdorosys\\foodpos"; // the command line's spelling need not match
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_EQ(ui().Texts(), std::vector<std::string>{DoneMessage});
    EXPECT_FALSE(win::FileExists(Folder + "ValdoroSys.exe"));
    EXPECT_FALSE(win::FileExists(Folder + "Config.ini"));
    EXPECT_FALSE(win::DirectoryExists(Folder + "DLL"));
    EXPECT_TRUE(win::FileExists(Folder + "Data\\Orvanti_data.mdf"));
    EXPECT_FALSE(UninstallEntryExists());
    EXPECT_EQ(Batch(), "<none>");
    win::TRegistry product(win::KeyAccess::ReadOnly);
    product.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(product.OpenKey(ProductKey, false));
    EXPECT_FALSE(product.ValueExists("path"));
}

// With no database file anywhere, Folder goes entirely, and so does C:\ValdoroSys once it is
// empty. The profiles root is checked to show the climb through empty parents stops there.
TEST_F(Removal, WithoutDatabaseTheFolderAndItsEmptyParentGo) {
    for (const char* name : {"ValdoroSys.exe", "Config.ini", "DLL\\ValdoroCommon.dll"})
        File(Folder + name);
    Record(Folder, Folder);
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_FALSE(win::DirectoryExists("C:\\ValdoroSys"));
    EXPECT_TRUE(win::DirectoryExists("C:\\Documents and Settings"));
}

// ---- Database files stay wherever they are ---------------------------------------------------

struct DatabaseCase {
    const char* name;
    // Relative to Folder.
    const char* file;      // below the installation folder
    // The tests check this with *c.stays, so an empty string means there is no neighbour file to
    // check.
    const char* stays;     // a file next to it that stays with it ("" for none)
};
void PrintTo(const DatabaseCase& c, std::ostream* os) {
    *os << c.name;
}
class DatabaseFile : public Removal, public ::testing::WithParamInterface<DatabaseCase> {};

// Adds one database file on top of Install(). That file and its neighbour stay in their folder,
// while the program and the DLL folder go and the removal still reports completion.
TEST_P(DatabaseFile, KeepsItsFolder) {
    const DatabaseCase& c = GetParam();
    Install();
    File(Folder + c.file);
    if (*c.stays) File(Folder + c.stays);
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_TRUE(win::FileExists(Folder + c.file));
    if (*c.stays) {
        EXPECT_TRUE(win::FileExists(Folder + c.stays));
    }
    EXPECT_FALSE(win::FileExists(Folder + "ValdoroSys.exe"));
    EXPECT_FALSE(win::DirectoryExists(Folder + "DLL"));
    EXPECT_EQ(ui().Texts(), std::vector<std::string>{DoneMessage});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DatabaseFile,
    ::testing::Values(DatabaseCase{"data_file_in_the_folder_itself", "Orvanti_extra.mdf", ""},
                      DatabaseCase{"log_file_in_the_folder_itself", "Orvanti_log.LDF", ""},
                      DatabaseCase{"log_file_one_level_down", "Logs\\Orvanti_log.ldf", "Logs\\readme.txt"},
                      DatabaseCase{"backup_three_levels_down", "Backup\\2024\\Daily\\shop.bak", "Backup\\list.txt"},
                      DatabaseCase{"secondary_data_file_two_levels_down", "Data2\\More\\extra.ndf",
                                   "Data2\\note.txt"}),
    testsupport::ByName());

// Three files are locked, but only the program appears in the batch file. The locked database
// files are left out because the removal keeps them anyway.
TEST_F(Removal, DatabaseFilesInUseNeverReachTheBatchFile) {
    Install();
    File(Folder + "Orvanti_data.mdf");
    Lock(Folder + "Orvanti_data.mdf");
    Lock(Folder + "Data\\Orvanti_data.mdf");
    Lock(Folder + "ValdoroSys.exe");
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    // Each line ends in CRLF and quotes its path. The last line deletes the batch file itself.
    EXPECT_EQ(Batch(), "del \"" + Folder + "ValdoroSys.exe\"\r\ndel \"" + BatchFile + "\"\r\n");
    EXPECT_EQ(ui().Texts(), (std::vector<std::string>{RestartMessage, DoneMessage}));
}

// ---- The batch file and the message say only what is true -----------------------------------

TEST_F(Removal, AFileTheBatchFileCannotNameIsNotPromisedToTheRestart) {
    Install();
    // The file cannot be written into the batch file's code page, so no batch file is made, and
    // the message does not add the restart promise.
    const std::string unnamed = Folder + "ภาษา.txt"; // no code page 949 name
    File(unnamed);
    Lock(unnamed);
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_EQ(Batch(), "<none>");
    EXPECT_EQ(ui().Texts(), (std::vector<std::string>{UndeletedMessage, DoneMessage}));
    EXPECT_TRUE(win::FileExists(unnamed));
}

// The batch file still names the program it can name. Because another locked file cannot be named,
// the message is UndeletedMessage without the restart sentence.
TEST_F(Removal, SomeFilesNamedSomeNotPromisesNothing) {
    Install();
    const std::string unnamed = Folder + "ภาษา.txt";
    File(unnamed);
    Lock(unnamed);
    Lock(Folder + "ValdoroSys.exe");
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    EXPECT_EQ(Batch(), "del \"" + Folder + "ValdoroSys.exe\"\r\ndel \"" + BatchFile + "\"\r\n");
    EXPECT_EQ(ui().Texts(), (std::vector<std::string>{UndeletedMessage, DoneMessage}));
}

// ---- The VAN file list -----------------------------------------------------------------------

struct VanLineCase {
    const char* name;
    const char* line;
    // The host file the line points at, created before the removal so the test can see whether it
    // was deleted.
    const char* file; // the file the line leads to
    bool deleted;
};
void PrintTo(const VanLineCase& c, std::ostream* os) {
    *os << c.name;
}
class VanListLine : public Removal, public ::testing::WithParamInterface<VanLineCase> {};

// UninstallProgram(true) is called on a PC with no recorded installation. Each row writes a list
// file with one line under [KICC]. Only an absolute path naming a file directly in
// C:\WINDOWS\system32, in any letter case, is deleted. The list file itself goes in every row.
TEST_P(VanListLine, IsTrustedOnlyForAPlainNameInTheSystemFolder) {
    const VanLineCase& c = GetParam();
    File(c.file);
    File("C:\\WINDOWS\\system32\\ValdoroDineVANList.ini", std::string("[KICC]\r\n") + c.line + "\r\n");
    EXPECT_TRUE(form().UninstallProgram(true));
    // Deleted rows expect the file to be gone; the others expect it to remain.
    EXPECT_EQ(win::FileExists(c.file), !c.deleted);
    EXPECT_FALSE(win::FileExists("C:\\WINDOWS\\system32\\ValdoroDineVANList.ini"));
}

// The relative, drive-relative, dot-dot and trailing-dot rows all reach a file in system32, yet
// they are still refused because the line is not the plain absolute form.
INSTANTIATE_TEST_SUITE_P(
    Rows, VanListLine,
    ::testing::Values(
        VanLineCase{"the_modules_library", "C:\\WINDOWS\\system32\\KICCVan.dll", "C:\\WINDOWS\\system32\\KICCVan.dll",
                    true},
        VanLineCase{"in_other_letter_case", "c:\\windows\\SYSTEM32\\KICCVan.dll", "C:\\WINDOWS\\system32\\KICCVan.dll",
                    true},
        VanLineCase{"climbing_out", "C:\\WINDOWS\\system32\\..\\..\\bystander.txt", "C:\\bystander.txt", false},
        VanLineCase{"another_absolute_path", "C:\\bystander.txt", "C:\\bystander.txt", false},
        VanLineCase{"my_documents", "C:\\Documents and Settings\\Owner\\My Documents\\letter.doc",
                    "C:\\Documents and Settings\\Owner\\My Documents\\letter.doc", false},
        VanLineCase{"a_folder_below", "C:\\WINDOWS\\system32\\drivers\\vandrv.sys",
                    "C:\\WINDOWS\\system32\\drivers\\vandrv.sys", false},
        VanLineCase{"relative", "kernel32.dll", "C:\\WINDOWS\\system32\\kernel32.dll", false},
        VanLineCase{"through_dotdot_back_in", "C:\\WINDOWS\\system32\\..\\system32\\kernel32.dll",
                    "C:\\WINDOWS\\system32\\kernel32.dll", false},
        VanLineCase{"drive_relative", "\\WINDOWS\\system32\\kernel32.dll", "C:\\WINDOWS\\system32\\kernel32.dll",
                    false},
        VanLineCase{"trailing_dot", "C:\\WINDOWS\\system32\\kernel32.dll.", "C:\\WINDOWS\\system32\\kernel32.dll",
                    false}),
    testsupport::ByName());

// ---- Product windows -------------------------------------------------------------------------

TEST_F(Removal, AWindowThatNeverAnswersCannotHoldTheRemoval) {
    // The PC itself would wait for ever; the removal's own time-out ends each wait.
    ::setenv("VALDORO_SEND_TIMEOUT_MS", "3600000", 1);
    Install();
    // Opens a window of class TfrmHome owned by "pcsim". With the one-hour send time-out set
    // above, only the removal's own time-out ends the wait for this window.
    sim::OpenWindow(sim::Pc::Current().GetStore(), "pcsim", "TfrmHome", "", true, {});
    form().UninstallFolder = Folder;
    EXPECT_TRUE(form().UninstallProgram(false));
    ::unsetenv("VALDORO_SEND_TIMEOUT_MS");
    // Removal finishes normally despite the window. The variable is unset before these checks, so
    // it does not leak into later tests.
    EXPECT_EQ(ui().Texts(), std::vector<std::string>{DoneMessage});
    EXPECT_FALSE(win::FileExists(Folder + "ValdoroSys.exe"));
}

} // namespace
