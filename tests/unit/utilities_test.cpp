// The shared file, version and text utilities of the main window, on a simulated XP PC.
#include "app/SetupMain.h"
#include "platform/BackendFailure.h"
#include "platform/Files.h"
#include "platform/sim/Pc.h"
#include "platform/sim/PeWriter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "unit/RecordingFrontEnd.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The caption every message box from the form must carry.
const std::string Caption = "ValdoroSys Food Setup";

// Builds the exact in-use question the form asks, with the bare file name in quotes and \r between
// its lines.
std::string InUseQuestion(const std::string& fileName) {
    return "'" + fileName +
           "' 파일이 실행 중이거나 열려있어 설치할 수 없습니다.\r설치를 계속 하려면 해당 프로그램을 종료하고 "
           "'예'를 누르십시오.\r'아니요'를 누르면 설치가 중단됩니다.";
}

// A failed read returns "<missing>". That compares unequal to any content these tests write, so an
// absent file never passes for an empty one.
std::string ReadAll(const std::string& windowsPath) {
    std::string data;
    if (!win::ReadFileBytes(windowsPath, data)) return "<missing>";
    return data;
}

// Adds a D drive beside C, so ForceFolder can be tried on a drive other than the system one.
sim::CreateOptions WithFixedDriveD() {
    sim::CreateOptions options;
    options.drives = {{'C', 3}, {'D', 3}};
    return options;
}

class UtilitiesTest : public ::testing::Test {
protected:
    // Declared first, so the simulated PC exists and is current before the front end is installed
    // and the form is built.
    testsupport::TempPc pc{"xp-sp3", WithFixedDriveD()};
    testsupport::RecordingFrontEnd* frontEnd = testsupport::InstallRecordingFrontEnd();
    std::unique_ptr<TSetupMainForm> form{new TSetupMainForm(Application)};

    void SetUp() override {
        // Every folder ends in a backslash, which is the form the form's path checks are given
        // here.
        form->WindowsFolder = "C:\\WINDOWS\\";
        form->SystemFolder = "C:\\WINDOWS\\system32\\";
        form->ProgramFilesFolder = "C:\\Program Files\\";
    }

    void Write(const std::string& windowsPath, const std::string& data) {
        // Creates the parent folder first, the part up to the last backslash. An ASSERT here ends
        // only this helper, not the calling test.
        ASSERT_TRUE(win::ForceDirectories(windowsPath.substr(0, windowsPath.find_last_of('\\'))));
        ASSERT_TRUE(win::WriteFileBytes(windowsPath, data)) << windowsPath;
    }

    fs::path Host(const std::string& windowsPath) {
        fs::path host;
        win::DWORD error = 0;
        // ResolveMode::Existing: the path must already exist, so Lock and Unlock are only called
        // after Write.
        EXPECT_TRUE(sim::Pc::Current().ResolvePath(windowsPath, host, error, sim::ResolveMode::Existing))
            << windowsPath << " error " << error;
        return host;
    }
    void Lock(const std::string& windowsPath) {
        // Marks the host file as in use in the simulated PC's store, which is what ReplaceFile
        // sees as a locked file.
        sim::Pc::Current().GetStore().Lock(Host(windowsPath), "Pos.exe");
    }
    void Unlock(const std::string& windowsPath) { sim::Pc::Current().GetStore().Unlock(Host(windowsPath)); }
};

// ---- Version readers --------------------------------------------------------------------------

struct VersionCase {
    const char* name;
    std::optional<std::string> content; // nullopt: no file at all
    const char* text;                   // GetFileVersionText
    const char* fourPart;               // GetFileVersionString
};

// Builds an executable image whose fixed version resource holds the four given numbers.
std::string Pe(win::WORD a, win::WORD b, win::WORD c, win::WORD d) {
    return sim::MakeVersionedPe(sim::FixedVersion(a, b, c, d));
}

