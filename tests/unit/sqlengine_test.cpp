// The simulated SQL Server's engine: logins and the statements the setup sends, with the
// server's own errors, on a throw-away PC with an installed instance.
#include "platform/sim/Pc.h"
#include "platform/sim/sqlserver/Engine.h"
#include "platform/sim/sqlserver/State.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::sqlserver::BatchResult;
using sim::sqlserver::Engine;
using sim::sqlserver::LoginRequest;
using sim::sqlserver::Message;
using sim::sqlserver::Session;

// The password holds a single quote and a closing bracket, so every statement that embeds it must
// double the quote. Logins compare against this raw value, which is why the doubled form is
// refused after the setup's statements run.
constexpr const char* kPassword = "qu'im]bre";
// The apostrophe in the folder is doubled inside statement literals, but State() and Locked() see
// the path with a single quote, as the engine stores it.
constexpr const char* kFolder = "D:\\O'Neil\\Food\\Data\\";

// Gives the PC drives C: and D:, so the database files under kFolder have a drive to be created
// on; the second number of each pair is passed through as given.
sim::CreateOptions FixedD() {
    sim::CreateOptions options;
    options.drives = {{'C', 3}, {'D', 3}};
    return options;
}

// Formats a message the way the server's console prints it. Tests compare whole strings, so
// changing this format changes every expected value in the file.
std::string Describe(const Message& message) {
    return "Msg " + std::to_string(message.Number) + ", Level " + std::to_string(message.Severity) + ", State " +
           std::to_string(message.State) + ": " + message.Text;
}

// A batch's outcome in one line: its errors and informational messages, else its rows.
std::string Describe(const BatchResult& result) {
    // All messages come first and then the rows of every result set, whatever order the engine
    // produced them in. A batch that changes database and then selects therefore reads "Msg 5701
    // ... / ValdoroSys".
    std::string text;
    for (const Message& message : result.Messages)
        text += (text.empty() ? "" : " / ") + Describe(message);
    for (const auto& set : result.Results)
        for (const auto& row : set.Rows) {
            std::string line;
            for (const auto& value : row)
                line += (line.empty() ? "" : "|") + value.value_or("NULL");
            text += (text.empty() ? "" : " / ") + line;
        }
    // "ok" stands both for a statement with no output and for a select that matched no rows. The
    // checks that a login or database does not exist rely on this.
    return text.empty() ? "ok" : text;
}

// An instance on a fresh PC (D: a fixed drive), an engine and an administrator's session.
class SqlEngineTest : public ::testing::Test {
protected:
    // Installs the instance with sa's password and POS-PC\Owner as a sysadmin account, then binds
    // an engine to the default instance name and logs that Windows account into admin_. A failed
    // ASSERT here returns from Install, not from the calling test.
    void Install(const std::string& version, sim::sqlserver::SecurityMode mode = sim::sqlserver::SecurityMode::Mixed) {
        sim::sqlserver::InstallOptions options;
        options.Version = version;
        options.Mode = mode;
        options.SaPassword = kPassword;
        options.SysadminAccounts = {"POS-PC\\Owner"};
        std::string error;
        // Works on sim::Pc::Current(), the same PC that Locked and State query.
        ASSERT_TRUE(sim::sqlserver::InstallInstance(sim::Pc::Current(), options, error)) << error;
        // The engine is built only after the install, because it is bound to the instance by name.
        engine_ = std::make_unique<Engine>(sim::Pc::Current(), "MSSQLSERVER");
        Message error2;
        // Every Run call executes as this session, so admin_ is the instance's administrator
        // throughout a test.
        ASSERT_TRUE(engine_->Login(Windows("POS-PC\\Owner"), admin_, error2)) << error2.Text;
    }

    // Builds an SQL-authentication request. An empty database lets the engine pick the login's
    // default database, which is how the product's login lands in ValdoroSys.
    static LoginRequest Sql(const std::string& user, const std::string& password, const std::string& database = "") {
        LoginRequest request;
        request.User = user;
        request.Password = password;
        request.Database = database;
        return request;
    }
    // A Windows request carries no password; the engine matches the account name without regard to
    // case, as the lowercase installer account shows.
    static LoginRequest Windows(const std::string& user) {
        LoginRequest request;
        request.Windows = true;
        request.User = user;
        return request;
    }

    // Runs on admin_, so the session's current database and open transaction carry over from one
    // Run to the next. A "use [ValdoroSys]" in one case makes the later cases run in ValdoroSys.
    std::string Run(const std::string& batch) { return Describe(engine_->Execute(admin_, batch)); }

