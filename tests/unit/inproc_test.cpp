// In-process servers: stand-in controls load, register their class keys and unregister them;
// the failures (not a library, missing export, failure result, load failure) come back as
// Windows reports them, through the setup's control registration and the built-in regsvr32.
#include "unit/TestSupport.h"

#include "deployment/Controls.h"

#include "platform/Files.h"
#include "platform/Library.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/InprocServer.h"
#include "platform/sim/PeWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

const std::string kClsid = "{6BF52A52-394A-11D3-B153-00C04F79FAA6}";

// A server with one class: class id, ProgID and description. Tests copy it and change one field to
// build each failing variant.
sim::InprocServer Control() {
    sim::InprocServer server;
    server.classes.push_back({kClsid, "KiccPos.KiccCtrl", "KICC POS 컨트롤"});
    return server;
}

// Creates the parent folder, taken as the text before the last backslash, when it is missing, and
// then writes the bytes. The path must contain a backslash.
void Write(const std::string& windowsPath, const std::string& bytes) {
    const std::string folder = windowsPath.substr(0, windowsPath.find_last_of('\\'));
    ASSERT_TRUE(win::DirectoryExists(folder) || win::ForceDirectories(folder));
    ASSERT_TRUE(win::WriteFileBytes(windowsPath, bytes));
}

// A missing key returns "<no key>" rather than "", so an absent key never matches an expected
// empty value.
std::string ClassValue(const std::string& key) {
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_CLASSES_ROOT;
    if (!reg.OpenKeyReadOnly(key)) return "<no key>";
    return reg.ReadString("");
}

bool ClassKeyExists(const std::string& key) {
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_CLASSES_ROOT;
    return reg.KeyExists(key);
}

struct ComServerCase {
    const char* what;
    // The expected error text ends in ": " plus the path for load failures. Failures after the
    // library has loaded carry only the system message.
    std::string bytes; // the file at C:\Valdoro\DLL\Report.ocx; empty: no file
    std::string path;  // what is registered
    std::string error; // the exception's text; empty: success
};

TEST(InprocServerTest, RegisterControlWritesClassKeysOrReportsTheCause) {
    const std::string ocx = "C:\\Valdoro\\DLL\\Report.ocx";
    sim::InprocServer failing = Control();
    failing.registerServer.result = win::E_FAIL;
    sim::InprocServer noExport = Control();
    noExport.registerServer.present = false;
    sim::InprocServer noInit = Control();
    noInit.loadError = win::ERROR_DLL_INIT_FAILED;
    // Builds each expected text with SysErrorMessage, so the cases compare error codes and paths
    // and do not depend on the exact wording.
    auto text = [](win::DWORD code) { return win::SysErrorMessage(code); };
    const std::vector<ComServerCase> cases = {
        {"a control registers its class", sim::FormatInprocServer(Control()), ocx, ""},
        {"any letter case of the path", sim::FormatInprocServer(Control()), "c:\\valdoro\\dll\\REPORT.OCX", ""},
        {"a file that is not a library", "plain text, not a library", ocx, text(193) + ": " + ocx},
        {"a missing file", "", ocx, text(126) + ": " + ocx},
        {"a library that fails to initialise", sim::FormatInprocServer(noInit), ocx, text(1114) + ": " + ocx},
        {"a library without DllRegisterServer", sim::FormatInprocServer(noExport), ocx, text(127)},
        {"DllRegisterServer fails", sim::FormatInprocServer(failing), ocx,
         text(static_cast<win::DWORD>(win::E_FAIL))},
        {"a PE image without the export", sim::MakeVersionedPe(*sim::ParseVersionText("1.0.0.1")), ocx, text(127)},
    };
    for (const ComServerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh PC for each case, so no registry key or file from an earlier case can satisfy a
        // later one.
        testsupport::TempPc pc("xp-sp3");
        // An empty bytes field leaves the file absent.
        if (!c.bytes.empty()) Write(ocx, c.bytes);
        std::string error;
        try {
            RegisterControl(c.path);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(ClassValue("CLSID\\" + kClsid), "KICC POS 컨트롤");
            // Also holds for the lower-case row: the server key gets the file's own spelling, not
            // the spelling passed in.
            EXPECT_EQ(ClassValue("CLSID\\" + kClsid + "\\InprocServer32"), ocx);
            EXPECT_EQ(ClassValue("CLSID\\" + kClsid + "\\ProgID"), "KiccPos.KiccCtrl");
            EXPECT_EQ(ClassValue("KiccPos.KiccCtrl\\CLSID"), kClsid);
        } else {
            // A failed registration leaves no class key behind at all.
            EXPECT_FALSE(ClassKeyExists("CLSID\\" + kClsid));
        }
    }
}

