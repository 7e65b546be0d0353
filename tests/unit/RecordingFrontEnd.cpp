// A front end for unit tests that records every message box and answers from a script.
#include "unit/RecordingFrontEnd.h"

#include "platform/ui/Controls.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

// The box is recorded before it is answered, so `answer` receives a reference to the element just
// pushed and the record exists whichever source gives the answer.
int RecordingFrontEnd::MessageBox(TForm*, const std::string& text, const std::string& caption, unsigned type) {
    boxes.push_back({text, caption, type});
    if (answer) return answer(boxes.back());
    if (!answers.empty()) {
        const int chosen = answers.front();
        answers.pop_front();
        return chosen;
    }
    // The low four bits of the type hold the button set, so MB_YESNO combined with an icon flag
    // still yields IDNO: an unscripted question is declined and anything else is acknowledged.
    return (type & 0x0F) == win::MB_YESNO ? win::IDNO : win::IDOK;
}

// Each call uses up one queued entry; an empty entry is used up and cancels like an empty queue,
// and `path` is left untouched on every cancel.
bool RecordingFrontEnd::BrowseForFolder(TForm*, const std::string&, const std::string&, std::string& path) {
    if (folders.empty()) return false;
    const std::string chosen = folders.front();
    folders.pop_front();
    if (chosen.empty()) return false;
    path = chosen;
    return true;
}

// Only modal forms are named and tracked, so a modeless window never reaches IdleUserAction.
void RecordingFrontEnd::FormShown(TForm* form) {
    if (!form->Modal()) return;
    dialogs.push_back(form->Name);
    modal_.push_back(form);
}

void RecordingFrontEnd::FormClosed(TForm* form) {
    // Removes every copy of the pointer; closing a form that was never tracked changes nothing.
    modal_.erase(std::remove(modal_.begin(), modal_.end(), form), modal_.end());
}

// Only the innermost modal dialog is handed to `onDialog`; with none open it reports that nothing
// was done.
bool RecordingFrontEnd::IdleUserAction(TApplication&) {
    if (modal_.empty()) return false;
    TForm& dialog = *modal_.back();
    if (!onDialog)
        throw std::logic_error("the dialog " + dialog.Name + " waits for a user and the test gave none");
    return onDialog(dialog);
}

std::vector<std::string> RecordingFrontEnd::Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes)
        texts.push_back(box.text);
    return texts;
}

// The raw pointer is taken before ownership moves to ui and stays valid only until ui replaces the
// front end.
RecordingFrontEnd* InstallRecordingFrontEnd() {
    auto frontEnd = std::make_unique<RecordingFrontEnd>();
    RecordingFrontEnd* raw = frontEnd.get();
    ui::Install(std::move(frontEnd));
    return raw;
}

} // namespace testsupport
