// The connection to SQL Server that detection, database deployment and registration share:
// Windows authentication to this computer, or a SQL login to a named server, at one port.
#include "app/SetupMain.h"

#include "app/Settings.h"
#include "app/SetupConst.h"
#include "platform/BackendFailure.h"
#include "platform/System.h"

#include <exception>

namespace {

const char* const MasterDatabase = "master";
const char* const AdministratorLogin = "sa";

} // namespace

bool TSetupMainForm::ConnectDatabase(bool ShowErrors, bool UseMaster, const std::string& Server,
                                     const std::string& Port, const std::string& Database) {
    const bool serverLogin = !Server.empty();
    const std::string host = serverLogin ? Server : win::GetComputerName();
    DBConnection->SpecificOptions["Authentication"] = serverLogin ? "auServer" : "auWindows";
    const std::string database = UseMaster ? MasterDatabase : Database.empty() ? ProductDatabase : Database;
    try {
        // An open connection is kept as it is, whatever this call asks for.
        if (DBConnection->Connected()) return true;
        // The client takes host and port as separate fields; "host,port" is only the form the
        // component shows.
        DBConnection->Server = host + "," + (Port.empty() ? SQLPort : Port);
        if (serverLogin) {
            DBConnection->Username = UseMaster ? AdministratorLogin : ApplicationLogin;
            DBConnection->Password = SetupSettings.DatabasePassword;
        }
        DBConnection->Database = database;
        DBConnection->Open();
        return true;
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (const std::exception& error) {
        if (ShowErrors) ShowError(std::string("데이터베이스에 접속하지 못했습니다.\r") + error.what());
        return false;
    }
}

bool TSetupMainForm::DisconnectDatabase() {
    try {
        if (DBConnection->Connected()) DBConnection->Close();
        return true;
    } catch (const win::EBackendFailure&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}
