// What the window front end's files share for its own dialogs (the message box, the folder
// browser): clicks as input events, placing and showing a modal window, and dialog text.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <string>
#include <utility>

class Fl_Window;

namespace ui::window {

constexpr int DialogFontSize = 12;

// Presses a widget with a left click through FLTK's event dispatch, as a user's click arrives.
void ClickWidget(Fl_Widget* widget);
// Centres a window over another that is shown, else on the screen.
void CenterOver(Fl_Window* window, Fl_Window* over);
// Shows a window as the one modal window that gets the events.
void ShowModalNow(Fl_Window* window);

// Message texts break lines at "\r" (and "\r\n").
inline std::string LineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text of several lines, drawn without symbol processing.
class TextBlock : public Fl_Widget {
public:
    TextBlock(int x, int y, int w, int h, std::string text, Fl_Font font, int size)
        : Fl_Widget(x, y, w, h), text_(std::move(text)), font_(font), size_(size) {}
    void draw() override {
        fl_font(font_, size_);
        fl_color(FL_BLACK);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE,
                nullptr, 0);
    }

private:
    std::string text_;
    Fl_Font font_;
    int size_;
};

} // namespace ui::window
