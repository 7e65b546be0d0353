// Service states from the state store, with timed pending phases.
#include "platform/Services.h"
#include "platform/sim/ServiceStore.h"
#include "platform/sim/StoreSql.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Each test gets its own simulated PC through pc_; Store() hands out that PC's state store, and
// what the sim functions write there is what win::QueryServiceState reads back.
class ServicesTest : public ::testing::Test {
protected:
    sim::Store& Store() { return sim::Pc::Current().GetStore(); }
    testsupport::TempPc pc_;
};

TEST_F(ServicesTest, UnknownServiceFailsWithError1060) {
    win::SetLastError(0);
    // The out value starts at 99 so the test can show a failed query leaves it untouched.
    win::DWORD state = 99;
    EXPECT_FALSE(win::QueryServiceState("NoSuchService", state));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(state, 99u);
}

TEST_F(ServicesTest, SteadyStatesReadBackWhateverTheNameCase) {
    // Adding the same name four times replaces its state each time and leaves one entry; a
    // lower-case query still finds it.
    for (win::DWORD wanted : {win::SERVICE_STOPPED, win::SERVICE_START_PENDING, win::SERVICE_STOP_PENDING,
                              win::SERVICE_RUNNING}) {
        sim::AddService(Store(), "MSSQLSERVER", "SQL Server (MSSQLSERVER)", sim::SERVICE_AUTO_START, wanted);
        win::DWORD state = 0;
        ASSERT_TRUE(win::QueryServiceState("mssqlserver", state));
        EXPECT_EQ(state, wanted);
    }
    // Setting a state also finds the service in any case, while an unknown name returns false.
    ASSERT_TRUE(sim::SetServiceState(Store(), "MsSqlServer", win::SERVICE_STOPPED));
    win::DWORD state = 0;
    ASSERT_TRUE(win::QueryServiceState("MSSQLSERVER", state));
    EXPECT_EQ(state, win::SERVICE_STOPPED);
    EXPECT_EQ(sim::ListServices(Store()).size(), 1u);
    EXPECT_FALSE(sim::SetServiceState(Store(), "Other", win::SERVICE_RUNNING));

    // Removal is final: the query then fails, and a second removal of the same name returns false.
    ASSERT_TRUE(sim::RemoveService(Store(), "MSSQLSERVER"));
    EXPECT_FALSE(win::QueryServiceState("MSSQLSERVER", state));
    EXPECT_FALSE(sim::RemoveService(Store(), "MSSQLSERVER"));
}

// The phase arithmetic, on a fixed clock.
TEST(ServiceState, PendingPhaseEndsInItsTarget) {
    // EffectiveState reports pendingState while now is below pendingUntilMs and pendingTarget from
    // that moment on: with the end at 1000, 999 still gives START_PENDING and 1000 gives RUNNING.
    sim::ServiceInfo service;
    service.state = win::SERVICE_RUNNING;
    service.pendingState = win::SERVICE_START_PENDING;
    service.pendingUntilMs = 1000;
    service.pendingTarget = win::SERVICE_RUNNING;
    const struct {
        std::int64_t now;
        win::DWORD expected;
    } cases[] = {{0, win::SERVICE_START_PENDING},
                 {999, win::SERVICE_START_PENDING},
                 {1000, win::SERVICE_RUNNING},
                 {5000, win::SERVICE_RUNNING}};
    for (const auto& c : cases)
        EXPECT_EQ(sim::EffectiveState(service, c.now), c.expected) << c.now;

    service.pendingUntilMs = 0; // a phase with no end: the service hangs in it
    EXPECT_EQ(sim::EffectiveState(service, 1'000'000'000'000), win::SERVICE_START_PENDING);
    // With pendingState 0 there is no phase, and the stored state is reported as it is.
    service.pendingState = 0;
    EXPECT_EQ(sim::EffectiveState(service, 0), win::SERVICE_RUNNING);
}

