// Message boxes and the progress line: every message has the setup's caption and the main
// window as owner.
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "platform/ui/Dialogs.h"
#include "platform/WinTypes.h"
#include "platform/ui/FrontEnd.h"

void TSetupMainForm::ShowInformation(const std::string& Text) {
    win::MessageBox(this, Text, SetupCaption(), win::MB_OK | win::MB_ICONINFORMATION);
}

void TSetupMainForm::ShowError(const std::string& Text) {
    win::MessageBox(this, Text, SetupCaption(), win::MB_OK | win::MB_ICONERROR);
}

bool TSetupMainForm::AskQuestion(const std::string& Text) {
    return win::MessageBox(this, Text, SetupCaption(), win::MB_YESNO | win::MB_ICONQUESTION) == win::IDYES;
}

void TSetupMainForm::ShowProgress(const std::string& Text) {
    ProgressLabel->SetCaption(Text);
    ui::Current().ReportProgress(Text);
    // Repaint now: the step goes on blocking the message loop.
    ProgressLabel->Refresh();
}

std::string InstallFailedText(const std::string& name) {
    return FormatText("%s을(를) 설치하지 못했습니다.\r", {name}) + win::SysErrorMessage(win::GetLastError());
}

std::string CopyFailedText(const std::string& name, const std::string& fileName) {
    return FormatText("%s(%s) 파일을 복사하지 못했습니다.\r", {name, fileName}) +
           win::SysErrorMessage(win::GetLastError());
}

std::string DownloadFailedText(const std::string& name, const std::string& fileName) {
    return FormatText("%s 파일(%s)을 다운로드 하지 못해 설치를 진행할 수 없습니다.", {name, fileName});
}
