// Installed prerequisites and SQL Server: versions from keys and files, the engine's port, the
// product database test and the instance conflict; the waits on the SQL Server service.
#include "app/SetupMain.h"

#include "app/Settings.h"
#include "app/SetupText.h"
#include "platform/BackendFailure.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Text.h"

#include <chrono>

namespace {

const char* const SQLServerKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
// The first version text of SQL Server 2008 R2's tools; anything below is SQL Server 2008.
const char* const SQL2008R2Version = "2009.100.1600.1";
constexpr win::DWORD ServicePollMs = 500;

struct SQLServerRow {
    const char* Key;
    const char* File; // under ProgramFilesFolder
    double Version;   // 10.0 in row 2 means "10.0 or 10.5 by the file's version"
    int ListIndex;
};

const SQLServerRow SQLServerRows[] = {
    {"SOFTWARE\\Microsoft\\Microsoft SQL Server\\110\\Tools",
     "Microsoft SQL Server\\110\\Tools\\Binn\\SQLSVC.DLL", 11.0, 0},
    {"SOFTWARE\\Microsoft\\Microsoft SQL Server\\100\\Tools",
     "Microsoft SQL Server\\100\\Tools\\Binn\\SQLSVC.DLL", 10.0, 1},
    {"SOFTWARE\\Microsoft\\Microsoft SQL Server\\90\\Tools",
     "Microsoft SQL Server\\90\\Tools\\Binn\\SQLSVC90.DLL", 9.0, 2},
    {"SOFTWARE\\Microsoft\\Microsoft SQL Server\\80\\Replication\\ArticleResolver",
     "Microsoft SQL Server\\80\\Tools\\Binn\\sqlsvc.DLL", 8.0, 3},
};

bool KeyOpens(const std::string& key) {
    win::TRegistry reg(win::KeyAccess::ReadOnly);
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    return reg.OpenKey(key, false);
}

// The key whose "TcpPort" names the default instance's port, by the detected version.
std::string PortKeyOf(double version) {
    if (version >= 10)
        return FormatText("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL%s.MSSQLSERVER\\MSSQLServer\\"
                          "SuperSocketNetLib\\Tcp\\IPAll",
                          {version == 11.0 ? "11" : version == 10.5 ? "10_50" : "10"});
    if (version == 9.0)
        return "SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll";
    return "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\SuperSocketNetLib\\Tcp";
}

} // namespace

unsigned GetServiceState(const std::string& ServiceName) {
    win::DWORD state = 0;
    if (!win::QueryServiceState(ServiceName, state)) return 0;
    return state;
}

bool TSetupMainForm::WaitForSQLServer() {
    try {
        // A service that never leaves its start-pending phase must not hold the setup for
        // good: after the limit it counts as not running.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(SetupSettings.ServiceWaitTimeoutMs);
        while (GetServiceState(SQLServiceName) == win::SERVICE_START_PENDING &&
               std::chrono::steady_clock::now() < deadline) {
            win::Sleep(ServicePollMs);
            Application->ProcessMessages();
        }
        return GetServiceState(SQLServiceName) == win::SERVICE_RUNNING;
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (...) {
        return false;
    }
}

void TSetupMainForm::DetectInstalledComponents(bool CheckSQLServer) {
    // .NET Framework: the key and a file of the framework itself.
    DotNetFxVersion = 0;
    if (KeyOpens("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5") &&
        win::FileExists(WindowsFolder + "\\Microsoft.NET\\Framework\\v3.5\\Microsoft.Build.Tasks.v3.5.dll"))
        DotNetFxVersion = 3.5;
    if (DotNetFxVersion == 0 && KeyOpens("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727") &&
        win::FileExists(WindowsFolder + "\\Microsoft.NET\\Framework\\v2.0.50727\\mscorlib.dll"))
        DotNetFxVersion = 2.0;

    // Windows Installer: major.minor of msi.dll, read with the point as the separator whatever
    // the user's number format says (a comma would otherwise turn 4.5 into nothing).
    InstallerVersion = 0;
    if (win::FileExists(SystemFolder + "\\msi.dll"))
        InstallerVersion = SafeStrToFloat(GetFileVersionText(SystemFolder + "\\msi.dll"));

    PowerShellVersion = 0;
    {
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        try {
            if (reg.OpenKey("SOFTWARE\\Microsoft\\PowerShell\\1", false) && reg.ValueExists("Install") &&
                reg.ReadInteger("Install") == 1)
                PowerShellVersion = 1.0;
        } catch (const win::ERegistryException&) {
            // A value of another type: not installed.
        }
    }

    SQLVersion = 0;
    for (const SQLServerRow& row : SQLServerRows) {
        if (SQLVersion != 0) break;
        if (!KeyOpens(row.Key) || !win::FileExists(ProgramFilesFolder + row.File)) continue;
        SQLVersion = row.Version;
        if (row.ListIndex == 1)
            SQLVersion = GetFileVersionString(ProgramFilesFolder + row.File) < SQL2008R2Version ? 10.0 : 10.5;
        SQLEngineCheckBox->SetEnabled(false);
        SQLEngineCheckBox->SetChecked(true); // runs the option rules when it was not ticked
        SQLEngineComboBox->SetEnabled(false);
        SQLEngineComboBox->SetItemIndex(row.ListIndex);
    }

    if (!SQLPortDecided) {
        SQLPortDecided = true;
        SQLPort.clear();
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        if (reg.OpenKey(PortKeyOf(SQLVersion), false) && reg.ValueExists("TcpPort")) {
            try {
                SQLPort = reg.ReadString("TcpPort");
            } catch (const win::ERegistryException&) {
                SQLPort.clear();
            }
        }
        if (SQLPort.empty()) SQLPort = DefaultSQLPort;
    }

    if (CheckSQLServer && SQLEngineCheckBox->Checked() && WaitForSQLServer() &&
        ConnectDatabase(false, false, "", "", "")) {
        DBFileInstalled = true;
        DisconnectDatabase();
    }

    if (SQLVersion > 0) {
        std::vector<std::string> instances;
        win::TRegistry reg(win::KeyAccess::ReadOnly);
        reg.RootKey = win::HKEY_LOCAL_MACHINE;
        win::RegDataType type = win::RegDataType::REG_NONE;
        if (reg.OpenKey(SQLServerKey, false) && reg.GetDataType("InstalledInstances", type) &&
            type == win::RegDataType::REG_MULTI_SZ) {
            for (const std::string& name : reg.ReadMultiString("InstalledInstances"))
                instances.push_back(win::UpperAscii(name));
        }
        bool defaultInstance = false;
        for (const std::string& name : instances)
            defaultInstance = defaultInstance || name == SQLServiceName;
        if (!instances.empty() && !defaultInstance) {
            ShowError(FormatText("설치된 'Microsoft SQL Server'가 다른 인스턴스(%s)를 사용하고 있습니다.\r"
                                 "Express 버전은 여러 인스턴스를 지원하지 않으므로, 설치된 'Microsoft SQL "
                                 "Server'를 제거한 후 이 프로그램을 다시 실행하십시오.",
                                 {instances.front()}));
            Close();
        }
    }
}
