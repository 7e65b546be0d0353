// The Windows backend on Wine's own registry, files, COM and processes: what the simulated PC
// answers, Windows (here Wine) must answer too.
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/ShellLink.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using win::DWORD;

// A folder of its own under the prefix's temporary folder, removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& name) : path_(win::GetTempPath() + name) {
        win::ShellDelete(path_);
        EXPECT_TRUE(win::ForceDirectories(path_)) << path_;
    }
    ~Scratch() { win::ShellDelete(path_); }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

const char* const kTestKey = "SOFTWARE\\ValdoroSysTest\\플랫폼";

// Runs this test program again with a filter and waits for its exit code.
DWORD RunSelf(const std::string& filter) {
    win::SHELLEXECUTEINFO info;
    info.lpFile = win::ParamStr(0);
    info.lpParameters = "--gtest_filter=" + filter + " --valdoro-peer";
    info.nShow = win::SW_HIDE;
    if (!win::ShellExecuteEx(info)) return 0xFFFF;
    EXPECT_NE(info.hProcess, 0);
    while (win::WaitForSingleObject(info.hProcess, 50) == win::WAIT_TIMEOUT) {
    }
    DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    win::CloseHandle(info.hProcess);
    return code;
}


TEST(Win32Registry, ValuesRoundTripInBothViewsAndStaySeparate) {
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
        EXPECT_EQ(reg.ReadMultiString("Lines"), (std::vector<std::string>{"가"}));
        EXPECT_THROW(reg.ReadInteger("이름"), win::ERegistryException);
        EXPECT_THROW(reg.ReadInteger("missing"), win::ERegistryException);
    }
    // The setup's own view is the 32-bit one, whatever this build's bitness.
    win::TRegistry wow(win::KeyAccess::ReadOnly, win::KeyView::Native64);
    wow.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(wow.OpenKeyReadOnly(std::string("SOFTWARE\\Wow6432Node\\ValdoroSysTest\\플랫폼")));
    EXPECT_EQ(wow.ReadString("이름"), "발도로 32");
}

TEST(Win32Registry, ASecondProcessReadsWhatThisOneWrote) {
    {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(kTestKey, true));
        reg.WriteString("Handover", "두 번째 프로세스");
    }
    EXPECT_EQ(RunSelf("Win32RegistryPeer.ReadsTheHandover"), 0u);
}

// Run only by the test above, in a second process.
TEST(Win32RegistryPeer, ReadsTheHandover) {
    bool peer = false;
    for (int i = 1; i <= win::ParamCount(); ++i)
        peer = peer || win::ParamStr(i) == "--valdoro-peer";
    if (!peer) GTEST_SKIP() << "the second process of ASecondProcessReadsWhatThisOneWrote";
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kTestKey));
    EXPECT_EQ(reg.ReadString("Handover"), "두 번째 프로세스");
}

