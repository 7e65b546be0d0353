// Registration of the installation: firewall openings, the uninstaller copy and its entry, the
// product key, the product's settings file, the programs run after installation, shortcuts.
#include "app/SetupConst.h"
#include "app/SetupDBConfig.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <exception>
#include <string>

namespace {

const char* const CommonSection = "공통";

// "C:\WINDOWS\Setup.exe /uninstall "D:\ValdoroSys\FoodPOS\" Food": the folder keeps its final
// "\" before the closing quote, which the setup's own command-line reader takes literally. A
// setup path with a blank is quoted so that Windows finds the program.
std::string UninstallCommand(const std::string& setupPath, const std::string& folder) {
    const std::string program = setupPath.find(' ') != std::string::npos ? "\"" + setupPath + "\"" : setupPath;
    return program + " " + "/uninstall" + " \"" + folder + "\" " + ProductEdition;
}

} // namespace

bool TSetupMainForm::ConfigureEnvironment() {
    ConfigureFirewall("", true);
    if (!ProgramBackCheckBox->Checked() && !ProgramPosCheckBox->Checked()) return true;

    const std::string folder = SetupFolderEdit->Text();
    const std::string setupSource = win::ParamStr(0);
    const std::string setupName = setupSource.substr(setupSource.find_last_of('\\') + 1);
    const std::string installedSetup = WindowsFolder + setupName;

    try {
        ShowProgress("환경 설정 중...");
        ReplaceFile(setupSource, installedSetup);

        {
            win::TRegistry registry;
            registry.RootKey = win::HKEY_LOCAL_MACHINE;
            if (registry.OpenKey(std::string(UninstallKey) + "\\" + UninstallKeyName, true)) {
                registry.WriteString("DisplayName", ProductName);
                registry.WriteString("UninstallString", UninstallCommand(installedSetup, folder));
                registry.WriteString("DisplayIcon", installedSetup);
                registry.WriteString("DisplayVersion", GetFileVersionText(installedSetup));
                registry.WriteString("Publisher", "발도로시스");
                registry.WriteInteger("NoModify", 1);
                registry.WriteInteger("NoRepair", 1);
                registry.WriteString("InstallLocation", folder);
            }
        }
        {
            win::TRegistry registry;
            registry.RootKey = win::HKEY_LOCAL_MACHINE;
            if (registry.OpenKey(ProductKey, true)) registry.WriteString("path", folder);
        }

        win::TIniFile config(folder + "Config.ini");
        auto write = [&](const char* section, const char* key, const std::string& value) {
            if (!config.WriteString(section, key, value))
                throw std::runtime_error(win::SysErrorMessage(win::GetLastError()));
        };
        auto writeMissing = [&](const char* section, const char* key, const std::string& value) {
            if (!config.ValueExists(section, key)) write(section, key, value);
        };

        bool local = false;
        if (SQLEngineCheckBox->Checked() && ConnectDatabase(false, false, "127.0.0.1", SQLPort, "ValdoroSys")) {
            DisconnectDatabase();
            write(CommonSection, "DB_IP", "127.0.0.1");
            write(CommonSection, "DB_PORT", SQLPort);
            write(CommonSection, "DB_NAME", "ValdoroSys");
            local = true;
        }
        if (!local) {
            TFormPtr<TSetupDBConfigForm> dialog(new TSetupDBConfigForm(this));
            dialog->DoCreate();
            dialog->DBIP = config.ReadString(CommonSection, "DB_IP", "127.0.0.1");
            dialog->DBName = config.ReadString(CommonSection, "DB_NAME", "ValdoroSys");
            if (dialog->ShowModal() == mrOk) {
                write(CommonSection, "DB_IP", dialog->DBIP);
                write(CommonSection, "DB_PORT", SQLPort);
                write(CommonSection, "DB_NAME", dialog->DBName);
            } else {
                writeMissing(CommonSection, "DB_IP", "127.0.0.1");
                writeMissing(CommonSection, "DB_PORT", SQLPort);
                writeMissing(CommonSection, "DB_NAME", "ValdoroSys");
            }
        }
        writeMissing(CommonSection, "DB_USER", "tolvek");
        writeMissing(CommonSection, "매장코드", "0001");
        writeMissing("POS", "POS_IP", "127.0.0.1");
        writeMissing("MAIN", "OKCASHBAG", "0");
        writeMissing("FTP", "UPDATE", "1");

        const bool rowRuns[] = {ProgramBackCheckBox->Checked() || ProgramPosCheckBox->Checked(),
                                ProgramBackCheckBox->Checked(), ProgramPosCheckBox->Checked(),
                                SQLEngineCheckBox->Checked()};
        for (std::size_t row = 0; row < PostInstallPrograms.size(); ++row) {
            const std::string& file = PostInstallPrograms[row][PostInstallFile];
            if (rowRuns[row] && !file.empty())
                RunProgram(folder + file, PostInstallPrograms[row][PostInstallParameters], "", false, false);
        }

        const bool shortcuts =
            CreateShortcut(folder + BackOfficePrograms[ProgramExecutables][0], "",
                           BackOfficePrograms[ProgramDisplayNames][0], ProductGroup, true, true) &&
            CreateShortcut(folder + PosPrograms[ProgramExecutables][0], "", PosPrograms[ProgramDisplayNames][0],
                           ProductGroup, true, true) &&
            CreateShortcut(installedSetup, "/uninstall \"" + folder + "\"", std::string(ProductName) + " 제거",
                           ProductGroup, false, true);
        if (!shortcuts) ShowError("바로가기를 만들지 못했습니다.");
    } catch (const std::exception& error) {
        // The user learns why the installation did not complete.
        ShowError(error.what());
        return false;
    }
    return true;
}
