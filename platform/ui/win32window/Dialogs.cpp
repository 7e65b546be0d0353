// Windows' own message box and folder browser. A script answers them as a user would: a timer
// that fires inside their modal loop takes the screenshots before the answer and presses the
// button the script names.
#include "platform/ui/Controls.h"
#include "platform/ui/win32window/Parts.h"
#include "platform/ui/win32window/Window.h"

#include <functional>

namespace ui::window {

namespace {

// The action to perform once the dialog of the modal loop is on screen.
std::function<bool()> pendingAnswer;

void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR id, DWORD) {
    if (!pendingAnswer) {
        KillTimer(nullptr, id);
        return;
    }
    // Taken off first: a screenshot before the answer pumps messages, and this timer's next
    // tick must not answer twice.
    auto answer = std::move(pendingAnswer);
    pendingAnswer = nullptr;
    if (answer())
        KillTimer(nullptr, id);
    else
        pendingAnswer = std::move(answer); // the dialog is not on screen yet
}

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM result) {
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(result) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The dialog window of this thread that is on screen now (a message box or the browser), or null.
HWND ShownDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

void PaintNow(HWND dialog) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    GdiFlush();
}

struct BrowseState {
    std::wstring initial;
    std::wstring selected; // the folder the tree selects now
    std::function<void(HWND)> onShown;
};

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
    auto* state = reinterpret_cast<BrowseState*>(data);
    if (message == BFFM_INITIALIZED) {
        if (!state->initial.empty())
            SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->initial.c_str()));
        if (state->onShown) state->onShown(hwnd);
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        state->selected = SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path) ? path : L"";
    }
    return 0;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

} // namespace

int WindowFrontEnd::MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) {
    Flush();
    HWND ownerHwnd = static_cast<HWND>(OwnerWindow(owner));
    if (scripted_) {
        pendingAnswer = [this, text, caption, type]() {
            HWND box = ShownDialog();
            if (!box) return false;
            PaintNow(box);
            ScreenshotsBeforeAnswer();
            const int answer = TakeAnswer(text, type);
            if (answer == 0) Unanswered(headless::BoxKindText(type), caption, text);
            // The button's own click: the box ends with it.
            if (HWND button = GetDlgItem(box, answer)) PostMessageW(button, BM_CLICK, 0, 0);
            return true;
        };
        SetTimer(nullptr, 0, 30, AnswerTimer);
    }
    // Without a window of the program in front the box must still keep the program's input.
    const UINT flags = type | (ownerHwnd ? 0 : MB_TASKMODAL);
    int result = MessageBoxW(ownerHwnd, win32::Wide(text).c_str(), win32::Wide(caption).c_str(), flags);
    const DWORD error = GetLastError();
    pendingAnswer = nullptr;
    // A box that could not be shown was answered by nobody: the cautious answer, and why.
    if (result == 0) {
        ReportError("the message box could not be shown (error " + std::to_string(error) + ")");
        result = CautiousAnswer(type);
    }
    if (result != IDOK && result != IDCANCEL && result != IDYES && result != IDNO)
        result = (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    WriteMessageBox(text, caption, type, result);
    Flush();
    return result;
}

bool WindowFrontEnd::BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                                     std::string& path) {
    Flush();
    // The browser's tree is made of shell objects: COM on this thread (the program's one).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BrowseState state;
    state.initial = win32::Wide(initialFolder);
    if (scripted_) {
        state.onShown = [this, &state, title, initialFolder](HWND dialog) {
            pendingAnswer = [this, &state, dialog, title, initialFolder]() {
                if (!IsWindowVisible(dialog)) return false;
                PaintNow(dialog);
                ScreenshotsBeforeAnswer();
                const headless::ScriptAction browse = TakeBrowse(title, initialFolder);
                if (browse.cancel) {
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    return true;
                }
                // Opens the folders along the path and selects it, as the user's clicks would.
                const std::wstring wanted = win32::Wide(headless::FolderResult(browse.text));
                SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wanted.c_str()));
                if (!SameFolder(win32::Wide(headless::FolderResult(win32::Narrow(state.selected))), wanted))
                    FailScript(browse.line, "the folder browser has no folder " + browse.text);
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                return true;
            };
            SetTimer(nullptr, 0, 30, AnswerTimer);
        };
    }
    const std::wstring wideTitle = win32::Wide(title);
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(OwnerWindow(owner));
    info.pszDisplayName = display;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&state);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    pendingAnswer = nullptr;
    bool result = false;
    if (chosen) {
        wchar_t folder[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen, folder)) {
            path = headless::FolderResult(win32::Narrow(folder));
            result = true;
        }
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    WriteBrowse(title, initialFolder, result, path);
    Flush();
    return result;
}

} // namespace ui::window
