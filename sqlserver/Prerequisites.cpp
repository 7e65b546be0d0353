// Windows prerequisites of the newer SQL Server editions (not built yet: nothing to install).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallDotNetFramework() {
    return true;
}
bool TSetupMainForm::InstallWindowsInstaller() {
    return true;
}
bool TSetupMainForm::InstallPowerShell() {
    return true;
}
