// Fonts of the session: AddFontResourceW and the WM_FONTCHANGE broadcast that tells running
// programs about them.
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace win {

constexpr UINT WM_FONTCHANGE = 0x001D;

// AddFontResourceW: makes the fonts of a font file available until the session ends. A bare
// file name is looked for in the fonts folder. Returns the number of fonts the file holds (a
// collection holds several), or 0 with the last error set: 2 for a missing file, 3 for a
// missing folder, 87 for a file that is not a font. Adding a file again counts it once more.
int AddFontResource(const std::string& fileName);
// RemoveFontResourceW: undoes one AddFontResource of the file. False (last error 2) when the
// file's fonts are not loaded.
bool RemoveFontResource(const std::string& fileName);

// SendNotifyMessageW: to HWND_BROADCAST it posts the message to every top-level window and
// returns at once; the PC records each broadcast.
bool SendNotifyMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace win
