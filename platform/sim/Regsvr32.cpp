// regsvr32.exe: registers (or with /u unregisters) in-process servers through the PC's library
// loader; /s keeps it silent. Without /s the message box text goes to stdout.
#include "platform/Library.h"
#include "platform/Text.h"
#include "platform/sim/Builtins.h"

#include <cstdio>
#include <iostream>

namespace sim {

namespace {

// regsvr32's exit codes.
constexpr int kFailArgs = 1;
constexpr int kFailLoad = 3;
constexpr int kFailEntry = 4;
constexpr int kFailReg = 5;

// Appended after each argument error message when output is not silent.
constexpr const char* kUsage =
    "사용법: regsvr32 [/u] [/s] [/n] [/i[:cmdline]] dllname\n"
    "/u - 서버 등록을 취소합니다.\n"
    "/s - 자동 모드: 메시지 상자를 표시하지 않습니다.\n";

// Prints the HRESULT's bits as eight zero-padded hex digits; the cast to unsigned keeps a negative
// failure code from printing with a minus sign, e.g. 5 gives "0x00000005".
std::string Hex(win::HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(hr));
    return buffer;
}

} // namespace

int Regsvr32Main(const std::vector<std::string>& args) {
    bool silent = false, unregister = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        // Any argument starting with '/' or '-' is a flag, compared in lower case, so /S and -s
        // both set silent; an empty argument falls through and is taken as a file name.
        if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
            const std::string flag = win::LowerAscii(arg.substr(1));
            if (flag == "s")
                silent = true;
            else if (flag == "u")
                unregister = true;
            else if (flag == "n" || flag == "c" || flag == "i" || flag.rfind("i:", 0) == 0)
                continue; // accepted; these servers have no DllInstall
            else {
                // silent reflects only the /s flags seen before this argument, so "regsvr32 /x /s
                // a.dll" still prints the usage.
                if (!silent) std::cout << "인식할 수 없는 플래그입니다: " << arg << "\n" << kUsage;
                return kFailArgs;
            }
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        if (!silent) std::cout << "명령줄에 모듈 이름을 지정하지 않았습니다.\n" << kUsage;
        return kFailArgs;
    }
    const std::string entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Files are handled in command-line order, and the first failure returns at once, leaving the
    // later files untouched.
    for (const std::string& file : files) {
        const win::HMODULE module = win::LoadLibrary(file);
        if (module == 0) {
            if (!silent)
                std::cout << "모듈 \"" << file << "\"을(를) 로드하지 못했습니다.\n\n"
                          << "이진 파일이 지정한 경로에 있는지 확인하거나, 이진 파일이나 필요한 .DLL 파일에 "
                             "문제가 없는지 디버깅하십시오.\n\n"
                          << win::SysErrorMessage(win::GetLastError());
            return kFailLoad;
        }
        const win::FARPROC proc = win::GetProcAddress(module, entry);
        if (!proc) {
            if (!silent)
                std::cout << "모듈 \"" << file << "\"이(가) 로드되었지만 진입점 " << entry
                          << "을(를) 찾을 수 없습니다.\n\n\"" << file
                          << "\"이(가) 올바른 DLL 또는 OCX 파일인지 확인한 다음 다시 시도하십시오.\n";
            win::FreeLibrary(module);
            return kFailEntry;
        }
        const win::HRESULT result = proc();
        // The module is released before the result is checked, so both the failure path and the
        // success path free it.
        win::FreeLibrary(module);
        if (win::FAILED(result)) {
            if (!silent)
                std::cout << "모듈 \"" << file << "\"이(가) 로드되었지만 " << entry
                          << "을(를) 호출하지 못했습니다. 오류 코드: " << Hex(result) << "\n\n"
                          << win::SysErrorMessage(static_cast<win::DWORD>(result));
            return kFailReg;
        }
        if (!silent) std::cout << file << "의 " << entry << "이(가) 성공했습니다.\n";
    }
    // Reached only when every file's entry point succeeded.
    return 0;
}

} // namespace sim
