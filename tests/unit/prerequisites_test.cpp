// The three prerequisite steps on simulated PCs against the update server with the sample
// packages: which packages each selection and Windows brings, in which order and with which
// switches, the failures, the imaging component on embedded Windows, and the restart after
// PowerShell.
#include "SetupFormFixture.h"
#include "TestSupport.h"
#include "UpdateServerProcess.h"

#include "app/Settings.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/sim/PeWriter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs and installs nothing, as a broken package would.
const char* const InstallsNothing = "#!/bin/sh\nexit 0\n";
// Installs .NET 3.5 and, by the way, a SQL Server whose only instance is a named one.
const char* const BringsNamedInstance =
    "#!/bin/sh\n"
    "P=$VALDORO_PCSIM PC=$VALDORO_PC\n"
    "\"$P\" reg set \"$PC\" 'HKLM\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5' Install --type dword --data 1\n"
    "\"$P\" mkfile \"$PC\" --version 3.5.30729.1 "
    "'C:\\WINDOWS\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll'\n"
    "\"$P\" reg set \"$PC\" 'HKLM\\SOFTWARE\\Microsoft\\Microsoft SQL Server\\90\\Tools' Kind --data tools\n"
    "\"$P\" reg set \"$PC\" 'HKLM\\SOFTWARE\\Microsoft\\Microsoft SQL Server' InstalledInstances --type multi_sz "
    "--data SQLEXPRESS\n"
    "\"$P\" mkfile \"$PC\" --version 2005.90.5000.0 "
    "'C:\\Program Files\\Microsoft SQL Server\\90\\Tools\\Binn\\SQLSVC90.DLL'\n";

// Expected text of the restart prompt; its two lines are joined with "\r", the same separator the
// failure messages use.
const std::string Restart =
    "지금 'Microsoft Windows'를 재시작 해야합니다.\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오.";

// Expected failure message for one package: its display name, a fixed Korean suffix, "\r", then
// the system's text for the given error code, so a case must name the exact code the setup
// reports.
std::string Failed(const std::string& name, win::DWORD code) {
    return name + "을(를) 설치하지 못했습니다.\r" + win::SysErrorMessage(code);
}

