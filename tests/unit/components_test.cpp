// Installed component detection over registry and file fixtures: .NET, Windows Installer,
// PowerShell, the SQL Server edition with its list entry and port, the instance conflict, and the
// waits on the SQL Server service.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"

#include "app/Settings.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/sim/PeWriter.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One fixture entry: a key (optionally with a value) in the setup's registry view, or a file.
struct Fixture {
    // Kind chooses what the entry writes: a bare key, a string, a DWORD, a multi-string or a
    // versioned file; Root chooses the file's base folder, or HKCU rather than HKLM for registry
    // entries.
    enum Kind { Key, Text, Dword, Multi, File } kind;
    std::string path; // key below HKLM, or a file path relative to a folder
    std::string name;
    // Text, Dword and File use only data[0]; a Dword keeps its number as text and is parsed with
    // std::stoi when written.
    std::vector<std::string> data; // text, dword as text, strings, or the file's version
    // Only Text and FileIn set a root; Key, Dword and Multi keep Windows, which for a registry
    // entry means HKLM.
    enum Root { Windows, System, ProgramFiles, Hkcu } root = Windows;
};

Fixture Key(std::string path) {
    return {Fixture::Key, std::move(path), "", {}};
}
Fixture Text(std::string path, std::string name, std::string value, Fixture::Root root = Fixture::Windows) {
    return {Fixture::Text, std::move(path), std::move(name), {std::move(value)}, root};
}
Fixture Dword(std::string path, std::string name, int value) {
    return {Fixture::Dword, std::move(path), std::move(name), {std::to_string(value)}};
}
Fixture Multi(std::string path, std::string name, std::vector<std::string> values) {
    return {Fixture::Multi, std::move(path), std::move(name), std::move(values)};
}
// The default version serves files whose presence matters but whose version does not.
Fixture FileIn(Fixture::Root root, std::string path, std::string version = "1.0.0.0") {
    return {Fixture::File, std::move(path), "", {std::move(version)}, root};
}

const std::string Net35Key = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5";
const std::string Net20Key = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727";
// Both .NET files are relative to the Windows folder, as the cases place them with
// Fixture::Windows.
const std::string Net35File = "Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll";
const std::string Net20File = "Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll";
const std::string SqlKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
// The Tools files are relative to the Program Files folder; each is paired with its version's
// Tools key in the cases.
const std::string Tools110 = "Microsoft SQL Server\\110\\Tools\\Binn\\SQLSVC.DLL";
const std::string Tools100 = "Microsoft SQL Server\\100\\Tools\\Binn\\SQLSVC.DLL";
const std::string Tools90 = "Microsoft SQL Server\\90\\Tools\\Binn\\SQLSVC90.DLL";
const std::string Tools80 = "Microsoft SQL Server\\80\\Tools\\Binn\\sqlsvc.DLL";
// The exact message expected when only a SQLEXPRESS instance is installed; the \r breaks it into
// two lines.
const std::string Conflict =
    "설치된 'Microsoft SQL Server'가 다른 인스턴스(SQLEXPRESS)를 사용하고 있습니다.\rExpress 버전은 여러 인스턴스를 "
    "지원하지 않으므로, 설치된 'Microsoft SQL Server'를 제거한 후 이 프로그램을 다시 실행하십시오.";

