// Program file deployment (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallProgramFiles() {
    return true;
}
