// A front end that records message boxes and answers them from a queue, and the main window as
// FormShow leaves it, for the setup shell's tests.
#pragma once

#include "app/SetupCommonConst.h"
#include "app/SetupMain.h"
#include "unit/RecordingFrontEnd.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Installs a recording front end for the lifetime of the object and builds the main window with
// its lists filled and the option rules applied, as the window opens.
class SetupFormFixture {
public:
    explicit SetupFormFixture(int major = 5, int minor = 1, int servicePack = 3) {
        auto owned = std::make_unique<RecordingFrontEnd>();
        ui_ = owned.get();
        ui::Install(std::move(owned));
        form_.reset(new TSetupMainForm(nullptr));
        form_->WindowsMajorVersion = major;
        form_->WindowsMinorVersion = minor;
        form_->WindowsServicePack = servicePack;
        form_->VanModuleComboBox->Items.assign(VanNames.begin(), VanNames.end());
        form_->VanSecurityModuleComboBox->Items.assign(SecurityModuleNames.begin(),
                                                       SecurityModuleNames.end());
        form_->VanSecurityModuleComboBox->SetItemIndex(0);
        form_->SQLEngineComboBox->Items.assign(SQLEngineNames.begin(), SQLEngineNames.end());
        form_->SQLEngineComboBox->SetItemIndex(3);
        form_->SetupFolderLabel->SetCaption("설치 폴더");
        form_->SetupButton->SetCaption("설치");
        form_->CheckBoxClick(form_.get());
    }
    ~SetupFormFixture() {
        form_.reset();
        ui::Install(nullptr);
    }
    SetupFormFixture(const SetupFormFixture&) = delete;
    SetupFormFixture& operator=(const SetupFormFixture&) = delete;

    TSetupMainForm& Form() { return *form_; }
    RecordingFrontEnd& Ui() { return *ui_; }

private:
    RecordingFrontEnd* ui_ = nullptr;
    TFormPtr<TSetupMainForm> form_;
};

inline const std::string SetupCaptionText = "ValdoroSys Food Setup";

} // namespace testsupport
