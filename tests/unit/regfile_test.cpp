// .reg import and export: round trip, both header forms, UTF-16LE and CP949 files, every value
// type, deletion syntax, malformed files, and the built-in regedit.
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/Pc.h"
#include "platform/sim/RegistryStore.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using win::HKEY_LOCAL_MACHINE;
using win::TRegistry;

// Creates any missing parent folders first. Binary mode keeps \r\n and UTF-16 bytes exactly as
// given, and trunc replaces any earlier contents of the file.
void WriteHostFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Opens the registry read-only, so this probe asks for no write access. It looks the key up under
// HKLM through the same TRegistry path the code under test uses.
bool KeyExists(const std::string& key) {
    TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = HKEY_LOCAL_MACHINE;
    return reg.KeyExists(key);
}

// UTF-16LE with BOM of a UTF-8 text, as regedit writes its files.
std::string Utf16File(const std::string& utf8) {
    return sim::reg::Utf8ToUtf16LeWithBom(utf8);
}

// The TempPc member lives for one test. Each test below expects a registry that holds none of the
// keys another test wrote.
class RegFileTest : public ::testing::Test {
protected:
    testsupport::TempPc pc_;
};

// Writes one key tree holding every value type TRegistry can write, exports it, deletes it,
// imports the text and exports again. The second export must equal the first byte for byte, which
// shows that nothing is lost and that the output is stable.
TEST_F(RegFileTest, ExportThenImportRestoresEveryTypeNameAndSubkey) {
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        // Later OpenKey calls begin with a backslash, which makes the path absolute from RootKey
        // rather than relative to the key that is open now.
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Trip\\하위키", true));
        reg.WriteString("이름", "값");
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Trip\\Alpha", true));
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Trip", false));
        reg.WriteString("", "default \"quoted\" C:\\dir\\");
        reg.WriteString("line", "two\r\nlines");
        reg.WriteExpandString("expand", "%SystemRoot%\\시스템");
        // -2 is stored as a DWORD and exported as its 32-bit two's complement, fffffffe.
        reg.WriteInteger("dword", -2);
        reg.WriteMultiString("multi", {"첫째", "second"});
        // At three characters per byte ("5a,"), 100 bytes make about 300 characters. To pass the
        // 80-character check below, the export must continue this line with a trailing backslash.
        reg.WriteBinary("binary", std::string(100, '\x5A')); // long enough to wrap
        // A binary value with no bytes must survive as "hex:" followed by nothing.
        reg.WriteBinary("empty", "");
    }
    std::string first;
    // Here the root is spelled out in full; the second export uses the short HKLM form, so both
    // spellings must name the same key.
    ASSERT_TRUE(win::RegExportText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip", first));
    // rfind(..., 0) == 0 is a prefix test. The text must open with the version-5 header, one blank
    // line and the exported key's own section.
    EXPECT_EQ(first.rfind(
                  "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip]\r\n", 0),
              0u)
        << first;
    // Subkeys are written sorted by name, whatever their creation order.
    EXPECT_LT(first.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip\\Alpha]"),
              first.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trip\\하위키]"));
    EXPECT_NE(first.find("\"dword\"=dword:fffffffe\r\n"), std::string::npos);
    // This is the default value written above, escaped in the file. In the C++ literal every file
    // backslash is doubled again.
    EXPECT_NE(first.find("@=\"default \\\"quoted\\\" C:\\\\dir\\\\\"\r\n"), std::string::npos);
    // Walks each \r\n-terminated line and checks its length. Text after the last \r\n is not
    // checked.
    for (std::size_t start = 0, end; (end = first.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << first.substr(start, end - start);

    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Deleting the tree first means every value read below must have come from the import, not
    // from the earlier writes.
    ASSERT_TRUE(reg.DeleteKey("SOFTWARE\\Trip"));
    std::string error;
    // On failure RegImportText fills error, and the assertion prints it.
    ASSERT_TRUE(win::RegImportText(first, error)) << error;

    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Trip", false));
    EXPECT_EQ(reg.ReadString(""), "default \"quoted\" C:\\dir\\");
    EXPECT_EQ(reg.ReadString("line"), "two\r\nlines");
    EXPECT_EQ(reg.ReadString("expand"), "%SystemRoot%\\시스템");
    // REG_EXPAND_SZ must keep its own type on import. ReadString alone would not tell it apart
    // from REG_SZ.
    win::RegDataType type;
    ASSERT_TRUE(reg.GetDataType("expand", type));
    EXPECT_EQ(type, win::RegDataType::REG_EXPAND_SZ);
    EXPECT_EQ(reg.ReadInteger("dword"), -2);
    EXPECT_EQ(reg.ReadMultiString("multi"), (std::vector<std::string>{"첫째", "second"}));
    EXPECT_EQ(reg.ReadBinary("binary"), std::string(100, '\x5A'));
    EXPECT_EQ(reg.ReadBinary("empty"), "");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Trip\\하위키", false));
    EXPECT_EQ(reg.ReadString("이름"), "값");

    std::string second;
    ASSERT_TRUE(win::RegExportText("HKLM\\SOFTWARE\\Trip", second));
    // Byte equality also shows that subkey order and line wrapping come out the same after a round
    // trip.
    EXPECT_EQ(second, first);
}

// Imports the same content in two encodings: a version-5 file as UTF-16LE with a BOM, and a
// REGEDIT4 file in the ANSI code page. The importer must tell them apart by their bytes.
TEST_F(RegFileTest, FilesInUtf16AndInTheAnsiCodePageImportKoreanNames) {
    // In a version-5 file, hex(2) data is UTF-16LE: two bytes per character, ended by 00,00.
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\유니코드]\r\n"
                           "\"이름\"=\"발도로\"\r\n"
                           "\"확장\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,c0,d5,00,00\r\n";
    // In a REGEDIT4 file, hex(2) data is code-page bytes ended by a single 00, so the same text is
    // shorter here.
    const std::string v4 = "REGEDIT4\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\안시]\r\n"
                           "\"이름\"=\"발도로\"\r\n"
                           // %TEMP%\한 in code page 949
                           "\"확장\"=hex(2):25,54,45,4d,50,25,5c,c7,d1,00\r\n";
    WriteHostFile(pc_.Host("C:\\fixtures\\unicode.reg"), Utf16File(v5));
    // Utf8ToAnsi converts the whole file to the ANSI code page, key and value names included. This
    // file has no BOM, unlike the one above.
    WriteHostFile(pc_.Host("C:\\fixtures\\ansi.reg"), win::Utf8ToAnsi(v4));

    std::string error;
    ASSERT_TRUE(win::RegImportFile("C:\\fixtures\\unicode.reg", error)) << error;
    ASSERT_TRUE(win::RegImportFile("C:\\fixtures\\ansi.reg", error)) << error;

    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\유니코드", false));
    EXPECT_EQ(reg.ReadString("이름"), "발도로");
    EXPECT_EQ(reg.ReadString("확장"), "%TEMP%\\헀"); // U+D5C0
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\안시", false));
    EXPECT_EQ(reg.ReadString("이름"), "발도로");
    EXPECT_EQ(reg.ReadString("확장"), "%TEMP%\\한");

    // An exported file is UTF-16LE with a byte order mark and imports again.
    ASSERT_TRUE(win::RegExportFile("HKLM\\SOFTWARE\\안시", "C:\\fixtures\\out.reg"));
    // Reads the whole exported file as raw bytes, so the BOM can be checked.
    std::ifstream in(pc_.Host("C:\\fixtures\\out.reg"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    // FF FE is the UTF-16LE byte order mark. It is followed by 'W' and 00, the first character of
    // the version-5 header.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEW\x00", 4));
    // Deleting the key before re-importing means the value read next must come from the exported
    // file.
    ASSERT_TRUE(reg.DeleteKey("\\SOFTWARE\\안시"));
    ASSERT_TRUE(win::RegImportFile("C:\\fixtures\\out.reg", error)) << error;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\안시", false));
    EXPECT_EQ(reg.ReadString("확장"), "%TEMP%\\한");
}

// A single file mixes LF line endings, a comment line, spaces around '=', an upper-case type name,
// a trailing comment, a continued hex line, every hex(n) form and a second root key.
TEST_F(RegFileTest, EveryValueFormImports) {
    const std::string text = "Windows Registry Editor Version 5.00\n"
                             "; a comment\n"
                             "\n"
                             "[HKLM\\SOFTWARE\\Forms]\n"
                             "@=\"default\"\n"
                             "\"@\"=\"named at\"\n"
                             "\"esc\"=\"a\\\\b \\\"c\\\" d\\n\"\n"
                             "\"dw\"=dword:0000abcd\n"
                             "\"DW2\" = DWORD:FFFFFFFF ; trailing comment\n"
                             "\"bin\"=hex:01,02,\\\n"
                             "  03,04\n"
                             "\"multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\n"
                             "\"none\"=hex(0):\n"
                             "\"sz\"=hex(1):78,00,00,00\n"
                             "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Forms]\n"
                             "\"user\"=\"yes\"\n";
    std::string error;
    // Every form in the file must parse; any failure message is printed.
    ASSERT_TRUE(win::RegImportText(text, error)) << error;

    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Forms", false));
    EXPECT_EQ(reg.ReadString(""), "default");
    // A quoted "@" is an ordinary value named @. It is not the default value, which is written
    // without quotes.
    EXPECT_EQ(reg.ReadString("@"), "named at");
    EXPECT_EQ(reg.ReadString("esc"), "a\\b \"c\" d\\n"); // unknown escapes stay as written
    EXPECT_EQ(reg.ReadInteger("dw"), 0xabcd);
    // The file names the value DW2 and the read uses dw2, so names match regardless of letter
    // case. FFFFFFFF reads back as -1 through ReadInteger.
    EXPECT_EQ(reg.ReadInteger("dw2"), -1);
    // The trailing backslash continues the hex list on the next line, and the leading spaces there
    // are skipped.
    EXPECT_EQ(reg.ReadBinary("bin"), std::string("\x01\x02\x03\x04", 4));
    // hex(7) is REG_MULTI_SZ: UTF-16LE strings, each ended by 00,00, with one more 00,00 ending
    // the list.
    EXPECT_EQ(reg.ReadMultiString("multi"), (std::vector<std::string>{"a", "bc"}));
    // hex(0) with no bytes still creates the value; ReadBinary returns its empty data.
    EXPECT_EQ(reg.ReadBinary("none"), "");
    // hex(1) gives REG_SZ data as UTF-16LE bytes, and ReadString stops at the 00,00 terminator.
    EXPECT_EQ(reg.ReadString("sz"), "x");
    win::RegDataType type;
    ASSERT_TRUE(reg.GetDataType("qword", type));
    // Type 0xB is compared as a raw number. Its eight bytes read back unchanged through
    // ReadBinary.
    EXPECT_EQ(static_cast<win::DWORD>(type), 0xBu);
    EXPECT_EQ(reg.ReadBinary("qword"), std::string("\x01\0\0\0\0\0\0\0", 8));
    // Changing RootKey makes the next absolute path resolve under HKEY_CURRENT_USER.
    reg.RootKey = win::HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Forms", false));
    EXPECT_EQ(reg.ReadString("user"), "yes");
}

// The first import builds a three-level tree under Del and a Keep key with two values. The second
// import deletes using [-key] and "name"=-.
TEST_F(RegFileTest, DeletionSyntaxRemovesKeysWithSubkeysAndValues) {
    std::string error;
    ASSERT_TRUE(win::RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Del\\Sub\\Deep]\n\"v\"=\"1\"\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"a\"=\"1\"\n\"b\"=\"2\"\n",
                                   error))
        << error;
    // NeverWas and "missing" do not exist, yet the import must still succeed. Deleting something
    // absent is accepted without error.
    ASSERT_TRUE(win::RegImportText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Del]\n"
                                   "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverWas]\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"a\"=-\n\"missing\"=-\n",
                                   error))
        << error;
    EXPECT_FALSE(KeyExists("SOFTWARE\\Del"));
    // Deleting Del must also remove its subkeys, down to Deep.
    EXPECT_FALSE(KeyExists("SOFTWARE\\Del\\Sub\\Deep"));
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Keep", false));
    // Only "a" was deleted, so "b" is the single value left.
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"b"});
}

