// System facts. The folders are those a 32-bit process gets on 64-bit Windows (SysWOW64,
// "Program Files (x86)"), named explicitly so that the 64-bit test build sees them too.
#include "platform/win32/Win32.h"

namespace win {

namespace {

std::string TrimSlash(std::string path) {
    // The loop stops at three characters so a drive root such as "C:\" keeps its slash, while
    // "C:\Windows\\" becomes "C:\Windows".
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

bool GetVersionEx(OSVERSIONINFOEXW& info) {
    if (info.dwOSVersionInfoSize != 284 && info.dwOSVersionInfoSize != 276) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ::OSVERSIONINFOEXW os{};
    // Windows is always asked with the full extended structure whatever size the caller gave; only
    // the fields copied below reach the caller's info.
    os.dwOSVersionInfoSize = sizeof os;
    if (!::GetVersionExW(reinterpret_cast<::OSVERSIONINFOW*>(&os))) return false;
    info.dwMajorVersion = os.dwMajorVersion;
    info.dwMinorVersion = os.dwMinorVersion;
    info.dwBuildNumber = os.dwBuildNumber;
    info.dwPlatformId = os.dwPlatformId;
    info.szCSDVersion = win32::Narrow(os.szCSDVersion);
    info.wServicePackMajor = os.wServicePackMajor;
    info.wServicePackMinor = os.wServicePackMinor;
    info.wSuiteMask = os.wSuiteMask;
    info.wProductType = os.wProductType;
    return true;
}

void GetRuntimeVersion(DWORD& major, DWORD& minor) {
    // The run-time library asks once, at start; so do we.
    static const std::pair<DWORD, DWORD> version = [] {
        ::OSVERSIONINFOW os{};
        os.dwOSVersionInfoSize = sizeof os;
        // Computed once per process, on the first call. A failed query caches 0 and 0 for the rest
        // of the run.
        if (!::GetVersionExW(&os)) return std::pair<DWORD, DWORD>{0, 0};
        return std::pair<DWORD, DWORD>{os.dwMajorVersion, os.dwMinorVersion};
    }();
    major = version.first;
    minor = version.second;
}

bool GetNativeProcessorArchitecture(WORD& architecture) {
    using Function = void(WINAPI*)(LPSYSTEM_INFO);
    // Looked up at run time so the program still loads where kernel32 has no GetNativeSystemInfo;
    // there the result is false and architecture is left untouched.
    const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")));
    if (function == nullptr) return false;
    SYSTEM_INFO info{};
    function(&info);
    architecture = info.wProcessorArchitecture;
    return true;
}

LANGID GetSystemDefaultLangID() {
    return ::GetSystemDefaultLangID();
}

UINT GetACP() {
    return ::GetACP();
}

std::string GetComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    ::DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success size holds the length without the NUL, so it goes straight to Narrow.
    if (!::GetComputerNameW(name, &size)) return {};
    return win32::Narrow(name, size);
}

std::string GetUserName() {
    wchar_t name[257];
    ::DWORD size = 257;
    // A size of zero would make size - 1 wrap around, so it is treated as a failure.
    if (!::GetUserNameW(name, &size) || size == 0) return {};
    return win32::Narrow(name, size - 1); // the count includes the NUL
}

std::string GetTempPath() {
    wchar_t path[MAX_PATH + 1];
    const ::DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
    // A count above MAX_PATH means the buffer was too small; nothing is converted then, and the
    // result is a lone backslash.
    std::string text = win32::Narrow(path, n <= MAX_PATH ? n : 0);
    if (text.empty() || text.back() != '\\') text += '\\';
    return text;
}

std::string GetWindowsDirectory() {
    wchar_t path[MAX_PATH];
    const UINT n = ::GetWindowsDirectoryW(path, MAX_PATH);
    return TrimSlash(win32::Narrow(path, n < MAX_PATH ? n : 0));
}

std::string GetSystemDirectory() {
    // A 32-bit program's system folder: SysWOW64 on 64-bit Windows (the call fails on 32-bit
    // Windows, where System32 is the only one).
    wchar_t path[MAX_PATH];
    UINT n = ::GetSystemWow64DirectoryW(path, MAX_PATH);
    // A zero count (the Wow64 call failing) or a count too large for the buffer falls back to the
    // ordinary system folder.
    if (n == 0 || n >= MAX_PATH) n = ::GetSystemDirectoryW(path, MAX_PATH);
    return TrimSlash(win32::Narrow(path, n < MAX_PATH ? n : 0));
}

bool SHGetFolderPath(CSIDL csidl, std::string& path) {
    int which = static_cast<int>(csidl);
    // SYSTEM and PROGRAM_FILES are mapped to their x86 forms; every other value is passed as its
    // own number.
    if (csidl == CSIDL::SYSTEM) which = CSIDL_SYSTEMX86;
    if (csidl == CSIDL::PROGRAM_FILES) which = CSIDL_PROGRAM_FILESX86;
    wchar_t buffer[MAX_PATH];
    const HRESULT hr = ::SHGetFolderPathW(nullptr, which, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (FAILED(hr)) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = TrimSlash(win32::Narrow(buffer));
    return true;
}

UINT GetDriveType(const std::string& root) {
    return ::GetDriveTypeW(win32::Wide(root).c_str());
}

std::string ExpandEnvironmentStrings(const std::string& text) {
    const std::wstring wide = win32::Wide(text);
    // The call starts with 1024 characters and, when Windows answers with a larger needed count,
    // retries with exactly that count. The count includes the NUL, so n - 1 characters are kept:
    // "%X%" expanding to five characters gives n = 6. A failure returns the input unexpanded.
    for (::DWORD size = 1024;;) {
        std::wstring buffer(size, L'\0');
        const ::DWORD n = ::ExpandEnvironmentStringsW(wide.c_str(), buffer.data(), size);
        if (n == 0) return text;
        if (n <= size) return win32::Narrow(buffer.data(), n - 1);
        size = n;
    }
}

} // namespace win
