// A front end that records message boxes and answers them from a queue, and the main window as
// FormShow leaves it, for the setup shell's tests.
#pragma once

#include "app/SetupCommonConst.h"
#include "app/SetupMain.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

class RecordingFrontEnd : public ui::FrontEnd {
public:
    std::vector<RecordedBox> boxes;
    std::deque<int> answers;         // IDYES/IDNO/IDOK, in order; none left: IDNO or IDOK
    std::deque<std::string> folders; // folder browser answers; "" cancels
    std::vector<std::string> progress;
    std::vector<std::string> errors;

    int MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) override {
        boxes.push_back({text, caption, type});
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return (type & 0x0F) == win::MB_YESNO ? win::IDNO : win::IDOK;
    }
    bool BrowseForFolder(TForm*, const std::string&, const std::string&, std::string& path) override {
        if (folders.empty() || folders.front().empty()) {
            if (!folders.empty()) folders.pop_front();
            return false;
        }
        path = folders.front();
        folders.pop_front();
        return true;
    }
    void FormShown(TForm*) override {}
    void FormClosed(TForm*) override {}
    void ControlChanged(TControl*) override {}
    void PumpUserInput(TApplication&) override {}
    bool IdleUserAction(TApplication&) override { return false; }
    void ReportProgress(const std::string& text) override { progress.push_back(text); }
    void ReportRun(const std::string&, const std::string&, bool, bool, bool) override {}
    void ReportDownload(const std::string&, bool, unsigned) override {}
    void ReportError(const std::string& what) override { errors.push_back(what); }
    void ReportExit(int) override {}
    int ForcedExitCode() const override { return -1; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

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
