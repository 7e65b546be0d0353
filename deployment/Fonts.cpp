// Korean fonts (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallFonts() {
    return true;
}