std::string Fixture(const char* name) {
    std::ifstream in(std::string(VALDORO_SOURCE_DIR) + "/tests/fixtures/version/" + name, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// Worked example: Pe(10, 50, 1600, 1) gives the text "10.50" and the four-part "0010.50.1600.1".
// The first number is padded to four digits and the second to two. The third is padded to two as
// well ("00" in the zero case) and the fourth is unpadded. Wider numbers are never cut. A file
// without a resource gives "65535.65535" but no four-part string.
TEST_F(UtilitiesTest, VersionTextsOfFiles) {
    const VersionCase cases[] = {
        {"missing file", std::nullopt, "", ""},
        {"text file without resource", std::string("plain text, no image"), "65535.65535", ""},
        {"image without resource", Fixture("noversion.exe"), "65535.65535", ""},
        {"windows 7 sp1 kernel", Pe(6, 1, 7601, 17514), "6.1", "0006.01.7601.17514"},
        {"sql 2008 r2 padding", Pe(10, 50, 1600, 1), "10.50", "0010.50.1600.1"},
        {"wide first numbers", Pe(2009, 100, 1600, 1), "2009.100", "2009.100.1600.1"},
        {"all numbers at maximum", Pe(65535, 65535, 65535, 65535), "65535.65535", "65535.65535.65535.65535"},
        {"zero version", Pe(0, 0, 0, 0), "0.0", "0000.00.00.0"},
        {"image built by a real linker", Fixture("versioned.exe"), "1.2", "0001.02.03.4"},
        {"64-bit image", Fixture("versioned64.exe"), "1.2", "0001.02.03.4"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A distinct file name for each case, so a file written for one case cannot answer for
        // another.
        std::string path = "C:\\Versions\\file" + std::to_string(number++) + ".dll";
        if (c.content) Write(path, *c.content);
        EXPECT_EQ(form->GetFileVersionText(path), c.text);
        EXPECT_EQ(form->GetFileVersionString(path), c.fourPart);
    }
}

TEST_F(UtilitiesTest, VersionTextOfAFolderIsEmpty) {
    ASSERT_TRUE(win::ForceDirectories("C:\\Versions\\folder.dll"));
    EXPECT_EQ(form->GetFileVersionText("C:\\Versions\\folder.dll"), "");
    EXPECT_EQ(form->GetFileVersionString("C:\\Versions\\folder.dll"), "");
}

// ---- ReplaceFile -------------------------------------------------------------------------------

TEST_F(UtilitiesTest, ReplaceFileCopiesOntoMissingAndWritableTargets) {
    Write("C:\\Src\\a.exe", "new");
    // ReplaceFile does not create the target's folder, so the first attempt fails.
    EXPECT_FALSE(form->ReplaceFile("C:\\Src\\a.exe", "C:\\Dest\\a.exe")) << "the target's folder is missing";
    ASSERT_TRUE(win::ForceDirectories("C:\\Dest"));
    EXPECT_TRUE(form->ReplaceFile("C:\\Src\\a.exe", "C:\\Dest\\a.exe"));
    EXPECT_EQ(ReadAll("C:\\Dest\\a.exe"), "new");

    Write("C:\\Src\\a.exe", "newer");
    EXPECT_TRUE(form->ReplaceFile("C:\\Src\\a.exe", "C:\\Dest\\a.exe"));
    EXPECT_EQ(ReadAll("C:\\Dest\\a.exe"), "newer");
    EXPECT_TRUE(frontEnd->boxes.empty());
}

TEST_F(UtilitiesTest, ReplaceFileWithMissingSourceReportsFailureAfterDeletingTarget) {
    Write("C:\\Dest\\a.exe", "old");
    // The target is already gone when the copy from the missing source fails, and no box is shown.
    EXPECT_FALSE(form->ReplaceFile("C:\\Src\\none.exe", "C:\\Dest\\a.exe"));
    EXPECT_FALSE(win::FileExists("C:\\Dest\\a.exe"));
    EXPECT_TRUE(frontEnd->boxes.empty());
}

// A locked target is left alone without a question, and the call still reports success, when it
// lies under WindowsFolder and contains ".dll" or is an .OCX file. Letter case is ignored on both
// tests.
TEST_F(UtilitiesTest, SharedComponentInUseUnderWindowsFolderStaysWithoutQuestion) {
    struct Case {
        const char* target;
        const char* windowsFolder;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\system32\\msvcr71.dll", "C:\\WINDOWS\\"},
        {"C:\\WINDOWS\\system32\\MSCOMCTL.OCX", "C:\\WINDOWS\\"},
        {"c:\\windows\\system32\\msvcr71.DLL", "C:\\WINDOWS\\"}, // letter case does not matter
        {"C:\\WINDOWS\\Fonts\\x.dll.bak", "C:\\WINDOWS\\"},      // ".dll" anywhere in the path
    };
    Write("C:\\Src\\new.bin", "new");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        form->WindowsFolder = c.windowsFolder;
        Write(c.target, "old");
        Lock(c.target);
        EXPECT_TRUE(form->ReplaceFile("C:\\Src\\new.bin", c.target));
        EXPECT_EQ(ReadAll(c.target), "old");
        Unlock(c.target);
    }
    EXPECT_TRUE(frontEnd->boxes.empty());
}

TEST_F(UtilitiesTest, LockedFileOutsideWindowsFolderAsksUntilItIsFree) {
    const std::string target = "C:\\Program Files\\ValdoroSys\\ValdoroDine.dll";
    Write("C:\\Src\\new.bin", "new");
    Write(target, "old");
    Lock(target);
    // The user says yes twice while the POS still runs, then closes it and says yes again.
    frontEnd->answer = [&](const testsupport::RecordedBox&) {
        // The box is recorded before this answer runs, so the size is already 3 on the third
        // question. Unlocking then lets the retry after the third Yes succeed.
        if (frontEnd->boxes.size() == 3) Unlock(target);
        return win::IDYES;
    };
    EXPECT_TRUE(form->ReplaceFile("C:\\Src\\new.bin", target));
    EXPECT_EQ(ReadAll(target), "new");
    ASSERT_EQ(frontEnd->boxes.size(), 3u);
    for (const auto& box : frontEnd->boxes) {
        EXPECT_EQ(box.text, InUseQuestion("ValdoroDine.dll"));
        EXPECT_EQ(box.caption, Caption);
        EXPECT_EQ(box.type, win::MB_YESNO | win::MB_ICONQUESTION);
    }
}

TEST_F(UtilitiesTest, LockedFileAnsweredNoStopsAndKeepsTarget) {
    struct Case {
        const char* target;
        const char* windowsFolder;
    };
    const Case cases[] = {
        {"C:\\Dest\\Pos.exe", "C:\\WINDOWS\\"},
        {"C:\\Dest\\Van.dll", "C:\\WINDOWS\\"},              // a library elsewhere is asked about
        {"C:\\WINDOWS\\system32\\Pos.exe", "C:\\WINDOWS\\"}, // so is a program in the Windows folder
        {"C:\\WINDOWS\\system32\\x.dll", ""},                // an unknown Windows folder matches nothing
    };
    Write("C:\\Src\\new.bin", "new");
    for (const auto& c : cases) {
        const std::string target = c.target;
        SCOPED_TRACE(target);
        form->WindowsFolder = c.windowsFolder;
        frontEnd->boxes.clear();
        Write(target, "old");
        Lock(target);
        EXPECT_FALSE(form->ReplaceFile("C:\\Src\\new.bin", target));
        EXPECT_EQ(ReadAll(target), "old");
        ASSERT_EQ(frontEnd->boxes.size(), 1u);
        // The question names only the part after the last backslash.
        EXPECT_EQ(frontEnd->boxes[0].text, InUseQuestion(target.substr(target.find_last_of('\\') + 1)));
        Unlock(target);
    }
}

// ---- ForceFolder -------------------------------------------------------------------------------

TEST_F(UtilitiesTest, ForceFolderCreatesEveryMissingLevel) {
    // Creates X, Y and Z in one call on drive D.
    EXPECT_TRUE(form->ForceFolder("D:\\X\\Y\\Z", "프로그램"));
    EXPECT_TRUE(win::DirectoryExists("D:\\X"));
    EXPECT_TRUE(win::DirectoryExists("D:\\X\\Y"));
    EXPECT_TRUE(win::DirectoryExists("D:\\X\\Y\\Z"));

    Write("D:\\X\\Y\\Z\\keep.txt", "kept");
    // A trailing backslash is accepted, and an existing folder keeps its contents.
    EXPECT_TRUE(form->ForceFolder("D:\\X\\Y\\Z\\", "프로그램"));
    EXPECT_EQ(ReadAll("D:\\X\\Y\\Z\\keep.txt"), "kept");
    EXPECT_TRUE(frontEnd->boxes.empty());
}

TEST_F(UtilitiesTest, ForceFolderFailureShowsMessageOnlyWithDisplayName) {
    Write("C:\\Blocked", "a file where a folder should go");
    struct Case {
        const char* path;
        std::optional<win::DWORD> error; // the code whose system text follows; nullopt: any
    };
    const Case cases[] = {
        {"C:\\bad|name\\sub", win::ERROR_INVALID_NAME},
        {"C:\\Blocked\\sub", std::nullopt},
        {"Q:\\NoDrive\\sub", std::nullopt},
        {"", std::nullopt},
    };
    const std::string prefix = "작업 폴더를 만들 수 없습니다.\r";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        frontEnd->boxes.clear();
        // An empty display name makes the failure silent. A non-empty one adds a single error box,
        // made of the prefix and then the system's text for the error.
        EXPECT_FALSE(form->ForceFolder(c.path, ""));
        EXPECT_TRUE(frontEnd->boxes.empty());

        EXPECT_FALSE(form->ForceFolder(c.path, "작업"));
        ASSERT_EQ(frontEnd->boxes.size(), 1u);
        const auto& box = frontEnd->boxes[0];
        EXPECT_EQ(box.caption, Caption);
        EXPECT_EQ(box.type, win::MB_ICONERROR);
        if (c.error) {
            EXPECT_EQ(box.text, prefix + win::SysErrorMessage(*c.error));
        } else {
            ASSERT_GT(box.text.size(), prefix.size()) << "the system's text follows";
            EXPECT_EQ(box.text.substr(0, prefix.size()), prefix);
        }
    }
    // The file standing in the way is never replaced by a folder.
    EXPECT_FALSE(win::DirectoryExists("C:\\Blocked"));
}

// ---- DeleteFolder ------------------------------------------------------------------------------

TEST_F(UtilitiesTest, DeleteFolderWholeOrContents) {
    struct Case {
        const char* path;
        bool whole;
        bool folderRemains;
    };
    const Case cases[] = {
        {"C:\\Work\\", true, false},
        {"C:\\Work", true, false},
        {"C:\\Work\\", false, true},
        {"C:\\Work", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.whole ? " whole" : " contents"));
        // Rewritten for each case because the previous case deleted them.
        Write("C:\\Work\\a.txt", "a");
        Write("C:\\Work\\Sub\\b.txt", "b");
        Write("C:\\Work\\.hidden", "h");
        // Shares the "C:\Work" prefix, so a delete that matched by text prefix would remove it
        // too.
        Write("C:\\WorkSibling\\c.txt", "c");
        EXPECT_TRUE(form->DeleteFolder(c.path, c.whole));
        EXPECT_EQ(win::DirectoryExists("C:\\Work"), c.folderRemains);
        EXPECT_FALSE(win::FileExists("C:\\Work\\a.txt"));
        EXPECT_FALSE(win::DirectoryExists("C:\\Work\\Sub"));
        EXPECT_FALSE(win::FileExists("C:\\Work\\.hidden"));
        EXPECT_EQ(ReadAll("C:\\WorkSibling\\c.txt"), "c");
    }
}

