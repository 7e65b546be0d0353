// Command-line splitting: CommandLineToArgvW's rules, the program's own parameter rules, and
// ParamStr from the environment the simulated shell sets.
#include "platform/Process.h"
#include "platform/sim/Launch.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expected;
};

// The argument rules of CommandLineToArgvW (every token after the program name).
const SplitCase kArgvCases[] = {
    {"", {}},
    {"   \t ", {}},
    {"a b\tc", {"a", "b", "c"}},
    {"  a   b  ", {"a", "b"}},
    {R"("a b" c)", {"a b", "c"}},
    {R"(a"b c"d)", {"ab cd"}},
    {R"("")", {""}},
    {R"(a "" b)", {"a", "", "b"}},
    {R"(\a\\b\)", {R"(\a\\b\)"}},               // backslashes not before a quote are literal
    {R"(a\"b)", {R"(a"b)"}},                    // 2n+1 backslashes: n and a literal quote
    {R"(a\\"b c")", {R"(a\b c)"}},              // 2n backslashes: n and the quote opens
    {R"(a\\\"b)", {R"(a\"b)"}},                 //
    {R"("C:\Dir\" next)", {R"(C:\Dir" next)"}}, // the classic trailing-backslash trap
    {R"("C:\Dir\\" next)", {R"(C:\Dir\)", "next"}},
    {R"("a ""b"" c")", {R"(a "b)", "c"}}, // "" inside quotes: a quote, and quoting ends
    {R"("""a""")", {R"("a")"}},           // three quotes give one
    {R"("a"" b")", {R"(a")", "b"}},
    {R"(/s "C:\Temp\x.reg")", {"/s", R"(C:\Temp\x.reg)"}},
    {"\"unterminated text", {"unterminated text"}},
    {"한글 \"가 나\"", {"한글", "가 나"}},
};

TEST(SplitCommandLine, FollowsCommandLineToArgvWRules) {
    for (const auto& c : kArgvCases)
        EXPECT_EQ(win::SplitCommandLine(c.line), c.expected) << "line: " << c.line;
}

// The setup's ParamStr and the 7-Zip tool: quotes toggle, backslashes are plain characters.
const SplitCase kProgramCases[] = {
    {"", {}},
    {R"(/uninstall "D:\ValdoroSys\FoodPOS\" Food)", {"/uninstall", R"(D:\ValdoroSys\FoodPOS\)", "Food"}},
    {R"(x -y -o"C:\Program Files\V\"   "C:\Temp\S\DB.7z")",
     {"x", "-y", R"(-oC:\Program Files\V\)", R"(C:\Temp\S\DB.7z)"}},
    {R"(a "" b)", {"a", "b"}}, // empty parameters are skipped
    {R"(a\"b c")", {R"(a\b c)"}},
    {"a\tb", {"a", "b"}},
};

TEST(SplitProgramParameters, QuotesToggleAndBackslashesArePlain) {
    for (const auto& c : kProgramCases)
        EXPECT_EQ(sim::SplitProgramParameters(c.line), c.expected) << "line: " << c.line;
}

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