    // Maps the Windows path to a host path, creates its folders and writes a placeholder. Attach
    // needs the file to exist; a missing one fails with operating system error 3.
    void MakeFile(const std::string& windowsPath) {
        const auto host = pc_->Host(windowsPath);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host) << "pages";
    }
    // Asks the PC's store whether the host file is locked; attaching takes this lock and detaching
    // or stopping the server releases it.
    bool Locked(const std::string& windowsPath) {
        return sim::Pc::Current().GetStore().IsLocked(pc_->Host(windowsPath));
    }
    // Dumps the instance's catalog: each user database with its files, users and their roles, then
    // each login with its default database and server roles. EXPECT_TRUE is used because ASSERT_*
    // cannot appear in a function that returns a value.
    std::string State() {
        sim::sqlserver::InstanceInfo info;
        std::string error;
        EXPECT_TRUE(sim::sqlserver::DescribeInstance(sim::Pc::Current(), "MSSQLSERVER", info, error));
        std::string text;
        for (const auto& database : info.Databases) {
            // System databases are left out, so only attached databases appear in the dump.
            if (database.System) continue;
            text += database.Name + ":";
            for (const auto& file : database.Files)
                text += " " + file;
            for (const auto& user : database.Users) {
                text += "; user " + user.Name + "=" + user.Login;
                for (const auto& role : user.Roles)
                    text += " " + role;
            }
            text += "\n";
        }
        for (const auto& login : info.Logins) {
            text += "login " + login.Name + " default " + login.DefaultDatabase;
            for (const auto& role : login.ServerRoles)
                text += " " + role;
            text += "\n";
        }
        return text;
    }

    // The attach the setup sends, with its literals quoted as it quotes them.
    std::string AttachStatement() {
        // Quotes are doubled as the setup sends them. The setup test compares statements against
        // this text to skip the attach on its second round.
        return "exec sp_attach_db 'ValdoroSys', 'D:\\O''Neil\\Food\\Data\\Orvanti_data.mdf', "
               "'D:\\O''Neil\\Food\\Data\\Orvanti_Log.ldf'";
    }
    // Creates the two files that the attach statement names.
    void MakeDatabaseFiles() {
        MakeFile(std::string(kFolder) + "Orvanti_data.mdf");
        MakeFile(std::string(kFolder) + "Orvanti_Log.ldf");
    }

    // Lets a loop install a different release on a PC with no earlier instance. The engine and
    // session are dropped first, so nothing bound to the old PC outlives it.
    void FreshPc() {
        engine_.reset();
        admin_ = Session{};
        // The old TempPc is destroyed before the new one is built, so the two never exist at the
        // same time.
        pc_.reset();
        pc_ = std::make_unique<testsupport::TempPc>("xp-sp3", FixedD());
    }

    // Each test starts with its own temporary PC before its body runs.
    std::unique_ptr<testsupport::TempPc> pc_ = std::make_unique<testsupport::TempPc>("xp-sp3", FixedD());
    // Stays null until Install, so tests must call Install before Run.
    std::unique_ptr<Engine> engine_;
    Session admin_;
};

// The statements of the database step, in order, for the two families of releases; run twice,
// the second time the conditional ones create nothing and the role statements pass again.
TEST_F(SqlEngineTest, TheSetupsStatementsAttachAndGrantOnEveryRelease) {
    // Each release family gets its own statement list: syslogins and sp_addlogin for 8.0, sys
    // views and CREATE LOGIN for 10.50.
    const struct {
        const char* version;
        std::vector<std::string> statements;
    } cases[] = {
        {"8.0",
         {"use [master]", AttachStatement(), "use [master]",
          "if not exists (select * from master.dbo.syslogins where name = 'tolvek') "
          "exec sp_addlogin 'tolvek', 'qu''im]bre', 'ValdoroSys'",
          "use [ValdoroSys]",
          "if not exists (select * from dbo.sysusers where name = 'tolvek') exec sp_adduser 'tolvek', 'tolvek'",
          "exec sp_addrolemember N'db_accessadmin', N'tolvek'", "exec sp_addrolemember N'db_backupoperator', N'tolvek'",
          "exec sp_addrolemember N'db_datareader', N'tolvek'", "exec sp_addrolemember N'db_datawriter', N'tolvek'",
          "exec sp_addrolemember N'db_ddladmin', N'tolvek'", "exec sp_addrolemember N'db_owner', N'tolvek'",
          "exec sp_addsrvrolemember 'tolvek', 'sysadmin'"}},
        {"10.50",
         {"use [master]", AttachStatement(), "use [master]",
          "IF NOT EXISTS (SELECT * FROM sys.server_principals WHERE name = N'tolvek') "
          "CREATE LOGIN [tolvek] WITH PASSWORD=N'qu''im]bre', DEFAULT_DATABASE=[ValdoroSys], "
          "DEFAULT_LANGUAGE=[한국어], CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF",
          "use [ValdoroSys]",
          "IF NOT EXISTS (SELECT * FROM sys.database_principals WHERE name = N'tolvek') "
          "CREATE USER [tolvek] FOR LOGIN [tolvek] WITH DEFAULT_SCHEMA=[dbo]",
          "exec sp_addrolemember N'db_accessadmin', N'tolvek'", "exec sp_addrolemember N'db_backupoperator', N'tolvek'",
          "exec sp_addrolemember N'db_datareader', N'tolvek'", "exec sp_addrolemember N'db_datawriter', N'tolvek'",
          "exec sp_addrolemember N'db_ddladmin', N'tolvek'", "exec sp_addrolemember N'db_owner', N'tolvek'",
          "exec sp_addsrvrolemember 'tolvek', 'sysadmin'"}},
    };
    // FreshPc is needed because each case installs a new instance of its release.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FreshPc();
        Install(c.version);
        MakeDatabaseFiles();
        // The second round checks that the setup can run again. The IF NOT EXISTS guards skip
        // creation, and repeated role memberships succeed with no error.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& statement : c.statements) {
                // A second attach would fail with Msg 1801 because the database already exists, so
                // it is skipped.
                if (round == 1 && statement == AttachStatement()) continue;
                const BatchResult result = engine_->Execute(admin_, statement);
                // Only errors fail the test; informational messages such as 5701 from "use" pass.
                for (const Message& message : result.Messages)
                    EXPECT_FALSE(message.IsError()) << statement << ": " << Describe(message);
            }
        }
        // Roles appear in the engine's order, not the order they were granted. tolvek defaults to
        // ValdoroSys and holds sysadmin.
        EXPECT_EQ(State(),
                  "ValdoroSys: D:\\O'Neil\\Food\\Data\\Orvanti_data.mdf D:\\O'Neil\\Food\\Data\\Orvanti_Log.ldf; "
                  "user tolvek=tolvek db_owner db_accessadmin db_ddladmin db_backupoperator db_datareader "
                  "db_datawriter\n"
                  "login POS-PC\\Owner default master sysadmin\n"
                  "login sa default master sysadmin\n"
                  "login tolvek default ValdoroSys sysadmin\n");
        // The attach holds both files locked while the database is attached.
        EXPECT_TRUE(Locked(std::string(kFolder) + "Orvanti_data.mdf"));
        EXPECT_TRUE(Locked(std::string(kFolder) + "Orvanti_Log.ldf"));

        // The product's login with the password as given, quote and bracket included.
        Session product;
        Message error;
        // The raw password works, which shows the engine stored the literal with its doubled quote
        // undone once.
        ASSERT_TRUE(engine_->Login(Sql("tolvek", kPassword), product, error)) << error.Text;
        // No database was requested, so the session opens the login's default database, set by the
        // third argument of sp_addlogin or by DEFAULT_DATABASE.
        EXPECT_EQ(product.Database, "ValdoroSys");
        // The doubled form, as written inside the statement, must fail. It would succeed only if
        // the quotes had been kept as typed.
        EXPECT_FALSE(engine_->Login(Sql("tolvek", "qu''im]bre"), product, error));
        EXPECT_EQ(Describe(error), "Msg 18456, Level 14, State 1: Login failed for user 'tolvek'.");
    }
}