TEST_F(UtilitiesTest, DeleteFolderOfMissingFolderFails) {
    EXPECT_FALSE(form->DeleteFolder("C:\\NoSuchFolder\\", true));
    EXPECT_FALSE(form->DeleteFolder("Q:\\NoDrive\\", true));
}

// A state store that cannot answer is a broken PC, not a folder that could not be deleted: the
// error travels on to the exception report instead of passing for a refused delete.
TEST_F(UtilitiesTest, DeleteFolderLetsABrokenStateStoreEndTheStep) {
    Write("C:\\Work\\a.txt", "a");
    // Replaces the lock table with one holding only an unrelated column. DeleteFolder's queries of
    // the store then fail and throw EBackendFailure before anything is deleted.
    sim::Pc::Current().GetStore().Exec("DROP TABLE file_locks; CREATE TABLE file_locks(unrelated INTEGER)");
    EXPECT_THROW(form->DeleteFolder("C:\\Work\\", true), win::EBackendFailure);
    EXPECT_TRUE(frontEnd->boxes.empty());
    EXPECT_EQ(ReadAll("C:\\Work\\a.txt"), "a");
}

TEST_F(UtilitiesTest, DeleteFolderWithEmptyPathDeletesNothing) {
    // A bare "*.*" would name the contents of the current folder.
    Write("C:\\Current\\keep.txt", "kept");
    // Makes C:\Current the current folder, so a delete widened to a bare pattern would reach
    // keep.txt.
    ASSERT_TRUE(win::SetCurrentDirectory("C:\\Current"));
    EXPECT_FALSE(form->DeleteFolder("", false));
    EXPECT_FALSE(form->DeleteFolder("", true));
    EXPECT_EQ(ReadAll("C:\\Current\\keep.txt"), "kept");
}

