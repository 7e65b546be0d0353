// Installed prerequisites and SQL Server; detection comes later, so every field keeps its default.
#include "app/SetupMain.h"

void TSetupMainForm::DetectInstalledComponents(bool /*CheckSQLServer*/) {}