struct DetectCase {
    const char* name;
    const char* profile;
    std::vector<Fixture> fixtures;
    // The versions detection is expected to store; 0 means not found.
    double dotNet, installer, powerShell, sql;
    int listIndex; // -1: the engine box stays as it was (enabled, unticked)
    // The expected SQLPort: 4171 whenever no port is found for the detected engine, and also for
    // an empty TcpPort value.
    std::string port;
    std::vector<std::string> messages;
};
// gtest prints each case by its name instead of the struct's bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DetectCase> DetectCases() {
    // The IPAll key of the MSSQL.1 instance; its TcpPort gives 1433 when only the 2005 engine is
    // found, but not when 2012 is also there.
    const std::string tcp2005 = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
    return {
        {"fresh_xp_sp3", "xp-sp3", {}, 0, 3.1, 0, 0, -1, "4171", {}},
        {"net35_and_net20_give_35",
         "xp-sp3",
         {Key(Net35Key), Key(Net20Key), FileIn(Fixture::Windows, Net35File), FileIn(Fixture::Windows, Net20File)},
         3.5, 3.1, 0, 0, -1, "4171", {}},
        {"net35_key_without_its_file_leaves_20",
         "xp-sp3",
         {Key(Net35Key), Key(Net20Key), FileIn(Fixture::Windows, Net20File)},
         2.0, 3.1, 0, 0, -1, "4171", {}},
        {"net20_file_without_its_key", "xp-sp3", {FileIn(Fixture::Windows, Net20File)}, 0, 3.1, 0, 0, -1, "4171", {}},
        {"msi_45_from_its_file_version", "xp-sp3", {FileIn(Fixture::System, "msi.dll", "4.5.6001.22159")},
         0, 4.5, 0, 0, -1, "4171", {}},
        {"powershell_install_0", "xp-sp3", {Dword("SOFTWARE\\Microsoft\\PowerShell\\1", "Install", 0)},
         0, 3.1, 0, 0, -1, "4171", {}},
        {"powershell_install_1", "xp-sp3", {Dword("SOFTWARE\\Microsoft\\PowerShell\\1", "Install", 1)},
         0, 3.1, 1.0, 0, -1, "4171", {}},
        {"powershell_install_as_text", "xp-sp3", {Text("SOFTWARE\\Microsoft\\PowerShell\\1", "Install", "1")},
         0, 3.1, 0, 0, -1, "4171", {}},
        {"sql2008_by_version_text",
         "xp-sp3",
         {Key(SqlKey + "\\100\\Tools"), FileIn(Fixture::ProgramFiles, Tools100, "2007.100.1600.22")},
         0, 3.1, 0, 10.0, 1, "4171", {}},
        {"sql2008r2_by_version_text",
         "xp-sp3",
         {Key(SqlKey + "\\100\\Tools"), FileIn(Fixture::ProgramFiles, Tools100, "2009.100.1600.1"),
          Text(SqlKey + "\\MSSQL10_50.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", "TcpPort", "4172")},
         0, 3.1, 0, 10.5, 1, "4172", {}},
        {"sql2012_and_2005_present_2012_wins",
         "xp-sp3",
         {Key(SqlKey + "\\110\\Tools"), FileIn(Fixture::ProgramFiles, Tools110, "2011.110.2100.60"),
          Key(SqlKey + "\\90\\Tools"), FileIn(Fixture::ProgramFiles, Tools90, "2005.90.5000.0"),
          Text(tcp2005, "TcpPort", "1433")},
         0, 3.1, 0, 11.0, 0, "4171", {}},
        {"sql2005_port_1433",
         "xp-sp3",
         {Key(SqlKey + "\\90\\Tools"), FileIn(Fixture::ProgramFiles, Tools90, "2005.90.5000.0"),
          Text(tcp2005, "TcpPort", "1433")},
         0, 3.1, 0, 9.0, 2, "1433", {}},
        {"sql2000_empty_port_value",
         "xp-sp3",
         {Key(SqlKey + "\\80\\Replication\\ArticleResolver"), FileIn(Fixture::ProgramFiles, Tools80, "2000.80.2039.0"),
          Text("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp", "TcpPort", "")},
         0, 3.1, 0, 8.0, 3, "4171", {}},
        {"tools_key_without_its_file", "xp-sp3", {Key(SqlKey + "\\110\\Tools")}, 0, 3.1, 0, 0, -1, "4171", {}},
        {"sqlexpress_only_closes_the_setup",
         "xp-sp3",
         {Key(SqlKey + "\\90\\Tools"), FileIn(Fixture::ProgramFiles, Tools90, "2005.90.5000.0"),
          Multi(SqlKey, "InstalledInstances", {"SQLEXPRESS"})},
         0, 3.1, 0, 9.0, 2, "4171", {Conflict}},
        {"sqlexpress_beside_the_default_instance",
         "xp-sp3",
         {Key(SqlKey + "\\90\\Tools"), FileIn(Fixture::ProgramFiles, Tools90, "2005.90.5000.0"),
          Multi(SqlKey, "InstalledInstances", {"sqlexpress", "mssqlserver"})},
         0, 3.1, 0, 9.0, 2, "4171", {}},
        {"instances_as_plain_text_are_ignored",
         "xp-sp3",
         {Key(SqlKey + "\\90\\Tools"), FileIn(Fixture::ProgramFiles, Tools90, "2005.90.5000.0"),
          Text(SqlKey, "InstalledInstances", "SQLEXPRESS")},
         0, 3.1, 0, 9.0, 2, "4171", {}},
        {"windows7_x64_brings_net_and_powershell; 2012 in the 32-bit view",
         "7-sp1-x64",
         {Key(SqlKey + "\\110\\Tools"), FileIn(Fixture::ProgramFiles, Tools110, "2011.110.2100.60")},
         3.5, 5.0, 1.0, 11.0, 0, "4171", {}},
    };
}

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, FieldsControlsAndMessages) {
    const DetectCase& c = GetParam();
    // Each case has its own PC from its profile; "7-sp1-x64" brings .NET 3.5, installer 5.0 and
    // PowerShell 1.0 with no fixtures.
    testsupport::TempPc pc(c.profile);
    testsupport::SetupFormFixture fixture;
    // The fixture paths below are built from the form's folder fields, so those must be set first;
    // DetectPort sets them by hand instead.
    fixture.StartUp();
    TSetupMainForm& f = fixture.Form();

    for (const Fixture& x : c.fixtures) {
        if (x.kind == Fixture::File) {
            // The folder fields end with a backslash (as DetectPort's values show), so x.path is
            // appended directly.
            const std::string folder = x.root == Fixture::Windows  ? f.WindowsFolder
                                       : x.root == Fixture::System ? f.SystemFolder
                                                                   : f.ProgramFilesFolder;
            const std::string path = folder + x.path;
            // The parent folder is everything before the last backslash, created before the file
            // is written.
            ASSERT_TRUE(win::ForceDirectories(path.substr(0, path.find_last_of('\\'))));
            // The file carries the version parsed from its text so detection can read it; the
            // parse result is dereferenced, so the text must be a valid four-part version.
            ASSERT_TRUE(win::WriteFileBytes(path, sim::MakeVersionedPe(*sim::ParseVersionText(x.data[0]))));
            continue;
        }
        win::TRegistry reg;
        reg.RootKey = x.root == Fixture::Hkcu ? win::HKEY_CURRENT_USER : win::HKEY_LOCAL_MACHINE;
        // OpenKey with true creates the key when missing; a bare Key entry writes nothing more.
        ASSERT_TRUE(reg.OpenKey(x.path, true));
        if (x.kind == Fixture::Text) reg.WriteString(x.name, x.data[0]);
        if (x.kind == Fixture::Dword) reg.WriteInteger(x.name, std::stoi(x.data[0]));
        if (x.kind == Fixture::Multi) reg.WriteMultiString(x.name, x.data);
    }

    // false keeps detection from connecting to a database, as DetectDatabase shows.
    f.DetectInstalledComponents(false);

    EXPECT_EQ(f.DotNetFxVersion, c.dotNet);
    EXPECT_EQ(f.InstallerVersion, c.installer);
    EXPECT_EQ(f.PowerShellVersion, c.powerShell);
    EXPECT_EQ(f.SQLVersion, c.sql);
    EXPECT_EQ(f.SQLPort, c.port);
    // With no engine found the box is left enabled and unticked and the list stays at index 3; a
    // found engine ticks and locks the box and selects its entry.
    if (c.listIndex < 0) {
        EXPECT_TRUE(f.SQLEngineCheckBox->Enabled());
        EXPECT_FALSE(f.SQLEngineCheckBox->Checked());
        EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), 3);
    } else {
        EXPECT_FALSE(f.SQLEngineCheckBox->Enabled());
        EXPECT_TRUE(f.SQLEngineCheckBox->Checked());
        EXPECT_FALSE(f.SQLEngineComboBox->Enabled());
        EXPECT_EQ(f.SQLEngineComboBox->ItemIndex(), c.listIndex);
    }
    EXPECT_EQ(fixture.Ui().Texts(), c.messages);
    // Tag 1 is how the form marks that it must close; the cases expect it exactly when the
    // conflict message was shown.
    EXPECT_EQ(f.Tag == 1, !c.messages.empty()) << "the conflict, and only the conflict, closes the window";
}

