// The watcher of the security modules' installer dialogs (not built yet: watches nothing).
#include "app/SetupMain.h"

void TSetupMainForm::TimerTimer(TObject*) {}