TEST(InprocServerTest, LoaderAnswersAsWindows) {
    testsupport::TempPc pc("7-sp1");
    Write("C:\\Windows\\System32\\KiccPos.ocx", sim::FormatInprocServer(Control()));
    // A bare name is found in the system folder; loading twice gives one module.
    const win::HMODULE module = win::LoadLibrary("KiccPos.ocx");
    ASSERT_NE(module, 0);
    // Loading the same file again under another letter case gives the same handle and a second
    // reference. So two FreeLibrary calls succeed and the third fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(win::LoadLibrary("C:\\Windows\\System32\\kiccpos.ocx"), module);
    EXPECT_EQ(win::GetModuleFileName(module), "C:\\Windows\\System32\\KiccPos.ocx");
    EXPECT_FALSE(win::GetProcAddress(module, "DllGetClassObjectX"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(win::FreeLibrary(module));
    EXPECT_TRUE(win::FreeLibrary(module));
    EXPECT_FALSE(win::FreeLibrary(module));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    // Once the last reference is gone, even an export the control has cannot be found through the
    // old handle.
    EXPECT_FALSE(win::GetProcAddress(module, "DllRegisterServer"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    // A folder gives ERROR_ACCESS_DENIED and a missing file gives ERROR_MOD_NOT_FOUND, so the two
    // failures stay distinguishable.
    EXPECT_EQ(win::LoadLibrary("C:\\Windows"), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(win::LoadLibrary("C:\\No\\x.dll"), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);

    // A malformed stand-in is not a library at all.
    Write("C:\\bad.ocx", std::string(sim::kInprocHeader) + "\nclass not-a-clsid X\n");
    EXPECT_EQ(win::LoadLibrary("C:\\bad.ocx"), 0);
    EXPECT_EQ(win::GetLastError(), win::ERROR_BAD_EXE_FORMAT);
}

struct Regsvr32Case {
    const char* what;
    // Applied after any prior registration, so an unregistration row works on keys written by the
    // unchanged control.
    std::function<void(sim::InprocServer&)> change; // of the control, before the run
    std::string commandLine;
    int exitCode;
    std::string output; // a part of it; empty: nothing printed
    bool registeredAfter;
};

TEST(InprocServerTest, Regsvr32RegistersAndUnregisters) {
    const std::string ocx = "C:\\Program Files\\Valdoro\\Report.ocx";
    auto keep = [](sim::InprocServer&) {};
    // The table's exit codes: 0 success, 1 bad command line, 3 load failure, 4 missing export, 5
    // failing call. With /s, nothing is printed, even on failure.
    const std::vector<Regsvr32Case> cases = {
        {"silent registration", keep, "/s \"" + ocx + "\"", 0, "", true},
        {"registration with its message", keep, "\"" + ocx + "\"", 0, ocx + "의 DllRegisterServer이(가) 성공했습니다.",
         true},
        {"silent unregistration, as the removal runs it", keep, "/u /s \"" + ocx + "\"", 0, "", false},
        {"unregistration without the export",
         [](sim::InprocServer& s) { s.unregisterServer.present = false; }, "/u \"" + ocx + "\"", 4,
         "진입점 DllUnregisterServer을(를) 찾을 수 없습니다", true},
        {"a failing registration", [](sim::InprocServer& s) { s.registerServer.result = win::SELFREG_E_CLASS; },
         "\"" + ocx + "\"", 5, "오류 코드: 0x80040201", false},
        {"a library that does not load", [](sim::InprocServer& s) { s.loadError = 193; }, "\"" + ocx + "\"", 3,
         "로드하지 못했습니다", false},
        {"a missing file, silent", keep, "/s C:\\None.ocx", 3, "", false},
        {"no file", keep, "/s", 1, "", false},
        {"an unknown flag", keep, "/x \"" + ocx + "\"", 1, "인식할 수 없는 플래그입니다: /x", false},
    };
    for (const Regsvr32Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempPc pc("xp-sp3");
        sim::InprocServer control = Control();
        // Registered beforehand for the unregistration rows.
        if (c.commandLine.find("/u") != std::string::npos) {
            Write(ocx, sim::FormatInprocServer(control));
            RegisterControl(ocx);
        }
        c.change(control);
        // Rewrites the file with the changed control, so regsvr32 sees the variant while the
        // registry still holds the earlier keys.
        Write(ocx, sim::FormatInprocServer(control));
        testing::internal::CaptureStdout();
        const int code = sim::RunBuiltin("regsvr32.exe", win::SplitCommandLine(c.commandLine));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.exitCode) << out;
        if (c.output.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_NE(out.find(c.output), std::string::npos) << out;
        EXPECT_EQ(ClassKeyExists("CLSID\\" + kClsid), c.registeredAfter);
    }
}

TEST(InprocServerTest, Regsvr32StartsThroughTheShell) {
    // A 64-bit Windows 7 PC with the file in SysWOW64. The check reads back that exact path from
    // InprocServer32 after the run exits with 0.
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::TempPc pc("7-sp1-x64");
    Write("C:\\Windows\\SysWOW64\\KiccPos.ocx", sim::FormatInprocServer(Control()));
    win::SHELLEXECUTEINFO info;
    info.lpFile = "regsvr32.exe";
    info.lpParameters = "/s \"C:\\Windows\\SysWOW64\\KiccPos.ocx\"";
    info.nShow = win::SW_HIDE;
    EXPECT_EQ(testsupport::RunAndWait(info), 0) << win::GetLastError();
    EXPECT_EQ(ClassValue("CLSID\\" + kClsid + "\\InprocServer32"), "C:\\Windows\\SysWOW64\\KiccPos.ocx");
}

} // namespace
