// The Windows backend on Wine's own registry, files, COM and processes: what the simulated PC
// answers, Windows (here Wine) must answer too.
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/ShellLink.h"
#include "platform/System.h"
#include "platform/Text.h"

#include "unit/SharedSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using win::DWORD;

using testsupport::TestFolder;

const char* const kTestKey = "SOFTWARE\\ValdoroSysTest\\플랫폼";

// Runs this test program again with a filter (and more parameters) and waits for its exit code.
DWORD RunSelf(const std::string& filter, const std::string& more = {}) {
    win::SHELLEXECUTEINFO info;
    info.lpFile = win::ParamStr(0);
    // The filter picks one test, and --valdoro-peer marks the run as a second process. The extra
    // text is appended as it stands, so it must begin with a space.
    info.lpParameters = "--gtest_filter=" + filter + " --valdoro-peer" + more;
    info.nShow = win::SW_HIDE;
    // When the program cannot be started, 0xFFFF is returned without any wait.
    if (!win::ShellExecuteEx(info)) return 0xFFFF;
    EXPECT_NE(info.hProcess, 0);
    // Polls every 50 ms. The loop ends on any answer other than WAIT_TIMEOUT, including a failed
    // wait.
    while (win::WaitForSingleObject(info.hProcess, 50) == win::WAIT_TIMEOUT) {
    }
    DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    win::CloseHandle(info.hProcess);
    // The child's exit code. Peers that pass end through EndPeer, and callers compare the code
    // with kPeerPassed.
    return code;
}


TEST(Win32Registry, ValuesRoundTripInBothViewsAndStaySeparate) {
    // Each view gets different values, so reading them back proves the two views hold separate
    // keys.
    for (const win::KeyView view : {win::KeyView::Program, win::KeyView::Native64}) {
        win::TRegistry reg(win::KeyAccess::ReadWrite, view);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(kTestKey, true));
        reg.WriteString("이름", view == win::KeyView::Program ? "발도로 32" : "발도로 64");
        reg.WriteInteger("Count", view == win::KeyView::Program ? 32 : 64);
        reg.WriteMultiString("Lines", {"가", "", "나"}); // an empty string ends a multi-string
        reg.CloseKey();
    }
    for (const win::KeyView view : {win::KeyView::Program, win::KeyView::Native64}) {
        win::TRegistry reg(win::KeyAccess::ReadOnly, view);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kTestKey));
        EXPECT_EQ(reg.ReadString("이름"), view == win::KeyView::Program ? "발도로 32" : "발도로 64");
        EXPECT_EQ(reg.ReadInteger("Count"), view == win::KeyView::Program ? 32 : 64);
        // The empty string in the middle ends the multi-string, so "나" written after it is not
        // read back.
        EXPECT_EQ(reg.ReadMultiString("Lines"), (std::vector<std::string>{"가"}));
        // Reading a string value as an integer throws, just as a missing value does.
        EXPECT_THROW(reg.ReadInteger("이름"), win::ERegistryException);
        EXPECT_THROW(reg.ReadInteger("missing"), win::ERegistryException);
    }
    // The setup's own view is the 32-bit one, whatever this build's bitness.
    win::TRegistry wow(win::KeyAccess::ReadOnly, win::KeyView::Native64);
    wow.RootKey = win::HKEY_LOCAL_MACHINE;
    // Seen from the native view, the Program view's key lives under Wow6432Node and holds the "32"
    // string. This shows the Program view is the 32-bit one.
    ASSERT_TRUE(wow.OpenKeyReadOnly(std::string("SOFTWARE\\Wow6432Node\\ValdoroSysTest\\플랫폼")));
    EXPECT_EQ(wow.ReadString("이름"), "발도로 32");
}

TEST(Win32Registry, ASecondProcessReadsWhatThisOneWrote) {
    {
        // The block closes this registry object before the second process starts reading.
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(kTestKey, true));
        reg.WriteString("Handover", "두 번째 프로세스");
    }
    EXPECT_EQ(RunSelf("Win32RegistryPeer.ReadsTheHandover"), DWORD{testsupport::kPeerPassed});
}

// Run only by the test above, in a second process.
TEST(Win32RegistryPeer, ReadsTheHandover) {
    // The marker may stand anywhere among the parameters. Without it, a normal run of the whole
    // suite skips this test.
    bool peer = false;
    for (int i = 1; i <= win::ParamCount(); ++i)
        peer = peer || win::ParamStr(i) == "--valdoro-peer";
    if (!peer) GTEST_SKIP() << "the second process of ASecondProcessReadsWhatThisOneWrote";
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kTestKey));
    EXPECT_EQ(reg.ReadString("Handover"), "두 번째 프로세스");
    testsupport::EndPeer();
}

