// The folder of a previous installation and the choice of the source folder under the temp folder.
#include "app/SetupCommonConst.h"
#include "app/SetupMain.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/sim/Pc.h"
#include "platform/ui/Controls.h"
#include "unit/RecordingFrontEnd.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The registry key under HKEY_LOCAL_MACHINE where WriteProductPath stores the previous
// installation's path value.
const char* const ProductKey = "SOFTWARE\\ValdoroSys\\ValdoroDine";

// C: is always a fixed drive; D: takes the type given, such as a CD drive, or DRIVE_NO_ROOT_DIR
// for none.
sim::CreateOptions Drives(win::UINT driveD) {
    sim::CreateOptions options;
    options.drives = {{'C', win::DRIVE_FIXED}, {'D', driveD}};
    return options;
}

// Names a candidate under the temp folder with a trailing backslash, so 7 gives "7ZipSfx.007\".
// The tests use only 0 to 999, which fit three digits and the 16-byte buffer.
std::string Candidate(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "7ZipSfx.%03d\\", number);
    return name;
}

// The running program's path as the simulated shell passes it, for one test.
class ExePathGuard : public testsupport::ScopedEnv {
public:
    // Hands the variable name and the path to ScopedEnv for the guard's lifetime.
    explicit ExePathGuard(const std::string& windowsPath) : ScopedEnv("VALDORO_EXE", windowsPath) {}
};

class SourceFolderTest : public ::testing::Test {
protected:
    // By default an XP profile with D: as a CD drive; NoCandidateCanBeCreatedOnACdDrive relies on
    // that D:.
    explicit SourceFolderTest(const std::string& profile = "xp-sp3", win::UINT driveD = win::DRIVE_CDROM)
        : pc(profile, Drives(driveD)) {}

    // Declared first, so the simulated PC exists before the members below are built, since their
    // initializers call into the platform layer.
    testsupport::TempPc pc;
    // Records message boxes; several tests require it to stay empty.
    testsupport::RecordingFrontEnd* frontEnd = testsupport::InstallRecordingFrontEnd();
    std::unique_ptr<TSetupMainForm> form{new TSetupMainForm(Application)};
    // Taken from the fixture's PC; MovedTempFolderTest replaces it after changing the profile.
    std::string temp = win::GetTempPath();

    void SetUp() override {
        // The form's folder fields are set by hand, each with a trailing backslash, before any
        // test calls into the form.
        form->WindowsFolder = form->IncludeBackslash(win::GetWindowsDirectory());
        form->SystemFolder = form->IncludeBackslash(win::GetSystemDirectory());
        ASSERT_FALSE(temp.empty());
        // Tests build paths as temp + "7ZipSfx.000\", which needs this trailing backslash.
        ASSERT_EQ(temp.back(), '\\');
    }

    void Write(const std::string& windowsPath, const std::string& data = "x") {
        // Creates every folder up to the last backslash first, so data can go several levels deep.
        ASSERT_TRUE(win::ForceDirectories(windowsPath.substr(0, windowsPath.find_last_of('\\'))));
        ASSERT_TRUE(win::WriteFileBytes(windowsPath, data)) << windowsPath;
    }
};

// ---- CleanTemporaryFiles -----------------------------------------------------------------------

TEST_F(SourceFolderTest, FirstCandidateIsCreatedWhenNothingIsThere) {
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, temp + "7ZipSfx.000\\");
    EXPECT_TRUE(win::DirectoryExists(form->SourceFolder));
    EXPECT_TRUE(form->SourceFolderOwned);
    EXPECT_TRUE(frontEnd->boxes.empty());
}

