// The SQL Server engine step on simulated PCs against the update server with the sample
// packages: the gates, the name questions, the Administrator gate, each edition's exact command
// line, download and detection failures, the 2000 tools, and the port and protocol rows.
#include "SetupFormFixture.h"
#include "TestSupport.h"
#include "UpdateServerProcess.h"

#include "app/Settings.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A script that exits with 0. A package replaced by it starts and reports success but installs
// nothing, so detection finds no engine afterwards. The password test uses this so that every
// installer starts without changing the PC.
const char* const InstallsNothing = "#!/bin/sh\nexit 0\n";
// Every expected command line below spells this password out, so changing it means editing those
// strings as well.
const std::string Password = "Pw 7!x"; // a blank inside: quoted where it is a property value
// Edition 0's expected parameters for computer POS01 and user Administrator. SQLSYSADMINACCOUNTS
// is joined from those two names, and the string keeps its trailing blank because each parameter
// is written with one after it.
const std::string Params2012 =
    "/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools /INSTANCEID=MSSQLSERVER "
    "/INSTANCENAME=MSSQLSERVER /SAPWD=\"Pw 7!x\" /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" "
    "/SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" /ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" "
    "/SQLSYSADMINACCOUNTS=\"POS01\\Administrator\" /TCPENABLED=1 ";
// A template with a single %s. Question fills it with the part of the name that is not English.
const std::string NameQuestion =
    "%s 이름에 영문(또는 숫자) 이외의 값이 있으면 데이터베이스를 설치 시 문제가 발생합니다.\r이 설치 프로그램을 "
    "종료하고 컴퓨터 및 사용자 이름을 모두 영문으로 수정 하기를 권장합니다.\r\r경고를 무시하고 계속 설치 "
    "하시겠습니까?";
const std::string AdministratorMessage =
    "Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\rMicrosoft SQL Server를 설치할 수 "
    "있습니다.\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오.";

// Replaces the first %s with what. For example, Question("컴퓨터") gives the computer-name question.
// find would return npos without a %s and replace would then throw; the template always has one.
std::string Question(const std::string& what) {
    std::string text = NameQuestion;
    return text.replace(text.find("%s"), 2, what);
}

// Appended after an instance folder under SqlKey. It names the key whose TcpPort holds that
// instance's port.
const std::string TcpIpAll = "\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
const std::string SqlKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
// The key read for the 2000 edition's network settings: ProtocolList sits on this key and TcpPort
// on its \Tcp subkey.
const std::string NetLib = "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib";

