// Themes and support components (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallSupportFiles() {
    return true;
}