// ByName names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Components, Detect, ::testing::ValuesIn(DetectCases()), testsupport::ByName());

// The port is decided by the first detection of a run; an engine installed later keeps it.
TEST(DetectPort, FirstCallDecidesForTheRun) {
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.WindowsFolder = "C:\\WINDOWS\\";
    f.SystemFolder = "C:\\WINDOWS\\system32\\";
    f.ProgramFilesFolder = "C:\\Program Files\\";
    // With no SQL Server present yet, this first call settles the port on 4171.
    f.DetectInstalledComponents(false);
    EXPECT_EQ(f.SQLPort, "4171");

    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\90\\Tools", true));
    ASSERT_TRUE(reg.OpenKey(
        "\\SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", true));
    reg.WriteString("TcpPort", "1433");
    ASSERT_TRUE(win::ForceDirectories("C:\\Program Files\\Microsoft SQL Server\\90\\Tools\\Binn"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Program Files\\" + Tools90,
                                    sim::MakeVersionedPe(sim::FixedVersion(2005, 90, 5000, 0))));
    // The second call now finds the 2005 engine (9.0), yet the port stays 4171 despite the 1433
    // value written above.
    f.DetectInstalledComponents(false);
    EXPECT_EQ(f.SQLVersion, 9.0);
    EXPECT_EQ(f.SQLPort, "4171");
}