TEST_F(SourceFolderTest, CandidatesAreJudgedByTheirContents) {
    struct Case {
        const char* name;
        std::vector<std::string> entries; // of candidate 000; a trailing "\\" makes a folder
        bool used;                        // 000 is used (and cleared); else 001 is created
    };
    // A candidate is usable when it is empty (dot entries ignored), holds only earlier runs'
    // leftovers in any letter case, or carries the mark. Any foreign entry makes it occupied.
    const Case cases[] = {
        {"empty folder", {}, true},
        {"only dot entries count as empty", {".hidden"}, true},
        {"leftover file of an earlier run", {"ValdoroSetup.ini", "Pos.exe"}, true},
        {"leftover in any letter case", {"VALDORO.7z"}, true},
        {"leftover folder without extension", {"valdoroDB\\", "other.txt"}, true},
        {"another program's files", {"setup.exe", "data.cab"}, false},
        // A killed run's packages with the mark it wrote when it took the folder.
        {"marked by a killed run", {"ValdoroSetup.source", "dotnetfx35.exe", "SQLEXPRWT_x86_KOR.exe"}, true},
        {"a dot entry naming the brand does not count", {".valdoro", "other.txt"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temp folder is emptied on the host side between cases, so each case starts with only
        // candidate 000.
        for (const auto& old : fs::directory_iterator(pc.Host(temp)))
            fs::remove_all(old.path());
        const std::string first = temp + Candidate(0);
        ASSERT_TRUE(win::ForceDirectories(first));
        for (const auto& entry : c.entries) {
            // An entry ending in a backslash becomes a folder holding inner.dat, so the folder is
            // never empty.
            if (entry.back() == '\\')
                Write(first + entry + "inner.dat");
            else
                Write(first + entry);
        }
        form->CleanTemporaryFiles();
        EXPECT_TRUE(form->SourceFolderOwned);
        if (c.used) {
            EXPECT_EQ(form->SourceFolder, first);
            std::vector<win::FindData> left;
            win::FindFiles(first + "*.*", left);
            // A used candidate loses every entry, folders included, and only the mark file is
            // written back.
            ASSERT_EQ(left.size(), 1u) << "the candidate is cleared";
            EXPECT_EQ(left[0].name, "ValdoroSetup.source") << "and marked as this run's";
            EXPECT_FALSE(win::DirectoryExists(temp + Candidate(1)));
        } else {
            EXPECT_EQ(form->SourceFolder, temp + Candidate(1));
            // An occupied candidate is left as it was, and 001 gets the mark instead.
            EXPECT_TRUE(win::FileExists(form->SourceFolder + "ValdoroSetup.source"));
            for (const auto& entry : c.entries)
                EXPECT_NE(win::GetFileAttributes(first + entry), win::INVALID_FILE_ATTRIBUTES) << entry;
        }
    }
}

TEST_F(SourceFolderTest, OccupiedCandidatesAreSkippedUpToALeftoverOne) {
    // Candidates are tried from 000 upward; the first usable one ends the search, so 003 is never
    // made.
    Write(temp + Candidate(0) + "setup.exe");
    Write(temp + Candidate(1) + "report.doc");
    Write(temp + Candidate(2) + "ValdoroSetup.ini");
    Write(temp + Candidate(2) + "Sub\\deep.txt");
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, temp + Candidate(2));
    EXPECT_FALSE(win::FileExists(temp + Candidate(2) + "ValdoroSetup.ini"));
    // Clearing also removes subfolders with their contents.
    EXPECT_FALSE(win::DirectoryExists(temp + Candidate(2) + "Sub"));
    EXPECT_TRUE(win::FileExists(temp + Candidate(0) + "setup.exe"));
    EXPECT_TRUE(win::FileExists(temp + Candidate(1) + "report.doc"));
    EXPECT_FALSE(win::DirectoryExists(temp + Candidate(3)));
}

TEST_F(SourceFolderTest, FileInTheWayOfACandidateIsSkipped) {
    // A file named like a candidate blocks that name; it is skipped quietly and not deleted.
    Write(temp + "7ZipSfx.000", "a file, not a folder");
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, temp + Candidate(1));
    EXPECT_TRUE(win::FileExists(temp + "7ZipSfx.000"));
    EXPECT_TRUE(frontEnd->boxes.empty());
}

