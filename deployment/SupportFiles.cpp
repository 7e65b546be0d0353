// Themes and support components: Windows themes, the remote-support control, the Flash player,
// two runtime libraries, and the registry settings shipped in the installation folder.
#include "app/SetupMain.h"
#include "app/SetupConst.h"
#include "app/SetupText.h"
#include "deployment/Controls.h"

#include "platform/Files.h"

#include <string>
#include <vector>

namespace {


} // namespace

// Installs the optional support components, but only when at least one of the two program check
// boxes is chosen. Each component is downloaded as a pair of files from the common folder of the
// update server, and it is installed only when both files of the pair are present. A component
// that fails is skipped without any error being shown. The method then imports the .reg files
// found in the installation folder and returns true on every path.
bool TSetupMainForm::InstallSupportFiles() {
    if (!ProgramBackCheckBox->Checked() && !ProgramPosCheckBox->Checked()) return true;

    auto fetch = [this](const std::string& title, const std::string& first, const std::string& second) {
        THTTPResult results;
        DownloadFiles(title, {first, second}, true, CommonBaseURL(), results);
        // Results start as whether each file already sits in the source folder. A copy left by an
        // earlier run can therefore count as fetched even when its transfer stops early.
        return results.size() == 2 && results[0] && results[1];
    };

    // The themes archive is fetched together with the 7-Zip program that unpacks it, and the
    // themes are skipped on a server edition of Windows.
    if (!WindowsServer && fetch("Windows Themes", SevenZip, "Themes.7z")) {
        const std::string themes = WindowsFolder + "Resources\\Themes";
        if (ForceFolder(themes, "")) {
            ShowProgress(FormatText("%s 복사 중...", {"Windows Themes"}));
            RunProgram(SourceFolder + SevenZip, FormatText("x -y -o\"%s\" \"%s%s\"", {themes, SourceFolder, "Themes.7z"}),
                       "", false, true);
        }
    }

    const std::string control = "ezHelpClientCotrol.ocx";
    const std::string controlInf = "ezHelpClient.inf";
    if (fetch("원격 지원 프로그램", control, controlInf)) {
        const std::string downloaded = WindowsFolder + "Downloaded Program Files\\";
        if (ForceFolder(downloaded, "")) {
            ShowProgress(FormatText("%s 설치 중...", {"원격 지원 프로그램"}));
            // The control is registered only after both files are in place.
            if (ReplaceFile(SourceFolder + control, downloaded + control) &&
                ReplaceFile(SourceFolder + controlInf, downloaded + controlInf))
                RegisterControl(downloaded + control);
        }
    }

    if (fetch("Adobe Flash", "install_flash_player_ax.exe", "install_flash_player.exe")) {
        ShowProgress(FormatText("%s 설치 중...", {"Adobe Flash"}));
        RunProgram(SourceFolder + "install_flash_player_ax.exe", "-install", "", false, true);
        RunProgram(SourceFolder + "install_flash_player.exe", "-install", "", false, true);
    }

    if (fetch("필수 DLL", "MSVCP71.dll", "MSVCR71.dll")) {
        // Version 6.1 and later use the Windows folder: 6.0 goes to the system folder, while 6.1
        // and 10.0 go to the Windows folder.
        const bool windowsFolder =
            (WindowsMajorVersion == 6 && WindowsMinorVersion == 1) || WindowsMajorVersion > 6;
        const std::string target = windowsFolder ? WindowsFolder : SystemFolder;
        ShowProgress(FormatText("%s 설치 중...", {"필수 DLL"}));
        for (const std::string library : {"MSVCP71.dll", "MSVCR71.dll"})
            if (!win::FileExists(target + library)) ReplaceFile(SourceFolder + library, target + library);
    }

    const std::string folder = SetupFolderEdit->Text();
    std::vector<win::FindData> files;
    win::FindFiles(folder + "*.reg", files);
    for (const auto& file : files) {
        // Dot entries such as "." and ".." are skipped.
        if (file.name.empty() || file.name[0] == '.') continue;
        // A file whose import failed stays for the next run (or the engineer) to import.
        win::DWORD exitCode = 0;
        if (RunProgram("regedit.exe", FormatText("/s \"%s%s\"", {folder, file.name}), "", false, true, &exitCode) &&
            exitCode == 0)
            win::DeleteFile(folder + file.name);
    }
    return true;
}
