// The database step against a running simulated instance: the overwrite question over an
// attached database and over data files a removal kept, the login stage after the answer "no",
// and the failures that stop the step (the connection for the attach, the unpacking tool).
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"
#include "unit/UpdateServerProcess.h"

#include "app/Settings.h"
#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/sim/Pc.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/sqlserver/State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sq = sim::sqlserver;

const std::string Folder = "C:\\ValdoroSys\\FoodPOS\\";
const std::string DataFile = Folder + "Data\\Orvanti_data.mdf";
const std::string LogFile = Folder + "Data\\Orvanti_Log.ldf";
const std::string Record = Folder + "Download\\DN_FileInfo.ini";
const std::string RecordText = "[DOWNLOADINFO]\r\nRefresher.exe=1\r\n0001.sql=1\r\n";
const std::string ShopData = "the shop's sales of three years";
const std::string Caption = "ValdoroSys 푸드 데이터베이스 파일";
const std::string Question = Caption +
                             "이 이미 설치되어 있습니다.\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 "
                             "없습니다.\r\r지금 덮어쓰시겠습니까?";
const std::string ConnectionFailed = "데이터베이스에 접속하지 못했습니다.\r";

enum class Before {
    Nothing,      // a fresh PC
    KeptFiles,    // the shop's data files in Data\, not attached (a removal kept them)
    Attached,     // the shop's database attached, without the application login
};

struct DbCase {
    const char* name;
    Before before;
    bool serverRunning;
    std::string sevenZip; // a stand-in for the unpacking tool; empty: the real one
    std::deque<int> answers;
    bool result;
    std::vector<std::string> messages; // each shown text starts with its row
    bool ticked, enabled;
    bool shopDataKept;  // the data file still holds the shop's data
    bool attached;      // the database is attached afterwards
    bool login;         // the application login exists afterwards
    bool recordCleaned; // the scripts' keys left the download record
};
void PrintTo(const DbCase& c, std::ostream* os) {
    *os << c.name;
}

