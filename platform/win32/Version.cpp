// Version resources through version.dll.
#include "platform/win32/Win32.h"

#include <vector>

namespace win {

DWORD GetFileVersionInfoSize(const std::string& path) {
    ::DWORD ignored = 0;
    return ::GetFileVersionInfoSizeW(win32::Wide(path).c_str(), &ignored);
}

bool GetFileFixedVersion(const std::string& path, VS_FIXEDFILEINFO& info) {
    const std::wstring wide = win32::Wide(path);
    ::DWORD ignored = 0;
    // The size is asked first because GetFileVersionInfoW needs a block at least that big; zero
    // means no version resource or a failed call, with Windows' last error left as set.
    const ::DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return false;
    void* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" yields the fixed block. A missing or short block is reported as
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    if (!::VerQueryValueW(block.data(), L"\\", &fixed, &length) || fixed == nullptr ||
        length < sizeof(::VS_FIXEDFILEINFO)) {
        ::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    const auto* found = static_cast<const ::VS_FIXEDFILEINFO*>(fixed);
    // Only the four version fields are copied; the rest of info stays as the caller had it.
    info.dwFileVersionMS = found->dwFileVersionMS;
    info.dwFileVersionLS = found->dwFileVersionLS;
    info.dwProductVersionMS = found->dwProductVersionMS;
    info.dwProductVersionLS = found->dwProductVersionLS;
    return true;
}

} // namespace win
