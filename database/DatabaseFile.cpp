// Product database deployment (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallDatabaseFile() {
    return true;
}
