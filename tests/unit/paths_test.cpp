// Windows paths on the simulated PC: case, dots, relative forms, and the errors Windows gives.
#include "platform/Files.h"
#include "platform/BackendFailure.h"
#include "platform/sim/Pc.h"
#include "unit/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Collects the three outputs of ResolvePath so that one call can be checked in one expression. The
// defaults keep a failed call readable, and the tests print error even when the call succeeds.
struct Resolved {
    bool ok = false;
    fs::path host;
    win::DWORD error = 0;
};

// Resolves against whichever PC sim::Pc::Current() returns, so it depends on the fixture's TempPc
// being current. Existing needs the whole path to exist. ParentExists needs only the folders above
// the last component, as NewLastComponentIsSpelledAsGiven shows.
Resolved Resolve(const std::string& path, sim::ResolveMode mode = sim::ResolveMode::Existing) {
    Resolved r;
    r.ok = sim::Pc::Current().ResolvePath(path, r.host, r.error, mode);
    return r;
}

class PathsTest : public ::testing::Test {
protected:
    testsupport::TempPc pc_;
    // Drive letters map to host folders under Root()/drives. The D: folder is made only when a
    // test creates a file on it, and until then the cases treat D: as an empty CD-ROM drive that
    // gives ERROR_NOT_READY.
    fs::path Drive(char letter = 'C') const { return pc_.Root() / "drives" / std::string(1, letter); }
    void MakeFile(const fs::path& host) {
        // std::ofstream does not create folders, so the parents are made first. The single byte
        // keeps the file from being empty.
        fs::create_directories(host.parent_path());
        std::ofstream(host) << "x";
    }
    void SetUp() override {
        // The mixed-case names give the case tests something to differ from, and the non-ASCII
        // folder shows that names outside ASCII come through resolution unchanged.
        fs::create_directories(Drive() / "Program Files" / "ValdoroSys" / "한글폴더");
        MakeFile(Drive() / "Program Files" / "ValdoroSys" / "Pos.exe");
    }
};

TEST_F(PathsTest, ExistingComponentsMatchInAnyLetterCase) {
    // Each component is matched against the disk without regard to case, and the host path takes
    // the spelling on disk, so "pos.EXE" comes back as "Pos.exe".
    Resolved r = Resolve("c:\\PROGRAM files\\valdorosys\\한글폴더");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.host, Drive() / "Program Files" / "ValdoroSys" / "한글폴더");

    r = Resolve("C:\\program files\\VALDOROSYS\\pos.EXE");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.host, Drive() / "Program Files" / "ValdoroSys" / "Pos.exe");
}

TEST_F(PathsTest, NewLastComponentIsSpelledAsGiven) {
    // Only existing components are respelled: "PROGRAM FILES" becomes "Program Files", while the
    // missing last component keeps the caller's spelling.
    Resolved r = Resolve("C:\\PROGRAM FILES\\NewFolder", sim::ResolveMode::ParentExists);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.host, Drive() / "Program Files" / "NewFolder");
}

TEST_F(PathsTest, FormsThatNameTheSameEntry) {
    const fs::path target = Drive() / "Program Files" / "ValdoroSys";
    // Every form must reach exactly the same host folder. ".." is applied to the path text, so
    // "C:\..\.." is clamped at the drive root rather than failing.
    const char* forms[] = {
        "C:/Program Files/ValdoroSys",                 // forward slashes
        "C:\\Program Files\\\\ValdoroSys\\",           // doubled and trailing separators
        "C:\\Program Files\\.\\ValdoroSys",            // "."
        "C:\\Program Files\\ValdoroSys\\한글폴더\\..", // ".."
        "C:\\..\\..\\Program Files\\ValdoroSys",       // ".." stops at the drive root
        "C:\\Program Files. \\ValdoroSys..",           // trailing dots and spaces dropped
    };
    for (const char* form : forms) {
        Resolved r = Resolve(form);
        // EXPECT rather than ASSERT, so that every failing form is reported, not just the first.
        EXPECT_TRUE(r.ok) << form << " error " << r.error;
        EXPECT_EQ(r.host, target) << form;
    }
}

