// The connection to SQL Server: the main window's one connection, opened by Windows
// authentication to this computer or by a SQL Server login to a named server.
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "app/Settings.h"

#include "platform/System.h"

#include <exception>

namespace {

const char* const ProductDatabase = "ValdoroSys";

} // namespace

bool TSetupMainForm::ConnectDatabase(bool ShowErrors, bool UseMaster, const std::string& Server, const std::string& Port,
                                     const std::string& Database) {
    const bool serverLogin = !Server.empty();
    const std::string host = serverLogin ? Server : win::GetComputerName();
    DBConnection->SpecificOptions["Authentication"] = serverLogin ? "auServer" : "auWindows";
    const std::string database = UseMaster ? "master" : (Database.empty() ? ProductDatabase : Database);
    try {
        if (DBConnection->Connected()) return true;
        DBConnection->Server = host + "," + (Port.empty() ? SQLPort : Port);
        if (serverLogin) {
            DBConnection->Username = UseMaster ? "sa" : "tolvek";
            DBConnection->Password = SetupSettings.DatabasePassword;
        }
        DBConnection->Database = database;
        DBConnection->Open();
        return true;
    } catch (const std::exception& error) {
        if (ShowErrors) ShowError(std::string("데이터베이스에 접속하지 못했습니다.\r") + error.what());
        return false;
    }
}

bool TSetupMainForm::DisconnectDatabase() {
    try {
        DBConnection->Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
