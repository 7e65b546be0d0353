// SQL Server engine installation (not built yet: installs nothing).
#include "app/SetupMain.h"

bool TSetupMainForm::InstallSQLEngine() {
    return true;
}