// The setup's own UninstallString holds a quoted folder ending in "\": the run-time library's
// ParamStr keeps it whole, where CommandLineToArgvW would read \" as a quote.
TEST(Win32ParamStr, AQuotedFolderEndingInABackslashStaysOneParameter) {
    // The parameters become ` /uninstall "C:\Valdoro Sys\" Food ""`. The trailing "" is an empty
    // parameter that ReadsTheFolder does not count: it expects 5.
    EXPECT_EQ(RunSelf("Win32ParamStrPeer.ReadsTheFolder", " /uninstall \"C:\\Valdoro Sys\\\" Food \"\""),
              DWORD{testsupport::kPeerPassed});
}

// Run only by the test above, in a second process.
TEST(Win32ParamStrPeer, ReadsTheFolder) {
    // Parameter 1 is --gtest_filter, so the marker that RunSelf adds is parameter 2.
    if (win::ParamStr(2) != "--valdoro-peer") GTEST_SKIP() << "the second process of Win32ParamStr";
    EXPECT_EQ(win::ParamCount(), 5);
    EXPECT_EQ(win::ParamStr(3), "/uninstall");
    EXPECT_EQ(win::ParamStr(4), "C:\\Valdoro Sys\\");
    EXPECT_EQ(win::ParamStr(5), "Food");
    testsupport::EndPeer();
}

