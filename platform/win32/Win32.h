// The Windows backend's one way to <windows.h>. The platform headers use Win32's own names
// (ERROR_*, HKEY_*, CreateDirectory, DWORD in namespace win), and <windows.h> defines many of
// them as macros: the platform headers come first, then <windows.h>, then the names that
// would rewrite the platform API are undefined. Inside the backend, Windows' own types are
// spelled ::DWORD, ::HANDLE, ::HKEY; the platform's are win::.
#pragma once

#include "platform/BackendFailure.h"
#include "platform/CodePage.h"
#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/IniFile.h"
#include "platform/Library.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Restart.h"
#include "platform/Services.h"
#include "platform/ShellLink.h"
#include "platform/System.h"
#include "platform/Version.h"
#include "platform/Windows.h"
#include "platform/WinTypes.h"
#include "platform/ui/Dialogs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Every Windows header the backend uses, before the names are undefined.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winhttp.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef FindWindow
#undef FindWindowEx
#undef GetComputerName
#undef GetCurrentDirectory
#undef GetFileAttributes
#undef GetFullPathName
#undef GetLongPathName
#undef GetSystemDirectory
#undef GetTempPath
#undef GetUserName
#undef GetVersionEx
#undef GetWindowsDirectory
#undef GetWindowText
#undef GetDriveType
#undef GetModuleFileName
#undef ExpandEnvironmentStrings
#undef LoadLibrary
#undef LookupPrivilegeValue
#undef MessageBox
#undef MoveFile
#undef RemoveDirectory
#undef SendMessage
#undef SendMessageTimeout
#undef SetCurrentDirectory
#undef SetFileAttributes
#undef ShellExecuteEx
#undef SHGetFolderPath
#undef AddFontResource
#undef RemoveFontResource
#undef SendNotifyMessage
#undef SHELLEXECUTEINFO
#undef OSVERSIONINFOEXW
#undef FindFirstFile
#undef FindNextFile
#undef GetFileVersionInfoSize
#undef EnumWindows
// Its definition names HANDLE, which inside namespace win is the platform's integer.
#undef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<::HANDLE>(static_cast<::LONG_PTR>(-1)))

#include <string>

namespace win32 {

// UTF-8 inside, UTF-16 at Windows' edge.
std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16, std::size_t length);

// A file-system path as Windows wants it: "\\?\" in front of an absolute path too long for
// MAX_PATH, so that long paths work as on NTFS.
std::wstring WidePath(const std::string& utf8);

// Sets the platform's last error from Windows' and returns false, for one-line failures.
bool FailWithLastError();

// The backend's own breakage: a Windows call that fails where Windows never would.
[[noreturn]] void Broken(const std::string& what);

} // namespace win32