// Texts from outside are data: quotes, brackets and statement text inside literals are stored.
TEST_F(SqlEngineTest, LiteralsAndBracketedNamesAreStoredExactly) {
    Install("11.0");
    const struct {
        const char* name;
        const char* statement;
        const char* login;    // the login it makes
        const char* password; // the password that login takes
    } cases[] = {
        {"quote_doubled", "CREATE LOGIN [o'neil] WITH PASSWORD=N'it''s'", "o'neil", "it's"},
        {"bracket_doubled", "CREATE LOGIN [a]]b] WITH PASSWORD=N']]'", "a]b", "]]"},
        {"statement_in_password", "CREATE LOGIN [x] WITH PASSWORD=N'''); DROP LOGIN [sa]; --'", "x",
         "'); DROP LOGIN [sa]; --"},
        {"comment_marks_in_literal", "exec sp_addlogin N'y', N'/* -- */'", "y", "/* -- */"},
        {"korean_name", "exec sp_addlogin N'점원', N'비밀'", "점원", "비밀"},
        {"quoted_identifier", "CREATE LOGIN \"q\"\"r\" WITH PASSWORD=N'p'", "q\"r", "p"},
    };
    // Each case creates a login and then logs in with the decoded name and password. Success
    // proves the literal or identifier was stored exactly as it decodes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.statement), "ok");
        Session session;
        Message error;
        EXPECT_TRUE(engine_->Login(Sql(c.login, c.password), session, error)) << error.Text;
        // Logs out so the next case starts with no extra session open.
        engine_->Logout(session);
    }
    // sa still exists, so the DROP LOGIN text inside the password literal was stored as data and
    // never ran.
    EXPECT_EQ(Run("SELECT name FROM sys.server_principals WHERE name = N'sa'"), "sa");
}

