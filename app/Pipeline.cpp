// The install pipeline: tidies the choices, checks the folder, and runs the ten installation
// steps in their fixed order with the window in its busy state.
#include "app/SetupMain.h"
#include "app/SetupText.h"

#include <exception>

namespace {

bool Chosen(const TCheckBox* box) {
    return box->Enabled() && box->Checked();
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const char* const ProductName = "발도로시스 푸드";

} // namespace

void TSetupMainForm::SetupButtonClick(TObject*) {
    // Tidy the choices; each untick re-applies the option rules.
    if (Chosen(VanModuleCheckBox) && VanModuleComboBox->ItemIndex() < 0) {
        VanModuleCheckBox->SetChecked(false);
        VanSecurityModuleComboBox->SetItemIndex(0);
    }
    if (Chosen(SQLEngineCheckBox) && SQLEngineComboBox->ItemIndex() < 0) SQLEngineCheckBox->SetChecked(false);
    // The database needs an engine that is installed already (disabled and ticked) or in this run.
    if (!SQLEngineCheckBox->Checked() && Chosen(SQLDBFileCheckBox)) SQLDBFileCheckBox->SetChecked(false);

    // An engine alone needs no folder.
    if (Chosen(ProgramBackCheckBox) || Chosen(ProgramPosCheckBox) || Chosen(VanModuleCheckBox) ||
        Chosen(SQLDBFileCheckBox)) {
        const std::string folder = SetupFolderEdit->Text();
        if (folder.empty()) {
            ShowError(FormatText("%s를 지정하십시오.", {SetupFolderLabel->Caption()}));
            return;
        }
        const std::string typed = LowerAscii(IncludeBackslash(folder));
        for (const std::string& refused :
             {LowerAscii(IncludeBackslash(WindowsFolder)), LowerAscii(IncludeBackslash(SystemFolder)),
              LowerAscii(IncludeBackslash(ProgramFilesFolder)), std::string("c:\\")}) {
            if (typed == refused) {
                ShowError(FormatText("%s 폴더에는 설치할 수 없습니다.", {folder}));
                return;
            }
        }
        SetupFolderEdit->SetText(IncludeBackslash(folder));
        if (!ProgramInstalledFolder.empty() && ProgramInstalledFolder != SetupFolderEdit->Text()) {
            if (!AskQuestion(FormatText(
                    "%s 프로그램이 다음 폴더에 설치되어 있었습니다.\r(%s)\r\r%s를 변경하시겠습니까?",
                    {ProductName, ProgramInstalledFolder, SetupFolderLabel->Caption()}))) {
                SetupFolderEdit->SetText(ProgramInstalledFolder);
                return;
            }
        }
        if (!ForceFolder(SetupFolderEdit->Text(), SetupButton->Caption())) return;
    }

    if (PowerShellVersion == 0 && Chosen(SQLEngineCheckBox) &&
        (SQLEngineComboBox->ItemIndex() == 0 || SQLEngineComboBox->ItemIndex() == 1))
        ShowInformation(
            FormatText("'%s' 설치에 필요한\r'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 "
                       "재부팅됩니다.\r재부팅 후 설치 프로그램이 자동으로 실행되지 않으면 다시 "
                       "실행하십시오.",
                       {SQLEngineComboBox->Text()}));

    // Busy: only the downloader's cancel button is left to the user.
    Cursor = TCursor::crHourGlass;
    BorderIcons.erase(TBorderIcon::biSystemMenu);
    MainPanel->SetEnabled(false);
    SetupButton->SetEnabled(false);
    CloseButton->SetEnabled(false);
    ProgressPanel->Show();

    // Restored on every way out: completed, stopped by a step, or an exception.
    auto restore = [this] {
        MainPanel->SetEnabled(true);
        SetupFolderEdit->SetEnabled(false);
        SetupButton->SetEnabled(false);
        CloseButton->SetEnabled(true);
        BorderIcons.insert(TBorderIcon::biSystemMenu);
        Cursor = TCursor::crDefault;
        ProgressPanel->Hide();
    };

    try {
        const bool completed = InstallDotNetFramework() && InstallWindowsInstaller() && InstallPowerShell() &&
                               InstallSQLEngine() && InstallDatabaseFile() && InstallProgramFiles() &&
                               InstallVanModule() && InstallFonts() && InstallSupportFiles() &&
                               ConfigureEnvironment();
        if (completed) {
            ShowInformation(FormatText("%s 설치가 완료 되었습니다.", {ProductName}));
            if (SoftForumInstalled) RestartWindows();
            Close();
        }
    } catch (const std::exception& error) {
        restore();
        Application->ShowException(error);
        return;
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TSetupMainForm::CloseButtonClick(TObject*) {
    if (CloseButton->Enabled()) Close();
}