// The database test: only when asked for does detection connect, and then an attached product
// database on the running engine is found.
TEST(DetectDatabase, ConnectsOnlyWhenAsked) {
    // RunningInstance starts its server through pcsim, so VALDORO_PCSIM must be set before it is
    // created.
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::TempPc pc("xp-sp3");
    testsupport::ScopedSettings settings;
    SetupSettings.ServiceWaitTimeoutMs = 1000;
    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    TSetupMainForm& f = fixture.Form();
    testsupport::RunningInstance instance("POS-PC\\Owner");
    // The instance's own port is used and marked decided, so detection does not choose another
    // one.
    f.SQLPort = instance.Port();
    ASSERT_NE(f.SQLPort, "") << "the instance does not listen";
    f.SQLPortDecided = true;
    f.SQLEngineCheckBox->SetChecked(true);
    ASSERT_TRUE(win::ForceDirectories("C:\\Data"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Data\\Shop.mdf", "data"));
    ASSERT_TRUE(win::WriteFileBytes("C:\\Data\\Shop.ldf", "log"));
    // The database files are attached through the form's own connection, which is then closed so
    // detection starts from a closed connection.
    ASSERT_TRUE(f.ConnectDatabase(true, true, "", "", ""));
    f.DBScript->SQL = "exec sp_attach_db 'ValdoroSys', 'C:\\Data\\Shop.mdf', 'C:\\Data\\Shop.ldf'";
    f.DBScript->Execute();
    ASSERT_TRUE(f.DisconnectDatabase());

    f.DetectInstalledComponents(false);
    // Without the database test nothing connects, so the attached database is not seen.
    EXPECT_FALSE(f.DBFileInstalled);
    EXPECT_FALSE(f.DBConnection->Connected());
    f.DetectInstalledComponents(true);
    EXPECT_TRUE(f.DBFileInstalled);
    EXPECT_FALSE(f.DBConnection->Connected()) << "closed again after the test";
    EXPECT_TRUE(fixture.Ui().Texts().empty());
}

// ---- Service states and the bounded wait ----------------------------------------------------

struct WaitCase {
    const char* name;
    std::function<void(sim::Store&)> setUp;
    unsigned stateBefore;
    bool running;
};
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitForService : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForService, EndsWithTheServiceState) {
    const WaitCase& c = GetParam();
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    testsupport::ScopedSettings settings;
    // The 1500 limit bounds the wait in the cases that never reach running.
    SetupSettings.ServiceWaitTimeoutMs = 1500;
    c.setUp(sim::Pc::Current().GetStore());
    // The expected states follow the Win32 service state codes: 1 stopped, 2 start pending, 3 stop
    // pending, 4 running, and 0 here when no service exists.
    EXPECT_EQ(GetServiceState("MSSQLSERVER"), c.stateBefore);
    EXPECT_EQ(fixture.Form().WaitForSQLServer(), c.running);
}

INSTANTIATE_TEST_SUITE_P(
    Components, WaitForService,
    ::testing::Values(
        WaitCase{"no_service", [](sim::Store&) {}, 0, false},
        WaitCase{"stopped",
                 [](sim::Store& s) { sim::AddService(s, "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, 1); }, 1,
                 false},
        WaitCase{"running",
                 [](sim::Store& s) { sim::AddService(s, "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, 4); }, 4,
                 true},
        WaitCase{"starting_then_running",
                 [](sim::Store& s) {
                     sim::AddService(s, "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, 1);
                     // With 600 the start-pending service moves on to 4 (running) before the wait
                     // ends; with 0, as in the stuck case, it never moves on.
                     sim::SetServicePending(s, "MSSQLSERVER", 2, 600, 4);
                 },
                 2, true},
        // Never leaves its start-pending phase: the wait gives up after the limit.
        WaitCase{"stuck_in_start_pending",
                 [](sim::Store& s) {
                     sim::AddService(s, "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, 1);
                     sim::SetServicePending(s, "MSSQLSERVER", 2, 0, 4);
                 },
                 2, false},
        WaitCase{"stopping",
                 [](sim::Store& s) {
                     sim::AddService(s, "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, 4);
                     // A service in its stop-pending phase counts as not running.
                     sim::SetServicePending(s, "MSSQLSERVER", 3, 0, 1);
                 },
                 3, false}),
    testsupport::ByName());

} // namespace
