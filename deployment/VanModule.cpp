// VAN module installation (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallVanModule() {
    return true;
}