// Anything outside the known shapes is refused whole: nothing of the batch runs.
TEST_F(SqlEngineTest, MalformedBatchesAreSyntaxErrorsAndRunNothing) {
    Install("10.50");
    const struct {
        const char* name;
        const char* batch;
        const char* expected;
    } cases[] = {
        {"missing_comma", "exec sp_addlogin 'a', 'b' exec sp_addlogin 'c' 'd'",
         "Msg 102, Level 15, State 1: Incorrect syntax near 'd'."},
        {"unclosed_literal", "exec sp_addlogin 'a', 'b",
         "Msg 105, Level 15, State 1: Unclosed quotation mark after the character string 'b'. / "
         "Msg 102, Level 15, State 1: Incorrect syntax near 'b'."},
        {"unclosed_bracket", "exec sp_addlogin 'a' use [master",
         "Msg 105, Level 15, State 1: Unclosed quotation mark after the character string 'master'. / "
         "Msg 102, Level 15, State 1: Incorrect syntax near 'master'."},
        {"unclosed_comment", "exec sp_addlogin 'a' /* /* */", "Msg 113, Level 15, State 1: Missing end comment mark '*/'."},
        {"keyword_as_name", "exec sp_addlogin 'a' use select", "Msg 156, Level 15, State 1: Incorrect syntax near the keyword 'select'."},
        {"trailing_comma", "exec sp_addlogin 'a',", "Msg 102, Level 15, State 1: Incorrect syntax near ','."},
        {"variable", "exec sp_addlogin 'a' exec sp_addlogin @name",
         "Msg 137, Level 15, State 2: Must declare the scalar variable \"@name\"."},
        {"other_statement", "exec sp_addlogin 'a' DROP DATABASE [ValdoroSys]",
         "Msg 156, Level 15, State 1: Incorrect syntax near the keyword 'DROP'."},
        {"unknown_word", "exec sp_addlogin 'a' shrink [ValdoroSys]", "Msg 102, Level 15, State 1: Incorrect syntax near 'shrink'."},
        {"dynamic_sql", "exec sp_addlogin 'a' exec ('select 1')", "Msg 102, Level 15, State 1: Incorrect syntax near '('."},
        {"semicolon_inside_if", "IF NOT EXISTS (SELECT * FROM sys.databases WHERE name = N'x';) exec sp_addlogin 'a'",
         "Msg 102, Level 15, State 1: Incorrect syntax near ';'."},
        {"too_long_name", "exec sp_addlogin 'a' use [aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa]",
         "Msg 103, Level 15, State 1: The identifier that starts with "
         "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' "
         "is too long. Maximum length is 128."},
        {"empty_name", "exec sp_addlogin 'a' use []",
         "Msg 1038, Level 15, State 4: An object or column name is missing or empty. For SELECT INTO statements, "
         "verify each column has a column name. In other statements, look for empty alias names. Aliases defined as "
         "\"\" or [] are not allowed. Change the alias to a valid name."},
        {"unknown_object_ends_batch", "exec sp_addlogin 'a' select name from sys.tables",
         "Msg 208, Level 16, State 1: Invalid object name 'sys.tables'."},
        {"unknown_column_ends_batch", "exec sp_addlogin 'a' select name from sys.databases where type = 'S'",
         "Msg 207, Level 16, State 1: Invalid column name 'type'."},
    };
    // Every batch begins with a valid sp_addlogin 'a'. Finding no login 'a' afterwards proves the
    // whole batch was refused before any statement ran. This holds even for unknown objects and
    // columns, which are reported before execution.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.batch), c.expected);
        EXPECT_EQ(Run("select name from sys.server_principals where name = 'a'"), "ok");
    }
    // Deep nesting is refused, not followed until the stack runs out.
    const std::string deep = "exec sp_addlogin 'a' IF " + std::string(100000, '(');
    EXPECT_EQ(Run(deep), "Msg 191, Level 15, State 1: Some part of your SQL statement is nested too deeply. Rewrite "
                         "the query or break it up into smaller queries.");
    std::string blocks = "exec sp_addlogin 'a' ";
    // Nested begin blocks take the same depth limit; only the message number is checked.
    for (int i = 0; i < 100000; ++i)
        blocks += "begin ";
    EXPECT_EQ(Run(blocks).substr(0, 8), "Msg 191,");
    // Neither deep batch created login 'a'.
    EXPECT_EQ(Run("select name from sys.server_principals where name = 'a'"), "ok");
    // Lines are counted for the error.
    const BatchResult result = engine_->Execute(admin_, "use [master]\n-- note\nexec sp_addlogin 'a' 'b'");
    ASSERT_EQ(result.Messages.size(), 1u);
    EXPECT_EQ(result.Messages[0].Line, 3);
}

