// The SQL client of the Windows program against a simulated PC's instance, through Wine's
// odbc32 and the "SQL Server" driver (under Wine the host's FreeTDS, registered under that
// name by sql_login.sh, which also starts the instance and names it in the environment).
// Passwords that a connection string could bend reach the server as typed.
#include "platform/Sql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class SqlUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = Env("VALDORO_SQL_TEST_SERVER");
        port_ = Env("VALDORO_SQL_TEST_PORT");
        sa_ = Env("VALDORO_SQL_TEST_SA_PASSWORD");
        if (server_.empty() || port_.empty()) GTEST_SKIP() << "run by sql_login.sh, which starts the instance";
    }

    sql::ConnectParams Params(const std::string& user, const std::string& password) const {
        sql::ConnectParams p;
        p.Host = server_;
        p.Port = port_;
        p.Auth = sql::Authentication::Server;
        p.User = user;
        p.Password = password;
        p.TimeoutSeconds = 10;
        return p;
    }

    // A Unicode literal: quotes doubled, so the statement cannot be bent by the text.
    static std::string Literal(const std::string& text) {
        std::string out = "N'";
        for (char c : text) {
            out += c;
            if (c == '\'') out += '\'';
        }
        return out + "'";
    }

    std::string server_, port_, sa_;
};

TEST_F(SqlUnderWine, AdministratorLogsInAndReadsBack) {
    sql::Connection c;
    sql::Error error;
    ASSERT_TRUE(c.Open(Params("sa", sa_), error)) << error.Number << " " << error.Message;
    std::optional<std::string> value;
    ASSERT_TRUE(c.QueryValue("SELECT DB_NAME()", value, error)) << error.Message;
    EXPECT_EQ(value.value_or("(none)"), "master");
    // Hangul travels both ways through the wide calls.
    ASSERT_TRUE(c.QueryValue("SELECT N'한글 ''따옴표'''", value, error)) << error.Message;
    EXPECT_EQ(value.value_or("(none)"), "한글 '따옴표'");
}

TEST_F(SqlUnderWine, PasswordsReachTheServerAsTyped) {
    struct Case {
        const char* name;
        const char* password;
    };
    const Case cases[] = {
        {"quote_bracket_semicolon_brace_hangul", "a'b]c;d{e비밀"},
        {"leading_brace_and_semicolon", "{x;y"},
        {"semicolon", "se;mi"},
        {"closing_brace", "a}b"},
        // Braced, with a "}" inside: written as the driver in use reads it (FreeTDS under Wine).
        {"closing_brace_and_semicolon", "a}b;c"},
        {"hangul_only", "비밀번호"},
        {"blanks_at_the_ends", " blank "},
    };
    sql::Connection admin;
    sql::Error error;
    ASSERT_TRUE(admin.Open(Params("sa", sa_), error)) << error.Message;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string login = "wine" + std::to_string(++n);
        ASSERT_TRUE(admin.Execute("exec sp_addlogin " + Literal(login) + ", " + Literal(c.password), error))
            << error.Message;
        sql::Connection user;
        ASSERT_TRUE(user.Open(Params(login, c.password), error)) << error.Number << " " << error.Message;
        std::optional<std::string> value;
        ASSERT_TRUE(user.QueryValue("SELECT DB_NAME()", value, error)) << error.Message;
        EXPECT_EQ(value.value_or("(none)"), "master");
        // The check is real: the same password with a letter more is refused, and the error
        // text does not hold it.
        sql::Connection wrong;
        const std::string longer = std::string(c.password) + "x";
        EXPECT_FALSE(wrong.Open(Params(login, longer), error));
        EXPECT_EQ(error.Number, 18456);
        EXPECT_EQ(error.Message.find(longer), std::string::npos) << "the password is in the error text";
    }
}

// FreeTDS ends a braced value at the first "};": such a password is refused by the client with
// its own error, never sent altered.
TEST_F(SqlUnderWine, APasswordTheDriverCannotBeGivenIsRefusedUnsent) {
    sql::Connection c;
    sql::Error error;
    EXPECT_FALSE(c.Open(Params("sa", "a};b"), error));
    EXPECT_EQ(error.Number, 0);
    EXPECT_NE(error.Message.find("cannot be given"), std::string::npos) << error.Message;
}

} // namespace
