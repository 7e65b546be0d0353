// A front end for unit tests that records every message box and answers from a script.
#pragma once

#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// Install with Install() below and keep the returned pointer: the front end is owned by ui.
class RecordingFrontEnd : public ui::FrontEnd {
public:
    // Called for each box after it is recorded; returns the button chosen. Default: IDNO for a
    // yes/no question, IDOK otherwise.
    std::function<int(const RecordedBox&)> answer;
    std::vector<RecordedBox> boxes;

    int MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) override {
        boxes.push_back({text, caption, type});
        if (answer) return answer(boxes.back());
        return (type & 0x0F) == win::MB_YESNO ? win::IDNO : win::IDOK;
    }
    bool BrowseForFolder(TForm*, const std::string&, const std::string&, std::string&) override {
        return false;
    }
    void FormShown(TForm*) override {}
    void FormClosed(TForm*) override {}
    void ControlChanged(TControl*) override {}
    void PumpUserInput(TApplication&) override {}
    bool IdleUserAction(TApplication&) override { return false; }
    void ReportProgress(const std::string&) override {}
    void ReportRun(const std::string&, const std::string&, bool, bool, bool) override {}
    void ReportDownload(const std::string&, bool, unsigned) override {}
    void ReportError(const std::string&) override {}
    void ReportExit(int) override {}
    int ForcedExitCode() const override { return -1; }
};

inline RecordingFrontEnd* InstallRecordingFrontEnd() {
    auto frontEnd = std::make_unique<RecordingFrontEnd>();
    RecordingFrontEnd* raw = frontEnd.get();
    ui::Install(std::move(frontEnd));
    return raw;
}

} // namespace testsupport
