// The message box of the window front end: the icon, the text, the buttons of its kind, Enter
// and the close box as Windows handles them.
#include "platform/ui/window/Window.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/window/DialogParts.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui::window {

namespace {

// The message box icons, 32 x 32.
class BoxIcon : public Fl_Widget {
public:
    // Only the icon bits of the style (mask 0xF0) are kept, so the switch below compares against
    // the icon constants alone and the button-kind bits in the low nibble cannot affect which
    // picture is drawn.
    BoxIcon(int x, int y, unsigned type) : Fl_Widget(x, y, 32, 32), type_(type & 0xF0) {}
    void draw() override {
        const int cx = x(), cy = y();
        switch (type_) {
        case win::MB_ICONWARNING: {
            fl_color(fl_rgb_color(0xF4, 0xC2, 0x2B));
            fl_polygon(cx + 16, cy + 1, cx + 31, cy + 29, cx + 1, cy + 29);
            fl_color(FL_BLACK);
            fl_rectf(cx + 14, cy + 9, 4, 12);
            fl_rectf(cx + 14, cy + 23, 4, 4);
            break;
        }
        case win::MB_ICONERROR: {
            fl_color(fl_rgb_color(0xD8, 0x35, 0x2A));
            fl_pie(cx, cy, 32, 32, 0, 360);
            fl_color(FL_WHITE);
            // The cross is drawn with 4-pixel lines, and the line style is reset to 0 right after
            // so that later drawing in the same pass is not thick.
            fl_line_style(FL_SOLID, 4);
            fl_line(cx + 10, cy + 10, cx + 21, cy + 21);
            fl_line(cx + 21, cy + 10, cx + 10, cy + 21);
            fl_line_style(0);
            break;
        }
        default: {
            fl_color(fl_rgb_color(0x1E, 0x6F, 0xD9));
            fl_pie(cx, cy, 32, 32, 0, 360);
            fl_color(FL_WHITE);
            fl_font(FL_HELVETICA_BOLD, 22);
            // The default branch covers question, information and any other icon value: a question
            // gets '?', everything else gets 'i'.
            fl_draw(type_ == win::MB_ICONQUESTION ? "?" : "i", cx, cy, 32, 32, FL_ALIGN_CENTER, nullptr, 0);
            break;
        }
        }
    }

private:
    unsigned type_;
};

class BoxDialog : public Fl_Double_Window {
public:
    BoxDialog(const std::string& text, const std::string& caption, unsigned type)
        : Fl_Double_Window(100, 100), caption_(caption) {
        copy_label(caption_.c_str());
        color(FL_WHITE);
        // The text is first measured at its natural width (tw 0 means no limit); if it is wider
        // than 440, it is measured again with the width fixed at 440, so it wraps and th becomes
        // the wrapped height.
        const std::string shown = LineBreaks(text);
        fl_font(FL_HELVETICA, DialogFontSize);
        int tw = 0, th = 0;
        fl_measure(shown.c_str(), tw, th, 0);
        if (tw > 440) {
            tw = 440;
            th = 0;
            fl_measure(shown.c_str(), tw, th, 0);
        }
        // Empty text would measure 0 high, so the text area is at least one line of the current
        // font.
        th = std::max(th, fl_height());
        const bool icon = (type & 0xF0) != 0;
        const int textX = icon ? 66 : 22;
        // The top area is as tall as the taller of the icon (32) and the text, plus 50 of margin;
        // for example, a 17-pixel line next to an icon gives 32 + 50 = 82.
        const int topHeight = std::max(icon ? 32 : 0, th) + 50;

        struct Choice {
            const char* label;
            int id;
        };
        std::vector<Choice> choices;
        // Every arm fills choices with at least one entry, so buttons_.front() below always
        // exists; a low nibble of 0x03 gets three buttons, and any unlisted kind gets OK alone.
        switch (type & 0x0F) {
        case win::MB_OKCANCEL:
            choices = {{"확인", win::IDOK}, {"취소", win::IDCANCEL}};
            break;
        case win::MB_YESNO:
            choices = {{"예(&Y)", win::IDYES}, {"아니요(&N)", win::IDNO}};
            break;
        case 0x03:
            choices = {{"예(&Y)", win::IDYES}, {"아니요(&N)", win::IDNO}, {"취소", win::IDCANCEL}};
            break;
        default:
            choices = {{"확인", win::IDOK}};
            break;
        }
        const int buttonW = 88, buttonH = 26, gap = 8;
        // Buttons are 88 wide with 8 between them; three buttons take 3 * 96 - 8 = 280, and the
        // width below becomes max(text + 30, 310, 200).
        const int buttonsW = static_cast<int>(choices.size()) * (buttonW + gap) - gap;
        const int width = std::max({textX + tw + 30, buttonsW + 30, 200});
        const int height = topHeight + 46;
        size(width, height);

        Fl_Group::current(this);
        if (icon) new BoxIcon(22, 25, type);
        // A text shorter than the icon is centred against it: with th 18 it starts at 25 + (32 -
        // 18) / 2 = 32.
        new TextBlock(textX, 25 + (icon && th < 32 ? (32 - th) / 2 : 0), tw + 4, th + 2, shown, FL_HELVETICA,
                      DialogFontSize);
        auto* bar = new Fl_Box(0, topHeight, width, height - topHeight);
        bar->box(FL_FLAT_BOX);
        bar->color(fl_rgb_color(0xF0, 0xF0, 0xF0));
        // The buttons are right-aligned with a 15-pixel margin; at width 310 with 280 of buttons,
        // the first one starts at x 15.
        int bx = width - 15 - buttonsW;
        for (const Choice& choice : choices) {
            auto* button = new Fl_Button(bx, topHeight + 10, buttonW, buttonH, choice.label);
            button->labelfont(FL_HELVETICA);
            button->labelsize(DialogFontSize);
            // The button's id travels as the callback's user data, cast through intptr_t; the
            // callback records it and hides the window, which ends the wait loop in MessageBox.
            button->callback(
                [](Fl_Widget* w, void* id) {
                    auto* dialog = static_cast<BoxDialog*>(w->window());
                    dialog->result_ = static_cast<int>(reinterpret_cast<std::intptr_t>(id));
                    dialog->hide();
                },
                reinterpret_cast<void*>(static_cast<std::intptr_t>(choice.id)));
            buttons_.push_back({button, choice.id});
            bx += buttonW + gap;
        }
        end();
        // The first button has the focus: Enter presses it, as on Windows.
        buttons_.front().first->take_focus();
        set_modal();
        // This replaces FLTK's default window callback, which would hide the box without recording
        // any result.
        callback([](Fl_Widget* w, void*) { static_cast<BoxDialog*>(w)->CloseBox(); });
    }

