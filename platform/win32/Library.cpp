// Libraries loaded into the process.
#include "platform/win32/Win32.h"

namespace win {

HMODULE LoadLibrary(const std::string& fileName) {
    // The module handle is carried as an integer, so a failed load gives 0.
    return reinterpret_cast<std::intptr_t>(::LoadLibraryW(win32::Wide(fileName).c_str()));
}

FARPROC GetProcAddress(HMODULE module, const std::string& procName) {
    using Export = ::HRESULT(STDAPICALLTYPE*)();
    const auto address = reinterpret_cast<Export>(
        reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<::HMODULE>(module), procName.c_str())));
    if (address == nullptr) return {};
    // The export is called with no arguments in the STDAPICALLTYPE convention, so only exports of
    // that shape may be looked up; a missing export yields an empty value.
    return [address]() -> HRESULT { return address(); };
}

bool FreeLibrary(HMODULE module) {
    return ::FreeLibrary(reinterpret_cast<::HMODULE>(module)) != 0;
}

std::string GetModuleFileName(HMODULE module) {
    std::wstring path(32768, L'\0');
    const ::DWORD n = ::GetModuleFileNameW(reinterpret_cast<::HMODULE>(module), path.data(),
                                           static_cast<::DWORD>(path.size()));
    // n is the path length without its NUL and is 0 on failure, which yields an empty string.
    path.resize(n);
    return win32::Narrow(path);
}

} // namespace win