TEST_F(SourceFolderTest, StartedFromAnUnpackingFolderUsesItUncleared) {
    // The self-extracting package unpacked into 7ZipSfx.002; the path's letter case differs.
    std::string upper = temp;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string folder = upper + "7ZIPSFX.002\\";
    Write(folder + "ValdoroSysSetup.exe");
    Write(folder + "ValdoroSetup.ini");
    ExePathGuard exe(folder + "ValdoroSysSetup.exe");

    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, folder);
    EXPECT_TRUE(form->SourceFolderOwned);
    // The folder the program runs from keeps its files and is owned, and no candidate 000 is made.
    EXPECT_TRUE(win::FileExists(folder + "ValdoroSetup.ini"));
    EXPECT_FALSE(win::DirectoryExists(temp + Candidate(0)));
}

TEST_F(SourceFolderTest, ProgramOutsideTheTempFolderGetsACandidate) {
    // A 7ZipSfx folder outside temp does not count as the unpacking folder.
    Write("C:\\Setup\\7ZipSfx.002\\ValdoroSysSetup.exe");
    ExePathGuard exe("C:\\Setup\\7ZipSfx.002\\ValdoroSysSetup.exe");
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, temp + Candidate(0));
}

TEST_F(SourceFolderTest, NoUsableCandidateLeavesTheTempFolderWhichIsNeverRemoved) {
    // Every one of the thousand candidates holds another program's files.
    for (int number = 0; number < 1000; ++number) {
        // Written straight to the host files. With none of the 1000 candidates usable, the temp
        // folder itself becomes the source folder, not owned.
        fs::path host = pc.Host(temp + Candidate(number));
        fs::create_directories(host);
        std::ofstream(host / "other.dat") << "foreign";
    }
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, temp);
    EXPECT_FALSE(form->SourceFolderOwned);

    // A file this run downloaded and a file of another program: the end of the run keeps both.
    Write(temp + "ValdoroSetup.ini");
    Write(temp + "foreign.tmp");
    // Without ownership, RemoveSourceFolder deletes nothing, not even files this run put in temp.
    form->RemoveSourceFolder();
    EXPECT_TRUE(win::DirectoryExists(temp));
    EXPECT_TRUE(win::FileExists(temp + "ValdoroSetup.ini"));
    EXPECT_TRUE(win::FileExists(temp + "foreign.tmp"));
    EXPECT_TRUE(win::FileExists(temp + Candidate(999) + "other.dat"));
}

TEST_F(SourceFolderTest, RemoveSourceFolderRemovesAnOwnedCandidate) {
    form->CleanTemporaryFiles();
    ASSERT_TRUE(form->SourceFolderOwned);
    // The owned candidate goes with its content; files beside it in temp stay.
    Write(form->SourceFolder + "DB.7z");
    Write(temp + "foreign.tmp");
    form->RemoveSourceFolder();
    EXPECT_FALSE(win::DirectoryExists(temp + Candidate(0)));
    EXPECT_TRUE(win::FileExists(temp + "foreign.tmp"));
}

