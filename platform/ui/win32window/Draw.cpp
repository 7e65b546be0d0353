// Colours, fonts, places and the drawn controls of the Windows window front end.
#include "platform/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/win32window/Parts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ui::window {

namespace {

// Callback for Installed: any call means a family matched the face name, so it sets the bool
// behind the LPARAM and returns 0 to stop the enumeration at the first match.
int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Asks GDI whether a face of exactly this name exists in any character set. lf starts zeroed and
// the copy takes at most LF_FACESIZE - 1 characters, so the name stays null-terminated; a longer
// name is cut and looked up cut.
bool Installed(HDC dc, const std::wstring& face) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// Collects, in enumeration order, the families GDI reports for the Hangul character set; returning
// 1 keeps the enumeration going.
int CALLBACK HangulFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM faces) {
    // Vertical faces ("@...") are for writing top to bottom.
    if (lf->lfFaceName[0] != L'@') reinterpret_cast<std::vector<std::wstring>*>(faces)->push_back(lf->lfFaceName);
    return 1;
}

// Draws one line of a label's text (lines break at "\r" and "\r\n"), cut at the rectangle.
void DrawLabel(HDC dc, const TControl* control, const RECT& r) {
    // A transparent label leaves the parent's painting under it; otherwise its rectangle is first
    // filled with its own colour.
    if (!control->Transparent) FillRect(dc, &r, Brush(ColorRef(control->Color)));
    std::string text;
    const std::string& caption = control->Caption();
    // Turns each lone "\r" into "\r\n" and keeps "\r\n" as it is: "a\rb" becomes "a\r\nb", while
    // "a\r\nb" passes unchanged because its "\r" is followed by "\n".
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '\r' && (i + 1 >= caption.size() || caption[i + 1] != '\n'))
            text += "\r\n";
        else
            text += caption[i];
    }
    const std::wstring wide = win32::Wide(text);
    // The old font is kept and selected back at the end, so the DC is left as it was given.
    HGDIOBJ old = SelectObject(dc, FontFor(control));
    SetBkMode(dc, TRANSPARENT);
    // Disabled labels take the system grey text colour instead of their font colour.
    SetTextColor(dc, control->Enabled() ? ColorRef(control->Font.Color) : GetSysColor(COLOR_GRAYTEXT));
    RECT box = r;
    // DT_NOPREFIX draws "&" as itself instead of underlining the next character.
    UINT format = DT_NOPREFIX;
    // A speed button is drawn as a label: a push-button frame unless it is flat, and its caption
    // centred on one line.
    if (auto* speed = dynamic_cast<const TSpeedButton*>(control)) {
        if (!speed->Flat) DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH);
        format |= DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    }
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, format);
    SelectObject(dc, old);
}

// The whole rectangle is filled with the brush colour, then the pen is painted as four bands along
// its edges.
void DrawShape(HDC dc, const TShape* shape, const RECT& r) {
    FillRect(dc, &r, Brush(ColorRef(shape->BrushColor)));
    // The pen lies inside the shape's rectangle.
    const int pen = std::max(0, shape->PenWidth);
    if (pen == 0) return;
    HBRUSH brush = Brush(ColorRef(shape->PenColor));
    // Pen bands along the top, bottom, left and right: with pen 2 on a 10 by 10 rectangle, rows
    // 0-1 and 8-9 and columns 0-1 and 8-9 take the pen colour.
    const RECT sides[] = {{r.left, r.top, r.right, r.top + pen},
                          {r.left, r.bottom - pen, r.right, r.bottom},
                          {r.left, r.top, r.left + pen, r.bottom},
                          {r.right - pen, r.top, r.right, r.bottom}};
    for (const RECT& side : sides)
        FillRect(dc, &side, brush);
}