TEST_F(SqlEngineTest, AttachAndDetachHoldAndReleaseTheFiles) {
    Install("10.50");
    MakeDatabaseFiles();
    // The other file exists, so the in-use case fails on the locked data file and not on a missing
    // first file.
    MakeFile("D:\\Other\\other.mdf");
    const std::string data = std::string(kFolder) + "Orvanti_data.mdf";
    // The data path with its quote doubled, for embedding inside a literal. The error message
    // reports the path in its single-quote form.
    const std::string dataLiteral = "D:\\O''Neil\\Food\\Data\\Orvanti_data.mdf";
    const struct {
        const char* name;
        std::string batch;
        std::string expected;
    } cases[] = {
        {"attach_two_files", AttachStatement(), "ok"},
        {"attach_again", AttachStatement(),
         "Msg 1801, Level 16, State 3: Database 'ValdoroSys' already exists. Choose a different database name."},
        {"attach_missing_file", "exec sp_attach_db @dbname = N'Gone', @filename1 = N'D:\\Gone\\gone.mdf'",
         "Msg 5120, Level 16, State 101: Unable to open the physical file \"D:\\Gone\\gone.mdf\". Operating system "
         "error 3: \"3(경로를 찾지 못했습니다.)\"."},
        {"attach_file_in_use", "exec sp_attach_db N'Copy', N'D:\\Other\\other.mdf', N'" + dataLiteral + "'",
         "Msg 5120, Level 16, State 101: Unable to open the physical file \"" + data +
             "\". Operating system error 32: \"32(다른 프로그램이 파일을 쓰고 있어 작업을 할 수 없습니다.)\"."},
        {"attach_without_files", "exec sp_attach_db N'Empty'",
         "Msg 201, Level 16, State 4: Procedure or function 'sp_attach_db' expects parameter '@filename1', which was "
         "not supplied."},
        {"unknown_parameter", "exec sp_detach_db @db = N'ValdoroSys'",
         "Msg 8145, Level 16, State 2: @db is not a parameter for procedure sp_detach_db."},
        {"detach_system_database", "exec sp_detach_db 'master'",
         "Msg 7940, Level 16, State 1: System databases master, model, msdb, and tempdb cannot be detached."},
        {"detach_unknown", "exec sp_detach_db 'Nothing'",
         "Msg 15010, Level 16, State 1: The database 'Nothing' does not exist. Supply a valid database name. To see "
         "available databases, use sys.databases."},
        {"unknown_procedure", "exec sp_dropdb 'ValdoroSys'",
         "Msg 2812, Level 16, State 62: Could not find stored procedure 'sp_dropdb'."},
    };
    // The cases run in order on one instance: the first attach succeeds, and the later cases fail
    // against that state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.batch), c.expected);
    }
    // The first attach still holds the data file after all the failed statements.
    EXPECT_TRUE(Locked(data));
    // The failed attach took no lock, even on the existing file listed first.
    EXPECT_FALSE(Locked("D:\\Other\\other.mdf")); // the failed attach holds nothing

    // A connection in the database (the POS program) keeps it attached.
    Session pos;
    Message error;
    // sa opens a session directly in ValdoroSys, so the database is in use by a connection other
    // than admin_.
    ASSERT_TRUE(engine_->Login(Sql("sa", kPassword, "ValdoroSys"), pos, error)) << error.Text;
    // The batch switches to master first so that admin_ itself is not in the database. Detach
    // still fails because of the other session.
    EXPECT_EQ(Run("use [master] exec sp_detach_db 'ValdoroSys'"),
              "Msg 5701, Level 0, State 1: Changed database context to 'master'. / "
              "Msg 3703, Level 16, State 2: Cannot detach the database 'ValdoroSys' because it is currently in use.");
    EXPECT_TRUE(Locked(data));
    // The connection that detaches counts too.
    EXPECT_EQ(Describe(engine_->Execute(pos, "exec sp_detach_db 'ValdoroSys'")),
              "Msg 3703, Level 16, State 2: Cannot detach the database 'ValdoroSys' because it is currently in use.");
    engine_->Logout(pos);
    // The lowercase name still matches, so database names are compared without case. The named
    // @dbname parameter is accepted.
    EXPECT_EQ(Run("exec sp_detach_db @dbname = N'valdorosys'"), "ok");
    // Detaching releases both the data file and the log file.
    EXPECT_FALSE(Locked(data));
    EXPECT_FALSE(Locked(std::string(kFolder) + "Orvanti_Log.ldf"));
    // "ok" means no row, so the database is gone from the catalog.
    EXPECT_EQ(Run("select name from sys.databases where name = 'ValdoroSys'"), "ok");
    // Attached again from the same files.
    EXPECT_EQ(Run(AttachStatement()), "ok");
    EXPECT_TRUE(Locked(data));

    // A stopped server lets the files go; a started one takes them again, also after a restart
    // of the PC has ended every lock.
    sim::sqlserver::CloseDatabaseFiles(sim::Pc::Current(), "MSSQLSERVER");
    EXPECT_FALSE(Locked(data));
    sim::sqlserver::OpenDatabaseFiles(sim::Pc::Current(), "MSSQLSERVER");
    EXPECT_TRUE(Locked(data));
    // Clearing every lock in the store, as a restart of the PC does, leaves the engine's catalog
    // unchanged.
    sim::Pc::Current().GetStore().UnlockAll();
    // The lowercase instance name is accepted, and both files of the attached database are locked
    // again.
    sim::sqlserver::OpenDatabaseFiles(sim::Pc::Current(), "mssqlserver");
    EXPECT_TRUE(Locked(data));
    EXPECT_TRUE(Locked(std::string(kFolder) + "Orvanti_Log.ldf"));
    // The master data file under the instance's folder is not reported locked.
    EXPECT_FALSE(Locked("C:\\Program Files\\Microsoft SQL Server\\MSSQL10_50.MSSQLSERVER\\MSSQL\\DATA\\master.mdf"));
}