TEST_F(SourceFolderTest, RemovalStoppedShortKeepsTheMarkSoTheNextRunClearsTheRest) {
    // A package still held stops the removal, as a kill in the middle of it would: whatever
    // stays, the mark stays with it, although its name sorts before the held package's.
    form->CleanTemporaryFiles();
    const std::string folder = temp + Candidate(0);
    ASSERT_EQ(form->SourceFolder, folder);
    for (const char* name : {"NDP35SP1-KB958484-x86.exe", "WindowsXP-KB942288-v3-x86.exe", "dotnetfx35.exe",
                             "VANDriver\\KICCVan.dll"})
        Write(folder + name);
    const fs::path held = pc.Host(folder + "WindowsXP-KB942288-v3-x86.exe");
    // While this file is held, removing it fails, and RemoveSourceFolder stops short.
    sim::Pc::Current().GetStore().Lock(held, "installer");

    form->RemoveSourceFolder();
    EXPECT_TRUE(win::FileExists(folder + "ValdoroSetup.source"));
    EXPECT_TRUE(win::FileExists(folder + "WindowsXP-KB942288-v3-x86.exe"));
    EXPECT_FALSE(win::FileExists(folder + "dotnetfx35.exe")) << "the entries after the held one go";
    EXPECT_FALSE(win::DirectoryExists(folder + "VANDriver"));

    // The next run knows the folder for its own, takes it again and clears it.
    sim::Pc::Current().GetStore().Unlock(held);
    // A second form acts as the next run and takes the same folder again, because the folder
    // carries the mark.
    std::unique_ptr<TSetupMainForm> next{new TSetupMainForm(Application)};
    next->CleanTemporaryFiles();
    EXPECT_EQ(next->SourceFolder, folder);
    std::vector<win::FindData> left;
    ASSERT_TRUE(win::FindFiles(folder + "*.*", left));
    // Clearing leaves only the mark; once nothing is held, RemoveSourceFolder deletes the whole
    // folder.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "ValdoroSetup.source");
    next->RemoveSourceFolder();
    EXPECT_FALSE(win::DirectoryExists(folder));
}

TEST_F(SourceFolderTest, RemoveSourceFolderWithoutCleaningRemovesNothing) {
    // A run that never chose a source folder (uninstall mode, an early gate) owns none.
    form->SourceFolder = temp;
    Write(temp + "foreign.tmp");
    form->RemoveSourceFolder();
    EXPECT_TRUE(win::FileExists(temp + "foreign.tmp"));
}

// The user's temp folder moved elsewhere by the PC's profile.
class MovedTempFolderTest : public SourceFolderTest {
protected:
    // Saves a new temp folder into the simulated PC's profile, takes the PC up again from its
    // root, and returns the temp path now reported. EXPECT is used because the function returns a
    // value.
    std::string UseTemp(const std::string& folder) {
        sim::Profile profile;
        std::string error;
        EXPECT_TRUE(profile.Load(pc.Root() / "profile.ini", error)) << error;
        profile.tempFolder = folder;
        EXPECT_TRUE(profile.Save(pc.Root() / "profile.ini", error)) << error;
        sim::Pc::Use(pc.Root());
        return win::GetTempPath();
    }
};

TEST_F(MovedTempFolderTest, NoCandidateCanBeCreatedOnACdDrive) {
    // D: is a CD drive in this fixture, so no candidate can be made there; the temp folder itself
    // is used, not owned.
    temp = UseTemp("D:\\Temp");
    ASSERT_EQ(temp, "D:\\Temp\\");
    form->CleanTemporaryFiles();
    EXPECT_EQ(form->SourceFolder, "D:\\Temp\\");
    EXPECT_FALSE(form->SourceFolderOwned);
    EXPECT_TRUE(frontEnd->boxes.empty()) << "working folders are created silently";
}

// Each "가" is one UTF-16 unit but three UTF-8 bytes, so byte and character limits give different
// answers.
std::string Hangul(int syllables) {
    std::string text;
    for (int i = 0; i < syllables; ++i)
        text += "가";
    return text;
}