TEST_F(PathsTest, FailuresCarryWindowsErrorCodes) {
    // "C:\" plus 300 characters gives 303 characters in one component, past the Windows length
    // limits. In "C:\\tab\there" the "\t" is a real tab, a control character in the name.
    const std::string longPath = "C:\\" + std::string(300, 'a');
    struct Case {
        std::string path;
        sim::ResolveMode mode;
        win::DWORD error;
    } cases[] = {
        {"C:\\a<b", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\a>b", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\a|b\\c", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\a\"b", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\dir:stream", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\what?", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"C:\\*.*", sim::ResolveMode::Existing, win::ERROR_INVALID_NAME},
        {"C:\\tab\there", sim::ResolveMode::ParentExists, win::ERROR_INVALID_NAME},
        {"Q:\\setup.exe", sim::ResolveMode::Existing, win::ERROR_PATH_NOT_FOUND}, // no such drive
        {"D:\\setup.exe", sim::ResolveMode::Existing, win::ERROR_NOT_READY},      // empty CD-ROM
        {"D:\\", sim::ResolveMode::Existing, win::ERROR_NOT_READY},
        {"C:\\NoSuch\\file.txt", sim::ResolveMode::Existing, win::ERROR_PATH_NOT_FOUND},
        {"C:\\NoSuch\\file.txt", sim::ResolveMode::ParentExists, win::ERROR_PATH_NOT_FOUND},
        {"C:\\NoSuch", sim::ResolveMode::Existing, win::ERROR_FILE_NOT_FOUND},
        {"C:\\Program Files\\ValdoroSys\\Pos.exe\\x", sim::ResolveMode::ParentExists,
         win::ERROR_PATH_NOT_FOUND}, // a file used as a folder
        {longPath, sim::ResolveMode::ParentExists, win::ERROR_FILENAME_EXCED_RANGE},
        {"\\\\server\\share\\file.txt", sim::ResolveMode::Existing, win::ERROR_BAD_NETPATH},
        {"", sim::ResolveMode::Existing, win::ERROR_PATH_NOT_FOUND},
        // Device names are not files, with an extension, blanks or in any letter case.
        {"C:\\CON", sim::ResolveMode::ParentExists, win::ERROR_ACCESS_DENIED},
        {"C:\\Temp\\nul.txt", sim::ResolveMode::ParentExists, win::ERROR_ACCESS_DENIED},
        {"C:\\aux .log", sim::ResolveMode::ParentExists, win::ERROR_ACCESS_DENIED},
        {"C:\\Com1", sim::ResolveMode::Existing, win::ERROR_ACCESS_DENIED},
        {"C:\\LPT9.txt", sim::ResolveMode::ParentExists, win::ERROR_ACCESS_DENIED},
        {"C:\\PRN\\file.txt", sim::ResolveMode::ParentExists, win::ERROR_ACCESS_DENIED},
    };
    // The mode column matters. With Existing, "C:\NoSuch" gives ERROR_FILE_NOT_FOUND because only
    // the last component is missing. "C:\NoSuch\file.txt" gives ERROR_PATH_NOT_FOUND in both modes
    // because a folder above it is missing.
    for (const auto& c : cases) {
        Resolved r = Resolve(c.path, c.mode);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
}

TEST_F(PathsTest, NamesThatOnlyLookLikeDevicesAreFiles) {
    // Device names are COM1 to COM9 and LPT1 to LPT9, so COM10 and LPT0 are not devices. The name
    // must also be the base name, so "x.CON" is not one. Each of these resolves to a plain file
    // under C: spelled as given.
    for (const char* name : {"COM10", "LPT0", "Console.txt", "null", "auxiliary.dat", "x.CON"}) {
        const Resolved r = Resolve(std::string("C:\\") + name, sim::ResolveMode::ParentExists);
        EXPECT_TRUE(r.ok) << name;
        EXPECT_EQ(r.host, Drive() / name);
    }
}

TEST_F(PathsTest, CdRomWithADiscIsReadable) {
    // Once the D: folder holds a file, the drive counts as having a disc, and case matching works
    // there as it does on C:.
    MakeFile(Drive('D') / "SETUP.EXE");
    Resolved r = Resolve("d:\\setup.exe");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.host, Drive('D') / "SETUP.EXE");
}