// One simulated PC and step run per row, together with everything the step is expected to start,
// show and leave behind.
struct EngineCase {
    const char* name;
    const char* profile;
    std::string computer, user;
    int edition;
    // An empty content removes the package from the served tree. The download then fails with
    // system error 2, which appears at the end of the expected message.
    std::map<std::string, std::string> replaced; // package -> content ("" removes it)
    // Replies to the step's message boxes, taken in order.
    std::deque<int> answers;
    std::vector<std::string> runs; // "file parameters" as started
    std::vector<std::string> messages;
    bool result;
    bool ticked, enabled; // the engine box afterwards
    // 0 where the step ends before any engine is detected.
    double sqlVersion;
    // Each key is checked in both registry views. The value name depends on the key's ending; see
    // the loop at the end of the test.
    std::vector<std::pair<std::string, std::string>> rows = {}; // key -> TcpPort/ProtocolList value
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

// Editions by combo index: 0 is the 2012 package, 1 the 2008 R2 package, 2 the 2005 package and 3
// the 2000 MSDE archive with its tools.
std::vector<EngineCase> Cases() {
    return {
        {"windows7_x64_edition_0_administrator",
         "7-sp1-x64", "POS01", "Administrator", 0, {}, {},
         {"SQLEXPRWT2012_x64_KOR.exe " + Params2012, "net stop MSSQLSERVER", "net start MSSQLSERVER"},
         {}, true, true, false, 11.0,
         {{SqlKey + "MSSQL11.MSSQLSERVER" + TcpIpAll, "4171"}, {NetLib, "tcp"}, {NetLib + "\\Tcp", "4171"}}},
        {"windows7_user_pos_gets_the_administrator_message",
         "7-sp1-x64", "POS01", "pos", 0, {}, {},
         {"net user administrator /active:yes"}, {AdministratorMessage}, false, true, true, 0},
        {"hangul_computer_name_question_no_ends_the_step",
         "xp-sp3", "포스1", "Admin", 1, {}, {win::IDNO},
         {}, {Question("컴퓨터")}, false, true, true, 0},
        {"hangul_user_name_question_yes_goes_on",
         "xp-sp3", "POS-01", "점장", 3, {{"SQL2000SP4.7z", ""}}, {win::IDYES},
         {}, {Question("사용자 계정"), "Microsoft SQL Server 2000 MSDE SP4 파일(SQL2000SP4.7z)을 다운로드 하지 못해 설치를 "
                                    "진행할 수 없습니다.\r" + win::SysErrorMessage(2)},
         false, false, true, 0},
        {"edition_3_on_windows7_refused",
         "7-sp1", "POS01", "Administrator", 3, {}, {}, {},
         {"Microsoft SQL Server 2000 MSDE SP4은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다."},
         false, true, true, 0},
        {"edition_0_on_windows7_without_service_pack_refused",
         "7", "POS01", "Administrator", 0, {}, {}, {},
         {"Microsoft SQL Server 2012 Express Edition은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 "
          "이상에서 설치할 수 있습니다."},
         false, true, true, 0},
        {"edition_2_missing_on_the_server",
         "xp-sp3", "POS01", "Owner", 2, {{"SQLEXPR_ADV_KOR.exe", ""}}, {}, {},
         {"Microsoft SQL Server 2005 Express Edition SP4 파일(SQLEXPR_ADV_KOR.exe)을 다운로드 하지 못해 설치를 진행할 "
          "수 없습니다.\r" + win::SysErrorMessage(2)},
         false, false, true, 0},
        // A user name with a blank stays one property; the password too.
        {"edition_2_user_with_a_blank",
         "xp-sp3", "POS01", "POS User", 2, {}, {},
         {"SQLEXPR_ADV_KOR.exe /qb INSTANCENAME=MSSQLSERVER ADDLOCAL=ALL SAPWD=\"Pw 7!x\" USERNAME=\"POS User\" "
          "SECURITYMODE=SQL SQLCOLLATION=Korean_Wansung_CI_AS SQLAUTOSTART=1 SQLBROWSERAUTOSTART=0 ENABLERANU=1 "
          "EXTERNALCONTROL=1 MSINEWINSTANCE=1 REBOOT=ReallySuppress DISABLENETWORKPROTOCOLS=0 ",
          "net stop MSSQLSERVER", "net start MSSQLSERVER"},
         {}, true, true, false, 9.0,
         {{SqlKey + "MSSQL.1" + TcpIpAll, "4171"}, {NetLib, "tcp"}, {NetLib + "\\Tcp", "4171"}}},
        {"edition_3_with_the_tools",
         "xp-sp3", "POS01", "Owner", 3, {}, {},
         {"7za.exe x -y -o\"%SOURCE%SQL\" \"%SOURCE%SQL2000SP4.7z\"",
          "Setup.exe SAPWD=\"Pw 7!x\" SECURITYMODE=SQL DISABLENETWORKPROTOCOLS=0",
          "7za.exe x -y -o\"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\" \"%SOURCE%SQL2000Tool.7z\"",
          "regsvr32.exe /s \"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\Dtsui.dll\"",
          "regsvr32.exe /s \"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\Sqldmo.dll\"",
          "regsvr32.exe /s \"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\Sqlns.dll\"",
          "regsvr32.exe /s \"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\Sqllex.dll\"",
          "regsvr32.exe /s \"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\\Binn\\Sqlmmc.dll\"",
          "net stop MSSQLSERVER", "net start MSSQLSERVER"},
         {}, true, true, false, 8.0,
         {{NetLib, "tcp"}, {NetLib + "\\Tcp", "4171"}}},
        {"edition_1_package_installs_nothing",
         "xp-sp3", "POS01", "Owner", 1, {{"SQLEXPRWT_x86_KOR.exe", InstallsNothing}}, {},
         {"SQLEXPRWT_x86_KOR.exe /QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools "
          "/INSTANCEID=MSSQLSERVER /INSTANCENAME=MSSQLSERVER /SAPWD=\"Pw 7!x\" /SECURITYMODE=\"SQL\" "
          "/SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" "
          "/ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=\"POS01\\Owner\" /TCPENABLED=1 "},
         {"Microsoft SQL Server 2008 R2 Express Edition을(를) 설치하지 못했습니다.\r" + win::SysErrorMessage(2)},
         false, true, true, 0},
    };
}

class Engine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engine, CommandLinesMessagesAndRows) {
    const EngineCase& c = GetParam();
    // A simulated PC with the case's profile, computer name and user name. It lives only for this
    // test.
    testsupport::TempPc pc(c.profile, sim::CreateOptions{c.computer, c.user, {}});
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::ScopedSettings settings;
    SetupSettings.DatabasePassword = Password;
    // Keeps the net stop and net start waits short on the simulated PC.
    SetupSettings.ServiceWaitTimeoutMs = 1000;

