// The widgets that stand for the toolkit's controls on screen, and the colours and fonts they use.
#pragma once

#include "platform/ui/Controls.h"

#include <FL/Enumerations.H>

#include <string>

class Fl_Widget;

namespace ui::window {

class WindowFrontEnd;

// A TColor as a screen colour; system colours as Windows shows them by default.
Fl_Color ScreenColor(TColor color);
// The font a control draws with (its own or its parent's), as an FLTK face and pixel size.
struct ScreenFont {
    Fl_Font face = FL_HELVETICA;
    int size = 13;
};
ScreenFont FontOf(const TControl* control);
ScreenFont ScreenFontOf(const TFont& font);
// Makes the Korean font the default face, so that every text draws Hangul.
void InstallFonts();

// Carried by every widget that stands for a control: brings the widget up to date.
class Bound {
public:
    explicit Bound(TControl* control) : control_(control) {}
    virtual ~Bound() = default;
    TControl* Control() const { return control_; }
    virtual void Apply() = 0;

private:
    TControl* control_;
};

// The widget for a control of any kind (unknown kinds draw as a plain coloured box with the
// caption). Children of panels are added by the caller.
Fl_Widget* CreateWidget(TControl* control, WindowFrontEnd* frontEnd);
// The rectangle of a control inside its window.
void ScreenBounds(const TControl* control, int& x, int& y, int& w, int& h);

} // namespace ui::window
