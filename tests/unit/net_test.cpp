// The built-in net: starting and stopping services through their pending phases, and the
// Administrator account's active flag.
#include "TestSupport.h"

#include "platform/Services.h"
#include "platform/sim/Accounts.h"
#include "platform/sim/Builtins.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

struct Ran {
    int exitCode;
    std::string output;
};

// Runs net's entry point in this process and returns its exit code together with everything it
// printed.
Ran Net(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    const int code = sim::NetMain(args);
    return Ran{code, testing::internal::GetCapturedStdout()};
}

class NetTest : public ::testing::Test {
protected:
    // Runs after both members are built, so the service is added to the fixture's own PC. Start
    // and stop phases are 200 ms each.
    void SetUp() override {
        sim::AddService(Store(), "MSSQLSERVER", "SQL Server (MSSQLSERVER)", sim::SERVICE_AUTO_START,
                        win::SERVICE_STOPPED);
        sim::SetServiceTimings(Store(), "MSSQLSERVER", 200, 200);
    }
    // Declared before pc_, so the variable is set before the PC exists and restored only after the
    // PC is destroyed.
    testsupport::ScopedEnv wait_{"VALDORO_NET_WAIT_MS", "1500"};
    sim::Store& Store() { return sim::Pc::Current().GetStore(); }
    // A failed query is recorded as a failure and reports 0.
    win::DWORD State() {
        win::DWORD state = 0;
        EXPECT_TRUE(win::QueryServiceState("MSSQLSERVER", state));
        return state;
    }
    testsupport::TempPc pc_;
};

TEST_F(NetTest, StartAndStopWaitForThePendingPhaseAndSayWhatHappened) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        win::DWORD before;    // steady state set first
        std::int64_t phaseMs; // the service's start/stop time; -1 never ends
        int exitCode;
        const char* output; // a line of the output
        win::DWORD after;
    } cases[] = {
        {"start",
         {"start", "MSSQLSERVER"},
         win::SERVICE_STOPPED,
         200,
         0,
         "SQL Server (MSSQLSERVER) 서비스가 시작되었습니다.",
         win::SERVICE_RUNNING},
        {"start by display name, any case",
         {"START", "sql server (mssqlserver)"},
         win::SERVICE_STOPPED,
         200,
         0,
         "SQL Server (MSSQLSERVER) 서비스를 시작합니다",
         win::SERVICE_RUNNING},
        {"stop with /y",
         {"stop", "/y", "mssqlserver"},
         win::SERVICE_RUNNING,
         200,
         0,
         "SQL Server (MSSQLSERVER) 서비스를 멈췄습니다.",
         win::SERVICE_STOPPED},
        {"start a running service",
         {"start", "MSSQLSERVER"},
         win::SERVICE_RUNNING,
         200,
         2,
         "NET HELPMSG 2182",
         win::SERVICE_RUNNING},
        {"stop a stopped service",
         {"stop", "MSSQLSERVER"},
         win::SERVICE_STOPPED,
         200,
         2,
         "NET HELPMSG 3521",
         win::SERVICE_STOPPED},
        {"a start that never ends is given up",
         {"start", "MSSQLSERVER"},
         win::SERVICE_STOPPED,
         -1,
         2,
         "SQL Server (MSSQLSERVER) 서비스가 제때 시작되지 않았습니다.",
         win::SERVICE_START_PENDING},
        {"a pending service takes no request",
         {"stop", "MSSQLSERVER"},
         win::SERVICE_START_PENDING,
         200,
         2,
         "NET HELPMSG 2189",
         win::SERVICE_START_PENDING},
        {"unknown service",
         {"start", "NoSuch"},
         win::SERVICE_STOPPED,
         200,
         2,
         "NET HELPMSG 2185",
         win::SERVICE_STOPPED},
        {"no service named", {"stop"}, win::SERVICE_STOPPED, 200, 1, "NET STOP 서비스", win::SERVICE_STOPPED},
    };
    // All cases share one store, so each case sets its starting state and timings first; otherwise
    // it would inherit the previous case's end state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SetServiceState(Store(), "MSSQLSERVER", c.before);
        // -1 for both phases makes the start never end, so after net gives up the service is still
        // START_PENDING.
        sim::SetServiceTimings(Store(), "MSSQLSERVER", c.phaseMs, c.phaseMs);
        const auto begin = std::chrono::steady_clock::now();
        const Ran ran = Net(c.args);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        EXPECT_NE(ran.output.find(c.output), std::string::npos) << ran.output;
        EXPECT_EQ(State(), c.after);
        // net waits no longer than its limit, so a hanging service cannot hang the caller.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    }

    sim::SetServiceState(Store(), "MSSQLSERVER", win::SERVICE_STOPPED);
    // A disabled service cannot be started: exit code 2, and the output carries the number checked
    // below. Stopping it, while already stopped, also returns 2.
    sim::AddService(Store(), "Off", "Off", sim::SERVICE_DISABLED, win::SERVICE_STOPPED);
    const Ran disabled = Net({"start", "Off"});
    EXPECT_EQ(disabled.exitCode, 2);
    EXPECT_NE(disabled.output.find("1058"), std::string::npos) << disabled.output;
    EXPECT_EQ(Net({"stop", "Off"}).exitCode, 2);
}

// Rows run in order on one account, so each show row reports the flag left by the row before it.
TEST_F(NetTest, UserActivatesTheAdministratorAccount) {
    sim::Account account;
    ASSERT_TRUE(sim::GetAccount(Store(), sim::Pc::Current().GetProfile(), "administrator", account));
    EXPECT_TRUE(account.active); // XP: the built-in Administrator is active

    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* output;
        bool activeAfter;
    } cases[] = {
        {"deactivate", {"user", "Administrator", "/active:no"}, 0, "명령을 잘 마쳤습니다.", false},
        {"show", {"user", "administrator"}, 0, "아니요", false},
        {"activate, any case", {"user", "administrator", "/ACTIVE:YES"}, 0, "명령을 잘 마쳤습니다.", true},
        {"show again", {"user", "ADMINISTRATOR"}, 0, "활성 계정                     예", true},
        {"unknown user", {"user", "nobody", "/active:yes"}, 2, "NET HELPMSG 2221", true},
        {"a password prompt is not answered, never waited for",
         {"user", "administrator", "*"},
         1,
         "NET USER",
         true},
        {"list", {"user"}, 0, "Owner", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = Net(c.args);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        EXPECT_NE(ran.output.find(c.output), std::string::npos) << ran.output;
        // Re-read under another letter case than the command used, so the name match is also
        // checked without case.
        ASSERT_TRUE(sim::GetAccount(Store(), sim::Pc::Current().GetProfile(), "Administrator", account));
        EXPECT_EQ(account.active, c.activeAfter);
    }
}

// On a Windows 7 profile with the user "pos", the list has exactly three accounts in this order,
// and only the created user is active.
TEST(NetAccounts, AdministratorIsDisabledFromVistaOnAndTheUserIsActive) {
    sim::CreateOptions options;
    options.userName = "pos";
    testsupport::TempPc pc("7-sp1-x64", options);
    sim::Store& store = sim::Pc::Current().GetStore();
    const auto accounts = sim::ListAccounts(store, sim::Pc::Current().GetProfile());
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].name, "Administrator");
    EXPECT_FALSE(accounts[0].active);
    EXPECT_EQ(accounts[1].name, "Guest");
    EXPECT_FALSE(accounts[1].active);
    EXPECT_EQ(accounts[2].name, "pos");
    EXPECT_TRUE(accounts[2].active);
}

} // namespace