    // A copy of the sample packages with the case's replacements applied, served by the update
    // server below. It is deleted at the end, though a failed ASSERT returns before that.
    const fs::path root = testsupport::SampleTreeCopy("engine-tree", c.replaced);
    testsupport::UpdateServerProcess server(root);
    SetupSettings.UpdateServerHost = server.HostPort();

    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    TSetupMainForm& f = fixture.Form();
    // Only the 2000 edition unpacks its tools into this folder, so it is created before the step
    // runs.
    if (c.sqlVersion == 8.0) {
        ASSERT_TRUE(win::ForceDirectories("C:\\Program Files\\Microsoft SQL Server\\80\\Tools"));
    }
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(c.edition);
    // Detection reads the simulated PC and fills in the values checked below, among them
    // WindowsMajorVersion.
    f.DetectInstalledComponents(false);
    // The prerequisites are in place: the steps before this one saw to them.
    if (c.edition <= 1 && f.WindowsMajorVersion == 5) {
        ASSERT_TRUE(f.InstallDotNetFramework());
        ASSERT_TRUE(f.InstallWindowsInstaller());
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\PowerShell\\1", true));
        reg.WriteInteger("Install", 1);
    }
    // Edition 2 needs only .NET.
    if (c.edition == 2) {
        ASSERT_TRUE(f.InstallDotNetFramework());
    }
    // Clears the prerequisites' runs so that only this step's starts are compared, then queues the
    // case's answers.
    fixture.Ui().runs.clear();
    fixture.Ui().answers = c.answers;

    EXPECT_EQ(f.InstallSQLEngine(), c.result);