TEST_F(PathsTest, RelativeFormsUseTheCurrentFolder) {
    // The current folder starts at the drive root. SetCurrentDirectory stores the spelling found
    // on disk, not the spelling it was given.
    EXPECT_EQ(win::GetCurrentDirectory(), "C:\\"); // the Windows folder's drive root
    ASSERT_TRUE(win::SetCurrentDirectory("c:\\program files\\valdorosys"));
    EXPECT_EQ(win::GetCurrentDirectory(), "C:\\Program Files\\ValdoroSys"); // spelled as on disk

    struct Case {
        const char* path;
        fs::path expected;
    } cases[] = {
        {"Pos.exe", Drive() / "Program Files" / "ValdoroSys" / "Pos.exe"},
        {".\\한글폴더", Drive() / "Program Files" / "ValdoroSys" / "한글폴더"},
        {"..\\ValdoroSys\\pos.exe", Drive() / "Program Files" / "ValdoroSys" / "Pos.exe"},
        {"C:pos.exe", Drive() / "Program Files" / "ValdoroSys" / "Pos.exe"}, // drive-relative
        {"\\Program Files", Drive() / "Program Files"},                      // rooted on the current drive
    };
    // "C:pos.exe" is taken relative to the current folder of drive C. "\Program Files" is rooted
    // on the drive of the current folder.
    for (const auto& c : cases) {
        Resolved r = Resolve(c.path);
        EXPECT_TRUE(r.ok) << c.path << " error " << r.error;
        EXPECT_EQ(r.host, c.expected) << c.path;
    }
    // A file gives ERROR_DIRECTORY. A missing folder gives ERROR_FILE_NOT_FOUND, because only its
    // last component is missing.
    EXPECT_FALSE(win::SetCurrentDirectory("C:\\Program Files\\ValdoroSys\\Pos.exe"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_DIRECTORY);
    EXPECT_FALSE(win::SetCurrentDirectory("C:\\NoSuch"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(PathsTest, HostLinksDoNotLeadOutOfThePc) {
    fs::path outside = testsupport::ScratchFolder("outside");
    std::ofstream(outside / "secret.txt") << "host";
    // A directory symlink inside the drive that points at a host folder outside the PC folder.
    fs::create_directory_symlink(outside, Drive() / "escape");
    Resolved r = Resolve("C:\\escape\\secret.txt");
    // Resolving through the link fails with ERROR_ACCESS_DENIED. Listing the root leaves the link
    // out, and deleting everything in the root still reports 0.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, win::ERROR_ACCESS_DENIED);
    std::vector<win::FindData> found;
    ASSERT_TRUE(win::FindFiles("C:\\*.*", found));
    for (const auto& f : found)
        EXPECT_NE(f.name, "escape");
    // Deleting through the link removes the link, never what it points at.
    EXPECT_EQ(win::ShellDelete("C:\\*.*"), 0);
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    // The outside folder is not under the PC folder, so the test removes it itself.
    fs::remove_all(outside);
}

TEST_F(PathsTest, WindowsPathOfHostPaths) {
    const sim::Pc& pc = sim::Pc::Current();
    // WindowsPathOf is the inverse of resolution. A host path inside the PC folder but outside the
    // drives, such as state.db, maps to "", and so does a path outside the PC folder.
    EXPECT_EQ(pc.WindowsPathOf(Drive() / "Program Files" / "ValdoroSys"), "C:\\Program Files\\ValdoroSys");
    EXPECT_EQ(pc.WindowsPathOf(Drive()), "C:\\");
    EXPECT_EQ(pc.WindowsPathOf(pc_.Root() / "state.db"), "");
    EXPECT_EQ(pc.WindowsPathOf("/etc/passwd"), "");
}

TEST_F(PathsTest, CurrentPcNeedsAPcFolder) {
    const std::string saved = pc_.Root().string();
    const testsupport::ScratchDir scratch("notapc");
    const fs::path& empty = scratch.Path();
    testsupport::ScopedEnv pcFolder("VALDORO_PC", empty.string());
    // Current() throws when VALDORO_PC names a folder that is not a PC folder, and it throws again
    // once the variable is unset, even while pc_ exists.
    EXPECT_THROW(sim::Pc::Current(), win::EBackendFailure);
    pcFolder.Set(std::nullopt);
    EXPECT_THROW(sim::Pc::Current(), win::EBackendFailure);
    EXPECT_FALSE(sim::Pc::IsPcFolder(empty));
    // Use makes the saved folder current directly, and Root() then reports that same folder.
    sim::Pc::Use(saved);
    EXPECT_EQ(sim::Pc::Current().Root(), fs::path(saved));
    EXPECT_TRUE(sim::Pc::IsPcFolder(saved));
    fs::remove_all(empty);
}

} // namespace
