// The program's own parameters on Windows: its command line (GetCommandLineW) split by the
// run-time library's rules, as the uninstall entry and its shortcut start the setup.
#include "platform/Process.h"
#include "unit/SharedSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kFolder = "C:\\발도로 폴더\\";

// Run by the test below as a program of its own, with the uninstall command's parameters after
// the filter that picks it.
TEST(Win32ParamStr, ChildReadsTheUninstallCommand) {
    if (win::ParamStr(2) != "/uninstall") GTEST_SKIP() << "started by UninstallFolderKeepsItsFinalBackslash";
    EXPECT_EQ(win::ParamCount(), 4);
    EXPECT_EQ(win::ParamStr(3), kFolder);
    EXPECT_EQ(win::ParamStr(4), "Food");
    EXPECT_EQ(win::ParamStr(5), "");
    testsupport::EndPeer();
}

TEST(Win32ParamStr, UninstallFolderKeepsItsFinalBackslash) {
    win::SHELLEXECUTEINFO info;
    info.lpFile = win::ParamStr(0);
    // As the uninstall entry writes it: the folder's "\" before the closing quote is a plain
    // character, where CommandLineToArgvW would read an escaped quote.
    info.lpParameters = std::string("--gtest_filter=Win32ParamStr.ChildReadsTheUninstallCommand /uninstall \"") +
                        kFolder + "\" Food";
    info.nShow = win::SW_HIDE;
    ASSERT_TRUE(win::ShellExecuteEx(info)) << win::GetLastError();
    ASSERT_NE(info.hProcess, 0);
    ASSERT_EQ(win::WaitForSingleObject(info.hProcess, win::INFINITE), win::WAIT_OBJECT_0);
    win::DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, code));
    win::CloseHandle(info.hProcess);
    EXPECT_EQ(code, win::DWORD{testsupport::kPeerPassed}) << "the child read other parameters, or did not run";
}

} // namespace
