// Win32-shaped basic types, error codes and the thread's last-error code.
#pragma once

#include <cstdint>
#include <string>

namespace win {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using LANGID = std::uint16_t;
using HANDLE = std::intptr_t; // 0 is "no handle"
using HWND = std::intptr_t;   // a window; 0 is none
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
constexpr HWND HWND_BROADCAST = 0xFFFF; // every top-level window

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_UNEXP_NET_ERR = 59;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_DIRECTORY = 267; // a folder operation on a file
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_TIMEOUT = 1460;
// Trust verification results (HRESULTs, which Windows also leaves as last-error codes).
constexpr DWORD TRUST_E_NOSIGNATURE = 0x800B0100;
constexpr DWORD TRUST_E_BAD_DIGEST = 0x80096010;

constexpr UINT MAX_PATH = 260;

// The calling thread's last-error code, as GetLastError/SetLastError.
DWORD GetLastError();
void SetLastError(DWORD code);

// The system's message text for an error code as the run-time library's SysErrorMessage gives
// it: FormatMessage's Korean text (FORMAT_MESSAGE_FROM_SYSTEM) without the line end Windows puts
// after it, so that a message box that appends it ends with the sentence. An unknown code gets a
// generic text that names the number.
std::string SysErrorMessage(DWORD code);
// That generic text, for a code the system has no text for.
std::string UnknownErrorText(DWORD code);

} // namespace win