TEST_F(ServicesTest, StartAndStopPassThroughTheirPendingStates) {
    sim::AddService(Store(), "MSSQLSERVER", "SQL Server", sim::SERVICE_AUTO_START, win::SERVICE_STOPPED);
    // A phase far longer than the test: the state is pending right after the request.
    ASSERT_TRUE(sim::StartService(Store(), "MSSQLSERVER", 600'000));
    win::DWORD state = 0;
    ASSERT_TRUE(win::QueryServiceState("MSSQLSERVER", state));
    EXPECT_EQ(state, win::SERVICE_START_PENDING);

    // A short phase ends by itself; poll with a generous bound instead of timing it.
    for (const auto& [request, pending, final] :
         {std::tuple{&sim::StopService, win::SERVICE_STOP_PENDING, win::SERVICE_STOPPED},
          std::tuple{&sim::StartService, win::SERVICE_START_PENDING, win::SERVICE_RUNNING}}) {
        ASSERT_TRUE(request(Store(), "MSSQLSERVER", 50));
        // A 30-second bound with 10 ms polls lets a slow machine finish the 50 ms phase without
        // the test timing it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            ASSERT_TRUE(win::QueryServiceState("MSSQLSERVER", state));
            ASSERT_TRUE(state == pending || state == final) << state;
            if (state == final) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(state, final);
    }

    // Without a phase the change is immediate; an unknown service cannot be started.
    ASSERT_TRUE(sim::StopService(Store(), "MSSQLSERVER", 0));
    ASSERT_TRUE(win::QueryServiceState("MSSQLSERVER", state));
    EXPECT_EQ(state, win::SERVICE_STOPPED);
    EXPECT_FALSE(sim::StartService(Store(), "Missing", 0));
}

TEST_F(ServicesTest, AnEndlessPendingPhaseHoldsUntilChanged) {
    sim::AddService(Store(), "Stuck", "Stuck", sim::SERVICE_DEMAND_START, win::SERVICE_RUNNING);
    // A phase of 0 ms never ends, so the service stays STOP_PENDING until SetServiceState gives it
    // a steady state, which also clears the phase.
    ASSERT_TRUE(sim::SetServicePending(Store(), "Stuck", win::SERVICE_STOP_PENDING, 0, win::SERVICE_STOPPED));
    win::DWORD state = 0;
    ASSERT_TRUE(win::QueryServiceState("Stuck", state));
    EXPECT_EQ(state, win::SERVICE_STOP_PENDING);
    ASSERT_TRUE(sim::SetServiceState(Store(), "Stuck", win::SERVICE_STOPPED));
    ASSERT_TRUE(win::QueryServiceState("Stuck", state));
    EXPECT_EQ(state, win::SERVICE_STOPPED);

    sim::ServiceInfo info;
    // A lower-case lookup still finds "Stuck", and the start type survives the state changes.
    ASSERT_TRUE(sim::GetService(Store(), "stuck", info));
    EXPECT_EQ(info.startType, sim::SERVICE_DEMAND_START);
    EXPECT_EQ(info.pendingState, 0u);
}

TEST(ServiceNames, StateAndStartTypeNamesRoundTrip) {
    for (win::DWORD state : {win::SERVICE_STOPPED, win::SERVICE_START_PENDING, win::SERVICE_STOP_PENDING,
                             win::SERVICE_RUNNING}) {
        win::DWORD parsed = 0;
        ASSERT_TRUE(sim::ParseServiceState(sim::ServiceStateName(state), parsed));
        EXPECT_EQ(parsed, state);
    }
    for (win::DWORD type : {sim::SERVICE_AUTO_START, sim::SERVICE_DEMAND_START, sim::SERVICE_DISABLED}) {
        win::DWORD parsed = 0;
        ASSERT_TRUE(sim::ParseStartType(sim::StartTypeName(type), parsed));
        EXPECT_EQ(parsed, type);
    }
    win::DWORD ignored = 0;
    // "Running" and "boot" are refused, so the parsers do not take every spelling of a state or
    // start type.
    EXPECT_FALSE(sim::ParseServiceState("Running", ignored));
    EXPECT_FALSE(sim::ParseStartType("boot", ignored));
}

} // namespace