class DatabaseStep : public ::testing::TestWithParam<DbCase> {
protected:
    void SetUp() override {
        const DbCase& c = GetParam();
        SetupSettings.DatabasePassword = "Pa'ss]w0rd";
        sq::InstallOptions options;
        options.Version = "9.0";
        options.Mode = sq::SecurityMode::Mixed;
        options.SaPassword = SetupSettings.DatabasePassword;
        options.SysadminAccounts = {"POS-PC\\Owner"};
        std::string error;
        ASSERT_TRUE(sq::InstallInstance(sim::Pc::Current(), options, error)) << error;
        sim::AddService(sim::Pc::Current().GetStore(), "MSSQLSERVER", "SQL Server (MSSQLSERVER)",
                        sim::SERVICE_AUTO_START, c.serverRunning ? win::SERVICE_RUNNING : win::SERVICE_STOPPED);

        const fs::path food = fs::path("FTP") / "Update" / "Food" / "Setup";
        root_ = testsupport::SampleTreeCopy("db-step-tree", c.sevenZip.empty() ? std::map<std::string, std::string>{}
                                                                               : std::map<std::string, std::string>{
                                                                                     {"7za.exe", c.sevenZip}});
        fs::create_directories(root_ / food);
        fs::copy_file(fs::path(VALDORO_BINARY_DIR) / "update" / food / "DB.7z", root_ / food / "DB.7z");
        server_ = std::make_unique<testsupport::UpdateServerProcess>(root_);
        SetupSettings.UpdateServerHost = server_->HostPort();

        fixture_.StartUp();
        TSetupMainForm& f = form();
        f.SetupFolderEdit->SetText(Folder);
        f.SQLEngineCheckBox->SetChecked(true);
        f.SQLDBFileCheckBox->SetEnabled(true);
        f.SQLDBFileCheckBox->SetChecked(true);
        f.SQLVersion = 9;
        f.SQLPort = "1433"; // the instance's own port: nobody configured another
        ASSERT_TRUE(win::ForceDirectories(Folder + "Download"));
        ASSERT_TRUE(win::WriteFileBytes(Record, RecordText));

        if (c.before != Before::Nothing) {
            ASSERT_TRUE(win::ForceDirectories(Folder + "Data"));
            ASSERT_TRUE(win::WriteFileBytes(DataFile, ShopData));
            ASSERT_TRUE(win::WriteFileBytes(LogFile, "the shop's log"));
        }
        if (c.before == Before::Attached) {
            ASSERT_TRUE(f.ConnectDatabase(false, true, "", "", ""));
            f.DBScript->SQL = "exec sp_attach_db 'ValdoroSys', '" + DataFile + "', '" + LogFile + "'";
            f.DBScript->Execute();
            f.DisconnectDatabase();
            f.DBFileInstalled = true;
        }
    }
    void TearDown() override {
        // The server process goes with its service.
        sim::SetServiceState(sim::Pc::Current().GetStore(), "MSSQLSERVER", win::SERVICE_STOPPED);
        server_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    TSetupMainForm& form() { return fixture_.Form(); }
    static std::string Read(const std::string& path) {
        std::string data;
        return win::ReadFileBytes(path, data) ? data : "<missing>";
    }

    testsupport::TempPc pc_;
    testsupport::ScopedSettings settings_;
    testsupport::SetupFormFixture fixture_;
    fs::path root_;
    std::unique_ptr<testsupport::UpdateServerProcess> server_;
};

TEST_P(DatabaseStep, EndsAsTheRowSays) {
    const DbCase& c = GetParam();
    auto& ui = fixture_.Ui();
    ui.answers.assign(c.answers.begin(), c.answers.end());

    EXPECT_EQ(form().InstallDatabaseFile(), c.result);

    const auto texts = ui.Texts();
    ASSERT_EQ(texts.size(), c.messages.size()) << ::testing::PrintToString(texts);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].substr(0, c.messages[i].size()), c.messages[i]) << texts[i];
    EXPECT_TRUE(ui.answers.empty()); // every question the row answers was asked
    EXPECT_EQ(form().SQLDBFileCheckBox->Checked(), c.ticked);
    EXPECT_EQ(form().SQLDBFileCheckBox->Enabled(), c.enabled);
    EXPECT_EQ(Read(DataFile) == ShopData, c.shopDataKept);
    EXPECT_EQ(Read(Record) == RecordText, !c.recordCleaned);
    if (c.recordCleaned) {
        EXPECT_EQ(Read(Record).find("0001.sql"), std::string::npos);
    }

    sq::InstanceInfo info;
    std::string error;
    ASSERT_TRUE(sq::DescribeInstance(sim::Pc::Current(), "MSSQLSERVER", info, error)) << error;
    const auto database = std::find_if(info.Databases.begin(), info.Databases.end(),
                                       [](const sq::DatabaseInfo& d) { return d.Name == "ValdoroSys"; });
    EXPECT_EQ(database != info.Databases.end(), c.attached);
    if (database != info.Databases.end() && c.attached) {
        ASSERT_FALSE(database->Files.empty());
        EXPECT_EQ(database->Files[0], DataFile);
    }
    const bool login = std::any_of(info.Logins.begin(), info.Logins.end(),
                                   [](const sq::LoginInfo& l) { return l.Name == "tolvek"; });
    EXPECT_EQ(login, c.login);
}

const std::string FailingTool = "#!/bin/sh\nexit 2\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, DatabaseStep,
    ::testing::Values(
        DbCase{"fresh_pc", Before::Nothing, true, "", {}, true, {}, true, false, false, true, true, true},
        // The attach cannot happen: the run must not end as if the database were there.
        DbCase{"connection_fails_for_the_attach", Before::Nothing, false, "", {}, false, {ConnectionFailed}, false,
               true, false, false, false, false},
        DbCase{"extractor_fails",
               Before::Nothing,
               true,
               FailingTool,
               {},
               false,
               {Caption + "(DB.7z) 파일을 복사하지 못했습니다.\r" + win::SysErrorMessage(win::E_FAIL)},
               false,
               true,
               false,
               false,
               false,
               false},
        // Files a removal kept: "no" attaches them as they are, "yes" replaces them.
        DbCase{"kept_data_answered_no", Before::KeptFiles, true, "", {win::IDNO}, true, {Question}, true, false, true,
               true, true, false},
        DbCase{"kept_data_answered_yes", Before::KeptFiles, true, "", {win::IDYES}, true, {Question}, true, false, false,
               true, true, true},
        DbCase{"kept_data_no_and_the_connection_fails", Before::KeptFiles, false, "", {win::IDNO}, false,
               {Question, ConnectionFailed}, false, true, true, false, false, false},
        // An attached database without its login (a run ended before the login stage): "no"
        // keeps the data and still makes the login.
        DbCase{"attached_answered_no_makes_the_login", Before::Attached, true, "", {win::IDNO}, true, {Question}, true,
               true, true, true, true, false},
        DbCase{"attached_answered_yes", Before::Attached, true, "", {win::IDYES}, true, {Question}, true, false, false,
               true, true, true}),
    testsupport::ByName());

} // namespace