TEST_F(SqlEngineTest, LoginsFollowTheSecurityModeAndTheDefaultDatabase) {
    Install("10.50");
    // A login may name a default database that does not exist; the failure only appears when it
    // logs in without asking for another database (Msg 4064).
    EXPECT_EQ(Run("exec sp_addlogin 'clerk', 'pw', 'Missing'"), "ok");
    // With no default database given, the login defaults to master.
    EXPECT_EQ(Run("exec sp_addlogin 'reader', 'pw'"), "ok");
    const struct {
        const char* name;
        LoginRequest request;
        const char* expected; // the session's database, or the error
    } cases[] = {
        {"sa", Sql("sa", kPassword), "master"},
        {"sa_any_case", Sql("SA", kPassword), "master"},
        {"sa_wrong_password", Sql("sa", "quimbre"), "Msg 18456, Level 14, State 1: Login failed for user 'sa'."},
        {"password_case_matters", Sql("sa", "QU'IM]BRE"), "Msg 18456, Level 14, State 1: Login failed for user 'sa'."},
        {"unknown_login", Sql("nobody", ""), "Msg 18456, Level 14, State 1: Login failed for user 'nobody'."},
        {"windows_installer_account", Windows("pos-pc\\owner"), "master"},
        {"windows_other_account", Windows("POS-PC\\Guest"), "Msg 18456, Level 14, State 1: Login failed for user 'POS-PC\\Guest'."},
        {"windows_name_as_sql_login", Sql("POS-PC\\Owner", ""), "Msg 18456, Level 14, State 1: Login failed for user 'POS-PC\\Owner'."},
        {"database_missing", Sql("sa", kPassword, "ValdoroSys"),
         "Msg 4060, Level 11, State 1: Cannot open database \"ValdoroSys\" requested by the login. The login failed."},
        {"default_database_missing", Sql("clerk", "pw"), "Msg 4064, Level 11, State 1: Cannot open user default database. Login failed."},
        {"no_user_in_database", Sql("reader", "pw", "model"),
         "Msg 4060, Level 11, State 1: Cannot open database \"model\" requested by the login. The login failed."},
        {"guest_of_master", Sql("reader", "pw"), "master"},
    };
    // A case passes if a successful login opens the expected database, or if a failed login gives
    // the expected message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        Message error;
        const bool ok = engine_->Login(c.request, session, error);
        EXPECT_EQ(ok ? session.Database : Describe(error), c.expected);
        // Only a successful login opened a session, so only that one is logged out.
        if (ok) engine_->Logout(session);
    }
    // The installer's Windows account administers the instance.
    Session owner;
    Message error;
    // The installer's Windows account, given sysadmin at install, grants reader the dbcreator
    // role.
    ASSERT_TRUE(engine_->Login(Windows("POS-PC\\Owner"), owner, error));
    EXPECT_EQ(Describe(engine_->Execute(owner, "exec sp_addsrvrolemember 'reader', 'dbcreator'")), "ok");
    // A login without rights is refused the administrative statements.
    Session reader;
    ASSERT_TRUE(engine_->Login(Sql("reader", "pw"), reader, error));
    // dbcreator does not cover creating logins, so sp_addlogin is refused with Msg 15247.
    EXPECT_EQ(Describe(engine_->Execute(reader, "exec sp_addlogin 'x', 'y'")),
              "Msg 15247, Level 16, State 1: User does not have permission to perform this action.");
    // reader has no user in model, so changing to it fails with Msg 916.
    EXPECT_EQ(Describe(engine_->Execute(reader, "use [model]")),
              "Msg 916, Level 14, State 1: The server principal \"reader\" is not able to access the database \"model\" "
              "under the current security context.");
    // A database creator owns what it attaches: it may use it, grant in it and detach it.
    MakeDatabaseFiles();
    // In one batch reader attaches, switches in and grants clerk access. Only the context message
    // comes back, so every step was allowed to the database's creator.
    EXPECT_EQ(Describe(engine_->Execute(reader, AttachStatement() + " use [ValdoroSys] exec sp_grantdbaccess 'clerk'")),
              "Msg 5701, Level 0, State 1: Changed database context to 'ValdoroSys'.");
    Session other;
    // clerk can now open ValdoroSys, which shows the grant took effect even though clerk's missing
    // default database remains.
    ASSERT_TRUE(engine_->Login(Sql("clerk", "pw", "ValdoroSys"), other, error)) << error.Text;
    // A plain user of the database may not detach it.
    EXPECT_EQ(Describe(engine_->Execute(other, "use [master] exec sp_detach_db 'ValdoroSys'")),
              "Msg 5701, Level 0, State 1: Changed database context to 'master'. / "
              "Msg 15247, Level 16, State 1: User does not have permission to perform this action.");
    // clerk's session has to end, or the database stays in use.
    engine_->Logout(other);
    // reader's batch first leaves ValdoroSys, since the detaching session itself counts as a user
    // of the database.
    EXPECT_EQ(Describe(engine_->Execute(reader, "use [master] exec sp_detach_db 'ValdoroSys'")),
              "Msg 5701, Level 0, State 1: Changed database context to 'master'.");
}

TEST_F(SqlEngineTest, WindowsOnlyModeRefusesSqlLogins) {
    // The refusal differs by release: 8.0 gives Msg 18452 with a reason, and 11.0 gives the
    // generic Msg 18456.
    for (const char* version : {"8.0", "11.0"}) {
        SCOPED_TRACE(version);
        FreshPc();
        Install(version, sim::sqlserver::SecurityMode::WindowsOnly);
        Session session;
        Message error;
        EXPECT_FALSE(engine_->Login(Sql("sa", kPassword), session, error));
        EXPECT_EQ(Describe(error), std::string(version) == "8.0"
                                       ? "Msg 18452, Level 14, State 1: Login failed for user 'sa'. Reason: Not "
                                         "associated with a trusted SQL Server connection."
                                       : "Msg 18456, Level 14, State 1: Login failed for user 'sa'.");
        // Windows authentication still works in this mode.
        EXPECT_TRUE(engine_->Login(Windows("POS-PC\\Owner"), session, error));
    }
}

