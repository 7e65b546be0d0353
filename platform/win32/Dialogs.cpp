// The system's own message box for what the program must tell outside any front end.
#include "platform/win32/Win32.h"

namespace win {

void ShowStartupError(const std::string& text) {
    if (GetProgramEnvironment("VALDORO_UI") == "headless") {
        // A scripted run: whoever runs it reads the error stream (UTF-8, as the transcript).
        const std::string line = "ValdoroSysSetup: " + text + "\n";
        ::DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<::DWORD>(line.size()), &written, nullptr);
        return;
    }
    ::MessageBoxW(nullptr, win32::Wide(text).c_str(), L"ValdoroShop Setup", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace win