TEST_F(UtilitiesTest, DeleteFolderRefusesTargetLongerThanTheShellTakes) {
    // The first 259 characters of the long target name an existing, different folder: cutting
    // the target to the shell's buffer would delete it.
    const std::string shorter = "C:\\L\\" + std::string(200, 'a') + "\\" + std::string(53, 'b');
    // 5 characters for "C:\L\", 200 a's, 1 backslash and 53 b's make 259. The longer target adds 3
    // more for 262.
    ASSERT_EQ(shorter.size(), 259u);
    // Made on the host: Windows itself would not create so long a path without its long form.
    fs::create_directories(pc.Host(shorter));
    std::ofstream(pc.Host(shorter) / "keep.txt") << "kept";
    const std::string longer = shorter + "ccc";
    fs::create_directories(pc.Host(longer));
    std::ofstream(pc.Host(longer) / "keep.txt") << "kept";
    EXPECT_FALSE(form->DeleteFolder(longer, true));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILENAME_EXCED_RANGE);
    // 256 characters plus the 4 of "\*.*" make 260, which this contents delete also refuses.
    EXPECT_FALSE(form->DeleteFolder(longer.substr(0, 256), false)) << "260 with \\*.*";
    EXPECT_TRUE(fs::exists(pc.Host(shorter) / "keep.txt"));
    EXPECT_TRUE(fs::exists(pc.Host(longer) / "keep.txt")) << "refused, not half done";
}

