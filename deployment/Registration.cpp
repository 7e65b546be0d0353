// Registration of the installation: firewall openings, the uninstaller copy and its entry, the
// product key, the product's settings file, the programs run after installation, shortcuts.
#include "app/SetupConst.h"
#include "app/SetupDBConfig.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include "platform/BackendFailure.h"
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

// The database address: this PC's engine when the product's login connects to it, else what
// the user confirms in the settings dialog (cancelled: only missing keys get the defaults).
// False, with the last error set, when the file cannot be written.
bool WriteDatabaseAddress(TSetupMainForm& form, win::TIniFile& config) {
    auto write = [&](const char* key, const std::string& value) {
        return config.WriteString(CommonSection, key, value);
    };
    auto writeMissing = [&](const char* key, const std::string& value) {
        return config.ValueExists(CommonSection, key) || write(key, value);
    };
    if (form.SQLEngineCheckBox->Checked() &&
        form.ConnectDatabase(false, false, "127.0.0.1", form.SQLPort, ProductDatabase)) {
        form.DisconnectDatabase();
        return write("DB_IP", "127.0.0.1") && write("DB_PORT", form.SQLPort) && write("DB_NAME", ProductDatabase);
    }
    TFormPtr<TSetupDBConfigForm> dialog(new TSetupDBConfigForm(&form));
    dialog->DoCreate();
    dialog->DBIP = config.ReadString(CommonSection, "DB_IP", "127.0.0.1");
    dialog->DBName = config.ReadString(CommonSection, "DB_NAME", ProductDatabase);
    if (dialog->ShowModal() == mrOk)
        return write("DB_IP", dialog->DBIP) && write("DB_PORT", form.SQLPort) && write("DB_NAME", dialog->DBName);
    return writeMissing("DB_IP", "127.0.0.1") && writeMissing("DB_PORT", form.SQLPort) &&
           writeMissing("DB_NAME", ProductDatabase);
}

// The keys the product needs, each written only when missing, in this order.
bool WriteMissingDefaults(win::TIniFile& config) {
    auto writeMissing = [&](const char* section, const char* key, const char* value) {
        return config.ValueExists(section, key) || config.WriteString(section, key, value);
    };
    return writeMissing(CommonSection, "DB_USER", ApplicationLogin) &&
           writeMissing(CommonSection, "매장코드", "0001") && writeMissing("POS", "POS_IP", "127.0.0.1") &&
           writeMissing("MAIN", "OKCASHBAG", "0") && writeMissing("FTP", "UPDATE", "1");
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
        // Run from its installed copy, the setup would only meet its own locked file.
        if (!win::SameFile(setupSource, installedSetup)) ReplaceFile(setupSource, installedSetup);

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
        if (!WriteDatabaseAddress(*this, config) || !WriteMissingDefaults(config)) {
            // A settings file that cannot be written ends the step; the user learns why.
            ShowError(win::SysErrorMessage(win::GetLastError()));
            return false;
        }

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
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (const std::exception& error) {
        // The user learns why the installation did not complete.
        ShowError(error.what());
        return false;
    }
    return true;
}