    // Stays 0 until a button callback has run.
    int Result() const { return result_; }
    // Returns the button for a given result id, or nullptr when this kind of box has no such
    // button.
    Fl_Button* Button(int id) const {
        for (const auto& [button, buttonId] : buttons_)
            if (buttonId == id) return button;
        return nullptr;
    }

    // Enter or keypad Enter presses whichever of the box's buttons holds the focus and consumes
    // the key; if the focus is elsewhere, the event goes to the normal window handling.
    int handle(int event) override {
        if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
            const int key = Fl::event_key();
            if (key == FL_Enter || key == FL_KP_Enter) {
                for (const auto& [button, id] : buttons_)
                    if (Fl::focus() == button) {
                        button->do_callback();
                        return 1;
                    }
            }
        }
        return Fl_Double_Window::handle(event);
    }

private:
    // The close box and Escape: Cancel, or OK on a box with only OK; a yes/no question needs
    // an answer.
    void CloseBox() {
        if (Fl_Button* cancel = Button(win::IDCANCEL)) {
            cancel->do_callback();
        } else if (buttons_.size() == 1) {
            buttons_.front().first->do_callback();
        }
    }

    std::string caption_;
    // Buttons in display order, left to right, each with the id it reports.
    std::vector<std::pair<Fl_Button*, int>> buttons_;
    int result_ = 0;
};

} // namespace

int WindowFrontEnd::MessageBox(TForm* owner, const std::string& text, const std::string& caption, unsigned type) {
    // Clears FLTK's current group, so the dialog being built is not added to a group left open
    // elsewhere.
    Fl_Group::current(nullptr);
    BoxDialog dialog(text, caption, type);
    CenterOver(&dialog, owner ? WindowOf(owner) : nullptr);
    ShowModalNow(&dialog);
    // Under a script, the answer is taken instead of waiting for a user. An answer of 0 is
    // reported as unanswered, and an id the box has no button for clicks nothing.
    if (scripted_) {
        ScreenshotsBeforeAnswer();
        const int answer = TakeAnswer(text, type);
        if (answer == 0) Unanswered(headless::BoxKindText(type), caption, text);
        if (Fl_Button* button = dialog.Button(answer)) ClickWidget(button);
    }
    // Polls every 0.05 s until a button callback (or a close) has hidden the dialog.
    while (dialog.shown())
        Fl::wait(0.05);
    int result = dialog.Result();
    // A box hidden without any button reports OK if it had only OK, otherwise Cancel.
    if (result == 0) result = (type & 0x0F) == win::MB_OK ? win::IDOK : win::IDCANCEL;
    WriteMessageBox(text, caption, type, result);
    // Pending drawing is flushed before the dialog goes out of scope.
    Fl::flush();
    return result;
}

} // namespace ui::window
