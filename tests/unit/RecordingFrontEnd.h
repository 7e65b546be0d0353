// A front end for unit tests that records every message box and answers from a script.
#pragma once

#include "platform/ui/Dialogs.h"
#include "platform/ui/FrontEnd.h"

#include <deque>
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

struct RecordedRun {
    std::string file;
    std::string parameters;
    bool show = false;
    bool wait = false;
    bool result = false;
};

struct RecordedDownload {
    std::string url;
    bool result = false;
    unsigned lastError = 0;
};

// Install with InstallRecordingFrontEnd() below and keep the returned pointer: the front end is
// owned by ui. Boxes are answered by `answer` when set, else from `answers` in order, else IDNO
// for a yes/no question and IDOK otherwise.
class RecordingFrontEnd : public ui::FrontEnd {
public:
    std::function<int(const RecordedBox&)> answer;
    std::deque<int> answers;
    std::deque<std::string> folders; // folder browser answers; "" cancels; none left cancels
    std::vector<RecordedBox> boxes;
    std::vector<std::string> progress;
    std::vector<std::string> errors;
    std::vector<RecordedRun> runs;
    std::vector<RecordedDownload> downloads;
    // A modal dialog (the database settings) waits for its user: `onDialog` acts for them,
    // once per idle turn, and says whether it did anything. Without it a dialog fails the run
    // with an exception instead of waiting for ever. `dialogs` names every dialog shown.
    std::function<bool(TForm& dialog)> onDialog;
    std::vector<std::string> dialogs;
    // Called for every control change (a progress bar moving, a caption set); a test makes it
    // throw to stand for an exception raised in the middle of an operation.
    std::function<void(TControl*)> onControlChanged;

    int MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) override;
    bool BrowseForFolder(TForm*, const std::string&, const std::string&, std::string& path) override;
    void FormShown(TForm* form) override;
    void FormClosed(TForm* form) override;
    void ControlChanged(TControl* control) override {
        if (onControlChanged) onControlChanged(control);
    }
    void PumpUserInput(TApplication&) override {}
    bool IdleUserAction(TApplication&) override;
    void ReportProgress(const std::string& text) override { progress.push_back(text); }
    void ReportRun(const std::string& file, const std::string& parameters, bool show, bool wait,
                   bool result) override {
        runs.push_back({file, parameters, show, wait, result});
    }
    void ReportDownload(const std::string& url, bool result, unsigned lastError) override {
        downloads.push_back({url, result, lastError});
    }
    void ReportError(const std::string& what) override { errors.push_back(what); }
    void ReportExit(int) override {}
    int ForcedExitCode() const override { return -1; }

    std::vector<std::string> Texts() const;

private:
    std::vector<TForm*> modal_; // shown modal dialogs, innermost last
};

// Installs a new recording front end, owned by ui, and returns it; it stays until the next
// ui::Install.
RecordingFrontEnd* InstallRecordingFrontEnd();

// A front end of a test's own kind installed for the life of the object, so that a test
// that stops early never leaves it behind pointing at a destroyed window.
template <class FrontEndT = RecordingFrontEnd> class ScopedFrontEnd {
public:
    ScopedFrontEnd() {
        auto owned = std::make_unique<FrontEndT>();
        frontEnd_ = owned.get();
        ui::Install(std::move(owned));
    }
    ~ScopedFrontEnd() { ui::Install(nullptr); }
    ScopedFrontEnd(const ScopedFrontEnd&) = delete;
    ScopedFrontEnd& operator=(const ScopedFrontEnd&) = delete;
    FrontEndT& operator*() const { return *frontEnd_; }
    FrontEndT* operator->() const { return frontEnd_; }

private:
    FrontEndT* frontEnd_ = nullptr;
};

} // namespace testsupport
