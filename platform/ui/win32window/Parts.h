// What the Windows window front end's files share: colours, brushes and fonts as Windows wants
// them, where a control lies, and drawing the controls that have no window of their own.
#pragma once

#include "platform/win32/Win32.h"

#include <string>

class TControl;
class TWinControl;
struct TFont;

namespace ui::window {

// A TColor as a COLORREF (the same layout); system colours through GetSysColor.
COLORREF ColorRef(std::uint32_t color);
// A solid brush of the colour, kept for the life of the process.
HBRUSH Brush(COLORREF color);
// The font a control draws with (its own or its parent's), kept for the life of the process.
HFONT FontFor(const TControl* control);
HFONT FontOf(const TFont& font);
// The face a font name stands for on this system: the name when it is installed, else a face
// with Hangul that Windows and Wine both offer (see FontFace in Draw.cpp).
std::wstring FontFace(const std::string& name);
// The rectangle of a control inside the window it lies on (its form's client area or its panel).
void Bounds(const TControl* control, int& x, int& y, int& w, int& h);
// Paints the drawn controls of a form or panel, in the order they were placed.
void DrawChildren(TWinControl* parent, HDC dc);
// Draws a picture the program ships by name (the banner); false for an unknown name.
bool DrawShippedPicture(HDC dc, const std::string& name, int x, int y, int w, int h);

} // namespace ui::window
