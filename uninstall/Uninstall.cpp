// Removal of an installation (not built yet: removes nothing).
#include "app/SetupMain.h"

void TSetupMainForm::UninstallProgram(bool) {}