    // Programs by their file name, the source folder in parameters as %SOURCE%.
    std::vector<std::string> runs;
    // Normalizes each start to the file name plus its parameters. For example,
    // "<source>\SQLEXPR_ADV_KOR.exe" becomes "SQLEXPR_ADV_KOR.exe", and every copy of the source
    // folder in the parameters becomes %SOURCE%.
    for (const auto& run : fixture.Ui().runs) {
        const auto slash = run.file.find_last_of('\\');
        std::string line = (slash == std::string::npos ? run.file : run.file.substr(slash + 1)) + " " + run.parameters;
        // Searches from the start each time. The loop ends because "%SOURCE%" never contains the
        // folder path.
        for (auto at = line.find(f.SourceFolder); at != std::string::npos; at = line.find(f.SourceFolder))
            line.replace(at, f.SourceFolder.size(), "%SOURCE%");
        runs.push_back(line);
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(fixture.Ui().Texts(), c.messages);
    EXPECT_EQ(f.SQLEngineCheckBox->Checked(), c.ticked);
    EXPECT_EQ(f.SQLEngineCheckBox->Enabled(), c.enabled);
    EXPECT_EQ(f.SQLVersion, c.sqlVersion);
    // A key ending in "NetLib" is the 2000 network key and is checked for ProtocolList "tcp".
    // Every other key, including NetLib\Tcp, is checked for TcpPort.
    for (const auto& [key, value] : c.rows) {
        // The setup's own (32-bit) view; on 64-bit Windows also the engine's 64-bit view.
        for (win::KeyView view : {win::KeyView::Program, win::KeyView::Native64}) {
            win::TRegistry reg(win::KeyAccess::ReadOnly, view);
            reg.RootKey = win::HKEY_LOCAL_MACHINE;
            ASSERT_TRUE(reg.OpenKey(key, false)) << key;
            EXPECT_EQ(reg.ReadString(key.ends_with("NetLib") ? "ProtocolList" : "TcpPort"), value) << key;
        }
    }

    fs::remove_all(root);
}

// ByName names each instance after the case's name.
INSTANTIATE_TEST_SUITE_P(Steps, Engine, ::testing::ValuesIn(Cases()),
                         testsupport::ByName());

// Each edition's installer reads the sa password exactly as set, by the rules Windows programs
// split their command line with (the stand-in installers split theirs the same way).
struct PasswordCase {
    const char* name;
    const char* password;
};
// Each value tests one splitting rule: backslashes before a closing quote or at the end, a blank,
// and characters that are only literal text for the splitter (semicolon, braces, Hangul,
// apostrophe, bracket).
const PasswordCase PasswordCases[] = {
    {"trailing_backslash", "abc\\"},   {"two_backslashes", "a\\\\"}, {"backslash_and_blank", "a b\\"},
    {"semicolon", "semi;colon"},        {"leading_brace", "{x"},        {"closing_brace", "}"},
    {"hangul", "비밀번호"},             {"apostrophe", "it's"},         {"bracket", "a]b"},
};

TEST(EngineStep, EveryEditionReadsThePasswordUnchanged) {
    // With every installer and 7za.exe replaced, each edition starts its programs without
    // installing anything. For this reason 7za unpacks nothing, and the 2000 Setup.exe is written
    // by hand below.
    const fs::path root = testsupport::SampleTreeCopy(
        "engine-password", {{"SQLEXPRWT2012_x86_KOR.exe", InstallsNothing},
                            {"SQLEXPRWT_x86_KOR.exe", InstallsNothing},
                            {"SQLEXPR_ADV_KOR.exe", InstallsNothing},
                            {"7za.exe", InstallsNothing}});
    testsupport::UpdateServerProcess server(root);
    ::setenv("VALDORO_PCSIM", testsupport::PcsimPath().c_str(), 1);
    for (int edition = 0; edition <= 3; ++edition) {
        SCOPED_TRACE("edition " + std::to_string(edition));
        // Edition 0 gets the 7-sp1 profile, the one the first engine case installs on; the other
        // editions get XP SP3.
        testsupport::TempPc pc(edition == 0 ? "7-sp1" : "xp-sp3", sim::CreateOptions{"POS01", "Administrator", {}});
        testsupport::ScopedSettings settings;
        SetupSettings.UpdateServerHost = server.HostPort();
        testsupport::SetupFormFixture fixture;
        fixture.StartUp();
        TSetupMainForm& f = fixture.Form();
        // What the archive would unpack for the 2000 edition.
        ASSERT_TRUE(win::ForceDirectories(f.SourceFolder + "SQL"));
        ASSERT_TRUE(win::WriteFileBytes(f.SourceFolder + "SQL\\Setup.exe", InstallsNothing));
        for (const PasswordCase& c : PasswordCases) {
            SCOPED_TRACE(c.name);
            SetupSettings.DatabasePassword = c.password;
            // A step that ends with an engine in place leaves the box disabled (see the engine
            // cases), and a disabled box makes the step do nothing. Re-enabling it lets every
            // password reach the installer.
            f.SQLEngineCheckBox->SetEnabled(true);
            f.SQLEngineCheckBox->SetChecked(true);
            f.SQLEngineComboBox->SetItemIndex(edition);
            fixture.Ui().runs.clear();
            // The result is ignored here; only the parameters that were started are checked.
            f.InstallSQLEngine();
            std::vector<std::string> passwords;
            for (const auto& run : fixture.Ui().runs)
                for (const std::string& argument : win::SplitCommandLine(run.parameters)) {
                    // "/SAPWD=" is the 2012 and 2008 R2 form; "SAPWD=" is the form used by the
                    // 2005 installer and the 2000 Setup.exe. Arguments shorter than seven
                    // characters simply give a shorter prefix.
                    const std::string prefix = argument.substr(0, 7);
                    if (prefix == "/SAPWD=" || argument.rfind("SAPWD=", 0) == 0)
                        passwords.push_back(argument.substr(argument.find('=') + 1));
                }
            // Exactly one password per step run, read back exactly as it was set.
            EXPECT_EQ(passwords, std::vector<std::string>{c.password});
        }
    }
    fs::remove_all(root);
}

// A box that detection disabled (an engine is there) asks nothing and starts nothing.
TEST(EngineStep, InstalledEngineDoesNothing) {
    // Both names are Hangul, so an enabled box would first ask a name question. An empty box list
    // shows the disabled box is checked before that.
    testsupport::TempPc pc("xp-sp3", sim::CreateOptions{"포스", "점장", {}});
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineCheckBox->SetEnabled(false);
    // A disabled box counts as success.
    EXPECT_TRUE(f.InstallSQLEngine());
    EXPECT_TRUE(fixture.Ui().boxes.empty());
    EXPECT_TRUE(fixture.Ui().runs.empty());
}

// Once the 2000 engine's installer has run, its tools folder value becomes a number.
class ToolsValueOfAnotherType : public testsupport::RecordingFrontEnd {
public:
    // Records the run as usual. After the unpacked SQL\Setup.exe, it also overwrites the tools
    // folder value with an integer before the tools step reads it.
    void ReportRun(const std::string& file, const std::string& parameters, bool show, bool wait,
                   bool result) override {
        RecordingFrontEnd::ReportRun(file, parameters, show, wait, result);
        if (!file.ends_with("SQL\\Setup.exe")) return;
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        // Opens with create set, because the engine's Setup.exe installs nothing that would make
        // this key.
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\80\\Tools\\ClientSetup", true));
        reg.WriteInteger("SQLPath", 1);
    }
};

// The management tools never fail the step: a tools folder value of another type counts as
// missing, and the default folder takes its place.
TEST(EngineStep, ToolsFolderValueOfAnotherTypeCountsAsMissing) {
    testsupport::TempPc pc("xp-sp3", sim::CreateOptions{"POS01", "Owner", {}});
    ::setenv("VALDORO_PCSIM", testsupport::PcsimPath().c_str(), 1);
    testsupport::ScopedSettings settings;
    SetupSettings.DatabasePassword = Password;
    SetupSettings.ServiceWaitTimeoutMs = 1000;
    // Serves the built update tree directly, so there is no copy to remove afterwards.
    testsupport::UpdateServerProcess server(fs::path(VALDORO_BINARY_DIR) / "update");
    SetupSettings.UpdateServerHost = server.HostPort();
    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    // Installed after StartUp, so the step's runs and messages are recorded here rather than in
    // fixture.Ui().
    testsupport::ScopedFrontEnd<ToolsValueOfAnotherType> ui;
    TSetupMainForm& f = fixture.Form();
    // The default tools folder that replaces the integer value.
    ASSERT_TRUE(win::ForceDirectories("C:\\Program Files\\Microsoft SQL Server\\80\\Tools"));
    f.SQLEngineCheckBox->SetChecked(true);
    f.SQLEngineComboBox->SetItemIndex(3);
    f.DetectInstalledComponents(false);

    EXPECT_TRUE(f.InstallSQLEngine());
    // No message at all: the value of another type raises no error.
    EXPECT_EQ(ui->Texts(), std::vector<std::string>{});
    EXPECT_EQ(f.SQLVersion, 8.0);
    // The tools archive was unpacked into the default folder, which shows the integer was treated
    // as missing.
    const bool toolsUnpacked = std::any_of(ui->runs.begin(), ui->runs.end(), [](const testsupport::RecordedRun& run) {
        return run.parameters.find("-o\"C:\\Program Files\\Microsoft SQL Server\\80\\Tools\"") != std::string::npos;
    });
    EXPECT_TRUE(toolsUnpacked);
}

} // namespace