// The limit is the query's buffer of MAX_PATH characters (UTF-16 units), never bytes.
TEST_F(MovedTempFolderTest, TempPathTooLongForTheQueryFallsBackToCTemp) {
    struct Case {
        const char* name;
        std::string folder;   // the profile's temp folder, without its final backslash
        std::string expected; // SourceFolder; "" stands for the temp folder itself
    };
    // "C:\" + 120 + "\" + 135 is 259 characters, and the backslash makes 260, too long, so C:\Temp
    // is used. Three runs of 30 make 95 characters, or 275 bytes; that fits, so a candidate is
    // made inside. The third is 258 + 1 = 259 and fits, but "7ZipSfx.000\" adds 12 more, so the
    // folder itself is used.
    const Case cases[] = {
        {"260 characters with the backslash", "C:\\" + std::string(120, 'a') + "\\" + std::string(135, 'b'),
         "C:\\Temp\\7ZipSfx.000\\"},
        {"95 Hangul characters, 275 bytes", "C:\\" + Hangul(30) + "\\" + Hangul(30) + "\\" + Hangul(30),
         "7ZipSfx.000\\"},
        // It fits the query; a candidate inside it would not fit a path, so the folder is used.
        {"259 characters with the backslash", "C:\\" + Hangul(84) + "\\" + Hangul(84) + "\\" + Hangul(85), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp = UseTemp(c.folder);
        ASSERT_EQ(temp, c.folder + "\\");
        // Cases that stay in the moved temp folder need it to exist; the C:\Temp fallback is not
        // created here.
        if (c.expected.rfind("C:", 0) != 0) {
            ASSERT_TRUE(win::ForceDirectories(c.folder));
        }
        form->CleanTemporaryFiles();
        // An expected value starting with "C:" is absolute; any other is relative to temp, and ""
        // means temp itself.
        EXPECT_EQ(form->SourceFolder, c.expected.rfind("C:", 0) == 0 ? c.expected : temp + c.expected);
        EXPECT_TRUE(win::DirectoryExists(form->SourceFolder));
    }
}

// ---- LoadInstalledFolder -----------------------------------------------------------------------

void WriteProductPath(const std::function<void(win::TRegistry&)>& write) {
    // Opens the product key, creating it if needed (the true argument), and then lets the caller
    // write values.
    win::TRegistry registry;
    registry.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(registry.OpenKey(ProductKey, true));
    write(registry);
}

// The profile and D: type to build the PC with, an optional arrange step run before
// LoadInstalledFolder, and the expected folder.
struct FolderCase {
    const char* name;
    const char* profile;
    win::UINT driveD;
    std::function<void()> arrange;
    const char* folder;
};

// Lets googletest print a case by its name alone; the std::function member has no printer.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

// A stored nonempty string path wins and gains a backslash. Otherwise a folder on D: is used if D:
// is fixed, else the program-files folder, the 32-bit one on 64-bit Windows. A missing, empty or
// non-string value falls back the same way.
const FolderCase FolderCases[] = {
    {"previous installation", "xp-sp3", win::DRIVE_FIXED,
     [] { WriteProductPath([](win::TRegistry& r) { r.WriteString("path", "E:\\Shop\\POS"); }); },
     "E:\\Shop\\POS\\"},
    {"previous installation with backslash", "xp-sp3", win::DRIVE_CDROM,
     [] { WriteProductPath([](win::TRegistry& r) { r.WriteString("path", "C:\\ValdoroSys\\"); }); },
     "C:\\ValdoroSys\\"},
    {"no product key, D: fixed", "xp-sp3", win::DRIVE_FIXED, nullptr, "D:\\ValdoroSys\\FoodPOS\\"},
    {"no product key, D: a CD drive", "xp-sp3", win::DRIVE_CDROM, nullptr,
     "C:\\Program Files\\ValdoroSys\\FoodPOS\\"},
    {"no product key, no D:", "xp-sp3", win::DRIVE_NO_ROOT_DIR, nullptr,
     "C:\\Program Files\\ValdoroSys\\FoodPOS\\"},
    {"64-bit Windows: the 32-bit program-files folder", "7-sp1-x64", win::DRIVE_CDROM, nullptr,
     "C:\\Program Files (x86)\\ValdoroSys\\FoodPOS\\"},
    {"product key without path", "xp-sp3", win::DRIVE_FIXED,
     [] { WriteProductPath([](win::TRegistry& r) { r.WriteString("other", "x"); }); },
     "D:\\ValdoroSys\\FoodPOS\\"},
    {"empty path", "xp-sp3", win::DRIVE_FIXED,
     [] { WriteProductPath([](win::TRegistry& r) { r.WriteString("path", ""); }); },
     "D:\\ValdoroSys\\FoodPOS\\"},
    {"unreadable path of another type", "xp-sp3", win::DRIVE_FIXED,
     [] { WriteProductPath([](win::TRegistry& r) { r.WriteInteger("path", 7); }); },
     "D:\\ValdoroSys\\FoodPOS\\"},
};

class InstalledFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstalledFolderTest, ProposesFolder) {
    const FolderCase& c = GetParam();
    // Each case builds its own PC from its profile and D: type, so no registry or file state
    // passes between cases.
    testsupport::TempPc pc(c.profile, Drives(c.driveD));
    auto* frontEnd = testsupport::InstallRecordingFrontEnd();
    std::unique_ptr<TSetupMainForm> form(new TSetupMainForm(Application));
    // The VAN list is looked for under this folder, as VanOfThePreviousInstallationIsPreselected
    // sets it up.
    form->SystemFolder = form->IncludeBackslash(win::GetSystemDirectory());
    // Registry values are written only after this case's PC exists, so they land in its registry.
    if (c.arrange) c.arrange();