// Line shapes draw a two-pixel groove, a shadow line beside a highlight line, along the chosen
// edge; any other shape gets a one-pixel frame with shadow on the top and left and highlight on
// the bottom and right.
void DrawBevel(HDC dc, const TBevel* bevel, const RECT& r) {
    const HBRUSH shadow = Brush(GetSysColor(COLOR_BTNSHADOW)), light = Brush(GetSysColor(COLOR_BTNHIGHLIGHT));
    auto fill = [dc](HBRUSH brush, LONG l, LONG t, LONG rr, LONG b) {
        const RECT line{l, t, rr, b};
        FillRect(dc, &line, brush);
    };
    switch (bevel->Shape) {
    case TBevelShape::bsTopLine:
        fill(shadow, r.left, r.top, r.right, r.top + 1);
        fill(light, r.left, r.top + 1, r.right, r.top + 2);
        break;
    case TBevelShape::bsBottomLine:
        fill(shadow, r.left, r.bottom - 2, r.right, r.bottom - 1);
        fill(light, r.left, r.bottom - 1, r.right, r.bottom);
        break;
    case TBevelShape::bsLeftLine:
        fill(shadow, r.left, r.top, r.left + 1, r.bottom);
        fill(light, r.left + 1, r.top, r.left + 2, r.bottom);
        break;
    case TBevelShape::bsRightLine:
        fill(shadow, r.right - 2, r.top, r.right - 1, r.bottom);
        fill(light, r.right - 1, r.top, r.right, r.bottom);
        break;
    default:
        fill(shadow, r.left, r.top, r.right, r.top + 1);
        fill(shadow, r.left, r.top, r.left + 1, r.bottom);
        fill(light, r.left, r.bottom - 1, r.right, r.bottom);
        fill(light, r.right - 1, r.top, r.right, r.bottom);
        break;
    }
}

// Blends channel by channel, t = 0 giving a and t = 1 giving b; t outside 0..1 is clamped, so
// callers may pass any value. Each channel is rounded: black to white at 0.5 gives 127.5, rounded
// to 128.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](unsigned x, unsigned y) {
        return static_cast<unsigned>(std::lround(static_cast<double>(x) + (static_cast<double>(y) - x) * t));
    };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

// The setup's banner: light blue behind the title on the left, deep blue behind the version on
// the right, a few rings and a receipt-like strip between them.
void DrawBanner(HDC dc, int x, int y, int w, int h) {
    // The positions below are in banner units that scale turns into pixels: a banner 307 pixels
    // wide has scale 0.5.
    const double scale = w / 614.0;
    for (int i = 0; i < w; ++i) {
        // #3C98F1 up to the middle, then down to #0A74DE towards the version corner.
        const double t = (i / scale - 300.0) / 220.0;
        const RECT line{x + i, y, x + i + 1, y + h};
        // One brush per column colour; Brush caches each distinct colour, so repaints reuse them.
        FillRect(dc, &line, Brush(Mix(RGB(0x3C, 0x98, 0xF1), RGB(0x0A, 0x74, 0xDE), t)));
    }
    const int saved = SaveDC(dc);
    // The clip keeps rings that reach past the banner, such as the one centred above it, inside
    // its rectangle; SaveDC lets RestoreDC drop the clip and the selected brush again.
    IntersectClipRect(dc, x, y, x + w, y + h);
    const struct {
        int cx, cy, r;
        unsigned shade;
    } rings[] = {{470, 20, 70, 0x5A}, {560, -10, 55, 0x4C}, {395, 95, 38, 0x66}};
    // A null brush makes Ellipse draw only the outline, leaving the gradient visible inside each
    // ring.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (const auto& ring : rings) {
        // The pen scales with the banner but is never thinner than 2 pixels; each ring's green is
        // its shade plus 0x50.
        HPEN pen = CreatePen(PS_SOLID, static_cast<int>(std::max(2.0, 6 * scale)), RGB(ring.shade, ring.shade + 0x50, 0xF4));
        HGDIOBJ old = SelectObject(dc, pen);
        const int r = static_cast<int>(ring.r * scale);
        const int cx = x + static_cast<int>(ring.cx * scale), cy = y + static_cast<int>(ring.cy * scale);
        Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
        // The pen is selected out before DeleteObject, so no deleted pen stays selected in the DC.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    // A receipt: a white strip with a few printed lines.
    const int rx = x + static_cast<int>(300 * scale), ry = y + static_cast<int>(14 * scale);
    const int rw = static_cast<int>(44 * scale), rh = static_cast<int>(62 * scale);
    const RECT receipt{rx, ry, rx + rw, ry + rh};
    FillRect(dc, &receipt, Brush(RGB(0xF4, 0xF8, 0xFE)));
    for (int line = 0; line < 5; ++line) {
        // Five bars 3 pixels high and 10 apart, inset 6 pixels; odd ones end 14 pixels short of
        // the strip's right edge and even ones 6, so their lengths alternate.
        const RECT printed{rx + 6, ry + 8 + line * 10, rx + 6 + rw - (line % 2 ? 20 : 12), ry + 11 + line * 10};
        FillRect(dc, &printed, Brush(RGB(0x9D, 0xC4, 0xF0)));
    }
    RestoreDC(dc, saved);
    // Drawn after RestoreDC, along the banner's bottom row.
    const RECT edge{x, y + h - 1, x + w, y + h};
    FillRect(dc, &edge, Brush(RGB(0x08, 0x5C, 0xB4)));
}

} // namespace

