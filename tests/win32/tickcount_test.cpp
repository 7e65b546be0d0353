// The program's own GetTickCount64 entry (app/win32/TickCount64.cpp), which stands in for the
// import 32-bit Windows XP lacks: it takes the place of the import, answers as kernel32's
// function where there is one, and widens the 32-bit count across its wrap where there is not.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace xp {
std::uint64_t WidenTicks(std::uint64_t last, std::uint32_t now);
}

using TickFunction = ULONGLONG(WINAPI*)();
extern "C" TickFunction const valdoroTickCount64Entry __asm__("__imp_GetTickCount64");

namespace {

TEST(TickCount64, TheImportEntryIsTheProgramsOwnAndAnswersAsKernel32) {
    const auto system = reinterpret_cast<TickFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    ASSERT_NE(system, nullptr);
    EXPECT_NE(valdoroTickCount64Entry, system);
    const ULONGLONG before = system();
    const ULONGLONG ours = ::GetTickCount64(); // through the entry
    const ULONGLONG after = system();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);
}

TEST(TickCount64, The32BitCountIsWidenedAcrossItsWrap) {
    const struct {
        std::uint64_t last;
        std::uint32_t now;
        std::uint64_t widened;
    } cases[] = {
        {0, 5, 5},
        {5, 5, 5},
        {0xfffffff0u, 0xfffffffau, 0xfffffffau},
        {0xfffffff0u, 0x10, 0x100000010ull},    // the first wrap
        {0x100000010ull, 0x20, 0x100000020ull}, // after it
        {0x1fffffff0ull, 0x5, 0x200000005ull},  // the second wrap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        EXPECT_EQ(xp::WidenTicks(c.last, c.now), c.widened);
    }
}

} // namespace