// A malformed file names the line and changes nothing, not even the keys before the fault.
struct MalformedCase {
    // The full file text passed to RegImportText.
    std::string text;
    const char* error; // start of the message
};

// "[HKLM\\SOFTWARE\\Before]" first, so that every case shows that nothing was applied.
std::string Before(const std::string& rest) {
    return "REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n" + rest;
}

// A key path of the given depth below HKLM.
std::string DeepKey(std::size_t levels) {
    // For example, DeepKey(2) returns "HKEY_LOCAL_MACHINE\k\k", two levels below the root.
    // .substr(18) drops the 18-character root name and keeps only the "\k" parts, so they can be
    // joined to another root.
    std::string key = "HKEY_LOCAL_MACHINE";
    for (std::size_t i = 0; i < levels; ++i)
        key += "\\k";
    return key;
}

// Lets gtest name a failing case by its expected message rather than dumping the struct's bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.error;
}

class RegFileMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(RegFileMalformedTest, FailsWithTheLineAndAppliesNothing) {
    // The parameterized fixture has no PC member, so each case makes its own TempPc here.
    testsupport::TempPc pc;
    std::string error;
    EXPECT_FALSE(win::RegImportText(GetParam().text, error));
    // Prefix test: the message must start with the expected text, and may add detail after it.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
    // In every case that declares it, Before comes before the faulty line. Its absence shows the
    // whole file is checked before anything is applied.
    EXPECT_FALSE(KeyExists("SOFTWARE\\Before"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileMalformedTest,
    ::testing::Values(
        MalformedCase{"", "line 1: not a registry file"},
        MalformedCase{"REGEDIT5\n[HKLM\\SOFTWARE\\Before]\n", "line 1: not a registry file"},
        MalformedCase{"\xEF\xBB\xBFWindows Registry Editor Version 5.01\n", "line 1: not a registry file"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n[HKEY_NOWHERE\\X]\n", "line 3: unknown root key"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n[HKLM\\SOFTWARE\\X\n", "line 3: missing ']'"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=\"open\n", "line 3: missing closing quote"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=dword:123456789\n",
                      "line 3: dword value longer"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=dword:\n", "line 3: missing dword digits"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=dword:12zz\n", "line 3: unexpected text"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=hex:01,0g\n", "line 3: invalid hex data"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=hex:123\n", "line 3: invalid hex byte"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=hex(zz):00\n", "line 3: invalid hex(type)"},
        MalformedCase{"Windows Registry Editor Version 5.00\n[HKLM\\SOFTWARE\\Before]\n\"v\"=hex(2):41\n",
                      "line 3: odd length"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=word:1\n",
                      "line 3: unrecognised value data"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\" \"x\"\n", "line 3: missing '='"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n\"v\"=\n", "line 3: missing value data"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\ngarbage\n", "line 3: unrecognised line"},
        MalformedCase{"REGEDIT4\n\"v\"=\"no key\"\n[HKLM\\SOFTWARE\\Before]\n",
                      "line 2: value outside a key"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n[-HKLM\\SOFTWARE\\X]\n\"v\"=\"1\"\n",
                      "line 4: value outside a key"},
        MalformedCase{"REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n[-HKEY_LOCAL_MACHINE]\n",
                      "line 3: a root key cannot"},
        MalformedCase{"REGEDIT4\r\n[HKLM\\SOFTWARE\\Before]\r\n\"b\"=hex:01,\\\r\n  02,xx\r\n",
                      "line 4: invalid hex data"},
        // What Windows refuses is refused here too, naming the line.
        MalformedCase{Before("[HKLM\\SOFTWARE\\" + std::string(256, 'k') + "]\n"),
                      "line 3: key name longer than 255 characters"},
        MalformedCase{Before("[HKLM\\SOFTWARE\\" + std::string(128, 'k') + "\xEA\xB0\x80]\n[HKLM\\SOFTWARE\\" +
                             std::string(255, 'k') + "\xEA\xB0\x80]\n"),
                      "line 4: key name longer than 255 characters"},
        MalformedCase{Before("\"" + std::string(16384, 'v') + "\"=\"x\"\n"),
                      "line 3: value name longer than 16383 characters"},
        MalformedCase{Before("[" + DeepKey(513) + "]\n"), "line 3: key nested deeper than 512 levels"},
        MalformedCase{Before("[-" + DeepKey(513) + "]\n"), "line 3: key nested deeper than 512 levels"},
        MalformedCase{Before("[HKEY_CLASSES_ROOT" + DeepKey(511).substr(18) + "]\n"),
                      "line 3: key nested deeper than 512 levels"},
        MalformedCase{Before(std::string("[HKLM\\SOFTWARE\\A\0B]\n", 23)), "line 3: NUL character in a key name"},
        MalformedCase{Before(std::string("\"a\0b\"=\"x\"\n", 11)), "line 3: NUL character in a value name"},
        MalformedCase{Before(std::string("\"v\"=\"a\0b\"\n", 11)), "line 3: NUL character in string data"},
        MalformedCase{Before("[HKEY_LOCAL_MACHINE]\n\"v\"=\"x\"\n"), "line 4: a root key holds no values"},
        MalformedCase{Before("[HKEY_USERS]\n@=-\n"), "line 4: a root key holds no values"},
        MalformedCase{"Windows Registry Editor Version 5.00\r\n[HKLM\\SOFTWARE\\Before]\r\n"
                      "[HKEY_CURRENT_USER]\r\n\"v\"=dword:1\r\n",
                      "line 4: a root key holds no values"}));

// Windows' limits themselves import, and a tree far deeper than a .reg file may hold (made
// through the store) exports and is deleted without recursion.
TEST_F(RegFileTest, LimitsImportAndDeepTreesExportAndDelete) {
    const std::string longKey = std::string(254, 'k') + "\xEA\xB0\x80"; // 255 characters
    // 16383 characters, the longest value name the refused cases allow.
    const std::string longValue(16383, 'v');
    std::string error;
    // One file reaches all three limits at once: a 255-character key name, a 16383-character value
    // name and DeepKey(512), exactly 512 levels below HKLM.
    ASSERT_TRUE(win::RegImportText("REGEDIT4\n[HKLM\\SOFTWARE\\" + longKey + "]\n\"" + longValue +
                                       "\"=\"x\"\n[" + DeepKey(512) + "]\n@=\"deepest\"\n",
                                   error))
        << error;
    EXPECT_TRUE(KeyExists("SOFTWARE\\" + longKey));

    // The store is used directly to build a chain deeper than any .reg file may declare.
    sim::Store& store = sim::Pc::Current().GetStore();
    sim::reg::StoreKey deep{sim::reg::kLocalMachineId, {"Deep"}};
    // resize keeps "Deep" as the first part and fills the other 1500 parts with "d", giving
    // Deep\d\...\d, 1501 levels.
    deep.parts.resize(1501, "d");
    const std::int64_t bottom = sim::reg::CreateKey(store, deep);
    // Type 4 is REG_DWORD, and EncodeDword gives its four data bytes.
    sim::reg::SetValue(store, bottom, "v", 4, sim::reg::EncodeDword(7));
    std::string text;
    ASSERT_TRUE(win::RegExportText("HKEY_LOCAL_MACHINE\\Deep", text));
    // Counts section headers that start after a line break with the Deep prefix. The first header
    // follows the blank line after the file header, so each of the 1501 keys is counted once.
    std::size_t keys = 0;
    for (auto at = text.find("\r\n[HKEY_LOCAL_MACHINE\\Deep"); at != std::string::npos;
         at = text.find("\r\n[HKEY_LOCAL_MACHINE\\Deep", at + 1))
        ++keys;
    EXPECT_EQ(keys, 1501u);
    // The deepest key's section ends in \d] and holds its dword.
    EXPECT_NE(text.find("\\d]\r\n\"v\"=dword:00000007\r\n"), std::string::npos);

    const std::int64_t top = sim::reg::FindKey(store, {sim::reg::kLocalMachineId, {"Deep"}});
    // FindKey returns 0 when the key is not found.
    ASSERT_NE(top, 0);
    sim::reg::DeleteKeyTree(store, top);
    EXPECT_FALSE(KeyExists("Deep"));
    EXPECT_FALSE(sim::reg::KeyIdExists(store, bottom));
    // "k" is the first level of the DeepKey(512) chain imported above, so it must survive the
    // deletion of Deep.
    EXPECT_TRUE(KeyExists("k")); // the rest stays
}

// On the 7-sp1-x64 profile, RegImportText behaves like the 32-bit regedit: its HKLM\SOFTWARE keys
// are stored under Wow6432Node.
TEST(RegFileView, ImportOnA64BitPcUsesTheViewOfA32BitRegedit) {
    testsupport::TempPc pc("7-sp1-x64");
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VanVendor]\r\n\"v\"=\"1\"\r\n";
    std::string error;
    ASSERT_TRUE(win::RegImportText(text, error)) << error;
    EXPECT_TRUE(KeyExists("SOFTWARE\\VanVendor")); // the setup sees it where it imported it
    sim::Store& store = sim::Pc::Current().GetStore();
    // Parses a full path and maps it through View::Native, so the lookup shows where the key is
    // really stored, without redirection.
    auto native = [&](const char* name) {
        sim::reg::KeyName key;
        EXPECT_TRUE(sim::reg::ParseFullKey(name, key));
        return sim::reg::FindKey(store, sim::reg::MapKey(key, sim::reg::View::Native, false)) != 0;
    };
    EXPECT_TRUE(native("HKLM\\SOFTWARE\\Wow6432Node\\VanVendor"));
    EXPECT_FALSE(native("HKLM\\SOFTWARE\\VanVendor"));

    // pcsim imports into the native registry.
    ASSERT_TRUE(sim::reg::ImportRegText(store, text, sim::reg::View::Native, true, error)) << error;
    EXPECT_TRUE(native("HKLM\\SOFTWARE\\VanVendor"));
}

// The depth Windows refuses counts where a key is stored: on a 64-bit PC the 32-bit regedit
// stores HKLM\SOFTWARE\X below Wow6432Node, one level deeper; the native view does not.
TEST(RegFileView, DepthCountsAfterThe32BitRedirection) {
    testsupport::TempPc pc("7-sp1-x64");
    // HKLM\SOFTWARE followed by 511 "\k" parts is 512 levels as written. Redirection under
    // Wow6432Node adds one level, making 513, so the 32-bit import refuses it.
    const std::string deepest = "[HKEY_LOCAL_MACHINE\\SOFTWARE" + DeepKey(511).substr(18) + "]\n@=\"x\"\n";
    std::string error;
    EXPECT_FALSE(win::RegImportText("REGEDIT4\n[HKLM\\SOFTWARE\\Before]\n" + deepest, error));
    EXPECT_EQ(error, "line 3: key nested deeper than 512 levels");
    EXPECT_FALSE(KeyExists("SOFTWARE\\Before")) << "nothing of a refused file is applied";
    // 510 parts after SOFTWARE make 511 levels as written and 512 after redirection, exactly at
    // the limit, so this import succeeds.
    EXPECT_TRUE(win::RegImportText("REGEDIT4\n[HKLM\\SOFTWARE" + DeepKey(510).substr(18) + "]\n", error)) << error;
    // The native view stores the key as written.
    EXPECT_TRUE(sim::reg::ImportRegText(sim::Pc::Current().GetStore(), "REGEDIT4\n" + deepest,
                                        sim::reg::View::Native, true, error))
        << error;
}

// One valid file in UTF-16 and one bad file in REGEDIT4 form. The bad file's "oops" is not
// recognised as value data.
TEST_F(RegFileTest, RegeditImportsSilentlyAndReportsFailureByExitCode) {
    WriteHostFile(
        pc_.Host("C:\\WINDOWS\\system32\\Pos.reg"),
        Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pos]\r\n"
                  "\"Port\"=dword:00000001\r\n"));
    WriteHostFile(pc_.Host("C:\\WINDOWS\\system32\\Bad.reg"),
                  "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"x\"=oops\r\n");

    // /s imports without prompting; exit code 0 means the whole file was applied.
    EXPECT_EQ(sim::RegeditMain({"/s", "C:\\WINDOWS\\system32\\Pos.reg"}), 0);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Pos", false));
    EXPECT_EQ(reg.ReadInteger("Port"), 1);

    // "-S" checks that the switch is accepted with a dash and in upper case. Exit code 1 means
    // failure, and nothing of the bad file was applied.
    EXPECT_EQ(sim::RegeditMain({"-S", "C:\\WINDOWS\\system32\\Bad.reg"}), 1);
    EXPECT_FALSE(KeyExists("SOFTWARE\\Bad"));
    // A file that does not exist, and no file argument at all, both exit with code 1.
    EXPECT_EQ(sim::RegeditMain({"/s", "C:\\WINDOWS\\system32\\Missing.reg"}), 1);
    EXPECT_EQ(sim::RegeditMain({"/s"}), 1);
}

} // namespace
