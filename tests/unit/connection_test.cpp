// The database connection of the main window: what each call sets on the connection (host and
// port, login, database, authentication), the message of a failed call, an open connection
// kept whatever a later call asks for, and closing.
#include "unit/SetupFormFixture.h"
#include "unit/TestSupport.h"

#include "app/Settings.h"
#include "platform/Database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the start of a failure text: the checks below require the shown text to begin with it and
// to be longer.
const std::string Failed = "데이터베이스에 접속하지 못했습니다.\r";

// One call of ConnectDatabase. The first six fields are its arguments plus the form's SQLPort, and
// the last four are the connection properties expected afterwards.
struct ConnectCase {
    const char* name;
    bool showErrors, useMaster;
    std::string server, port, database;
    // Assigned to the form's SQLPort before the call. The rows show it supplies the port whenever
    // the port argument is empty.
    std::string sqlPort;
    // The connection after the call.
    std::string serverText, username, databaseName, authentication;
};
// Lets googletest print a row by its name instead of dumping every field.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

// No server answers on this PC, so each call fails after it has set up the connection.
const ConnectCase Cases[] = {
    {"this computer at SQLPort", false, false, "", "", "", "4171", "POS01,4171", "", "ValdoroSys", "auWindows"},
    {"master for administrative work", true, true, "", "", "", "4171", "POS01,4171", "", "master", "auWindows"},
    {"another SQLPort", false, false, "", "", "", "1433", "POS01,1433", "", "ValdoroSys", "auWindows"},
    {"a given port", false, false, "", "4172", "", "4171", "POS01,4172", "", "ValdoroSys", "auWindows"},
    {"a server with an empty port uses SQLPort", false, false, "127.0.0.1", "", "ValdoroSys", "4173",
     "127.0.0.1,4173", "tolvek", "ValdoroSys", "auServer"},
    {"a server with master logs in as sa and ignores the database", false, true, "127.0.0.1", "4171", "Shop", "4171",
     "127.0.0.1,4171", "sa", "master", "auServer"},
    {"a server and another database", false, false, "127.0.0.1", "4171", "Shop", "4171", "127.0.0.1,4171", "tolvek",
     "Shop", "auServer"},
};

class Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, SetsUpTheConnectionAndReportsOnlyWhenAsked) {
    const ConnectCase& c = GetParam();
    // The simulated PC is named POS01, which is the name the no-server rows expect in serverText.
    testsupport::TempPc pc("xp-sp3", sim::CreateOptions{"POS01", "", {}});
    testsupport::ScopedSettings settings;
    // Set so the password check can tell whether the call copied it: only rows with a username
    // expect it.
    SetupSettings.DatabasePassword = "pass-word";
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    f.SQLPort = c.sqlPort;

    // Every row fails because nothing answers, yet the properties checked next were set before the
    // attempt.
    EXPECT_FALSE(f.ConnectDatabase(c.showErrors, c.useMaster, c.server, c.port, c.database));

    TUniConnection& connection = *f.DBConnection;
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.Server, c.serverText);
    EXPECT_EQ(connection.Username, c.username);
    // With Windows authentication, the username and the password both stay empty.
    EXPECT_EQ(connection.Password, c.username.empty() ? "" : "pass-word");
    EXPECT_EQ(connection.Database, c.databaseName);
    EXPECT_EQ(connection.SpecificOptions["Authentication"], c.authentication);
    const std::vector<std::string> texts = fixture.Ui().Texts();
    if (c.showErrors) {
        ASSERT_EQ(texts.size(), 1u);
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(texts[0].rfind(Failed, 0), 0u) << texts[0];
        EXPECT_GT(texts[0].size(), Failed.size()) << "the client's reason follows";
    } else {
        EXPECT_TRUE(texts.empty());
    }
}

// ByName names each instance after its row, via PrintTo's name field.
INSTANTIATE_TEST_SUITE_P(Calls, Connect, ::testing::ValuesIn(Cases), testsupport::ByName());

// Neither close follows an open, yet each reports success and shows no message.
TEST(Disconnect, AClosedConnectionIsClosedAlready) {
    testsupport::TempPc pc("xp-sp3");
    testsupport::SetupFormFixture fixture;
    EXPECT_TRUE(fixture.Form().DisconnectDatabase());
    EXPECT_TRUE(fixture.Form().DisconnectDatabase());
    EXPECT_TRUE(fixture.Ui().Texts().empty());
}

TEST(OpenConnection, IsKeptWhateverTheNextCallAsksForUntilClosed) {
    testsupport::ScopedEnv pcsim("VALDORO_PCSIM", testsupport::PcsimPath());
    testsupport::TempPc pc("xp-sp3", sim::CreateOptions{"POS01", "", {}});
    testsupport::SetupFormFixture fixture;
    TSetupMainForm& f = fixture.Form();
    // An instance that really listens. Port() is empty when it does not, and the assertion below
    // stops the test in that case.
    testsupport::RunningInstance instance("POS01\\Owner");
    f.SQLPort = instance.Port();
    ASSERT_NE(f.SQLPort, "") << "the instance does not listen";

    // On failure, the message texts shown are printed with the assertion.
    ASSERT_TRUE(f.ConnectDatabase(true, true, "", "", "")) << testing::PrintToString(fixture.Ui().Texts());
    TUniConnection& connection = *f.DBConnection;
    EXPECT_EQ(connection.Server, "POS01," + f.SQLPort);
    EXPECT_EQ(connection.Database, "master");

    // The product database on another server as the application login: true, and still master.
    EXPECT_TRUE(f.ConnectDatabase(true, false, "127.0.0.1", "1", "Shop"));
    // The second call returns true on the open connection without changing it: server, database
    // and login remain those of the first call.
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.Server, "POS01," + f.SQLPort);
    EXPECT_EQ(connection.Database, "master");
    EXPECT_EQ(connection.Username, "");

    // Closing succeeds and leaves the connection closed, a second close of the closed connection
    // also succeeds, and neither shows a message.
    EXPECT_TRUE(f.DisconnectDatabase());
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(f.DisconnectDatabase());
    EXPECT_TRUE(fixture.Ui().Texts().empty());
}

} // namespace