// One row of the parameterised test below; rows are aggregate-initialised in field order, so the
// two hooks may be left out and stay null.
struct PrereqCase {
    const char* name;
    const char* profile;
    // Any value of 0 or more both checks the engine box and becomes the combo box's item index.
    int edition; // -1: the engine is not chosen
    // Handed to SampleTreeCopy, so these changes apply only to this case's copy of the served
    // tree.
    std::map<std::string, std::string> replaced; // package -> content ("" removes it)
    // Each entry is the run file's last path segment, a space, then its parameters, matching how
    // the test body formats recorded runs.
    std::vector<std::string> runs;                // "file parameters" in order
    // Compared whole and in order with every text the fixture's UI showed, so an empty list means
    // no message at all.
    std::vector<std::string> messages;
    // The steps are chained, so once a slot is false every later slot stays false; a row like
    // {true, false, true} can never match.
    std::array<bool, 3> results; // .NET, Windows Installer, PowerShell (run while true)
    bool closed;
    // before runs after the test's own detection pass and before the first step; after runs once
    // every other check is done.
    std::function<void(TSetupMainForm&)> before = nullptr;
    std::function<void(TSetupMainForm&)> after = nullptr;
};
// gtest finds this overload through argument-dependent lookup and prints just the case name
// instead of the struct's raw bytes.
void PrintTo(const PrereqCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string Net35 = "Microsoft .NET Framework 3.5 SP1";

// .NET 3.5 as its installer leaves it (an earlier run was killed while it worked), with or
// without the record of the update that follows it.
void Net35Present(TSetupMainForm& f, bool withUpdate) {
    // Writes the same registry value and versioned assembly that the BringsNamedInstance script
    // writes for .NET 3.5.
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    // The second argument lets the key be created; a fresh xp-sp3 PC has no v3.5 key.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5", true));
    reg.WriteInteger("Install", 1);
    ASSERT_TRUE(win::ForceDirectories(f.WindowsFolder + "Microsoft.NET\\Framework\\v3.5"));
    ASSERT_TRUE(win::WriteFileBytes(f.WindowsFolder + "Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll",
                                    sim::MakeVersionedPe(sim::FixedVersion(3, 5, 30729, 1))));
    if (withUpdate) {
        // The leading backslash opens the update key from the root instead of below the v3.5 key
        // left open above.
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Updates\\KB958484", true));
        reg.WriteInteger("Installed", 1);
    }
    // The test body has already run detection before this hook, so it is run again to pick up the
    // new traces; an ASSERT failing in this helper returns only from the helper, and the steps
    // still run.
    f.DetectInstalledComponents(false);
    ASSERT_EQ(f.DotNetFxVersion, 3.5);
}
const std::string Wic = "Microsoft Windows Imaging Component";

// Each brace row fills PrereqCase in field order: name, profile, edition, replaced packages,
// expected runs, messages, results, closed, then the optional hooks.
std::vector<PrereqCase> Cases() {
    return {
        {"xp_sp3_edition_1_all_three_then_restart",
         "xp-sp3",
         1,
         {},
         {"dotnetfx35.exe /passive /norestart /lang:KOR", "NDP35SP1-KB958484-x86.exe /passive /norestart",
          "WindowsXP-KB942288-v3-x86.exe /quiet /norestart", "WindowsXP-KB926140-v5-x86-KOR.exe /quiet /norestart"},
         {Restart},
         {true, true, false},
         true,
         nullptr,
         [](TSetupMainForm& f) {
             // PowerShell is reported as 1.0 even though its step returned false, the case in
             // which the restart prompt is shown and the form closes.
             EXPECT_EQ(f.DotNetFxVersion, 3.5);
             EXPECT_EQ(f.InstallerVersion, 4.5);
             EXPECT_EQ(f.PowerShellVersion, 1.0);
             win::TRegistry reg(win::KeyAccess::ReadOnly);
             reg.RootKey = win::HKEY_LOCAL_MACHINE;
             // false only opens the key and never creates it, so a missing key fails here.
             ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ValdoroSys\\ValdoroDine", false));
             EXPECT_EQ(reg.ReadString("SetupOption"), "000   111");
         }},
        {"engine_not_chosen", "xp-sp3", -1, {}, {}, {}, {true, true, true}, false},
        {"edition_3_needs_nothing", "xp-sp3", 3, {}, {}, {}, {true, true, true}, false},
        {"installed_engine_box_disabled",
         "xp-sp3",
         0,
         {},
         {},
         {},
         {true, true, true},
         false,
         [](TSetupMainForm& f) { f.SQLEngineCheckBox->SetEnabled(false); }},
        {"xp_sp3_edition_2_net20_and_its_update",
         "xp-sp3",
         2,
         {},
         {"NetFx20SP2_x86.exe /passive /norestart /lang:KOR", "NDP20SP2-KB958481-x86.exe /passive /norestart"},
         {},
         {true, true, true},
         false},
        {"vista_sp2_x64_edition_0",
         "vista-sp2-x64",
         0,
         {},
         {"dotnetfx35.exe /passive /norestart /lang:KOR", "NDP35SP1-KB958484-x64.exe /passive /norestart",
          "Windows6.0-KB967190-x64.msu /passive /norestart", "Windows6.0-KB928439-x64.msu /quiet /norestart"},
         {Restart},
         {true, true, false},
         true},
        {"windows7_installer_40_counts_as_45",
         "7-sp1",
         0,
         {},
         {},
         {},
         {true, true, true},
         false,
         [](TSetupMainForm& f) { f.InstallerVersion = 4.0; },
         [](TSetupMainForm& f) { EXPECT_EQ(f.InstallerVersion, 4.5); }},
        {"net35_installs_nothing",
         "xp-sp3",
         1,
         {{"dotnetfx35.exe", InstallsNothing}},
         {"dotnetfx35.exe /passive /norestart /lang:KOR"},
         {Failed(Net35, 2)}, // the code an earlier, unrelated call left
         {false, false, false},
         false},
        {"net35_missing_on_the_server",
         "xp-sp3",
         1,
         {{"dotnetfx35.exe", ""}},
         {},
         {Failed(Net35, 2)},
         {false, false, false},
         false},
        {"net35_update_missing_is_not_reported",
         "xp-sp3",
         1,
         {{"NDP35SP1-KB958484-x86.exe", ""}},
         {"dotnetfx35.exe /passive /norestart /lang:KOR", "WindowsXP-KB942288-v3-x86.exe /quiet /norestart",
          "WindowsXP-KB926140-v5-x86-KOR.exe /quiet /norestart"},
         {Restart},
         {true, true, false},
         true},
        // Found installed, its update is installed on its own when its record is missing.
        {"net35_present_without_its_update",
         "xp-sp3",
         1,
         {},
         {"NDP35SP1-KB958484-x86.exe /passive /norestart", "WindowsXP-KB942288-v3-x86.exe /quiet /norestart",
          "WindowsXP-KB926140-v5-x86-KOR.exe /quiet /norestart"},
         {Restart},
         {true, true, false},
         true,
         [](TSetupMainForm& f) { Net35Present(f, false); }},
        {"net35_present_with_its_update",
         "xp-sp3",
         1,
         {},
         {"WindowsXP-KB942288-v3-x86.exe /quiet /norestart", "WindowsXP-KB926140-v5-x86-KOR.exe /quiet /norestart"},
         {Restart},
         {true, true, false},
         true,
         [](TSetupMainForm& f) { Net35Present(f, true); }},
        {"powershell_installs_nothing",
         "xp-sp3",
         0,
         {{"WindowsXP-KB926140-v5-x86-KOR.exe", InstallsNothing}},
         {"dotnetfx35.exe /passive /norestart /lang:KOR", "NDP35SP1-KB958484-x86.exe /passive /norestart",
          "WindowsXP-KB942288-v3-x86.exe /quiet /norestart", "WindowsXP-KB926140-v5-x86-KOR.exe /quiet /norestart"},
         {Failed("Microsoft Windows PowerShell 1.0", 2)},
         {true, true, false},
         false},
        // The detection after the package finds a named instance and closes the window: the
        // step ends there, without the update package.
        {"detection_closing_the_window_ends_the_step",
         "xp-sp3",
         1,
         {{"dotnetfx35.exe", BringsNamedInstance}},
         {"dotnetfx35.exe /passive /norestart /lang:KOR"},
         {"설치된 'Microsoft SQL Server'가 다른 인스턴스(SQLEXPRESS)를 사용하고 있습니다.\rExpress 버전은 여러 "
          "인스턴스를 지원하지 않으므로, 설치된 'Microsoft SQL Server'를 제거한 후 이 프로그램을 다시 실행하십시오."},
         {false, false, false},
         true},
        {"embedded_xp_imaging_first",
         "xp-embedded",
         1,
         {},
         {"wic_x86_enu.exe /passive /norestart", "dotnetfx35.exe /passive /norestart /lang:KOR",
          "NDP35SP1-KB958484-x86.exe /passive /norestart", "WindowsXP-KB942288-v3-x86.exe /quiet /norestart",
          "WindowsXP-KB926139-v2-x86-ENU.exe /quiet /norestart"},
         {Restart},
         {true, true, false},
         true,
         [](TSetupMainForm& f) {
             // An older imaging codec is already in the system folder before the steps, and the
             // expected runs start with the imaging package.
             ASSERT_TRUE(win::WriteFileBytes(f.SystemFolder + "wmphoto.dll",
                                             sim::MakeVersionedPe(sim::FixedVersion(6, 0, 6000, 1))));
         }},
        // Without the imaging package the system's own codec stays and .NET is not fetched.
        {"embedded_xp_imaging_missing_keeps_the_codec",
         "xp-embedded",
         1,
         {{"wic_x86_enu.exe", ""}},
         {},
         {Failed(Wic, 2)},
         {false, false, false},
         false,
         [](TSetupMainForm& f) {
             // The same preinstalled codec as the case above, but here its package is removed from
             // the server.
             ASSERT_TRUE(win::WriteFileBytes(f.SystemFolder + "wmphoto.dll",
                                             sim::MakeVersionedPe(sim::FixedVersion(6, 0, 6000, 1))));
         },
         [](TSetupMainForm& f) {
             // The failed imaging step must leave this file with the version written before the
             // steps.
             std::string data;
             ASSERT_TRUE(win::ReadFileBytes(f.SystemFolder + "wmphoto.dll", data));
             EXPECT_EQ(sim::VersionText(*win::ParsePeFixedVersion(data)), "6.0.6000.1");
         }},
    };
}

class Prerequisites : public ::testing::TestWithParam<PrereqCase> {};

TEST_P(Prerequisites, PackagesMessagesAndResults) {
    const PrereqCase& c = GetParam();
    // TempPc builds the simulated PC from the named profile for the lifetime of this test.
    testsupport::TempPc pc(c.profile);
    // The package scripts call "$VALDORO_PCSIM" to change the simulated PC, so the variable must
    // be set before any package runs.
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::ScopedSettings settings;

    // The served tree: the sample packages with this case's changes.
    const fs::path root = testsupport::SampleTreeCopy("prereq-tree", c.replaced);
    testsupport::UpdateServerProcess server(root);
    // Pointing the setup at the local server sends every download to the copied tree.
    SetupSettings.UpdateServerHost = server.HostPort();

    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    TSetupMainForm& f = fixture.Form();
    if (c.edition >= 0) {
        f.SQLEngineCheckBox->SetChecked(true);
        f.SQLEngineComboBox->SetItemIndex(c.edition);
    }
    // The first detection runs before the hook, so a hook that changes the PC must detect again
    // itself, as Net35Present does, while a hook that sets a version field directly keeps its
    // value into the steps.
    f.DetectInstalledComponents(false);
    if (c.before) c.before(f);

    // Each step runs only when the one before it returned true; the slots of skipped steps stay
    // false.
    std::array<bool, 3> results = {false, false, false};
    results[0] = f.InstallDotNetFramework();
    if (results[0]) results[1] = f.InstallWindowsInstaller();
    if (results[1]) results[2] = f.InstallPowerShell();

    std::vector<std::string> runs;
    for (const auto& run : fixture.Ui().runs) {
        EXPECT_TRUE(run.show && run.wait) << run.file;
        // Keeps only the text after the last backslash, so "X:\a\b.exe" becomes "b.exe"; with no
        // backslash find_last_of gives npos, npos + 1 wraps to 0, and the whole name is kept.
        runs.push_back(run.file.substr(run.file.find_last_of('\\') + 1) + " " + run.parameters);
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(fixture.Ui().Texts(), c.messages);
    EXPECT_EQ(results, c.results);
    // A Tag of 1 marks the form as closed.
    EXPECT_EQ(f.Tag == 1, c.closed);
    // Every download, including one that no run followed, must come from the common setup folder
    // on the server.
    for (const auto& download : fixture.Ui().downloads)
        EXPECT_NE(download.url.find("/FTP/Update/Common/Setup/"), std::string::npos) << download.url;
    if (c.after) c.after(f);

    // ASSERTs inside the hooks return only from the hook, so this cleanup is still reached when
    // they fail.
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Steps, Prerequisites, ::testing::ValuesIn(Cases()),
                         testsupport::ByName());

} // namespace