TEST_F(SqlEngineTest, CreatingTwiceAndMissingPrincipalsAreTheServersErrors) {
    Install("10.50");
    MakeDatabaseFiles();
    // Later cases need the attached database to create users in.
    ASSERT_EQ(Run(AttachStatement()), "ok");
    const struct {
        const char* name;
        const char* batch;
        const char* expected;
    } cases[] = {
        {"create_login", "CREATE LOGIN [tolvek] WITH PASSWORD=N'a'", "ok"},
        {"create_login_again", "CREATE LOGIN [TOLVEK] WITH PASSWORD=N'b'",
         "Msg 15025, Level 16, State 2: The server principal 'TOLVEK' already exists."},
        {"sp_addlogin_again", "exec sp_addlogin 'tolvek', 'b'",
         "Msg 15025, Level 16, State 1: The server principal 'tolvek' already exists."},
        {"create_user", "use [ValdoroSys] CREATE USER [tolvek] FOR LOGIN [tolvek]",
         "Msg 5701, Level 0, State 1: Changed database context to 'ValdoroSys'."},
        {"create_user_again", "CREATE USER [tolvek]",
         "Msg 15023, Level 16, State 1: User, group, or role 'tolvek' already exists in the current database."},
        {"user_named_as_role", "sp_grantdbaccess 'sa', 'db_owner'",
         "Msg 15023, Level 16, State 1: User, group, or role 'db_owner' already exists in the current database."},
        {"login_has_user", "exec sp_grantdbaccess 'tolvek', 'other'",
         "Msg 15063, Level 16, State 1: The login already has an account under a different user name."},
        {"user_without_login", "CREATE USER [ghost] FOR LOGIN [ghost]",
         "Msg 15007, Level 16, State 1: 'ghost' is not a valid login or you do not have permission."},
        {"server_role_of_missing_login", "exec sp_addsrvrolemember 'ghost', 'sysadmin'",
         "Msg 15007, Level 16, State 1: 'ghost' is not a valid login or you do not have permission."},
        {"unknown_server_role", "exec sp_addsrvrolemember 'tolvek', 'owner'",
         "Msg 15402, Level 16, State 1: 'owner' is not a fixed server role."},
        {"role_of_missing_user", "exec sp_addrolemember 'db_owner', 'ghost'",
         "Msg 15410, Level 11, State 1: User or role 'ghost' does not exist in this database."},
        {"unknown_role", "exec sp_addrolemember 'db_admin', 'tolvek'",
         "Msg 15014, Level 16, State 1: The role 'db_admin' does not exist in the current database."},
        {"role_twice", "exec sp_addrolemember 'db_owner', 'tolvek' exec sp_addrolemember 'db_owner', 'tolvek'", "ok"},
        {"errors_do_not_end_the_batch", "exec sp_addsrvrolemember 'ghost', 'sysadmin' select db_name()",
         "Msg 15007, Level 16, State 1: 'ghost' is not a valid login or you do not have permission. / ValdoroSys"},
        {"use_unknown_ends_the_batch", "use [Nothing] select 1",
         "Msg 911, Level 16, State 1: Database 'Nothing' does not exist. Make sure that the name is entered correctly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share admin_, so the switch to ValdoroSys in the user case holds for every case
        // after it. The upper-case name still conflicts, so logins compare without case while the
        // error echoes the name as given. A batch whose first statement names a procedure runs it
        // without exec. Execution errors such as 15007 let the batch go on, but "use" of an
        // unknown database ends it before "select 1".
        EXPECT_EQ(Run(c.batch), c.expected);
    }
    // tolvek defaults to master because CREATE LOGIN gave no default database. Its only server
    // role attempt named a role that does not exist, and its repeated db_owner membership is
    // listed once.
    EXPECT_EQ(State(),
              "ValdoroSys: D:\\O'Neil\\Food\\Data\\Orvanti_data.mdf D:\\O'Neil\\Food\\Data\\Orvanti_Log.ldf; "
              "user tolvek=tolvek db_owner\n"
              "login POS-PC\\Owner default master sysadmin\n"
              "login sa default master sysadmin\n"
              "login tolvek default master\n");
}

// What client libraries send besides the statements: session options and transactions.
// Nothing changes inside a transaction, so a rollback has nothing to undo.
TEST_F(SqlEngineTest, SessionOptionsAndTransactionsOfClientLibraries) {
    Install("10.50");
    const struct {
        const char* name;
        const char* batch;
        const char* expected;
    } cases[] = {
        {"connection_options",
         "SET ARITHABORT ON;SET CONCAT_NULL_YIELDS_NULL ON;SET ANSI_NULLS ON;SET ANSI_NULL_DFLT_ON ON;SET ANSI_PADDING "
         "ON;SET ANSI_WARNINGS ON;SET ANSI_NULL_DFLT_ON ON;SET CURSOR_CLOSE_ON_COMMIT ON;SET QUOTED_IDENTIFIER ON;SET "
         "TEXTSIZE 2147483647;",
         "ok"},
        {"option_list", "set nocount, xact_abort off set transaction isolation level read committed", "ok"},
        {"unknown_option", "SET FRIENDLY ON", "Msg 195, Level 15, State 1: 'FRIENDLY' is not a recognized SET option."},
        {"option_without_value", "SET NOCOUNT", "Msg 102, Level 15, State 1: Incorrect syntax near 'NOCOUNT'."},
        {"begin", "BEGIN TRAN select @@trancount", "1"},
        {"procedure_in_transaction", "exec sp_addlogin 'x', 'y'",
         "Msg 15002, Level 16, State 1: The procedure 'sp_addlogin' cannot be executed within a transaction."},
        {"create_login_in_transaction", "CREATE LOGIN [x] WITH PASSWORD=N'y'",
         "Msg 574, Level 16, State 1: CREATE LOGIN statement cannot be used inside a user transaction."},
        {"attach_in_transaction", "exec sp_attach_db 'x', 'C:\\x.mdf'",
         "Msg 226, Level 16, State 1: CREATE DATABASE statement not allowed within multi-statement transaction."},
        {"nested_commit", "begin transaction t2 commit tran t2 select @@trancount", "1"},
        {"rollback_ends_all", "begin tran rollback select @@trancount", "0"},
        {"commit_without_begin", "COMMIT TRAN", "Msg 3902, Level 16, State 1: The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
        {"rollback_without_begin", "ROLLBACK WORK",
         "Msg 3903, Level 16, State 1: The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
        {"nothing_was_made", "select name from sys.server_principals where name = 'x'", "ok"},
    };
    // The cases depend on each other: the "begin" case leaves a transaction open on admin_, so the
    // procedure, CREATE LOGIN and attach cases meet it. In the commit case a nested begin raises
    // @@trancount to 2 and commit lowers it to 1. Rollback drops it to 0, so commit and rollback
    // with no begin fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.batch), c.expected);
    }
    // A connection that ends leaves no transaction behind for the next one with its id.
    EXPECT_EQ(Run("begin tran"), "ok");
    engine_->Logout(admin_);
    Message error;
    ASSERT_TRUE(engine_->Login(Windows("POS-PC\\Owner"), admin_, error));
    // The new session starts at @@trancount 0, so logging out discarded the open transaction.
    EXPECT_EQ(Run("select @@trancount"), "0");
}

// A state store that fails under the engine fails the statement with its text; the engine
// serves the next one.
TEST_F(SqlEngineTest, AFailingStateStoreFailsTheStatementOnly) {
    Install("10.50");
    MakeDatabaseFiles();
    ASSERT_EQ(Run(AttachStatement()), "ok");
    // The login and user exist, so the role grant afterwards can fail only in the store.
    ASSERT_EQ(Run("use [ValdoroSys] CREATE LOGIN [tolvek] WITH PASSWORD=N'a' CREATE USER [tolvek]"),
              "Msg 5701, Level 0, State 1: Changed database context to 'ValdoroSys'.");
    // Drops a table in the store underneath the engine; sp_addrolemember needs it, as its error
    // text shows.
    sim::Pc::Current().GetStore().Exec("DROP TABLE sql_role_members");
    const BatchResult result = engine_->Execute(admin_, "exec sp_addrolemember 'db_owner', 'tolvek'");
    ASSERT_EQ(result.Messages.size(), 1u);
    // Store failures come back as Msg 50000 with the store's text, not as a server error number.
    EXPECT_EQ(result.Messages[0].Number, 50000);
    EXPECT_TRUE(result.Messages[0].IsError());
    EXPECT_NE(result.Messages[0].Text.find("sql_role_members"), std::string::npos) << result.Messages[0].Text;
    // The next statement runs normally, and the session is still in ValdoroSys.
    EXPECT_EQ(Run("select db_name()"), "ValdoroSys");
}

TEST_F(SqlEngineTest, QueriesForPeersAndTheCatalogsOfEachRelease) {
    Install("8.0");
    // Unknown properties and the default instance's InstanceName read NULL. Property names match
    // without regard to case, with or without N.
    EXPECT_EQ(Run("SELECT DB_NAME(), SERVERPROPERTY('ProductVersion'), SERVERPROPERTY(N'productlevel'), "
                  "SERVERPROPERTY('Edition'), SERVERPROPERTY('IsIntegratedSecurityOnly'), SERVERPROPERTY('InstanceName'), "
                  "SERVERPROPERTY('NoSuchProperty'), @@SERVERNAME, 1"),
              "master|8.00.2039|SP4|Desktop Engine|0|NULL|NULL|POS-PC|1");
    const BatchResult version = engine_->Execute(admin_, "select @@version as [v]");
    ASSERT_EQ(version.Results.size(), 1u);
    // The bracketed alias becomes the column's name.
    EXPECT_EQ(version.Results[0].Columns, std::vector<std::string>{"v"});
    // rfind with position 0 checks that the version text begins with this prefix.
    EXPECT_EQ(version.Results[0].Rows[0][0].value_or("").rfind("Microsoft SQL Server  2000 - 8.00.2039", 0), 0u);
    // 2000 has neither the sys views nor CREATE LOGIN; syslogins lives in master.
    EXPECT_EQ(Run("if exists (select * from sys.databases) select 1"),
              "Msg 208, Level 16, State 1: Invalid object name 'sys.databases'.");
    // 8.0 does not know CREATE LOGIN, so it is a syntax error near LOGIN rather than an unknown
    // statement.
    EXPECT_EQ(Run("CREATE LOGIN [a] WITH PASSWORD=N'b'"), "Msg 102, Level 15, State 1: Incorrect syntax near 'LOGIN'.");
    // The empty schema in master..sysdatabases is accepted, and the upper-case name finds the
    // stored lowercase one.
    EXPECT_EQ(Run("select name from master..sysdatabases where name = 'MSDB'"), "msdb");
    // No 5701 message appears, so the unknown object refused the whole batch and the "use" never
    // ran.
    EXPECT_EQ(Run("use [tempdb] select name from syslogins"),
              "Msg 208, Level 16, State 1: Invalid object name 'syslogins'.");
    EXPECT_EQ(Run("use [tempdb]"), "Msg 5701, Level 0, State 1: Changed database context to 'tempdb'.");
    // In master, unqualified syslogins resolves.
    EXPECT_EQ(Run("use [master] select name from syslogins where name = 'sa'"),
              "Msg 5701, Level 0, State 1: Changed database context to 'master'. / sa");
    // Rows come back with sa before the installer's account.
    EXPECT_EQ(Run("select name from master.dbo.syslogins"), "sa / POS-PC\\Owner");
    // master's sysusers lists the fixed role db_owner, so the if branch selects 'yes'.
    EXPECT_EQ(Run("if exists (select 1 from sysusers where name = N'db_owner') select 'yes' else select 'no'"), "yes");
}

} // namespace