TEST_F(UtilitiesTest, DeleteFolderCountsCharactersNotBytes) {
    // 100 Hangul syllables are 300 bytes but 100 characters: well within the shell's limit.
    std::string name;
    for (int i = 0; i < 50; ++i)
        name += "가";
    const std::string folder = "C:\\" + name + "\\" + name;
    // Each syllable is 3 bytes in UTF-8, so "C:\", 150 bytes, "\" and 150 bytes make 304 bytes but
    // only 104 characters.
    ASSERT_GT(folder.size(), 300u);
    Write(folder + "\\a.txt", "a");
    EXPECT_TRUE(form->DeleteFolder(folder, true));
    EXPECT_FALSE(win::DirectoryExists(folder));
    // Only the inner folder goes. Its parent, the first level, stays.
    EXPECT_TRUE(win::DirectoryExists("C:\\" + name));
}

// ---- Text utilities ----------------------------------------------------------------------------

TEST_F(UtilitiesTest, SafeStrToInt) {
    struct Case {
        const char* text;
        int value;
    };
    // The cases allow an optional sign and plain ASCII digits only, with no spaces or prefixes,
    // and nine characters at most, the sign included. So "-12345678" and "123456789" pass, while
    // "-123456789", "1234567890" and "0000000001" give 0.
    const Case cases[] = {
        {"", 0},
        {"42", 42},
        {"-42", -42},
        {"+7", 7},
        {"0", 0},
        {"4a", 0},
        {"a4", 0},
        {" 42", 0},
        {"42 ", 0},
        {"3.5", 0},
        {"-", 0},
        {"+", 0},
        {"0x10", 0},
        {"$10", 0},
        {"１２", 0},
        {"123456789", 123456789},
        {"-12345678", -12345678},
        {"-123456789", 0},
        {"1234567890", 0},
        {"0000000001", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->SafeStrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(UtilitiesTest, SafeStrToFloat) {
    struct Case {
        const char* text;
        double value;
    };
    // Surrounding spaces, a bare leading or trailing point and exponents are accepted. A comma, a
    // second point, an overflowing 1e999, hex, inf, nan and a lone sign all give 0.
    const Case cases[] = {
        {"3.5", 3.5}, {"", 0},    {"4.5", 4.5},  {"10", 10},       {"-2.25", -2.25}, {"+1.5", 1.5},
        {".5", 0.5},  {"5.", 5},  {"1e3", 1000}, {"2.5E-1", 0.25}, {" 4.5 ", 4.5},   {"3,5", 0},
        {"abc", 0},   {".", 0},   {"1e", 0},     {"4.5.1", 0},     {"1e999", 0},     {"0x10", 0},
        {"inf", 0},   {"nan", 0}, {"1 000", 0},  {"-", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(form->SafeStrToFloat(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(UtilitiesTest, IncludeBackslash) {
    struct Case {
        const char* path;
        const char* result;
    };
    // An empty path stays empty rather than becoming a lone backslash. A drive ("C:"), a Korean
    // folder name and a UNC share each gain exactly one backslash.
    const Case cases[] = {
        {"C:", "C:\\"},       {"C:\\", "C:\\"},           {"", ""},
        {"C:\\A", "C:\\A\\"}, {"C:\\폴더", "C:\\폴더\\"}, {"\\\\server\\share", "\\\\server\\share\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->IncludeBackslash(c.path), c.result) << c.path;
}

} // namespace
