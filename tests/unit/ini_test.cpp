// Profile (ini) files: the Windows profile-function rules, stored in code page 949.
#include "platform/BackendFailure.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/sim/Pc.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Each test gets its own TempPc, and file_ is a Windows path on that PC's disk.
class IniTest : public ::testing::Test {
protected:
    testsupport::TempPc pc_;
    const std::string file_ = "C:\\Config.ini";
    // Converts the UTF-8 test text to the ANSI code page before writing, so the file holds the
    // bytes a Windows program would have written. ASSERT_TRUE here ends only this helper, not the
    // test.
    void WriteUtf8(const std::string& text) {
        ASSERT_TRUE(win::WriteFileBytes(file_, win::Utf8ToAnsi(text)));
    }
    // Returns the raw bytes on disk. A failed read is recorded as a test failure and yields an
    // empty string.
    std::string Disk() {
        std::string bytes;
        EXPECT_TRUE(win::ReadFileBytes(file_, bytes));
        return bytes;
    }
};

// Each line aims at one rule: padded names and values, quote pairs, a commented key, an empty
// value, two sections that differ only in case, and a Korean section name with spaces inside its
// brackets.
const char* const kSample = "; settings of the shop\r\n"
                            "[Database]\r\n"
                            "  Server  =  127.0.0.1,4171  \r\n"
                            "Name=\"ValdoroSys\"\r\n"
                            "Quoted=' single '\r\n"
                            "Half=\"open\r\n"
                            "Mixed=\"a'\r\n"
                            ";Server=commented\r\n"
                            "Empty=\r\n"
                            "\r\n"
                            "[database]\r\n"
                            "Server=second section\r\n"
                            "[ 서버 설정 ]\r\n"
                            "주소 = 서울 강남\r\n";

TEST_F(IniTest, ReadsFollowTheProfileRules) {
    WriteUtf8(kSample);
    win::TIniFile ini(file_);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Database", "Server", "127.0.0.1,4171"}, // whitespace trimmed
        {"DATABASE", "server", "127.0.0.1,4171"}, // names without case; first section wins
        {"Database", "Name", "ValdoroSys"},       // quotes around the whole value dropped
        {"Database", "Quoted", " single "},       // single quotes too, inside kept
        {"Database", "Half", "\"open"},           // an unpaired quote stays
        {"Database", "Mixed", "\"a'"},            // different quotes are no pair
        {"Database", "Empty", ""},                // present but empty: not the default
        {"Database", "Missing", "default"},
        {"Database", ";Server", "default"}, // a comment is no key
        {"NoSection", "Server", "default"},
        {"서버 설정", "주소", "서울 강남"}, // Korean names in CP949
        {" Database ", " Name ", "ValdoroSys"},
    };
    // Every read uses "default" as its fallback. A result of "default" therefore means the key was
    // not found, while Empty shows that a present but empty value returns "" instead.
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;

    // Only the first of the two case-variant sections is listed, with keys in file order and no
    // comment or blank line. The second section's Server is not added.
    EXPECT_EQ(ini.ReadSection("database"),
              (std::vector<std::string>{"Server", "Name", "Quoted", "Half", "Mixed", "Empty"}));
    // Section names keep their spelling from the file, so two names that differ only in case both
    // appear. The Korean name comes back trimmed.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Database", "database", "서버 설정"}));
    EXPECT_TRUE(ini.ValueExists("DATABASE", "empty"));
    EXPECT_FALSE(ini.ValueExists("Database", "Missing"));
    EXPECT_TRUE(ini.SectionExists("서버 설정"));
    EXPECT_FALSE(ini.SectionExists("Nothing"));
}

TEST_F(IniTest, WritesUpdateInPlaceOrAppend) {
    WriteUtf8("[A]\r\nOne=1\r\nTwo=2\r\n\r\n[B]\r\nX=x\r\n\r\n");
    win::TIniFile ini(file_);
    ASSERT_TRUE(ini.WriteString("a", "ONE", "uno"));      // in place, the key keeps its spelling
    ASSERT_TRUE(ini.WriteString("A", "Three", "3"));      // end of its section, before the blank line
    ASSERT_TRUE(ini.WriteString("서버", "주소", "부산")); // a new section at the end
    ASSERT_TRUE(ini.WriteInteger("B", "N", -5));
    // Expected file: Three lands after Two but before the blank line that ends section A. N lands
    // after X, and the new section is appended after the file's last blank line with no blank line
    // of its own.
    EXPECT_EQ(win::AnsiToUtf8(Disk()), "[A]\r\nOne=uno\r\nTwo=2\r\nThree=3\r\n\r\n[B]\r\nX=x\r\nN=-5\r\n\r\n"
                                       "[서버]\r\n주소=부산\r\n");
    // The bytes on disk are code page 949, not UTF-8.
    EXPECT_NE(Disk().find("\xBC\xAD\xB9\xF6"), std::string::npos); // "서버"
    // The UTF-8 spelling must be absent, which proves the write converted the text rather than
    // storing it as given.
    EXPECT_EQ(Disk().find("서버"), std::string::npos);

    ASSERT_TRUE(ini.DeleteKey("a", "two"));
    // Deleting a key that does not exist still reports success.
    ASSERT_TRUE(ini.DeleteKey("A", "NotThere"));
    // The expected result shows that erasing B also removes its keys and the blank line after
    // them.
    ASSERT_TRUE(ini.EraseSection("b"));
    EXPECT_EQ(win::AnsiToUtf8(Disk()), "[A]\r\nOne=uno\r\nThree=3\r\n\r\n[서버]\r\n주소=부산\r\n");
    EXPECT_EQ(ini.ReadString("서버", "주소", ""), "부산");
}

