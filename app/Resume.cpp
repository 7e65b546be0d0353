// Resume after a restart of Windows (not built yet: no stored run, no restart).
#include "app/SetupMain.h"

bool TSetupMainForm::LoadResumeState() {
    return false;
}
void TSetupMainForm::RestartWindows() {}
