// SQL Server engine installation: the chosen edition as the default instance MSSQLSERVER with
// mixed authentication, the Korean collation and the setup's sa password; for the 2000 edition
// also its management tools.
#include "app/SetupMain.h"
#include "app/SetupConst.h"

#include "app/SetupCommonConst.h"
#include "app/Settings.h"
#include "app/SetupText.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Text.h"

namespace {

const char* const NameQuestion =
    "%s 이름에 영문(또는 숫자) 이외의 값이 있으면 데이터베이스를 설치 시 문제가 발생합니다.\r이 설치 "
    "프로그램을 종료하고 컴퓨터 및 사용자 이름을 모두 영문으로 수정 하기를 권장합니다.\r\r경고를 무시하고 "
    "계속 설치 하시겠습니까?";
const char* const ToolsKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\80\\Tools\\ClientSetup";
const char* const DefaultToolsFolder = "C:\\Program Files\\Microsoft SQL Server\\80\\Tools";
const char* const SQL2000Archive = "SQL2000SP4.7z";
const char* const SQL2000ToolArchive = "SQL2000Tool.7z";
const char* const SQL2005Package = "SQLEXPR_ADV_KOR.exe";
// In the product key: the edition whose installer this setup started and whose port stage has
// not run yet. A run killed while the installer works leaves it, and the installer finishes on
// its own; the next run finds the engine installed and completes its configuration.
const char* const PendingEngineValue = "SetupEngine";

// A name with a character of two bytes in the ANSI code page (Hangul and the like) troubles the
// engine's installer. Lead bytes are found by walking from the start: a trail byte may look
// like an ASCII letter.
bool HasDoubleByteCharacter(const std::string& name) {
    const std::string ansi = win::Utf8ToAnsi(name);
    for (std::size_t i = 0; i < ansi.size(); ++i)
        if (win::IsDBCSLeadByte(static_cast<unsigned char>(ansi[i]))) return true;
    return false;
}

// A value in double quotes as Windows programs split their command line: backslashes before a
// quote, or before the closing one, are doubled and a quote is escaped, so that the program
// reads the value unchanged ("abc\\" stays "abc\\", not an escaped quote).
std::string Quoted(const std::string& value) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : value) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A value of a "NAME=value" parameter: quoted when it holds a blank or a quote, so that it stays
// one parameter; unchanged otherwise (backslashes are plain outside quotes).
std::string PropertyValue(const std::string& value) {
    if (!value.empty() && value.find_first_of(" \t\"") == std::string::npos) return value;
    return Quoted(value);
}

// A failed download or start: the box is unticked so that a second attempt skips the engine.
void FailedToStart(TSetupMainForm& form, const std::string& message) {
    form.SQLEngineCheckBox->SetChecked(false);
    form.ShowError(message);
}

// The chosen edition suits this Windows; otherwise the user is told.
bool EditionSuitsWindows(TSetupMainForm& form, int edition) {
    if (edition == 3 && form.WindowsMajorVersion > 5) {
        form.ShowError(FormatText("%s은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.",
                                  {SQLEngineNames[3]}));
        return false;
    }
    if (edition == 0 &&
        (form.WindowsMajorVersion < 6 ||
         (form.WindowsMajorVersion == 6 && form.WindowsMinorVersion == 0 && form.WindowsServicePack < 2) ||
         (form.WindowsMajorVersion == 6 && form.WindowsMinorVersion == 1 && form.WindowsServicePack < 1))) {
        form.ShowError(
            FormatText("%s은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 "
                       "있습니다.",
                       {SQLEngineNames[0]}));
        return false;
    }
    return true;
}

// The computer and user names suit the engine's installer, or the user goes on regardless; on
// Vista and later the user must be the administrator.
bool AccountSuitsInstaller(TSetupMainForm& form, const std::string& computerName,
                           const std::string& userName) {
    if (HasDoubleByteCharacter(computerName) && !form.AskQuestion(FormatText(NameQuestion, {"컴퓨터"})))
        return false;
    if (HasDoubleByteCharacter(userName) && !form.AskQuestion(FormatText(NameQuestion, {"사용자 계정"})))
        return false;

    if (form.WindowsMajorVersion >= 6 && win::LowerAscii(userName) != "administrator") {
        form.ShowError("Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\rMicrosoft SQL "
                       "Server를 설치할 수 "
                       "있습니다.\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오.");
        form.RunProgram("net", "user administrator /active:yes", "", false, true);
        return false;
    }
    return true;
}