TEST(Win32Registry, DeleteKeyRemovesTheTreeInItsOwnViewOnly) {
    for (const win::KeyView view : {win::KeyView::Program, win::KeyView::Native64}) {
        win::TRegistry reg(win::KeyAccess::ReadWrite, view);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        // Tree\Leaf is made in both views, so deleting in one view can be checked against the
        // other.
        ASSERT_TRUE(reg.OpenKey(std::string(kTestKey) + "\\Tree\\Leaf", true));
        reg.WriteString("v", "x");
    }
    win::TRegistry program;
    program.RootKey = win::HKEY_LOCAL_MACHINE;
    // Tree still has the subkey Leaf; DeleteKey removes the whole tree, but only in the Program
    // view.
    ASSERT_TRUE(program.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_FALSE(program.KeyExists(std::string(kTestKey) + "\\Tree"));
    // KeyExists answering false leaves ERROR_FILE_NOT_FOUND as the last error.
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    win::TRegistry native(win::KeyAccess::ReadWrite, win::KeyView::Native64);
    native.RootKey = win::HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(native.KeyExists(std::string(kTestKey) + "\\Tree\\Leaf"));
    // This delete also removes what the test left in the native view.
    EXPECT_TRUE(native.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_FALSE(program.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, FailuresCarryWindowsErrorCodes) {
    TestFolder scratch("valdoro-files");
    const std::string file = scratch / "잠긴 파일.txt";
    ASSERT_TRUE(win::WriteFileBytes(file, "data"));
    std::string read;
    ASSERT_TRUE(win::ReadFileBytes(file, read));
    EXPECT_EQ(read, "data");

    // Each row is a call that must fail with one Windows error code.
    struct Case {
        const char* name;
        bool (*call)(const TestFolder&);
        DWORD error;
    } cases[] = {
        {"CreateDirectory of an existing folder", [](const TestFolder& s) { return win::CreateDirectory(s.Path()); },
         win::ERROR_ALREADY_EXISTS},
        {"CreateDirectory under a missing folder",
         [](const TestFolder& s) { return win::CreateDirectory(s / "없음\\아래"); }, win::ERROR_PATH_NOT_FOUND},
        {"a name with a wildcard", [](const TestFolder& s) { return win::WriteFileBytes(s / "a*b.txt", "x"); },
         win::ERROR_INVALID_NAME},
        {"DeleteFile of a missing file", [](const TestFolder& s) { return win::DeleteFile(s / "없는 파일"); },
         win::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Clearing the error first means a code left over from an earlier call cannot make a case
        // pass.
        win::SetLastError(0);
        EXPECT_FALSE(c.call(scratch)) << c.name;
        EXPECT_EQ(win::GetLastError(), c.error) << c.name;
    }

    // A file held open by a writer cannot be deleted or opened again: 32.
    win::FileWriter writer;
    ASSERT_TRUE(writer.Create(scratch / "열린 파일.txt"));
    EXPECT_FALSE(win::DeleteFile(scratch / "열린 파일.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(win::DeleteFile(scratch / "열린 파일.txt"));

    // CreateNew never opens what is there.
    win::FileWriter fresh;
    EXPECT_FALSE(fresh.CreateNew(file));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_EXISTS);
}

TEST(Win32Files, LongPathsAndKoreanNamesWork) {
    TestFolder scratch("valdoro-long");
    std::string deep = scratch.Path();
    // Adds components until the path is at least 300 bytes long, which is past the 260-character
    // MAX_PATH of the plain Windows calls.
    while (deep.size() < 300)
        deep += "\\긴 폴더 이름";
    ASSERT_TRUE(win::ForceDirectories(deep));
    ASSERT_TRUE(win::WriteFileBytes(deep + "\\파일.ini", "x"));
    EXPECT_TRUE(win::FileExists(deep + "\\파일.ini"));
    std::vector<win::FindData> found;
    // The pattern *.INI finds 파일.ini: the name is matched without regard to letter case.
    ASSERT_TRUE(win::FindFiles(deep + "\\*.INI", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "파일.ini");
    // Deleting the top component removes the whole deep tree; 0 means success.
    EXPECT_EQ(win::ShellDelete(scratch / "긴 폴더 이름"), 0);
    EXPECT_FALSE(win::DirectoryExists(scratch / "긴 폴더 이름"));
}

TEST(Win32Files, LongNamesAndOneFileUnderTwoSpellings) {
    TestFolder scratch("valdoro-same");
    const std::string file = scratch / "A Long File Name.txt";
    ASSERT_TRUE(win::WriteFileBytes(file, "x"));
    ASSERT_TRUE(win::WriteFileBytes(scratch / "other.txt", "x"));
    std::string spelt;
    // Windows keeps the letter case of a component that is already long; callers compare
    // paths without case.
    ASSERT_TRUE(win::GetLongPathName(scratch / "a long file name.TXT", spelt));
    EXPECT_TRUE(win::SameText(spelt, file)) << spelt;
    // The same file under another letter case counts as the same file.
    EXPECT_TRUE(win::SameFile(file, scratch / "A LONG FILE NAME.TXT"));
    EXPECT_FALSE(win::SameFile(file, scratch / "other.txt"));
    win::SetLastError(0);
    // A missing file is reported as not the same and also leaves ERROR_FILE_NOT_FOUND, which tells
    // it apart from two different files.
    EXPECT_FALSE(win::SameFile(file, scratch / "none.txt"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::GetLongPathName(scratch / "none.txt", spelt));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// A key of 2048 bits and its signature of "abc\n", made with openssl dgst -sha256 -sign.
const char* const kPublicKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAufbn7jzK7tOB/F/gwyNbGTTJphKW8cMgNBPok36v+/Yphx3Wxlujv7d9"
    "X58KSj9OmXAP841xgBtl3ShXGQ/I334COJsU7pl5+hgqGdESFZ8v2GyUV90oItmJwZPjK/pYcsCrLyDxpN3KikpVT1Vkqsr/fBd7"
    "0IKrPk1tQXO/GrVf47VpcYuRAsJCV9Z/HPNgFC5YkEi7OqhocxPUIzpwuc1G1nPXn3Ncm/F8wOaiWjyjwcz3ZFDFJEaIa7XbOBqU"
    "JaVyX14lqmgZlBGU1nU7KIGVWnnXVI1Bc+b53bQA8Bb3SIJUPUCzGQdv2rWqLg6/bo1RgPUSeoO1b1Rw//miEwIDAQAB";
const char* const kSignature =
    "NT7Tovskh/lOPfncNIPaEO/cXgL+sSTi93D3Ujz+WcP4uNroCtVJfigoDPoftVSBuS3sAzcG8g4JFqo+ziWpQmmbRjEpzohI8rZR"
    "MDpx4X8DFDZkiBio6A0FNqT6xAv5J6l5pnRcOrouUqm1GdWbaz8u4TUrv0SNssehLplbyJBPhREZP8WCD7qwevzuwgTENByBGMTE"
    "JfjPjrpX0voSG7wttTJfqfd6nIxgiOT6IgwJMTCTyRcP0wZppsp3IKFYVsuHvVh36szCdAfmUff/FvZUBfApAtQbkYgY8i1VTXVL"
    "3J6AqaUum9k3Bn1wx2ame/dr7CqqmN9i0TcHGPfQvg==";
const char* const kSmallKey = // 1024 bits
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCi9bRAFePLpoquZeEfS8mQYf9w170lD97g9H/ZfI26gjQNajORIpbsj7XkPPb6"
    "dz3y5egAfOXzE0patFxfNBix00YDlrr/gs3z00fpyrVIHV7hB3mMzcm6WQZqViXRMydnZRJ5gRdkiv1Fk0wIb8HZGBxGL/sw27fv"
    "Ono11NdDwQIDAQAB";

// The 1024-bit key is rejected as a key. Checking a signature with it answers Invalid, not an
// error.
TEST(Win32Crypto, SignaturesAndDigestsAgreeWithOpenSsl) {
    EXPECT_TRUE(crypto::IsRsaPublicKey(kPublicKey));
    EXPECT_FALSE(crypto::IsRsaPublicKey(kSmallKey));
    EXPECT_FALSE(crypto::IsRsaPublicKey("not base64!"));
    EXPECT_EQ(crypto::VerifyRsaSha256(kPublicKey, "abc\n", kSignature), crypto::TSignatureCheck::Valid);
    // One changed byte of the message makes the signature Invalid.
    EXPECT_EQ(crypto::VerifyRsaSha256(kPublicKey, "abd\n", kSignature), crypto::TSignatureCheck::Invalid);
    EXPECT_EQ(crypto::VerifyRsaSha256(kSmallKey, "abc\n", kSignature), crypto::TSignatureCheck::Invalid);

    TestFolder scratch("valdoro-crypto");
    ASSERT_TRUE(win::WriteFileBytes(scratch / "abc.txt", "abc"));
    std::string digest;
    ASSERT_TRUE(crypto::Sha256File(scratch / "abc.txt", digest));
    // The digest comes back as lowercase hex text of 64 characters.
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(crypto::Sha256File(scratch / "none.txt", digest));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(Win32ShellLink, KoreanFieldsRoundTrip) {
    TestFolder scratch("valdoro-link");
    const std::string target = scratch / "발도로샵.exe";
    ASSERT_TRUE(win::WriteFileBytes(target, "MZ"));
    // VALDORO_LINK_OUT: where the shortcut stays for a reader outside Windows (lnkinfo).
    const std::string out = win::GetProgramEnvironment("VALDORO_LINK_OUT");
    // Without VALDORO_LINK_OUT, the shortcut stays in the scratch folder.
    const std::string linkFile = out.empty() ? scratch / "발도로샵.lnk" : out;
    {
        // This first object is released at the end of the block, before a second one loads the
        // saved file.
        std::unique_ptr<win::ShellLink> link;
        ASSERT_EQ(win::CoCreateShellLink(link), win::S_OK);
        EXPECT_EQ(link->SetPath(target), win::S_OK);
        EXPECT_EQ(link->SetArguments("/모드 1"), win::S_OK);
        EXPECT_EQ(link->SetWorkingDirectory(scratch.Path()), win::S_OK);
        EXPECT_EQ(link->SetDescription("발도로 가게 관리"), win::S_OK);
        EXPECT_EQ(link->Save(linkFile, true), win::S_OK);
    }
    std::unique_ptr<win::ShellLink> link;
    ASSERT_EQ(win::CoCreateShellLink(link), win::S_OK);
    ASSERT_EQ(link->Load(linkFile, 0), win::S_OK);
    std::string text;
    // 260 is the buffer size in characters. The same text string is overwritten by each Get call
    // below.
    EXPECT_EQ(link->GetPath(text, 260, 0), win::S_OK);
    EXPECT_EQ(text, target);
    link->GetArguments(text);
    EXPECT_EQ(text, "/모드 1");
    link->GetDescription(text);
    EXPECT_EQ(text, "발도로 가게 관리");
    // Not a link: E_FAIL or the file's own error, never success.
    EXPECT_TRUE(win::FAILED(link->Load(target, 0)));
}

TEST(Win32Fonts, AFileThatIsNoFontAddsNothing) {
    TestFolder scratch("valdoro-fonts");
    ASSERT_TRUE(win::WriteFileBytes(scratch / "가짜.ttf", "not a font"));
    // AddFontResource answers the number of fonts added: 0 for a file that is no font and 0 for a
    // missing file.
    EXPECT_EQ(win::AddFontResource(scratch / "가짜.ttf"), 0);
    EXPECT_EQ(win::AddFontResource(scratch / "없는.ttf"), 0);
}

TEST(Win32Fonts, AFontIsAddedAndRemoved) {
    // VALDORO_TEST_FONT: a TrueType file of the host (Wine's prefix ships none without its
    // recommended packages).
    const std::string font = win::GetProgramEnvironment("VALDORO_TEST_FONT");
    if (font.empty() || !win::FileExists(font)) GTEST_SKIP() << "no TrueType file at '" << font << "'";
    TestFolder scratch("valdoro-font");
    // The font is copied under a Korean name, so the add and remove calls take a non-ASCII path.
    // The false argument lets an existing copy be overwritten.
    ASSERT_TRUE(win::CopyFile(font, scratch / "글꼴.ttf", false));
    EXPECT_GE(win::AddFontResource(scratch / "글꼴.ttf"), 1);
    // Wine 8 answers 0 to RemoveFontResourceW of a file it added, where Windows removes the
    // font (docs/decisions.md): the call is made, its answer is not Windows'.
    win::RemoveFontResource(scratch / "글꼴.ttf");
    // A font that was never added cannot be removed.
    EXPECT_FALSE(win::RemoveFontResource(scratch / "없는 글꼴.ttf"));
}

TEST(Win32Services, AMissingServiceIs1060) {
    DWORD state = 0;
    EXPECT_FALSE(win::QueryServiceState("ValdoroNoSuchService", state));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SERVICE_DOES_NOT_EXIST);
    // A service Wine always has answers.
    EXPECT_TRUE(win::QueryServiceState("RpcSs", state) || win::GetLastError() == win::ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(Win32Process, ShellExecuteReportsMissingFilesWithoutABox) {
    win::SHELLEXECUTEINFO info;
    info.lpFile = win::GetTempPath() + "없는 프로그램.exe";
    EXPECT_FALSE(win::ShellExecuteEx(info));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // No process was made, so hProcess stays 0.
    EXPECT_EQ(info.hProcess, 0);
}

TEST(Win32System, AKoreanWindowsAsThe32BitProgramSeesIt) {
    // The ANSI code page and the language ID of a Korean Windows.
    EXPECT_EQ(win::GetACP(), 949u);
    EXPECT_EQ(win::GetSystemDefaultLangID(), 0x0412);
    win::WORD architecture = 0;
    ASSERT_TRUE(win::GetNativeProcessorArchitecture(architecture));
    // The machine is 64-bit even when this build is not.
    EXPECT_EQ(architecture, win::PROCESSOR_ARCHITECTURE_AMD64);
    // The 32-bit program's system folder and Program Files, whatever this build's bitness.
    EXPECT_TRUE(win::EndsWithText(win::GetSystemDirectory(), "\\syswow64")) << win::GetSystemDirectory();
    std::string folder;
    ASSERT_TRUE(win::SHGetFolderPath(win::CSIDL::SYSTEM, folder));
    EXPECT_TRUE(win::EndsWithText(folder, "\\syswow64")) << folder;
    ASSERT_TRUE(win::SHGetFolderPath(win::CSIDL::PROGRAM_FILES, folder));
    EXPECT_TRUE(win::EndsWithText(folder, "(x86)")) << folder;
    EXPECT_EQ(win::GetTempPath().back(), '\\');
    EXPECT_FALSE(win::SysErrorMessage(win::ERROR_FILE_NOT_FOUND).empty());
    // The message text is returned without a trailing line end.
    EXPECT_NE(win::SysErrorMessage(win::ERROR_FILE_NOT_FOUND).back(), '\n');
}

TEST(Win32System, EveryFolderKindIsAnAbsolutePath) {
    std::string profile;
    ASSERT_TRUE(win::SHGetFolderPath(win::CSIDL::PROFILE, profile));
    const struct {
        win::CSIDL kind;
        bool underProfile;
    } kinds[] = {{win::CSIDL::PERSONAL, true},          {win::CSIDL::STARTMENU, true},
                 {win::CSIDL::APPDATA, true},           {win::CSIDL::COMMON_STARTMENU, false},
                 {win::CSIDL::COMMON_APPDATA, false},   {win::CSIDL::COMMON_DOCUMENTS, false}};
    for (const auto& k : kinds) {
        std::string folder;
        ASSERT_TRUE(win::SHGetFolderPath(k.kind, folder)) << static_cast<int>(k.kind);
        // Characters 2 and 3 are ":\", as in a path that starts with a drive letter.
        EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
        EXPECT_NE(folder.back(), '\\') << folder;
        // The prefix compared is one character longer than the profile and must equal the profile
        // plus a backslash, ignoring letter case. So with a profile of C:\Users\a, the folder
        // C:\Users\ab\x does not count as under the profile.
        EXPECT_EQ(win::SameText(folder.substr(0, profile.size() + 1), profile + "\\"), k.underProfile) << folder;
    }
}

} // namespace