// A set top byte marks a system colour whose index is the low byte: 0xFF00000F reads
// GetSysColor(15). Any other value already has COLORREF's layout and is returned as it is.
COLORREF ColorRef(std::uint32_t color) {
    if (color & 0xFF000000) return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color);
}

// Each colour's brush is made on first use and kept in a static map; every later call with that
// colour returns the same handle, so callers must not delete it.
HBRUSH Brush(COLORREF color) {
    static std::map<COLORREF, HBRUSH> brushes;
    HBRUSH& brush = brushes[color];
    if (!brush) brush = CreateSolidBrush(color);
    return brush;
}

std::wstring FontFace(const std::string& name) {
    // Results are kept per requested name, fallbacks included, so the enumerations run once per
    // name.
    static std::map<std::string, std::wstring> faces;
    auto known = faces.find(name);
    if (known != faces.end()) return known->second;
    // The screen DC serves only the font enumeration and is released before returning.
    HDC dc = GetDC(nullptr);
    std::wstring face = win32::Wide(name);
    if (!Installed(dc, face)) {
        // Korean Windows has Gulim and Dotum; elsewhere (Wine, another language's Windows) any
        // face that has Hangul, and Tahoma, which both have, when none has.
        const bool fixed = win::EndsWithText(name, "체");
        std::vector<std::wstring> candidates = fixed ? std::vector<std::wstring>{L"굴림체", L"GulimChe", L"돋움체", L"DotumChe"}
                                                     : std::vector<std::wstring>{L"굴림", L"Gulim", L"돋움", L"Dotum"};
        std::vector<std::wstring> hangul;
        LOGFONTW lf{};
        lf.lfCharSet = HANGEUL_CHARSET;
        EnumFontFamiliesExW(dc, &lf, HangulFace, reinterpret_cast<LPARAM>(&hangul), 0);
        // stable_sort moves faces whose pitch matches the request ahead of the rest and keeps
        // GDI's order within each group; a < b holds only when a matches and b does not.
        std::stable_sort(hangul.begin(), hangul.end(), [fixed](const std::wstring& a, const std::wstring& b) {
            // The fixed-pitch Korean faces carry "Coding" or "체" in their names.
            auto isFixed = [](const std::wstring& f) {
                return f.find(L"Coding") != std::wstring::npos || f.find(L"체") != std::wstring::npos;
            };
            return isFixed(a) == fixed && isFixed(b) != fixed;
        });
        // Named candidates are tried first, then the enumerated Hangul faces; the first that
        // Installed confirms wins, and Tahoma stays when none does.
        candidates.insert(candidates.end(), hangul.begin(), hangul.end());
        face = L"Tahoma";
        for (const std::wstring& candidate : candidates)
            if (Installed(dc, candidate)) {
                face = candidate;
                break;
            }
    }
    ReleaseDC(nullptr, dc);
    // The fallback is cached under the requested name, so later calls skip both enumerations.
    faces[name] = face;
    return face;
}