// The edition recorded as pending, or -1.
int PendingEngine(TSetupMainForm& form) {
    try {
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        if (!reg.OpenKey(ProductKey, false) || !reg.ValueExists(PendingEngineValue)) return -1;
        const std::string text = reg.ReadString(PendingEngineValue);
        return text.size() == 1 && text[0] >= '0' && text[0] <= '3' ? form.SafeStrToInt(text) : -1;
    } catch (const win::ERegistryException&) {
        return -1; // a value of another type is none of ours
    }
}

void RecordPendingEngine(int edition) {
    try {
        win::TRegistry reg;
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        if (reg.OpenKey(ProductKey, true)) reg.WriteString(PendingEngineValue, std::to_string(edition));
    } catch (const win::ERegistryException&) {
        // Unrecorded: a killed run's engine then keeps the port its installer gave it.
    }
}

void ClearPendingEngine() {
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    if (reg.OpenKey(ProductKey, false) && reg.ValueExists(PendingEngineValue)) reg.DeleteValue(PendingEngineValue);
}

// An engine that an earlier run of this setup started installing and never configured: when
// the detected engine is that edition, it gets the product's port as a completed installation
// does (the firewall rule and Config.ini follow SQLPort). Another engine is left as it is.
void CompletePendingEngine(TSetupMainForm& form) {
    if (form.SQLVersion == 0) return; // not there (yet): the record waits
    const int pending = PendingEngine(form);
    if (pending >= 0 && form.SQLEngineComboBox->ItemIndex() == pending &&
        (form.SQLPort != DefaultSQLPort || !form.WaitForSQLServer())) {
        form.SQLPort = DefaultSQLPort;
        form.ConfigureSQLNetwork();
    }
    ClearPendingEngine();
}

// What an edition's path ends with: stopped (the user has been told, or the run was
// cancelled), or the engine detected again and found installed or not.
enum class EngineOutcome { Stopped, Installed, NotInstalled };

EngineOutcome Detected(bool installed) {
    return installed ? EngineOutcome::Installed : EngineOutcome::NotInstalled;
}

// 2012 and 2008 R2: one package for the edition and the platform.
EngineOutcome InstallNewerEdition(TSetupMainForm& form, int edition, const std::string& name,
                                  const std::string& computerName, const std::string& userName) {
    const std::string& password = SetupSettings.DatabasePassword;
    const std::string package =
        FormatText(form.Windows64bit ? "SQLEXPRWT%s_x64_KOR.exe" : "SQLEXPRWT%s_x86_KOR.exe",
                   {edition == 0 ? "2012" : ""});
    const std::string parameters =
        "/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools "
        "/INSTANCEID=MSSQLSERVER /INSTANCENAME=MSSQLSERVER /SAPWD=" +
        Quoted(password) +
        " /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT "
        "AUTHORITY\\SYSTEM\" "
        "/ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=" +
        Quoted(computerName + "\\" + userName) + " /TCPENABLED=1 ";
    if (!form.DownloadFile(name, package, true, form.CommonBaseURL()) ||
        !form.RunProgram(form.SourceFolder + package, parameters, name, true, true)) {
        FailedToStart(form, InstallFailedText(name));
        return EngineOutcome::Stopped;
    }
    form.DetectInstalledComponents(false);
    if (form.Tag == 1) return EngineOutcome::Stopped;
    return Detected(form.SQLVersion >= 10);
}

// 2005 Express SP4.
EngineOutcome InstallEdition2005(TSetupMainForm& form, const std::string& name, const std::string& userName) {
    const std::string& password = SetupSettings.DatabasePassword;
    if (!form.DownloadFile(name, SQL2005Package, true, form.CommonBaseURL())) {
        FailedToStart(form, DownloadFailedText(name, SQL2005Package) + "\r" +
                                win::SysErrorMessage(win::GetLastError()));
        return EngineOutcome::Stopped;
    }
    const std::string parameters =
        "/qb INSTANCENAME=MSSQLSERVER ADDLOCAL=ALL SAPWD=" + PropertyValue(password) +
        " USERNAME=" + PropertyValue(userName) +
        " SECURITYMODE=SQL SQLCOLLATION=Korean_Wansung_CI_AS SQLAUTOSTART=1 "
        "SQLBROWSERAUTOSTART=0 ENABLERANU=1 EXTERNALCONTROL=1 MSINEWINSTANCE=1 "
        "REBOOT=ReallySuppress DISABLENETWORKPROTOCOLS=0 ";
    if (!form.RunProgram(form.SourceFolder + SQL2005Package, parameters, name, true, true)) {
        FailedToStart(form, InstallFailedText(name));
        return EngineOutcome::Stopped;
    }
    form.DetectInstalledComponents(false);
    if (form.Tag == 1) return EngineOutcome::Stopped;
    return Detected(form.SQLVersion == 9.0);
}

