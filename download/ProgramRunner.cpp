// Starting outside programs through the shell, optionally waiting while the window stays alive.
#include "app/SetupMain.h"

#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ui/FrontEnd.h"

namespace {

constexpr win::DWORD WaitSliceMs = 50;
// 7-Zip's exit code when it ran out of memory (1 is a warning, 2 a fatal error, 7 a command-line
// error, 255 a stop by the user).
constexpr win::DWORD SevenZipOutOfMemory = 8;

} // namespace

bool TSetupMainForm::RunProgram(const std::string& FileName, const std::string& Parameters,
                                const std::string& Title, bool Show, bool Wait, win::DWORD* ExitCode) {
    if (ExitCode) *ExitCode = win::STILL_ACTIVE;
    auto finish = [&](bool result) {
        // The caller reports a failure with the last error: the transcript must not change it.
        const win::DWORD error = win::GetLastError();
        ui::Current().ReportRun(FileName, Parameters, Show, Wait, result);
        win::SetLastError(error);
        return result;
    };

    // Bare names ("netsh", "regedit.exe") are found by the shell on its search path.
    if (FileName.find('\\') != std::string::npos && !win::FileExists(FileName)) return finish(false);

    if (!Title.empty()) ShowProgress(FormatText("%s 설치 중...", {Title}));

    win::SHELLEXECUTEINFO info;
    info.lpVerb = "open";
    info.lpFile = FileName;
    info.lpParameters = Parameters;
    info.nShow = Show ? win::SW_SHOWNORMAL : win::SW_HIDE;
    if (!win::ShellExecuteEx(info)) return finish(false);

    // No overall limit: an installer may take as long as it takes. The window keeps processing
    // its messages, so the dialog watcher's timer and the close button work meanwhile.
    if (Wait && info.hProcess != 0) {
        while (win::WaitForSingleObject(info.hProcess, WaitSliceMs) == win::WAIT_TIMEOUT)
            Application->ProcessMessages();
    }
    if (info.hProcess != 0) {
        if (Wait && ExitCode && !win::GetExitCodeProcess(info.hProcess, *ExitCode)) *ExitCode = win::STILL_ACTIVE;
        win::CloseHandle(info.hProcess);
    }
    return finish(true);
}

bool TSetupMainForm::RunSevenZip(const std::string& Parameters) {
    win::DWORD exitCode = 0;
    if (!RunProgram(SourceFolder + SevenZip, Parameters, "", false, true, &exitCode)) return false;
    if (exitCode == 0) return true;
    // 7-Zip names its trouble only on its console: the caller's message gets the system's
    // text for a failure of unknown cause.
    win::SetLastError(exitCode == SevenZipOutOfMemory ? win::ERROR_NOT_ENOUGH_MEMORY
                                                      : static_cast<win::DWORD>(win::E_FAIL));
    return false;
}
