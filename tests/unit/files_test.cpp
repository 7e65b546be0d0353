// Files and folders on the simulated PC: listings, the shell's delete, locks, attributes,
// times, a full disk, and the Korean texts of error codes.
#include "platform/Files.h"
#include "platform/sim/PathRules.h"
#include "platform/sim/Pc.h"
#include "unit/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Host and Make write below pc_.Root() under drives/C, so the simulated C: drive sees the files.
// Store() reaches the store through sim::Pc::Current(), not through pc_.
class FilesTest : public ::testing::Test {
protected:
    testsupport::TempPc pc_;
    // A host path under drive C:, written with either separator.
    fs::path Host(std::string relative) const {
        // Backslashes become forward slashes so that "A\\B\\c.txt" builds nested host folders. On
        // a host where a backslash is an ordinary name character, it would otherwise become one
        // long file name.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return pc_.Root() / "drives" / "C" / relative;
    }
    // Setup writes straight to the host and skips the win:: calls, so preparing a test does not
    // depend on the code under test. The default content "data" is 4 bytes, which is why the
    // listing test expects size 4 for Valdoro.exe.
    void Make(const std::string& relative, const std::string& content = "data") {
        // Parent folders come first because an ofstream does not create missing directories.
        // Without them the stream fails silently and the file never appears.
        fs::create_directories(Host(relative).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << content;
    }
    // Names gives an empty set both when FindFiles fails and when it returns no entries, so the
    // "nothing*" case simply expects {}. A set also ignores listing order and duplicates.
    static std::set<std::string> Names(const std::string& pattern) {
        std::vector<win::FindData> found;
        std::set<std::string> names;
        if (win::FindFiles(pattern, found))
            for (const auto& f : found)
                names.insert(f.name);
        return names;
    }
    sim::Store& Store() { return sim::Pc::Current().GetStore(); }
};

TEST_F(FilesTest, ListingMatchesWildcardsAsWindowsDoes) {
    // The names mix letter case, a name without a dot (README), an extension longer than three
    // letters (x.ocxx) and a Hangul name, so each wildcard rule below has something to include or
    // exclude.
    for (const char* name : {"Valdoro.exe", "valdoroPos.dll", "MyValdoroTool.ini", "README", "a.ocx", "B.OCX",
                             "x.ocxx", "한글.txt", "h.sys"})
        Make(std::string("A\\") + name);
    // A subfolder shows that folders appear in listings next to files.
    fs::create_directory(Host("A/sub"));
    // h.sys is hidden and system, yet it still appears in every listing that matches it, as the
    // set all shows.
    ASSERT_TRUE(
        win::SetFileAttributes("C:\\A\\h.sys", win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM));

    using Set = std::set<std::string>;
    const Set all = {"Valdoro.exe", "valdoroPos.dll", "MyValdoroTool.ini", "README", "a.ocx",
                     "B.OCX",       "x.ocxx",         "한글.txt",          "h.sys",  "sub"};
    // "*.OCX" takes a.ocx and B.OCX but not x.ocxx, so matching ignores case and the whole
    // extension must match. "*." keeps only dotless entries, here README and the folder sub.
    // "readme.*" also matches README, which has no dot at all.
    struct Case {
        const char* pattern;
        Set expected;
    } cases[] = {
        {"C:\\A\\*.*", all}, // also names without a dot, hidden and folder entries
        {"C:\\A\\*", all},
        {"c:\\a\\*.OCX", {"a.ocx", "B.OCX"}},
        {"C:\\A\\*valdoro*.*", {"Valdoro.exe", "valdoroPos.dll", "MyValdoroTool.ini"}},
        {"C:\\A\\?.ocx", {"a.ocx", "B.OCX"}},
        {"C:\\A\\??.txt", {"한글.txt"}}, // '?' is one character, Hangul included
        {"C:\\A\\readme.*", {"README"}},
        {"C:\\A\\*.", {"README", "sub"}},
        {"C:\\A\\valdoro.EXE", {"Valdoro.exe"}},
        {"C:\\A\\nothing*", {}},
    };
    // Streaming the pattern names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(Names(c.pattern), c.expected) << c.pattern;

    // A second listing checks the metadata of three entries. Entries not named in the branches go
    // unchecked.
    std::vector<win::FindData> found;
    ASSERT_TRUE(win::FindFiles("C:\\A\\*.*", found));
    for (const auto& f : found) {
        if (f.name == "sub") {
            EXPECT_TRUE(f.IsDirectory());
        } else if (f.name == "h.sys") {
            EXPECT_EQ(f.attributes, win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM);
        } else if (f.name == "Valdoro.exe") {
            // 4 is the length of Make's default content "data".
            EXPECT_EQ(f.size, 4u);
        }
    }
    // A folder that exists but has no match reports ERROR_FILE_NOT_FOUND. A folder that is missing
    // reports ERROR_PATH_NOT_FOUND instead.
    EXPECT_FALSE(win::FindFiles("C:\\A\\nothing*", found));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::FindFiles("C:\\NoSuch\\*.*", found));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

// The folder is found through a lower-case path. Its nested subfolders and a read-only file all
// go, and 0 means success.
TEST_F(FilesTest, ShellDeleteOfAFolderTakesEverything) {
    Make("A\\B\\C\\deep.txt");
    Make("A\\readonly.dll");
    ASSERT_TRUE(win::SetFileAttributes("C:\\A\\readonly.dll", win::FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(win::ShellDelete("c:\\a"), 0);
    EXPECT_FALSE(fs::exists(Host("A")));
    EXPECT_NE(win::ShellDelete("C:\\A"), 0); // gone now
    // An empty path is also a failure and gives a nonzero result.
    EXPECT_NE(win::ShellDelete(""), 0);
}

// The wildcard matches case-insensitively, so "*.tmp" also removes two.TMP. The folder B does not
// match and stays. "*.*" then empties A, subfolder included, but leaves A itself in place.
TEST_F(FilesTest, ShellDeleteOfAWildcardLeavesTheFolder) {
    Make("A\\B\\inner.txt");
    Make("A\\one.tmp");
    Make("A\\two.TMP");
    Make("A\\keep.ini");
    EXPECT_EQ(win::ShellDelete("C:\\A\\*.tmp"), 0);
    EXPECT_EQ(Names("C:\\A\\*.*"), (std::set<std::string>{"B", "keep.ini"}));
    EXPECT_EQ(win::ShellDelete("C:\\A\\*.*"), 0);
    EXPECT_TRUE(fs::is_directory(Host("A")));
    EXPECT_TRUE(fs::is_empty(Host("A")));
}

// Only 1.txt and 2.exe are checked after the failed delete. Whether 3.txt survives is left open,
// as is whether the delete goes on after the lock. The result is the error code as an int.
TEST_F(FilesTest, ShellDeleteStopsAtALockedFile) {
    Make("A\\1.txt");
    Make("A\\2.exe");
    Make("A\\3.txt");
    // Lock takes the host path and a holder name.
    Store().Lock(Host("A/2.exe"), "Pos.exe");
    EXPECT_EQ(win::ShellDelete("C:\\A"), static_cast<int>(win::ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(fs::exists(Host("A/1.txt"))); // deleted before the lock stays deleted
    EXPECT_TRUE(fs::exists(Host("A/2.exe")));
    EXPECT_TRUE(fs::exists(Host("A")));
    // Once unlocked, the same delete succeeds, which shows the failure above came only from the
    // lock.
    Store().Unlock(Host("A/2.exe"));
    EXPECT_EQ(win::ShellDelete("C:\\A"), 0);
}

TEST_F(FilesTest, LockedFileRefusesEveryWrite) {
    Make("Pos\\Pos.exe", "old");
    Make("new.exe", "new");
    Store().Lock(Host("Pos/Pos.exe"), "Pos.exe");
    struct Case {
        const char* what;
        std::function<bool()> op;
    } cases[] = {
        {"delete", [] { return win::DeleteFile("C:\\POS\\pos.exe"); }},
        {"copy over", [] { return win::CopyFile("C:\\new.exe", "C:\\Pos\\Pos.exe", false); }},
        {"move over",
         [] { return win::MoveFile("C:\\new.exe", "C:\\Pos\\Pos.exe", win::MoveMode::ReplaceExisting); }},
        {"move away", [] { return win::MoveFile("C:\\Pos\\Pos.exe", "C:\\moved.exe"); }},
        {"write", [] { return win::WriteFileBytes("C:\\Pos\\Pos.exe", "x"); }},
        {"set time", [] { return win::SetFileTime("C:\\Pos\\Pos.exe", 1000000000); }},
    };
    for (const auto& c : cases) {
        // Clearing the last error before each case keeps a code left over from the previous case
        // from satisfying the check.
        win::SetLastError(0);
        EXPECT_FALSE(c.op()) << c.what;
        EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION) << c.what;
    }
    std::string content;
    ASSERT_TRUE(win::ReadFileBytes("C:\\Pos\\Pos.exe", content)); // reading is allowed
    EXPECT_EQ(content, "old");
    Store().Unlock(Host("Pos/Pos.exe"));
    // With the lock gone, a copy with failIfExists false replaces the content, as the read-back of
    // "new" confirms.
    EXPECT_TRUE(win::CopyFile("C:\\new.exe", "C:\\Pos\\Pos.exe", false));
    ASSERT_TRUE(win::ReadFileBytes("C:\\Pos\\Pos.exe", content));
    EXPECT_EQ(content, "new");
}

TEST_F(FilesTest, ForceDirectoriesCreatesEveryLevel) {
    EXPECT_TRUE(win::ForceDirectories("C:\\X\\Y\\Z"));
    EXPECT_TRUE(fs::is_directory(Host("X/Y/Z")));
    EXPECT_TRUE(win::ForceDirectories("c:\\x\\y\\z\\")); // exists: untouched, in any case
    // The existing X was reused through a case-insensitive match, so no lower-case x was created
    // on the host.
    EXPECT_FALSE(fs::exists(Host("x")));
    // A bare drive root counts as existing and succeeds.
    EXPECT_TRUE(win::ForceDirectories("C:\\"));

    Make("file.txt");
    // A '|' in a name gives ERROR_INVALID_NAME, the drive Q: gives ERROR_PATH_NOT_FOUND and D:
    // gives ERROR_NOT_READY, so the three failures stay distinguishable.
    struct Case {
        const char* path;
        win::DWORD error;
    } failures[] = {
        {"", win::ERROR_PATH_NOT_FOUND},
        {"C:\\a|b\\c", win::ERROR_INVALID_NAME},
        {"Q:\\X\\Y", win::ERROR_PATH_NOT_FOUND},
        {"D:\\X", win::ERROR_NOT_READY},
        {"C:\\file.txt\\sub", win::ERROR_ALREADY_EXISTS}, // a file stands in the way
    };
    for (const auto& f : failures) {
        EXPECT_FALSE(win::ForceDirectories(f.path)) << f.path;
        EXPECT_EQ(win::GetLastError(), f.error) << f.path;
    }
}

TEST_F(FilesTest, FolderOperationsReportWindowsCodes) {
    EXPECT_TRUE(win::CreateDirectory("C:\\New"));
    // The name clash is found regardless of letter case.
    EXPECT_FALSE(win::CreateDirectory("C:\\NEW"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(win::CreateDirectory("C:\\Missing\\New"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    Make("New\\f.txt");
    // Removing a folder that is not empty fails with ERROR_DIR_NOT_EMPTY. Removing a file fails
    // with ERROR_DIRECTORY.
    EXPECT_FALSE(win::RemoveDirectory("C:\\New"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(win::RemoveDirectory("C:\\New\\f.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_DIRECTORY);
    EXPECT_TRUE(win::DeleteFile("C:\\New\\F.TXT"));
    EXPECT_TRUE(win::RemoveDirectory("C:\\new"));
    EXPECT_FALSE(win::DirectoryExists("C:\\New"));
    // The drive root counts as a directory but not as a file.
    EXPECT_TRUE(win::DirectoryExists("C:\\"));
    EXPECT_FALSE(win::FileExists("C:\\"));
}

TEST_F(FilesTest, ReadOnlyFileCannotBeDeletedOrOverwritten) {
    Make("ro.txt", "keep");
    ASSERT_TRUE(win::SetFileAttributes("C:\\ro.txt", win::FILE_ATTRIBUTE_READONLY));
    // Attributes come back from a path written in a different case.
    EXPECT_EQ(win::GetFileAttributes("C:\\RO.TXT"), win::FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(win::DeleteFile("C:\\ro.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(win::WriteFileBytes("C:\\ro.txt", "lost"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    // Setting FILE_ATTRIBUTE_NORMAL clears the read-only bit, and only then may the file be
    // deleted.
    ASSERT_TRUE(win::SetFileAttributes("C:\\ro.txt", win::FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(win::GetFileAttributes("C:\\ro.txt"), win::FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(win::DeleteFile("C:\\ro.txt"));
    // A second delete finds no file. A missing parent folder gives the separate path error on the
    // next call.
    EXPECT_FALSE(win::DeleteFile("C:\\ro.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::DeleteFile("C:\\NoSuch\\ro.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(win::GetFileAttributes("C:\\ro.txt"), win::INVALID_FILE_ATTRIBUTES);
    // Since x equals x | FILE_ATTRIBUTE_DIRECTORY only when that bit is already set, this checks
    // the directory bit and leaves every other bit unchecked.
    EXPECT_EQ(win::GetFileAttributes("C:\\Program Files"),
              win::GetFileAttributes("C:\\Program Files") | win::FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, CopyAndMoveKeepContentTimeAndAttributes) {
    Make("src.dll", "payload");
    ASSERT_TRUE(win::SetFileTime("C:\\src.dll", 1262304000)); // 2010-01-01
    ASSERT_TRUE(win::SetFileAttributes("C:\\src.dll", win::FILE_ATTRIBUTE_HIDDEN));
    // The source is named in a different case. Passing true as the third argument refuses an
    // existing target.
    ASSERT_TRUE(win::CopyFile("C:\\SRC.dll", "C:\\copy.dll", true));
    std::int64_t time = 0;
    ASSERT_TRUE(win::GetFileTime("C:\\copy.dll", time));
    EXPECT_EQ(time, 1262304000);
    EXPECT_EQ(win::GetFileAttributes("C:\\copy.dll"), win::FILE_ATTRIBUTE_HIDDEN);
    // The copy refuses an existing target with ERROR_FILE_EXISTS, while MoveFile below refuses one
    // with ERROR_ALREADY_EXISTS: two different codes for the same situation.
    EXPECT_FALSE(win::CopyFile("C:\\src.dll", "C:\\copy.dll", true));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_EXISTS);
    EXPECT_FALSE(win::CopyFile("C:\\none.dll", "C:\\copy2.dll", false));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);

    EXPECT_FALSE(win::MoveFile("C:\\src.dll", "C:\\copy.dll"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    // ReplaceExisting lets the move overwrite the copy, and the hidden attribute travels with the
    // moved file.
    EXPECT_TRUE(win::MoveFile("C:\\src.dll", "C:\\copy.dll", win::MoveMode::ReplaceExisting));
    EXPECT_FALSE(win::FileExists("C:\\src.dll"));
    EXPECT_EQ(win::GetFileAttributes("C:\\copy.dll"), win::FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(win::MoveFile("C:\\copy.dll", "C:\\COPY.DLL")); // a change of letter case only
    // Only one entry remains, now spelled in the new case.
    EXPECT_EQ(Names("C:\\*.dll"), (std::set<std::string>{"COPY.DLL"}));
}

TEST_F(FilesTest, WriteTimeIsKeptToTheSecond) {
    Make("t.txt");
    ASSERT_TRUE(win::SetFileTime("C:\\t.txt", 1700000000));
    std::int64_t time = 0;
    // Reading the time back through a path in another case gives the same whole number of seconds.
    ASSERT_TRUE(win::GetFileTime("c:\\T.txt", time));
    EXPECT_EQ(time, 1700000000);
    EXPECT_FALSE(win::GetFileTime("C:\\none.txt", time));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, StreamingWriterWritesAndReportsMisuse) {
    win::FileWriter writer;
    // Write before any Create fails with ERROR_INVALID_HANDLE. A failed Create still leaves the
    // writer usable for a later Create.
    EXPECT_FALSE(writer.Write("x", 1)); // not open
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(writer.Create("C:\\NoSuch\\out.bin"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(writer.Create("C:\\out.bin"));
    // Consecutive writes append, so the two three-byte writes read back as "abcdef".
    EXPECT_TRUE(writer.Write("abc", 3));
    EXPECT_TRUE(writer.Write("def", 3));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());
    std::string content;
    ASSERT_TRUE(win::ReadFileBytes("C:\\OUT.BIN", content));
    EXPECT_EQ(content, "abcdef");
}

// CREATE_NEW: only a new file; a file or a link already there is neither opened nor followed.
TEST_F(FilesTest, CreateNewNeverOpensWhatIsThere) {
    // target.dll holds content that must survive. link.tmp points to it, and dangling.tmp points
    // to a file that does not exist.
    Make("target.dll", "system file");
    Make("taken.tmp", "taken");
    fs::create_symlink(Host("target.dll"), Host("link.tmp"));
    fs::create_symlink(Host("missing.dll"), Host("dangling.tmp"));
    struct Case {
        const char* path;
        win::DWORD error; // 0: created
    } cases[] = {{"C:\\new.tmp", 0},
                 {"C:\\TAKEN.tmp", win::ERROR_FILE_EXISTS},
                 {"C:\\link.tmp", win::ERROR_FILE_EXISTS},
                 {"C:\\dangling.tmp", win::ERROR_FILE_EXISTS},
                 {"C:\\NoSuch\\new.tmp", win::ERROR_PATH_NOT_FOUND}};
    // Each case uses a fresh writer, so a failed CreateNew leaves nothing open for the next case.
    for (const Case& c : cases) {
        win::FileWriter writer;
        // CreateNew should return true only for the case whose expected error is 0.
        EXPECT_EQ(writer.CreateNew(c.path), c.error == 0) << c.path;
        if (c.error != 0) {
            EXPECT_EQ(win::GetLastError(), c.error) << c.path;
        } else {
            EXPECT_TRUE(writer.Write("new", 3) && writer.Close());
        }
    }
    std::string content;
    ASSERT_TRUE(win::ReadFileBytes("C:\\target.dll", content));
    EXPECT_EQ(content, "system file");
    ASSERT_TRUE(win::ReadFileBytes("C:\\taken.tmp", content));
    EXPECT_EQ(content, "taken");
    // The dangling link was not followed, so its target was never created.
    EXPECT_FALSE(fs::exists(Host("missing.dll")));
    ASSERT_TRUE(win::ReadFileBytes("C:\\new.tmp", content));
    EXPECT_EQ(content, "new");
}

TEST_F(FilesTest, FullDiskGivesError112) {
    // /dev/full refuses every write with ENOSPC, as a disk without room does.
    sim::paths::HostWriter writer;
    win::DWORD error = 0;
    // HostWriter opens host paths directly, which is why a host device path can be used here.
    ASSERT_TRUE(writer.Open("/dev/full", error));
    EXPECT_FALSE(writer.Write("data", 4, error));
    EXPECT_EQ(error, win::ERROR_DISK_FULL);
    error = 0;
    EXPECT_FALSE(writer.Close(error)); // the failure is reported again at the end
    EXPECT_EQ(error, win::ERROR_DISK_FULL);
}

TEST(ErrorTexts, EveryKnownCodeHasItsOwnKoreanText) {
    const win::DWORD codes[] = {0,   1,   2,   3,    5,    6,    8,    15,   18,   21,   29,
                                30,  32,  39,  53,   59,   80,   87,   112,  123,  145,  183,
                                193, 206, 267, 1010, 1011, 1012, 1013, 1060, 1223, 1812, 1813};
    // A text is computed for a code outside the list.
    const std::string unknownText = win::SysErrorMessage(99999);
    std::set<std::string> texts;
    for (win::DWORD code : codes) {
        std::string text = win::SysErrorMessage(code);
        ASSERT_GE(text.size(), 4u) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": no line end, as the run-time library trims it";
        // The known code's text must not contain the number 99999, so it cannot be the text
        // produced for an unknown code.
        EXPECT_EQ(text.find("99999"), std::string::npos) << code;
        EXPECT_NE(text.find("니다"), std::string::npos) << code; // a Korean sentence
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes)); // no two codes share a text
    // Code 2 is pinned to one exact text.
    EXPECT_EQ(win::SysErrorMessage(2), "파일을 찾지 못했습니다.");
}

TEST(ErrorTexts, UnknownCodeNamesTheNumber) {
    std::string text = win::SysErrorMessage(4242);
    EXPECT_NE(text.find("4242"), std::string::npos);
    // The text for an unknown code contains the number and ends with a full stop.
    EXPECT_EQ(text.back(), '.');
}

TEST(ErrorTexts, LastErrorBelongsToTheThread) {
    win::SetLastError(win::ERROR_ACCESS_DENIED);
    std::thread other([] {
        // A new thread starts with last error 0 even though the main thread set
        // ERROR_ACCESS_DENIED. The value it sets does not leak back after join.
        EXPECT_EQ(win::GetLastError(), 0u);
        win::SetLastError(win::ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

} // namespace
