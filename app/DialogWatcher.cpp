// The watcher of the security modules' installer dialogs: while an installer runs, twice a
// second, it answers the dialog windows that would otherwise stop an unattended installation.
#include "app/SetupMain.h"

#include "platform/Windows.h"

#include <string>

namespace {

constexpr int SoftForumModule = 1;

// Presses the child button of that caption; false when the window has none.
bool PressButton(win::HWND window, const std::string& caption) {
    const win::HWND button = win::FindWindowEx(window, 0, "Button", caption.c_str());
    if (button == 0) return false;
    win::SendMessage(button, win::BM_CLICK, 0, 0);
    return true;
}

} // namespace

bool EnumWindowsProc(win::HWND Handle, std::vector<TWindowList>* List) {
    if (List == nullptr) return true;
    std::string caption;
    win::GetWindowText(Handle, caption, 257);
    if (!caption.empty()) List->push_back(TWindowList{static_cast<std::intptr_t>(Handle), caption});
    return true;
}

void TSetupMainForm::TimerTimer(TObject*) {
    if (ProcessList == nullptr) return;
    ProcessList->clear();
    win::EnumWindows(
        [](win::HWND window, win::LPARAM list) {
            return EnumWindowsProc(window, reinterpret_cast<std::vector<TWindowList>*>(list));
        },
        reinterpret_cast<win::LPARAM>(ProcessList));

    const int security = VanSecurityModuleComboBox->ItemIndex();
    for (const TWindowList& entry : *ProcessList) {
        const auto window = static_cast<win::HWND>(entry.Handle);
        if ((security == 2 || security == 3) && entry.Caption.find("POS Security") != std::string::npos) {
            if (!win::IsWindowVisible(window)) continue;
            win::ShowWindow(window, win::SW_HIDE);
            if (PressButton(window, "OK")) return;
        } else if (security == SoftForumModule && entry.Caption.find("POS INSTALL") != std::string::npos &&
                   win::IsWindowVisible(window)) {
            win::ShowWindow(window, win::SW_HIDE);
            if (win::FindWindowEx(window, 0, "Button", "아니오(&N)") != 0) {
                SoftForumInstalled = true;
                PressButton(window, "아니오(&N)");
                return;
            }
        }
    }
}
