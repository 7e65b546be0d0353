// Message boxes and the folder browser (MessageBoxW, SHBrowseForFolderW), shown by the front end.
#pragma once

#include <string>

class TForm;

namespace win {

constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal to the owner; returns the button chosen.
int MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type);

// The folder browser rooted at the desktop, with a title and an initial selection. Returns
// false when the user cancelled; otherwise path is the chosen folder (no trailing "\\" except
// for a drive root).
bool BrowseForFolder(TForm* owner, const std::string& title, const std::string& initialFolder,
                     std::string& path);

// What the program must tell before a front end stands, or when it cannot go on: on Windows the
// system's own message box (a GUI program has no console anyone reads), on the simulated PC the
// error stream. A headless run (VALDORO_UI=headless) writes the error stream on both.
void ShowStartupError(const std::string& text);

} // namespace win