TEST(Win32Registry, DeleteKeyRemovesTheTreeInItsOwnViewOnly) {
    for (const win::KeyView view : {win::KeyView::Program, win::KeyView::Native64}) {
        win::TRegistry reg(win::KeyAccess::ReadWrite, view);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(std::string(kTestKey) + "\\Tree\\Leaf", true));
        reg.WriteString("v", "x");
    }
    win::TRegistry program;
    program.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(program.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_FALSE(program.KeyExists(std::string(kTestKey) + "\\Tree"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    win::TRegistry native(win::KeyAccess::ReadWrite, win::KeyView::Native64);
    native.RootKey = win::HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(native.KeyExists(std::string(kTestKey) + "\\Tree\\Leaf"));
    EXPECT_TRUE(native.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_FALSE(program.DeleteKey(std::string(kTestKey) + "\\Tree"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, FailuresCarryWindowsErrorCodes) {
    Scratch scratch("valdoro-files");
    const std::string file = scratch / "잠긴 파일.txt";
    ASSERT_TRUE(win::WriteFileBytes(file, "data"));
    std::string read;
    ASSERT_TRUE(win::ReadFileBytes(file, read));
    EXPECT_EQ(read, "data");

    struct Case {
        const char* name;
        bool (*call)(const Scratch&);
        DWORD error;
    } cases[] = {
        {"CreateDirectory of an existing folder", [](const Scratch& s) { return win::CreateDirectory(s.Path()); },
         win::ERROR_ALREADY_EXISTS},
        {"CreateDirectory under a missing folder",
         [](const Scratch& s) { return win::CreateDirectory(s / "없음\\아래"); }, win::ERROR_PATH_NOT_FOUND},
        {"a name with a wildcard", [](const Scratch& s) { return win::WriteFileBytes(s / "a*b.txt", "x"); },
         win::ERROR_INVALID_NAME},
        {"DeleteFile of a missing file", [](const Scratch& s) { return win::DeleteFile(s / "없는 파일"); },
         win::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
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
    Scratch scratch("valdoro-long");
    std::string deep = scratch.Path();
    while (deep.size() < 300)
        deep += "\\긴 폴더 이름";
    ASSERT_TRUE(win::ForceDirectories(deep));
    ASSERT_TRUE(win::WriteFileBytes(deep + "\\파일.ini", "x"));
    EXPECT_TRUE(win::FileExists(deep + "\\파일.ini"));
    std::vector<win::FindData> found;
    ASSERT_TRUE(win::FindFiles(deep + "\\*.INI", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "파일.ini");
    EXPECT_EQ(win::ShellDelete(scratch / "긴 폴더 이름"), 0);
    EXPECT_FALSE(win::DirectoryExists(scratch / "긴 폴더 이름"));
}

TEST(Win32ShellLink, KoreanFieldsRoundTrip) {
    Scratch scratch("valdoro-link");
    const std::string target = scratch / "발도로샵.exe";
    ASSERT_TRUE(win::WriteFileBytes(target, "MZ"));
    // VALDORO_LINK_OUT: where the shortcut stays for a reader outside Windows (lnkinfo).
    const std::string out = win::GetProgramEnvironment("VALDORO_LINK_OUT");
    const std::string linkFile = out.empty() ? scratch / "발도로샵.lnk" : out;
    {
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
    Scratch scratch("valdoro-fonts");
    ASSERT_TRUE(win::WriteFileBytes(scratch / "가짜.ttf", "not a font"));
    EXPECT_EQ(win::AddFontResource(scratch / "가짜.ttf"), 0);
    EXPECT_EQ(win::AddFontResource(scratch / "없는.ttf"), 0);
}

TEST(Win32Fonts, AFontIsAddedAndRemoved) {
    // VALDORO_TEST_FONT: a TrueType file of the host (Wine's prefix ships none without its
    // recommended packages).
    const std::string font = win::GetProgramEnvironment("VALDORO_TEST_FONT");
    if (font.empty() || !win::FileExists(font)) GTEST_SKIP() << "no TrueType file at '" << font << "'";
    Scratch scratch("valdoro-font");
    ASSERT_TRUE(win::CopyFile(font, scratch / "글꼴.ttf", false));
    EXPECT_GE(win::AddFontResource(scratch / "글꼴.ttf"), 1);
    // Wine 8 answers 0 to RemoveFontResourceW of a file it added, where Windows removes the
    // font (docs/decisions.md): the call is made, its answer is not Windows'.
    win::RemoveFontResource(scratch / "글꼴.ttf");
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
    EXPECT_EQ(info.hProcess, 0);
}

TEST(Win32System, AKoreanWindowsAsThe32BitProgramSeesIt) {
    EXPECT_EQ(win::GetACP(), 949u);
    EXPECT_EQ(win::GetSystemDefaultLangID(), 0x0412);
    win::WORD architecture = 0;
    ASSERT_TRUE(win::GetNativeProcessorArchitecture(architecture));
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
    EXPECT_NE(win::SysErrorMessage(win::ERROR_FILE_NOT_FOUND).back(), '\n');
}

} // namespace
