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

} // namespace

bool TSetupMainForm::InstallSQLEngine() {
    const int edition = SQLEngineComboBox->ItemIndex();
    if (!SQLEngineCheckBox->Enabled() || !SQLEngineCheckBox->Checked() || edition < 0 || edition > 3)
        return true;

    if (edition == 3 && WindowsMajorVersion > 5) {
        ShowError(FormatText("%s은(는)\rWindows Vista, Windows 7 이상에는 설치할 수 없습니다.", {SQLEngineNames[3]}));
        return false;
    }
    if (edition == 0 && (WindowsMajorVersion < 6 || (WindowsMajorVersion == 6 && WindowsMinorVersion == 0 &&
                                                     WindowsServicePack < 2) ||
                         (WindowsMajorVersion == 6 && WindowsMinorVersion == 1 && WindowsServicePack < 1))) {
        ShowError(FormatText("%s은(는)\rWindows Vista/2008 SP2 이상 또는\rWindows 7/2008R2 SP1 이상에서 설치할 수 "
                             "있습니다.",
                             {SQLEngineNames[0]}));
        return false;
    }

    const std::string computerName = win::GetComputerName();
    const std::string userName = win::GetUserName();
    if (HasDoubleByteCharacter(computerName) && !AskQuestion(FormatText(NameQuestion, {"컴퓨터"}))) return false;
    if (HasDoubleByteCharacter(userName) && !AskQuestion(FormatText(NameQuestion, {"사용자 계정"}))) return false;

    if (WindowsMajorVersion >= 6 && win::LowerAscii(userName) != "administrator") {
        ShowError("Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\rMicrosoft SQL Server를 설치할 수 "
                  "있습니다.\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오.");
        RunProgram("net", "user administrator /active:yes", "", false, true);
        return false;
    }

    const std::string name = SQLEngineComboBox->Text();
    const std::string& password = SetupSettings.DatabasePassword;
    // A failed download or start: the box is unticked so that a second attempt skips the engine.
    auto failedToStart = [&](const std::string& message) {
        SQLEngineCheckBox->SetChecked(false);
        ShowError(message);
        return false;
    };

    bool installed = false;
    if (edition == 0 || edition == 1) {
        const std::string package =
            FormatText(Windows64bit ? "SQLEXPRWT%s_x64_KOR.exe" : "SQLEXPRWT%s_x86_KOR.exe", {edition == 0 ? "2012" : ""});
        const std::string parameters =
            "/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools "
            "/INSTANCEID=MSSQLSERVER /INSTANCENAME=MSSQLSERVER /SAPWD=" +
            Quoted(password) +
            " /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" "
            "/ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=" +
            Quoted(computerName + "\\" + userName) + " /TCPENABLED=1 ";
        if (!DownloadFile(name, package, true, CommonBaseURL()) ||
            !RunProgram(SourceFolder + package, parameters, name, true, true))
            return failedToStart(InstallFailedText(name));
        DetectInstalledComponents(false);
        if (Tag == 1) return false;
        installed = SQLVersion >= 10;
    } else if (edition == 2) {
        if (!DownloadFile(name, SQL2005Package, true, CommonBaseURL()))
            return failedToStart(DownloadFailedText(name, SQL2005Package) + "\r" +
                                 win::SysErrorMessage(win::GetLastError()));
        const std::string parameters = "/qb INSTANCENAME=MSSQLSERVER ADDLOCAL=ALL SAPWD=" + PropertyValue(password) +
                                       " USERNAME=" + PropertyValue(userName) +
                                       " SECURITYMODE=SQL SQLCOLLATION=Korean_Wansung_CI_AS SQLAUTOSTART=1 "
                                       "SQLBROWSERAUTOSTART=0 ENABLERANU=1 EXTERNALCONTROL=1 MSINEWINSTANCE=1 "
                                       "REBOOT=ReallySuppress DISABLENETWORKPROTOCOLS=0 ";
        if (!RunProgram(SourceFolder + SQL2005Package, parameters, name, true, true))
            return failedToStart(InstallFailedText(name));
        DetectInstalledComponents(false);
        if (Tag == 1) return false;
        installed = SQLVersion == 9.0;
    } else {
        THTTPResult results;
        DownloadFiles(name, {SevenZip, SQL2000Archive, SQL2000ToolArchive}, true, CommonBaseURL(), results);
        if (results.size() != 3 || !results[0] || !results[1] || !results[2])
            return failedToStart(DownloadFailedText(name, SQL2000Archive) + "\r" +
                                 win::SysErrorMessage(win::GetLastError()));
        ShowProgress(FormatText("%s 복사 중...", {name}));
        const std::string sevenZip = SourceFolder + SevenZip;
        if (!RunProgram(sevenZip, "x -y -o\"" + SourceFolder + "SQL\" \"" + SourceFolder + SQL2000Archive + "\"", "",
                        false, true))
            return failedToStart(InstallFailedText(name));
        if (!RunProgram(SourceFolder + "SQL\\Setup.exe",
                        "SAPWD=" + PropertyValue(password) + " SECURITYMODE=SQL DISABLENETWORKPROTOCOLS=0", name, true,
                        true))
            return failedToStart(InstallFailedText(name));
        DetectInstalledComponents(false);
        if (Tag == 1) return false;
        installed = SQLVersion == 8.0;
        if (installed) {
            // The management tools never fail the step.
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
            if (win::DirectoryExists(tools)) {
                ShowProgress(FormatText("%s 복사 중...", {name}));
                if (RunProgram(sevenZip, "x -y -o\"" + tools + "\" \"" + SourceFolder + SQL2000ToolArchive + "\"", "",
                               false, true)) {
                    const std::string binn = IncludeBackslash(tools) + "Binn\\";
                    for (const char* library : {"Dtsui.dll", "Sqldmo.dll", "Sqlns.dll", "Sqllex.dll", "Sqlmmc.dll"})
                        RunProgram("regsvr32.exe", "/s \"" + binn + library + "\"", "", false, true);
                    CreateShortcut(binn + "SQL Server Enterprise Manager.msc", "", "엔터프라이즈 관리자",
                                   "Microsoft SQL Server", false, true);
                }
            }
        }
    }

    if (!installed) {
        ShowError(InstallFailedText(name));
        return false;
    }
    // Not offered again in this run; the ticked box tells the later steps an engine is there.
    SQLEngineCheckBox->SetEnabled(false);
    SQLEngineComboBox->SetEnabled(false);
    ConfigureSQLNetwork();
    return true;
}