TEST_F(IniTest, LineFeedOnlyFilesAreRead) {
    // Raw bytes with LF line ends, written without code page conversion.
    ASSERT_TRUE(win::WriteFileBytes(file_, "[S]\nK=v\n"));
    win::TIniFile ini(file_);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    ASSERT_TRUE(ini.WriteString("S", "L", "w"));
    // The whole file is rewritten with CRLF, including the line that was already there.
    EXPECT_EQ(Disk(), "[S]\r\nK=v\r\nL=w\r\n"); // written back with CRLF
}

TEST_F(IniTest, NumbersAndBooleans) {
    // The fallback is -1, so any rejected value reads as -1. Worked values: 0x1F gives 31, $10
    // gives 16, and -0x10 gives -16, with the sign placed before the prefix.
    WriteUtf8(
        "[N]\r\nDec=42\r\nSpace= 7\r\nHex=0x1F\r\nDollar=$10\r\nBad=4a\r\nNeg=-3\r\nHuge=99999999999\r\n"
        "Zero=0\r\nDoubleMinus=--5\r\nPlusMinus=+-5\r\nDollarMinus=$-5\r\nHexMinus=0x-5\r\n"
        "MinusHex=-0x10\r\nOverflow=--9223372036854775808\r\nHexPlus=0x+5\r\nSignOnly=-\r\n");
    win::TIniFile ini(file_);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"Dec", 42}, {"Space", 7}, {"Hex", 31},     {"Dollar", 16}, {"Bad", -1},
                 {"Neg", -3}, {"Huge", -1}, {"Missing", -1}, {"Zero", 0},
                 // a sign belongs before the number and its prefix, once
                 {"DoubleMinus", -1}, {"PlusMinus", -1}, {"DollarMinus", -1}, {"HexMinus", -1},
                 {"MinusHex", -16}, {"Overflow", -1}, {"HexPlus", -1}, {"SignOnly", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.expected) << c.key;
    // Dec is nonzero, so it reads true. Zero reads false even with a true fallback, and only a
    // missing key returns the fallback.
    EXPECT_TRUE(ini.ReadBool("N", "Dec", false));
    EXPECT_FALSE(ini.ReadBool("N", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("N", "Missing", true));
}

TEST_F(IniTest, MissingFileReadsEmptyAndIsCreatedOnWrite) {
    win::TIniFile ini("C:\\New.ini");
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
    EXPECT_TRUE(ini.ReadSections().empty());
    // Deleting from a missing file reports success and, as the next check shows, does not create
    // the file.
    EXPECT_TRUE(ini.DeleteKey("S", "K"));
    EXPECT_FALSE(win::FileExists("C:\\New.ini")); // nothing to change, nothing written
    ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    std::string bytes;
    // Read back under a different letter case of the path, so the file is found whatever the case
    // of its name.
    ASSERT_TRUE(win::ReadFileBytes("C:\\new.INI", bytes));
    EXPECT_EQ(bytes, "[S]\r\nK=v\r\n");
}

// Each failing write returns false and sets GetLastError. Reads afterwards still give the
// fallback, or the old value when the file exists.
TEST_F(IniTest, WriteFailuresAreReportedNotThrown) {
    win::TIniFile missingFolder("C:\\NoSuch\\Config.ini");
    EXPECT_FALSE(missingFolder.WriteString("S", "K", "v"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(missingFolder.ReadString("S", "K", "def"), "def");

    win::TIniFile badName("C:\\a|b.ini");
    EXPECT_FALSE(badName.WriteString("S", "K", "v"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_NAME);
    EXPECT_EQ(badName.ReadString("S", "K", "def"), "def");

    WriteUtf8("[S]\r\nK=old\r\n");
    // Locks the file on behalf of another program, so the write meets a sharing violation and the
    // old content stays.
    sim::Pc::Current().GetStore().Lock(pc_.Host(file_), "Pos.exe");
    win::TIniFile locked(file_);
    EXPECT_FALSE(locked.WriteString("S", "K", "new"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(locked.ReadString("S", "K", ""), "old");
}

// A missing PC or a broken store is no missing value and no refused write: it reaches the
// caller as it is.
TEST_F(IniTest, ABrokenPcIsNeitherADefaultNorARefusal) {
    WriteUtf8("[S]\r\nK=old\r\n");
    win::TIniFile ini(file_);
    // With the lock table gone, the write cannot run its lock check, and it throws EBackendFailure
    // instead of returning false.
    sim::Pc::Current().GetStore().Exec("DROP TABLE file_locks");
    EXPECT_THROW(ini.WriteString("S", "K", "new"), win::EBackendFailure);
    EXPECT_THROW(ini.DeleteKey("S", "K"), win::EBackendFailure);

    const std::filesystem::path notAPc = testsupport::ScratchFolder("notapc");
    ::setenv("VALDORO_PC", notAPc.c_str(), 1);
    EXPECT_THROW(ini.ReadString("S", "K", "def"), win::EBackendFailure);
    EXPECT_THROW(ini.ReadSections(), win::EBackendFailure);
    sim::Pc::Use(pc_.Root());
    std::filesystem::remove_all(notAPc);
}

TEST_F(IniTest, BareNameLivesInTheWindowsFolder) {
    win::TIniFile ini("ValdoroTest.ini");
    // FileName keeps the name as given, while the write puts the file in the profile's Windows
    // folder.
    EXPECT_EQ(ini.FileName(), "ValdoroTest.ini");
    ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    const std::string windowsFolder = sim::Pc::Current().GetProfile().windowsFolder;
    EXPECT_TRUE(win::FileExists(windowsFolder + "\\ValdoroTest.ini"));
}

} // namespace