    form->LoadInstalledFolder();
    EXPECT_EQ(form->SetupFolderEdit->Text(), c.folder);
    EXPECT_EQ(form->ProgramInstalledFolder, c.folder);
    EXPECT_TRUE(frontEnd->boxes.empty());
}

// Cases are named case0, case1 and so on, because test names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Folders, InstalledFolderTest, ::testing::ValuesIn(FolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(SourceFolderTest, VanOfThePreviousInstallationIsPreselected) {
    struct Case {
        std::optional<std::string> content; // nullopt: no VAN file list
        int index;
    };
    // Only the first line counts, after any UTF-8 or UTF-16 mark. It must start with "["; every
    // "]" is dropped and the rest is matched to VanNames with regard to case, the match's position
    // becoming the index. Anything else leaves -1.
    const Case cases[] = {
        {"[KSNET]\r\nFile1=a.dll\r\n", 8},
        {"[Smartro]\r\n", 10},
        {"[FDIK]", 0},
        {"[StarVAN]\n", 12},
        {"\xEF\xBB\xBF[KSNET]\r\n", 8},                                 // a UTF-8 file with its mark
        {"\xFF\xFE" + win::Utf8ToUtf16Le("[Smartro]\r\n[KSNET]\r\n"), 10}, // UTF-16 with its mark
        {"[KSNET", 8},       // no closing bracket needed
        {"[KS]NET]\r\n", 8}, // every "]" is removed
        {"[ksnet]\r\n", -1}, // codes compare with regard to case
        {"KSNET\r\n", -1},   // must begin with "["
        {"[]\r\n", -1},
        {"[Unknown]\r\n", -1},
        {"\r\n[KSNET]\r\n", -1}, // only the first line counts
        {" [KSNET]\r\n", -1},
        {"", -1},
        {std::nullopt, -1},
    };
    const std::string list = form->SystemFolder + "ValdoroDineVANList.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? *c.content : "<no file>");
        // Deleted first, so a case with no file does not see the previous case's file.
        win::DeleteFile(list);
        if (c.content) Write(list, *c.content);
        // The combo box is refilled and unselected before each case, so the index afterwards comes
        // from LoadInstalledFolder alone.
        form->VanModuleComboBox->Items.assign(VanNames.begin(), VanNames.end());
        form->VanModuleComboBox->SetItemIndex(-1);
        form->LoadInstalledFolder();
        EXPECT_EQ(form->VanModuleComboBox->ItemIndex(), c.index);
        // Preselecting a VAN never ticks the checkbox.
        EXPECT_FALSE(form->VanModuleCheckBox->Checked());
    }
}

} // namespace
