/*
 * Hands a shell script to the Linux host under Wine and collects its result through files.
 * RunHostJob makes a fresh temporary folder, turns it into a host path with HostPath, and writes
 * job.sh there. That script runs the given script and sends its output, errors and exit code into
 * files in the folder. RunHostJob then starts Wine's sh detached and polls for the exit-code file
 * until the deadline passes. Wide, Utf8, ShellQuote and ReadWholeFile are shared helpers, and
 * InprocServer also uses ReadWholeFile and Wide.
 */
#include "tools/standins/win32/HostJob.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace standins {

// The first call with a null buffer returns the length needed and the second fills the buffer. An
// empty input returns at once without calling the converter.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// This mirrors Wide: it measures first and converts second, and empty input gives empty output.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The Wine export is looked up at run time, so this binary still loads on plain Windows and just
// returns nullopt there. The returned name is freed from the process heap, where the export
// allocates it.
std::optional<std::string> HostPath(const std::wstring& windowsPath) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return std::nullopt;
    char* name = toUnix(windowsPath.c_str());
    if (!name) return std::nullopt;
    std::string out(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

// Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Binary mode keeps the bytes unchanged, including any CR the host's output contains.
bool ReadWholeFile(const std::wstring& path, std::string& data) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    data = s.str();
    return true;
}

HostJobResult RunHostJob(const std::string& script, unsigned timeoutMs) {
    HostJobResult r;
    wchar_t temp[MAX_PATH];
    if (!::GetTempPathW(MAX_PATH, temp)) {
        r.problem = "no temporary folder";
        return r;
    }
    // A folder no job had: one left by a job that timed out, of an earlier process with the same
    // id, would hand over its old result.
    static LONG counter = 0;
    std::wstring folder;
    // If the folder name is taken, the loop tries the next counter value. Any other error ends the
    // job.
    for (;;) {
        folder = std::wstring(temp) + L"standin-job-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::InterlockedIncrement(&counter));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            r.problem = "cannot make the job's folder (error " + std::to_string(::GetLastError()) + ")";
            return r;
        }
    }
    // The script runs on the host, so every path it writes to must be the host's form of this
    // folder.
    const auto hostFolder = HostPath(folder);
    if (!hostFolder) {
        r.problem = "the host is not reachable (this stand-in hands its work to the host under Wine)";
        return r;
    }
    // The path is quoted once here and reused in every redirect and in the mv.
    const std::string f = ShellQuote(*hostFolder);
    // The exit code is renamed into place last: once "code" exists, out and err are complete.
    const std::string job = "#!/bin/sh\n( " + script + "\n) >" + f + "/out 2>" + f + "/err </dev/null\necho $? >" + f +
                            "/code.part\nmv " + f + "/code.part " + f + "/code\n";
    {
        // The scope closes the file before the shell is started, so the script is complete when sh
        // reads it.
        std::ofstream out((folder + L"\\job.sh").c_str(), std::ios::binary);
        out << job;
        if (!out) {
            r.problem = "cannot write the job";
            return r;
        }
    }
    // Under Wine, drive Z: maps the host's root by default, so this runs the host's /bin/sh on the
    // job.
    std::wstring command = L"Z:\\bin\\sh \"" + Wide(*hostFolder) + L"/job.sh\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi)) {
        r.problem = "cannot start the host's shell (error " + std::to_string(::GetLastError()) + ")";
        return r;
    }
    // The handles are closed at once because the result comes from the code file, not from the
    // process.
    if (pi.hThread) ::CloseHandle(pi.hThread);
    if (pi.hProcess) ::CloseHandle(pi.hProcess);
    // With timeoutMs 5000 the deadline is now plus 5000 ms, and the file is polled every 20 ms.
    const ULONGLONG until = ::GetTickCount64() + timeoutMs;
    std::string code;
    // The code file appears only after the mv, so reading it successfully means out and err are
    // already written.
    while (!ReadWholeFile(folder + L"\\code", code)) {
        if (::GetTickCount64() > until) {
            r.problem = "the host's job did not end in time";
            return r;
        }
        ::Sleep(20);
    }
    ReadWholeFile(folder + L"\\out", r.out);
    ReadWholeFile(folder + L"\\err", r.err);
    // atoi skips the shell's trailing newline, so a file holding "3\n" gives 3.
    r.code = std::atoi(code.c_str());
    // Only a finished job is cleaned up. A timed-out job leaves its folder behind, which is why
    // each job gets a folder no earlier job had.
    for (const wchar_t* name : {L"\\out", L"\\err", L"\\code", L"\\job.sh"})
        ::DeleteFileW((folder + name).c_str());
    ::RemoveDirectoryW(folder.c_str());
    return r;
}

} // namespace standins
