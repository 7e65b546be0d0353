// Processes: the command line as UTF-16 (GetCommandLineW), the shell's execute, waiting.
#include "platform/win32/Win32.h"

namespace win {

namespace {

// The program's own parameters by its run-time library's rules, not CommandLineToArgvW's: the
// uninstall command's folder "D:\ValdoroSys\FoodPOS\" keeps its final backslash.
std::vector<std::string> Arguments() {
    static const std::vector<std::string> arguments = [] {
        std::vector<std::string> args = SplitProgramParameters(win32::Narrow(::GetCommandLineW()));
        // ParamStr(0) is the program's full path, whatever the caller typed.
        std::wstring self(32768, L'\0');
        const ::DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<::DWORD>(self.size()));
        self.resize(n);
        if (args.empty()) args.emplace_back();
        args[0] = win32::Narrow(self);
        return args;
    }();
    return arguments;
}

} // namespace

std::string ParamStr(int index) {
    const auto& args = Arguments();
    return index >= 0 && static_cast<std::size_t>(index) < args.size() ? args[static_cast<std::size_t>(index)] : "";
}

int ParamCount() {
    return static_cast<int>(Arguments().size()) - 1;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    // CommandLineToArgvW reads its first word as a program's name (no escapes, and an empty
    // line gives this program's path): a stand-in name in front, so that every word of the line
    // follows the argument rules.
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW((L"x " + win32::Wide(commandLine)).c_str(), &count);
    if (argv == nullptr) win32::Broken("CommandLineToArgvW failed");
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::Narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

std::string GetProgramEnvironment(const std::string& name) {
    const std::wstring wide = win32::Wide(name);
    const ::DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const ::DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(n < size ? n : 0);
    return win32::Narrow(value);
}

bool ShellExecuteEx(SHELLEXECUTEINFO& info) {
    const std::wstring verb = win32::Wide(info.lpVerb), file = win32::Wide(info.lpFile),
                       parameters = win32::Wide(info.lpParameters), directory = win32::Wide(info.lpDirectory);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // No error box of the shell's own: the caller reports the last error.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = verb.empty() ? nullptr : verb.c_str();
    execute.lpFile = file.c_str();
    execute.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    execute.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    execute.nShow = info.nShow;
    info.hProcess = 0;
    if (!::ShellExecuteExW(&execute)) return false;
    info.hProcess = reinterpret_cast<std::intptr_t>(execute.hProcess);
    return true;
}

DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) {
    return ::WaitForSingleObject(reinterpret_cast<::HANDLE>(process), milliseconds);
}

bool GetExitCodeProcess(HANDLE process, DWORD& exitCode) {
    ::DWORD code = 0;
    if (!::GetExitCodeProcess(reinterpret_cast<::HANDLE>(process), &code)) return false;
    exitCode = code;
    return true;
}

bool CloseHandle(HANDLE handle) {
    return ::CloseHandle(reinterpret_cast<::HANDLE>(handle)) != 0;
}

void Sleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

} // namespace win