// The 2000 edition's management tools, unpacked into the tools folder the engine recorded and
// registered. They never fail the step.
void InstallSQL2000Tools(TSetupMainForm& form, const std::string& name) {
    std::string tools;
    {
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        try {
            if (reg.OpenKey(ToolsKey, false)) tools = reg.ReadString("SQLPath");
        } catch (const win::ERegistryException&) {
            // A value of another type counts as missing.
        }
    }
    if (tools.empty()) tools = DefaultToolsFolder;
    if (!win::DirectoryExists(tools)) return;
    form.ShowProgress(FormatText("%s 복사 중...", {name}));
    const std::string sevenZip = form.SourceFolder + SevenZip;
    if (!form.RunProgram(sevenZip,
                         "x -y -o\"" + tools + "\" \"" + form.SourceFolder + SQL2000ToolArchive + "\"", "",
                         false, true))
        return;
    const std::string binn = form.IncludeBackslash(tools) + "Binn\\";
    for (const char* library : {"Dtsui.dll", "Sqldmo.dll", "Sqlns.dll", "Sqllex.dll", "Sqlmmc.dll"})
        form.RunProgram("regsvr32.exe", "/s \"" + binn + library + "\"", "", false, true);
    form.CreateShortcut(binn + "SQL Server Enterprise Manager.msc", "", "엔터프라이즈 관리자",
                        "Microsoft SQL Server", false, true);
}

// 2000 MSDE SP4: the engine and the tools come as archives, unpacked with the extractor.
EngineOutcome InstallEdition2000(TSetupMainForm& form, const std::string& name) {
    const std::string& password = SetupSettings.DatabasePassword;
    THTTPResult results;
    form.DownloadFiles(name, {SevenZip, SQL2000Archive, SQL2000ToolArchive}, true, form.CommonBaseURL(),
                       results);
    if (results.size() != 3 || !results[0] || !results[1] || !results[2]) {
        FailedToStart(form, DownloadFailedText(name, SQL2000Archive) + "\r" +
                                win::SysErrorMessage(win::GetLastError()));
        return EngineOutcome::Stopped;
    }
    form.ShowProgress(FormatText("%s 복사 중...", {name}));
    const std::string sevenZip = form.SourceFolder + SevenZip;
    if (!form.RunProgram(sevenZip,
                         "x -y -o\"" + form.SourceFolder + "SQL\" \"" + form.SourceFolder + SQL2000Archive +
                             "\"",
                         "", false, true)) {
        FailedToStart(form, InstallFailedText(name));
        return EngineOutcome::Stopped;
    }
    if (!form.RunProgram(form.SourceFolder + "SQL\\Setup.exe",
                         "SAPWD=" + PropertyValue(password) + " SECURITYMODE=SQL DISABLENETWORKPROTOCOLS=0",
                         name, true, true)) {
        FailedToStart(form, InstallFailedText(name));
        return EngineOutcome::Stopped;
    }
    form.DetectInstalledComponents(false);
    if (form.Tag == 1) return EngineOutcome::Stopped;
    const bool installed = form.SQLVersion == 8.0;
    if (installed) InstallSQL2000Tools(form, name);
    return Detected(installed);
}

} // namespace

bool TSetupMainForm::InstallSQLEngine() {
    const int edition = SQLEngineComboBox->ItemIndex();
    if (!SQLEngineCheckBox->Enabled() || !SQLEngineCheckBox->Checked() || edition < 0 || edition > 3) {
        CompletePendingEngine(*this);
        return true;
    }
    if (!EditionSuitsWindows(*this, edition)) return false;

    const std::string computerName = win::GetComputerName();
    const std::string userName = win::GetUserName();
    if (!AccountSuitsInstaller(*this, computerName, userName)) return false;

    const std::string name = SQLEngineComboBox->Text();
    RecordPendingEngine(edition);
    EngineOutcome outcome;
    if (edition == 0 || edition == 1)
        outcome = InstallNewerEdition(*this, edition, name, computerName, userName);
    else if (edition == 2)
        outcome = InstallEdition2005(*this, name, userName);
    else
        outcome = InstallEdition2000(*this, name);
    if (outcome == EngineOutcome::Stopped) return false;
    if (outcome == EngineOutcome::NotInstalled) {
        ShowError(InstallFailedText(name));
        return false;
    }
    // Not offered again in this run; the ticked box tells the later steps an engine is there.
    SQLEngineCheckBox->SetEnabled(false);
    SQLEngineComboBox->SetEnabled(false);
    ConfigureSQLNetwork();
    ClearPendingEngine();
    return true;
}
