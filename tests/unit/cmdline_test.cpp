// Command lines on the simulated PC: joining arguments, and ParamStr from the environment the
// simulated shell sets (the splitting rules: argv_test.cpp).
#include "platform/Process.h"
#include "platform/sim/Launch.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

TEST(QuoteArgument, QuotesOnlyArgumentsWithBlanks) {
    EXPECT_EQ(sim::JoinCommandLine({"/s", "C:\\a b\\x.reg", "", "-o\"C:\\x\""}),
              "/s \"C:\\a b\\x.reg\" \"\" -o\"C:\\x\"");
}

// Sets environment variables for one test and restores them, last set first.
class EnvGuard {
public:
    void Set(const char* name, const char* value) {
        guards_.push_back(std::make_unique<testsupport::ScopedEnv>(
            name, value ? std::optional<std::string>(value) : std::nullopt));
    }
    ~EnvGuard() {
        while (!guards_.empty())
            guards_.pop_back();
    }

private:
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> guards_;
};

TEST(ParamStr, ComesFromTheShellsEnvironment) {
    EnvGuard env;
    env.Set("VALDORO_EXE", R"(C:\WINDOWS\Setup.exe)");
    env.Set("VALDORO_CMDLINE", R"(/uninstall "D:\ValdoroSys\FoodPOS\" Food)");
    EXPECT_EQ(win::ParamCount(), 3);
    EXPECT_EQ(win::ParamStr(0), R"(C:\WINDOWS\Setup.exe)");
    EXPECT_EQ(win::ParamStr(1), "/uninstall");
    EXPECT_EQ(win::ParamStr(2), R"(D:\ValdoroSys\FoodPOS\)");
    EXPECT_EQ(win::ParamStr(3), "Food");
    EXPECT_EQ(win::ParamStr(4), ""); // absent: empty
    EXPECT_EQ(win::ParamStr(-1), "");

    env.Set("VALDORO_CMDLINE", nullptr);
    EXPECT_EQ(win::ParamCount(), 0);
    EXPECT_EQ(win::ParamStr(1), "");
}

TEST(ParamStr, WithoutTheShellFallsBackToTheProcessArguments) {
    EnvGuard env;
    env.Set("VALDORO_EXE", nullptr);
    // This test program runs with gtest's own arguments, at least its name.
    EXPECT_GE(win::ParamCount(), 0);
    EXPECT_NE(win::ParamStr(0).find("cmdline_test"), std::string::npos);
}

} // namespace
