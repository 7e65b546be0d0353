// The connection to SQL Server (the database client is not wired yet: no connection opens).
#include "app/SetupMain.h"

bool TSetupMainForm::ConnectDatabase(bool, bool, const std::string&, const std::string&, const std::string&) {
    return false;
}

bool TSetupMainForm::DisconnectDatabase() {
    return true;
}
