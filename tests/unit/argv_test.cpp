// Splitting a command line, on every backend: by CommandLineToArgvW's rules (the simulated PC's
// own splitter and Windows' CommandLineToArgvW answer alike), and by the program's own rules.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expected;
};

// The argument rules of CommandLineToArgvW (every token after the program name): the line's first
// word is a parameter too, never a program's name, whose rules differ.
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
        EXPECT_EQ(win::SplitProgramParameters(c.line), c.expected) << "line: " << c.line;
}

} // namespace
