// A front end that records message boxes and answers them from a queue, and the main window as
// FormShow leaves it, for the setup shell's tests.
#pragma once

#include "app/SetupMain.h"
#include "unit/RecordingFrontEnd.h"

#include <string>

namespace testsupport {

// Installs a recording front end for the lifetime of the object and builds the main window with
// its lists filled and the option rules applied, as the window opens.
class SetupFormFixture {
public:
    explicit SetupFormFixture(int major = 5, int minor = 1, int servicePack = 3) : form_(new TSetupMainForm(nullptr)) {
        form_->WindowsMajorVersion = major;
        form_->WindowsMinorVersion = minor;
        form_->WindowsServicePack = servicePack;
        form_->FillCaptionsAndLists();
        form_->CheckBoxClick(form_.get());
    }
    SetupFormFixture(const SetupFormFixture&) = delete;
    SetupFormFixture& operator=(const SetupFormFixture&) = delete;

    // The form's own start-up on the simulated PC in use: its Windows version and system folders
    // (as FormCreate reads them), a source folder of its own in the temp folder (as FormShow
    // makes it), then the option rules for that Windows.
    void StartUp() {
        form_->ReadWindowsFacts();
        form_->CleanTemporaryFiles();
        form_->CheckBoxClick(form_.get());
    }

    TSetupMainForm& Form() { return *form_; }
    RecordingFrontEnd& Ui() { return *ui_; }

private:
    ScopedFrontEnd<RecordingFrontEnd> ui_; // installed before the window and removed after it
    TFormPtr<TSetupMainForm> form_;
};

inline const std::string SetupCaptionText = "ValdoroSys Food Setup";

} // namespace testsupport