// A run killed while the engine's installer worked: the installer finished on its own and left
// its own port; the next run finds the engine, its box disabled. Only the engine this setup
// recorded as started is given the product's port; another one keeps its own.
struct PendingCase {
    const char* name;
    // Written to SetupEngine before the second run; nullptr writes nothing.
    const char* recorded; // the value an earlier run left in the product key, or nullptr
    std::vector<std::string> runs;
    // Also the port expected in the step's SQLPort afterwards.
    std::string port; // SQLPort and the engine's TcpPort afterwards
};
void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.name;
}

class PendingEngine : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingEngine, TheRecordedEngineGetsTheProductsPort) {
    const PendingCase& c = GetParam();
    testsupport::TempPc pc("xp-sp3", sim::CreateOptions{"POS01", "Owner", {}});
    ::setenv("VALDORO_PCSIM", testsupport::PcsimPath().c_str(), 1);
    testsupport::ScopedSettings settings;
    SetupSettings.ServiceWaitTimeoutMs = 1000;
    const fs::path root = testsupport::SampleTreeCopy("pending-engine-tree", {});
    testsupport::UpdateServerProcess server(root);
    SetupSettings.UpdateServerHost = server.HostPort();
    // The instance key of edition 1, the engine both runs work with.
    const std::string portKey = SqlKey + "MSSQL10_50.MSSQLSERVER" + TcpIpAll;
    {
        // The engine as its installer leaves it: installed, listening on the installer's port.
        testsupport::SetupFormFixture fixture;
        fixture.StartUp();
        TSetupMainForm& f = fixture.Form();
        f.SQLEngineCheckBox->SetChecked(true);
        f.SQLEngineComboBox->SetItemIndex(1);
        f.DetectInstalledComponents(false);
        ASSERT_TRUE(f.InstallDotNetFramework());
        ASSERT_TRUE(f.InstallWindowsInstaller());
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\PowerShell\\1", true));
        reg.WriteInteger("Install", 1);
        ASSERT_TRUE(f.InstallSQLEngine());
    }
    {
        // Rewrites both ports to 1433, as if the installer had finished on its own after the run
        // was killed.
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(portKey, false));
        reg.WriteString("TcpPort", "1433");
        // The leading backslash opens the key from the root rather than below the current key.
        ASSERT_TRUE(reg.OpenKey("\\" + NetLib + "\\Tcp", false));
        reg.WriteString("TcpPort", "1433");
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\ValdoroSys\\ValdoroDine", true));
        ASSERT_FALSE(reg.ValueExists("SetupEngine")) << "a completed installation keeps its record";
        // Puts back the record the killed run would have left, when the case has one.
        if (c.recorded != nullptr) reg.WriteString("SetupEngine", c.recorded);
    }

    // A second run on the same PC.
    testsupport::SetupFormFixture fixture;
    fixture.StartUp();
    TSetupMainForm& f = fixture.Form();
    f.DetectInstalledComponents(false);
    // Detection finds the 2008 R2 engine, which disables the box, so the step only applies the
    // port when the record points to this engine.
    ASSERT_EQ(f.SQLVersion, 10.5);
    ASSERT_FALSE(f.SQLEngineCheckBox->Enabled());
    EXPECT_TRUE(f.InstallSQLEngine());

    std::vector<std::string> runs;
    // Files are kept as started; net is started without a folder.
    for (const auto& run : fixture.Ui().runs)
        runs.push_back(run.file + " " + run.parameters);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(f.SQLPort, c.port);
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(portKey, false));
    // 4171 only when the record names edition 1; otherwise the installer's 1433 stays.
    EXPECT_EQ(reg.ReadString("TcpPort"), c.port);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\ValdoroSys\\ValdoroDine", false));
    // Holds in every case, including those where no port was applied.
    EXPECT_FALSE(reg.ValueExists("SetupEngine")) << "the record outlives the configuration";
    EXPECT_TRUE(fixture.Ui().boxes.empty());
    fs::remove_all(root);
}

// "1" matches edition 1, the engine present, so it is stopped, given port 4171 and started again.
// "0" names another edition, and "x" names no edition at all, so both keep 1433 and start nothing.
INSTANTIATE_TEST_SUITE_P(
    Steps, PendingEngine,
    ::testing::ValuesIn(std::vector<PendingCase>{
        {"recorded_edition_is_configured", "1", {"net stop MSSQLSERVER", "net start MSSQLSERVER"}, "4171"},
        {"nothing_recorded_keeps_its_port", nullptr, {}, "1433"},
        {"another_edition_recorded_keeps_its_port", "0", {}, "1433"},
        {"a_record_of_another_type_is_none", "x", {}, "1433"},
    }),
    testsupport::ByName());
