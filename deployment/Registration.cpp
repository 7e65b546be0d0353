// Registration of the installation (not built yet: registers nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::ConfigureEnvironment() {
    return true;
}
