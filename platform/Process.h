// Processes: the command line, starting programs through the shell, waiting.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

namespace win {

// ParamStr/ParamCount of the running program, its parameters split as SplitProgramParameters
// does. ParamStr(0) is the program's own full Windows path.
std::string ParamStr(int index);
int ParamCount();
// Splits a raw Windows command line as CommandLineToArgvW does.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Splits parameters as the setup's run-time library (ParamStr) and the 7-Zip tool read their own
// command line: a quote toggles quoting, backslashes are plain characters, blanks outside quotes
// separate, empty arguments are dropped. A folder written as "C:\Dir\" thus stays C:\Dir\.
std::vector<std::string> SplitProgramParameters(const std::string& parameters);

// A variable of the environment this program was started with ("" when unset), in UTF-8.
std::string GetProgramEnvironment(const std::string& name);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259; // GetExitCodeProcess of a running process

struct SHELLEXECUTEINFO {
    std::string lpVerb = "open";
    std::string lpFile;       // a full path or a bare program name found on the search path
    std::string lpParameters; // passed unchanged
    std::string lpDirectory;  // empty: the caller's current folder
    int nShow = SW_SHOWNORMAL;
    HANDLE hProcess = 0; // out: the started process, or 0 when there is none to wait for
};
// ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC. False with the last error
// set: 2 for a missing file, 193 for a file that is not a program and has no handler.
bool ShellExecuteEx(SHELLEXECUTEINFO& info);
DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds);
bool GetExitCodeProcess(HANDLE process, DWORD& exitCode);
bool CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);

} // namespace win
