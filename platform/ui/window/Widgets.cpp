// The controls on screen: one FLTK widget per control, kept up to date by Apply.
#include "platform/ui/window/Widgets.h"

#include "platform/ui/window/Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

namespace ui::window {

namespace {

// TColor keeps red in the low byte, then green, then blue: 0x00FF8040 gives red 0x40, green 0x80,
// blue 0xFF.
unsigned Red(TColor c) {
    return c & 0xFF;
}
unsigned Green(TColor c) {
    return (c >> 8) & 0xFF;
}
unsigned Blue(TColor c) {
    return (c >> 16) & 0xFF;
}

// Windows' default system colours, by index (the low byte of a system colour).
TColor SystemColor(unsigned index) {
    // Several indexes share one colour, and every index not listed here comes back black.
    switch (index) {
    case 5: // clWindow
    case 14: // clHighlightText
    case 20: // clBtnHighlight
        return RGBColor(0xFF, 0xFF, 0xFF);
    case 13: // clHighlight
        return RGBColor(0x33, 0x99, 0xFF);
    case 15: // clBtnFace
        return RGBColor(0xF0, 0xF0, 0xF0);
    case 16: // clBtnShadow
        return RGBColor(0xA0, 0xA0, 0xA0);
    case 17: // clGrayText
        return RGBColor(0x6D, 0x6D, 0x6D);
    case 24: // clInfoBk
        return RGBColor(0xFF, 0xFF, 0xE1);
    default: // clWindowText, clBtnText, clCaptionText, ...
        return RGBColor(0, 0, 0);
    }
}

bool FixedPitch(const std::string& name) {
    // "돋움체", "굴림체", "바탕체", "궁서체": the fixed-pitch members of the Korean families.
    static const std::string che = "체";
    // The size check keeps compare from starting before the string; the suffix is matched as
    // bytes, so an empty name is never fixed-pitch.
    return (name.size() >= che.size() && name.compare(name.size() - che.size(), che.size(), che) == 0) ||
           name == "Courier New" || name == "Fixedsys";
}

// Events are forwarded only while the current front end is a WindowFrontEnd; data is the TControl
// that CreateWidget attached to the widget.
void Callback(Fl_Widget* widget, void* data) {
    if (auto* frontEnd = dynamic_cast<WindowFrontEnd*>(&ui::Current()))
        frontEnd->WidgetEvent(static_cast<TControl*>(data), widget);
}

// The colour behind a control that has none of its own: its parent's.
TColor ParentBackground(const TControl* control) {
    const TWinControl* parent = control->Parent();
    // A control with no parent gets clBtnFace.
    return parent ? parent->Color : clBtnFace;
}

// A single line drawn without symbol or shortcut processing, cut at the rectangle.
void DrawText(const std::string& text, int x, int y, int w, int h, Fl_Align align) {
    // The clip stops text longer than the rectangle from painting over neighbouring controls.
    fl_push_clip(x, y, w, h);
    fl_draw(text.c_str(), x, y, w, h, align, nullptr, 0);
    fl_pop_clip();
}

// Repaints the widget's area with everything in it, so that overlapping drawn controls (a
// label on a shape) keep their order.
void RedrawArea(Fl_Widget* widget) {
    // A widget not yet inside a window falls back to redrawing itself.
    if (Fl_Window* window = widget->window())
        window->damage(FL_DAMAGE_ALL, widget->x(), widget->y(), widget->w(), widget->h());
    else
        widget->redraw();
}

// Position, size and visibility are copied from the control only when they differ, so an unchanged
// control causes no repaint.
void ApplyCommon(Fl_Widget* widget, const TControl* control) {
    int x, y, w, h;
    ScreenBounds(control, x, y, w, h);
    if (widget->x() != x || widget->y() != y || widget->w() != w || widget->h() != h) {
        // The old place must be repainted too.
        RedrawArea(widget);
        widget->resize(x, y, w, h);
        // The new place is repainted after the move as well.
        RedrawArea(widget);
    }
    if (control->Visible() && !widget->visible()) {
        widget->show();
        RedrawArea(widget);
    } else if (!control->Visible() && widget->visible()) {
        widget->hide();
        RedrawArea(widget);
    }
}

void ApplyActive(Fl_Widget* widget, const TControl* control) {
    if (control->Enabled() && !widget->active())
        widget->activate();
    else if (!control->Enabled() && widget->active())
        widget->deactivate();
}

void ApplyLabelFont(Fl_Widget* widget, const TControl* control) {
    const ScreenFont font = FontOf(control);
    const Fl_Color color = ScreenColor(control->Font.Color);
    // The font and colour are written, and the widget redrawn, only when one of the three changed.
    if (widget->labelfont() != font.face || widget->labelsize() != font.size || widget->labelcolor() != color) {
        widget->labelfont(font.face);
        widget->labelsize(font.size);
        widget->labelcolor(color);
        widget->redraw();
    }
}

void SetColor(Fl_Widget* widget, Fl_Color color) {
    if (widget->color() != color) {
        widget->color(color);
        RedrawArea(widget);
    }
}

void SetLabel(Fl_Widget* widget, const std::string& text) {
    const char* now = widget->label();
    // A null label counts as empty, so setting "" on an unlabelled widget does nothing; copy_label
    // gives the widget its own copy of the text.
    if (text == (now ? now : "")) return;
    widget->copy_label(text.c_str());
    widget->redraw();
}

// ---- Panels -----------------------------------------------------------------------------------

class PanelWidget : public Fl_Group, public Bound {
public:
    explicit PanelWidget(TWinControl* control) : Fl_Group(0, 0, 1, 1), Bound(control) {
        // Fl_Group's constructor makes the group current; end() closes it, so widgets created
        // afterwards are not nested inside the panel.
        end();
        // Children are not scaled when the panel is resized; ScreenBounds places each one itself.
        resizable(nullptr);
        box(FL_FLAT_BOX);
    }
    void Apply() override {
        ApplyCommon(this, Control());
        SetColor(this, ScreenColor(Control()->Color));
        // Only a TPanel's outer bevel changes the frame; other windowed controls that land here
        // stay flat.
        Fl_Boxtype type = FL_FLAT_BOX;
        if (auto* panel = dynamic_cast<TPanel*>(Control())) {
            if (panel->BevelOuter == TBevelCut::bvRaised) type = FL_THIN_UP_BOX;
            if (panel->BevelOuter == TBevelCut::bvLowered) type = FL_THIN_DOWN_BOX;
        }
        if (box() != type) {
            box(type);
            RedrawArea(this);
        }
    }
    int handle(int event) override {
        // A disabled panel keeps its look but lets nothing through, as on Windows.
        if (!Control()->Enabled()) {
            switch (event) {
            case FL_PUSH:
            case FL_RELEASE:
            case FL_DRAG:
            case FL_KEYBOARD:
            case FL_SHORTCUT:
            case FL_FOCUS:
            case FL_MOUSEWHEEL:
            case FL_PASTE:
                // Returning 0 refuses the event, including focus, so no child of a disabled panel
                // sees it.
                return 0;
            default:
                break;
            }
        }
        return Fl_Group::handle(event);
    }
};

// ---- Labels and other drawn controls ------------------------------------------------------------

class LabelWidget : public Fl_Widget, public Bound {
public:
    explicit LabelWidget(TControl* control) : Fl_Widget(0, 0, 1, 1), Bound(control) {}
    void Apply() override {
        ApplyCommon(this, Control());
        // The text and colours are read when drawing; a change of either repaints.
        const std::string key = Control()->Caption() + '\n' + std::to_string(Control()->Font.Color) + '\n' +
                                std::to_string(Control()->Color) + (Control()->Enabled() ? "e" : "d") +
                                (Control()->Transparent ? "t" : "o");
        if (key != drawn_) {
            drawn_ = key;
            RedrawArea(this);
        }
    }
    void draw() override {
        const TControl* c = Control();
        if (!c->Transparent) {
            fl_color(ScreenColor(c->Color));
            fl_rectf(x(), y(), w(), h());
        }
        const ScreenFont font = FontOf(c);
        fl_font(font.face, font.size);
        // A disabled label is drawn in the system grey text colour: 0xFF000011 maps through index
        // 17 to 0x6D6D6D.
        fl_color(c->Enabled() ? ScreenColor(c->Font.Color) : ScreenColor(clGrayText()));
        std::string text = c->Caption();
        // A lone carriage return is turned into a line break for fl_draw.
        std::replace(text.begin(), text.end(), '\r', '\n');
        DrawText(text, x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    }
    int handle(int event) override {
        switch (event) {
        // Taking FL_PUSH makes FLTK send the matching FL_RELEASE here; a release inside the label
        // fires the callback, as a click does.
        case FL_PUSH:
            return 1;
        case FL_RELEASE:
            if (Fl::event_inside(this)) do_callback();
            return 1;
        default:
            return 0;
        }
    }

private:
    // The set high byte marks a system colour, and the low byte 0x11 is index 17 in SystemColor.
    static TColor clGrayText() { return 0xFF000011; }
    std::string drawn_;
};

class ShapeWidget : public Fl_Widget, public Bound {
public:
    explicit ShapeWidget(TShape* control) : Fl_Widget(0, 0, 1, 1), Bound(control) {}
    void Apply() override {
        ApplyCommon(this, Control());
        const auto* shape = static_cast<const TShape*>(Control());
        const std::string key = std::to_string(shape->BrushColor) + ' ' + std::to_string(shape->PenColor) + ' ' +
                                std::to_string(shape->PenWidth);
        if (key != drawn_) {
            drawn_ = key;
            RedrawArea(this);
        }
    }
    void draw() override {
        const auto* shape = static_cast<const TShape*>(Control());
        fl_color(ScreenColor(shape->BrushColor));
        fl_rectf(x(), y(), w(), h());
        // The pen lies inside the shape's rectangle.
        const int pen = std::max(0, shape->PenWidth);
        if (pen == 0) return;
        fl_color(ScreenColor(shape->PenColor));
        fl_rectf(x(), y(), w(), pen);
        fl_rectf(x(), y() + h() - pen, w(), pen);
        fl_rectf(x(), y(), pen, h());
        fl_rectf(x() + w() - pen, y(), pen, h());
    }
    // Refuses every event, so clicks reach whatever lies beneath the shape.
    int handle(int) override { return 0; }

private:
    std::string drawn_;
};

class BevelWidget : public Fl_Widget, public Bound {
public:
    explicit BevelWidget(TBevel* control) : Fl_Widget(0, 0, 1, 1), Bound(control) {}
    void Apply() override { ApplyCommon(this, Control()); }
    void draw() override {
        const auto* bevel = static_cast<const TBevel*>(Control());
        // 0xFF000010 maps through index 16 to 0xA0A0A0, and 0xFF000014 through index 20 to white.
        const Fl_Color shadow = ScreenColor(0xFF000010), light = ScreenColor(0xFF000014);
        // r and b are the last pixel column and row, inclusive.
        const int r = x() + w() - 1, b = y() + h() - 1;
        auto hline = [](Fl_Color c, int x0, int x1, int y0) {
            fl_color(c);
            fl_xyline(x0, y0, x1);
        };
        auto vline = [](Fl_Color c, int x0, int y0, int y1) {
            fl_color(c);
            fl_yxline(x0, y0, y1);
        };
        switch (bevel->Shape) {
        case TBevelShape::bsTopLine:
            hline(shadow, x(), r, y());
            hline(light, x(), r, y() + 1);
            break;
        case TBevelShape::bsBottomLine:
            hline(shadow, x(), r, b - 1);
            hline(light, x(), r, b);
            break;
        case TBevelShape::bsLeftLine:
            vline(shadow, x(), y(), b);
            vline(light, x() + 1, y(), b);
            break;
        case TBevelShape::bsRightLine:
            vline(shadow, r - 1, y(), b);
            vline(light, r, y(), b);
            break;
        // Any other shape is a full frame with shadow at the top and left and light at the bottom
        // and right.
        default:
            hline(shadow, x(), r, y());
            vline(shadow, x(), y(), b);
            hline(light, x(), r, b);
            vline(light, r, y(), b);
            break;
        }
    }
    int handle(int) override { return 0; }
};

class ImageWidget : public Fl_Widget, public Bound {
public:
    explicit ImageWidget(TImage* control) : Fl_Widget(0, 0, 1, 1), Bound(control) {}
    void Apply() override { ApplyCommon(this, Control()); }
    void draw() override {
        const auto* image = static_cast<const TImage*>(Control());
        fl_push_clip(x(), y(), w(), h());
        // A picture name that DrawShippedPicture does not know is shown as a fill in the control's
        // colour.
        if (!DrawShippedPicture(image->PictureFile, x(), y(), w(), h())) {
            fl_color(ScreenColor(image->Color));
            fl_rectf(x(), y(), w(), h());
        }
        fl_pop_clip();
    }
    int handle(int event) override {
        // Push is taken so that the release arrives; only a release inside the image fires the
        // callback.
        if (event == FL_PUSH) return 1;
        if (event == FL_RELEASE && Fl::event_inside(this)) do_callback();
        return event == FL_RELEASE;
    }
};

// A control of a kind this front end does not know: its colour and caption.
class PlainWidget : public LabelWidget {
public:
    using LabelWidget::LabelWidget;
};

// ---- Windowed controls ----------------------------------------------------------------------------

class CheckWidget : public Fl_Check_Button, public Bound {
public:
    explicit CheckWidget(TCheckBox* control) : Fl_Check_Button(0, 0, 1, 1), Bound(control) {
        box(FL_FLAT_BOX);
        down_box(FL_DOWN_BOX);
        selection_color(FL_BLACK);
        // The callback runs on every release, even when the value did not change.
        when(FL_WHEN_RELEASE_ALWAYS);
    }
    void Apply() override {
        auto* box = static_cast<TCheckBox*>(Control());
        ApplyCommon(this, box);
        ApplyActive(this, box);
        ApplyLabelFont(this, box);
        SetColor(this, ScreenColor(ParentBackground(box)));
        SetLabel(this, box->Caption());
        // The check state is written only when the widget disagrees with the control.
        if ((value() != 0) != box->Checked()) value(box->Checked() ? 1 : 0);
    }
};

class ChoiceWidget : public Fl_Choice, public Bound {
public:
    explicit ChoiceWidget(TComboBox* control) : Fl_Choice(0, 0, 1, 1), Bound(control) {
        when(FL_WHEN_RELEASE_ALWAYS);
        down_box(FL_BORDER_BOX);
    }
    void Apply() override {
        auto* combo = static_cast<TComboBox*>(Control());
        ApplyCommon(this, combo);
        ApplyActive(this, combo);
        const ScreenFont font = FontOf(combo);
        textfont(font.face);
        textsize(font.size);
        SetColor(this, ScreenColor(clWhite));
        // The menu is rebuilt only when the item list changed.
        if (combo->Items != items_) {
            items_ = combo->Items;
            // One extra zeroed item ends the menu array, as FLTK menus require.
            menu_.assign(items_.size() + 1, Fl_Menu_Item{});
            labels_.clear();
            for (const std::string& item : items_) {
                // '&' would underline the next letter of a menu item.
                std::string label;
                for (char c : item) {
                    // Each '&' is doubled so that it shows literally: "R&D" becomes "R&&D".
                    if (c == '&') label += '&';
                    label += c;
                }
                labels_.push_back(label);
            }
            // Texts are pointed to only after labels_ is complete, because push_back may
            // reallocate and move the strings. labels_ and menu_ are members, so they live as long
            // as the widget.
            for (std::size_t i = 0; i < items_.size(); ++i) {
                menu_[i].text = labels_[i].c_str();
                menu_[i].labelfont_ = font.face;
                menu_[i].labelsize_ = font.size;
            }
            menu(menu_.data());
            // Resetting shown_ makes the selection below be applied again for the new menu.
            shown_ = -2;
        }
        const int index = combo->ItemIndex();
        if (index != shown_) {
            shown_ = index;
            // An index outside the items clears the selection.
            if (index < 0 || index >= static_cast<int>(items_.size()))
                value(static_cast<const Fl_Menu_Item*>(nullptr));
            else
                value(index);
            redraw();
        }
    }

private:
    std::vector<std::string> items_;
    std::vector<std::string> labels_;
    std::vector<Fl_Menu_Item> menu_;
    int shown_ = -2;
};

// Base is Fl_Input or Fl_Secret_Input; members of a dependent base need this-> to be found.
template <class Base> class InputWidget : public Base, public Bound {
public:
    explicit InputWidget(TEdit* control) : Base(0, 0, 1, 1), Bound(control) {
        // The callback runs on each edit.
        this->when(FL_WHEN_CHANGED);
        this->box(FL_DOWN_BOX);
    }
    void Apply() override {
        auto* edit = static_cast<TEdit*>(Control());
        ApplyCommon(this, edit);
        ApplyActive(this, edit);
        const ScreenFont font = FontOf(edit);
        this->textfont(font.face);
        this->textsize(font.size);
        this->textcolor(ScreenColor(edit->Font.Color));
        SetColor(this, ScreenColor(clWhite));
        const char* now = this->value();
        // The text is written only when it differs, so text the user just typed is not written
        // back over itself.
        if (edit->Text() != (now ? now : "")) this->value(edit->Text().c_str());
    }
};

class ButtonWidget : public Fl_Button, public Bound {
public:
    ButtonWidget(TControl* control, bool flat) : Fl_Button(0, 0, 1, 1), Bound(control), flat_(flat) {
        box(flat ? FL_FLAT_BOX : FL_UP_BOX);
        down_box(flat ? FL_THIN_DOWN_BOX : FL_DOWN_BOX);
    }
    void Apply() override {
        ApplyCommon(this, Control());
        ApplyActive(this, Control());
        ApplyLabelFont(this, Control());
        // A flat button takes its parent's background; any other button takes clBtnFace, 0xF0F0F0.
        SetColor(this, ScreenColor(flat_ ? ParentBackground(Control()) : clBtnFace));
        // '&' marks the shortcut letter, as in a Windows caption.
        SetLabel(this, Control()->Caption());
    }

private:
    bool flat_;
};

class ProgressWidget : public Fl_Progress, public Bound {
public:
    explicit ProgressWidget(TProgressBar* control) : Fl_Progress(0, 0, 1, 1), Bound(control) {
        box(FL_THIN_DOWN_BOX);
        color(fl_rgb_color(0xE6, 0xE6, 0xE6));
        selection_color(fl_rgb_color(0x06, 0xB0, 0x25));
    }
    void Apply() override {
        auto* bar = static_cast<TProgressBar*>(Control());
        ApplyCommon(this, bar);
        const float lo = static_cast<float>(bar->Min), hi = static_cast<float>(bar->Max),
                    at = static_cast<float>(bar->Position());
        // All three values are written together whenever any one of them changed.
        if (minimum() != lo || maximum() != hi || value() != at) {
            minimum(lo);
            maximum(hi);
            value(at);
        }
    }
};

} // namespace

Fl_Color ScreenColor(TColor color) {
    // A set high byte selects a system colour by the low byte: 0xFF00000F is index 15, giving
    // 0xF0F0F0.
    if (color & 0xFF000000) color = SystemColor(color & 0xFF);
    return fl_rgb_color(static_cast<uchar>(Red(color)), static_cast<uchar>(Green(color)),
                        static_cast<uchar>(Blue(color)));
}

ScreenFont ScreenFontOf(const TFont& font) {
    ScreenFont result;
    const bool fixed = FixedPitch(font.Name);
    result.face = fixed ? (font.Bold ? FL_COURIER_BOLD : FL_COURIER) : (font.Bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    // A negative height is the character height in pixels; a positive one includes the leading.
    result.size = font.Height < 0 ? -font.Height : std::max(1, font.Height * 85 / 100);
    return result;
}

ScreenFont FontOf(const TControl* control) {
    // Walks up while the control uses its parent's font; it stops at the first control with its
    // own font, or at the top.
    while (control->ParentFont && control->Parent())
        control = control->Parent();
    return ScreenFontOf(control->Font);
}

void InstallFonts() {
    // Names with the style letter FLTK's font layer expects: ' ' plain, 'B' bold.
    Fl::set_font(FL_HELVETICA, " NanumGothic");
    Fl::set_font(FL_HELVETICA_BOLD, "BNanumGothic");
    Fl::set_font(FL_COURIER, " NanumGothicCoding");
    Fl::set_font(FL_COURIER_BOLD, "BNanumGothicCoding");
}

void ScreenBounds(const TControl* control, int& x, int& y, int& w, int& h) {
    control->AlignedBounds(x, y, w, h);
    // An auto-sized label takes the measured size of its caption, at least one line high.
    if (control->AutoSize && dynamic_cast<const TLabel*>(control)) {
        const ScreenFont font = FontOf(control);
        fl_font(font.face, font.size);
        int tw = 0, th = 0;
        fl_measure(control->Caption().c_str(), tw, th, 0);
        w = tw;
        h = std::max(th, fl_height());
    }
    // Children of panels are placed inside their window, not inside the panel.
    const TWinControl* parent = control->Parent();
    // Each parent that is not a form adds its own window position: a label at (5, 5) in a panel at
    // (10, 20) on a form ends up at (15, 25).
    if (parent && !dynamic_cast<const TForm*>(parent)) {
        int px, py, pw, ph;
        ScreenBounds(parent, px, py, pw, ph); // already inside the window
        x += px;
        y += py;
    }
}

Fl_Widget* CreateWidget(TControl* control, WindowFrontEnd*) {
    Fl_Widget* widget = nullptr;
    // The first matching test wins, and TWinControl comes after the specific kinds, so it only
    // catches windowed controls not handled above.
    if (auto* panel = dynamic_cast<TPanel*>(control))
        widget = new PanelWidget(panel);
    else if (auto* box = dynamic_cast<TCheckBox*>(control))
        widget = new CheckWidget(box);
    else if (auto* combo = dynamic_cast<TComboBox*>(control))
        widget = new ChoiceWidget(combo);
    else if (auto* edit = dynamic_cast<TEdit*>(control))
        widget = edit->PasswordChar ? static_cast<Fl_Widget*>(new InputWidget<Fl_Secret_Input>(edit))
                                    : static_cast<Fl_Widget*>(new InputWidget<Fl_Input>(edit));
    else if (dynamic_cast<TButton*>(control))
        widget = new ButtonWidget(control, false);
    else if (auto* speed = dynamic_cast<TSpeedButton*>(control))
        widget = new ButtonWidget(control, speed->Flat);
    else if (auto* bar = dynamic_cast<TProgressBar*>(control))
        widget = new ProgressWidget(bar);
    else if (auto* shape = dynamic_cast<TShape*>(control))
        widget = new ShapeWidget(shape);
    else if (auto* bevel = dynamic_cast<TBevel*>(control))
        widget = new BevelWidget(bevel);
    else if (auto* image = dynamic_cast<TImage*>(control))
        widget = new ImageWidget(image);
    else if (auto* win = dynamic_cast<TWinControl*>(control))
        widget = new PanelWidget(win);
    else if (dynamic_cast<TLabel*>(control))
        widget = new LabelWidget(control);
    else
        widget = new PlainWidget(control);
    // The control rides along as user data and is read back in Callback.
    widget->callback(Callback, control);
    return widget;
}

} // namespace ui::window
