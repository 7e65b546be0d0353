// GetTickCount64 for the Windows program. The statically linked winpthread calls it through its
// import entry, and 32-bit Windows XP's kernel32 has no such function: a program that imports it
// does not start there. This object defines that entry itself, so the linker takes no import:
// kernel32's own function where it exists, else GetTickCount widened to 64 bits.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace xp {

// The 64-bit tick count from the last one given and the 32-bit count now: the 32-bit count
// wraps every 49.7 days, and calls come far more often than that.
std::uint64_t WidenTicks(std::uint64_t last, std::uint32_t now) {
    std::uint64_t next = (last & ~std::uint64_t{0xffffffff}) | now;
    if (next < last) next += std::uint64_t{1} << 32;
    return next;
}

} // namespace xp

namespace {

using TickFunction = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI WidenedTickCount() {
    static std::atomic<std::uint64_t> last{0};
    std::uint64_t seen = last.load();
    std::uint64_t next = 0;
    do {
        next = xp::WidenTicks(seen, ::GetTickCount());
    } while (!last.compare_exchange_weak(seen, next));
    return next;
}

// Looked up once; no guarded static (its lock could wait on winpthread, which calls this).
std::atomic<TickFunction> g_tickCount{nullptr};

ULONGLONG WINAPI TickCount64() {
    TickFunction function = g_tickCount.load();
    if (function == nullptr) {
        function = reinterpret_cast<TickFunction>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
        if (function == nullptr) function = &WidenedTickCount;
        g_tickCount.store(function);
    }
    return function();
}

} // namespace

// The import entry, named as the import library names it for this machine.
#if defined(__i386__)
#define VALDORO_TICK_ENTRY "__imp__GetTickCount64@0"
#else
#define VALDORO_TICK_ENTRY "__imp_GetTickCount64"
#endif
extern "C" {
extern TickFunction const valdoroTickCount64Entry __asm__(VALDORO_TICK_ENTRY);
TickFunction const valdoroTickCount64Entry = &TickCount64;
}
