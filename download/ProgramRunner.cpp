// Starting outside programs through the shell, optionally waiting while the window stays alive.
#include "app/SetupMain.h"

#include "app/SetupText.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ui/FrontEnd.h"

namespace {

constexpr win::DWORD WaitSliceMs = 50;

} // namespace

bool TSetupMainForm::RunProgram(const std::string& FileName, const std::string& Parameters,
                                const std::string& Title, bool Show, bool Wait) {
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
    if (info.hProcess != 0) win::CloseHandle(info.hProcess);
    return finish(true);
}
