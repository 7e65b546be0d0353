// The install pipeline: tidies the choices, checks the folder, and runs the ten installation
// steps in their fixed order with the window in its busy state.
#include "app/SetupConst.h"
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "platform/Text.h"

#include <exception>

namespace {

// The window while the steps run: only the downloader's cancel button is left to the user.
// Restored on every way out: completed, stopped by a step, or an exception.
class BusyWindow {
public:
    explicit BusyWindow(TSetupMainForm& form) : form_(form) {
        form_.Cursor = TCursor::crHourGlass;
        form_.BorderIcons.erase(TBorderIcon::biSystemMenu);
        form_.MainPanel->SetEnabled(false);
        form_.SetupButton->SetEnabled(false);
        form_.CloseButton->SetEnabled(false);
        form_.ProgressPanel->Show();
    }
    ~BusyWindow() {
        form_.MainPanel->SetEnabled(true);
        form_.SetupFolderEdit->SetEnabled(false);
        form_.SetupButton->SetEnabled(false);
        form_.CloseButton->SetEnabled(true);
        form_.BorderIcons.insert(TBorderIcon::biSystemMenu);
        form_.Cursor = TCursor::crDefault;
        form_.ProgressPanel->Hide();
    }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    TSetupMainForm& form_;
};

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
        const std::string typed = win::LowerAscii(IncludeBackslash(folder));
        for (const std::string& refused :
             {win::LowerAscii(IncludeBackslash(WindowsFolder)), win::LowerAscii(IncludeBackslash(SystemFolder)),
              win::LowerAscii(IncludeBackslash(ProgramFilesFolder)), std::string("c:\\")}) {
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

    try {
        // Leaving this block restores the window, before an escaping error is reported.
        const BusyWindow busy(*this);
        const bool completed = InstallDotNetFramework() && InstallWindowsInstaller() && InstallPowerShell() &&
                               InstallSQLEngine() && InstallDatabaseFile() && InstallProgramFiles() &&
                               InstallVanModule() && InstallFonts() && InstallSupportFiles() &&
                               ConfigureEnvironment();
        if (completed) {
            RemoveResumeEntry();
            ShowInformation(FormatText("%s 설치가 완료 되었습니다.", {ProductName}));
            if (SoftForumInstalled) RestartWindows();
            Close();
        }
    } catch (const std::exception& error) {
        Application->ShowException(error);
    }
}

void TSetupMainForm::CloseButtonClick(TObject*) {
    if (CloseButton->Enabled()) Close();
}
