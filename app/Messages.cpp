// Message boxes and the progress line: every message has the setup's caption and the main
// window as owner.
#include "app/SetupMain.h"
#include "app/SetupText.h"
#include "platform/ui/Dialogs.h"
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