// Fonts are cached by name, height, weight and charset: "Tahoma", height -11, not bold, charset 1
// gives the key "Tahoma|-11n1". Fields outside the key never change which handle is returned.
HFONT FontOf(const TFont& font) {
    static std::map<std::string, HFONT> fonts;
    const std::string key = font.Name + '|' + std::to_string(font.Height) + (font.Bold ? "b" : "n") +
                            std::to_string(font.Charset);
    HFONT& handle = fonts[key];
    // A failed CreateFontIndirectW leaves a null handle in the map, so the next call tries again.
    if (handle) return handle;
    LOGFONTW lf{};
    // A negative height is the character height in pixels, as the VCL and Windows both read it.
    lf.lfHeight = font.Height;
    lf.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = static_cast<BYTE>(font.Charset);
    lf.lfQuality = DEFAULT_QUALITY;
    // The face comes through FontFace, so an uninstalled name becomes its fallback; the copy
    // leaves room for the terminating null.
    FontFace(font.Name).copy(lf.lfFaceName, LF_FACESIZE - 1);
    handle = CreateFontIndirectW(&lf);
    return handle;
}

// Walks up past every control that takes its parent's font; the first that does not, or the
// topmost parent, gives the font.
HFONT FontFor(const TControl* control) {
    while (control->ParentFont && control->Parent())
        control = control->Parent();
    return FontOf(control->Font);
}

// Starts from the aligned bounds; an auto-sized label keeps its position but takes the size its
// caption measures in its font.
void Bounds(const TControl* control, int& x, int& y, int& w, int& h) {
    control->AlignedBounds(x, y, w, h);
    if (control->AutoSize && dynamic_cast<const TLabel*>(control)) {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, FontFor(control));
        const std::wstring text = win32::Wide(control->Caption());
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT with an empty rectangle only measures: right becomes the widest line and
        // bottom the height of all lines, and nothing is drawn.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        w = r.right;
        h = r.bottom;
    }
}

// Only controls without a window of their own are painted here, each clipped to its own rectangle
// so it cannot spill onto its neighbours. Later children paint over earlier ones, which is why
// DrawnAt searches from the end.
void DrawChildren(TWinControl* parent, HDC dc) {
    for (TControl* child : parent->Controls()) {
        if (dynamic_cast<TWinControl*>(child) || !child->Visible()) continue;
        int x, y, w, h;
        Bounds(child, x, y, w, h);
        const RECT r{x, y, x + w, y + h};
        // SaveDC and RestoreDC around each child undo its clip and anything it left selected
        // before the next one.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        if (auto* shape = dynamic_cast<TShape*>(child)) {
            DrawShape(dc, shape, r);
        } else if (auto* bevel = dynamic_cast<TBevel*>(child)) {
            DrawBevel(dc, bevel, r);
        } else if (auto* image = dynamic_cast<TImage*>(child)) {
            // An image that is not a picture the program draws is filled with its colour.
            if (!DrawShippedPicture(dc, image->PictureFile, x, y, w, h)) FillRect(dc, &r, Brush(ColorRef(image->Color)));
        } else {
            // Everything else, labels and speed buttons included, is drawn as text.
            DrawLabel(dc, child, r);
        }
        RestoreDC(dc, saved);
    }
}

// Only the banner's file name is known; any other name draws nothing and returns false.
bool DrawShippedPicture(HDC dc, const std::string& name, int x, int y, int w, int h) {
    if (name != "SetupTitle.png") return false;
    DrawBanner(dc, x, y, w, h);
    return true;
}

} // namespace ui::window
