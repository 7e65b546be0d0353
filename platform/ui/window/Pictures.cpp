// Pictures the program ships, drawn rather than stored, and PNG files of screenshots.
#include "platform/ui/window/Window.h"

#include <FL/fl_draw.H>

#include <png.h>

#include <algorithm>
#include <cmath>

namespace ui::window {

namespace {

Fl_Color Mix(unsigned r0, unsigned g0, unsigned b0, unsigned r1, unsigned g1, unsigned b1, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](unsigned a, unsigned b) {
        return static_cast<uchar>(std::lround(static_cast<double>(a) + (static_cast<double>(b) - a) * t));
    };
    return fl_rgb_color(mix(r0, r1), mix(g0, g1), mix(b0, b1));
}

// The setup's banner: light blue behind the title on the left, deep blue behind the version on
// the right, a few rings and a receipt-like strip between them.
void DrawBanner(int x, int y, int w, int h) {
    const double scale = w / 614.0;
    for (int i = 0; i < w; ++i) {
        // #3C98F1 up to the middle, then down to #0A74DE towards the version corner.
        const double t = (i / scale - 300.0) / 220.0;
        fl_color(Mix(0x3C, 0x98, 0xF1, 0x0A, 0x74, 0xDE, t));
        fl_yxline(x + i, y, y + h - 1);
    }
    // Rings, clipped to the banner.
    fl_push_clip(x, y, w, h);
    const struct {
        int cx, cy, r;
        unsigned char shade;
    } rings[] = {{470, 20, 70, 0x5A}, {560, -10, 55, 0x4C}, {395, 95, 38, 0x66}};
    for (const auto& ring : rings) {
        fl_color(fl_rgb_color(ring.shade, static_cast<uchar>(ring.shade + 0x50), 0xF4));
        fl_line_style(FL_SOLID, static_cast<int>(std::max(2.0, 6 * scale)));
        const int r = static_cast<int>(ring.r * scale);
        fl_arc(x + static_cast<int>(ring.cx * scale) - r, y + static_cast<int>(ring.cy * scale) - r, 2 * r, 2 * r,
               0, 360);
    }
    fl_line_style(0);
    // A receipt: a white strip with a few printed lines.
    const int rx = x + static_cast<int>(300 * scale), ry = y + static_cast<int>(14 * scale);
    const int rw = static_cast<int>(44 * scale), rh = static_cast<int>(62 * scale);
    fl_color(fl_rgb_color(0xF4, 0xF8, 0xFE));
    fl_rectf(rx, ry, rw, rh);
    fl_color(fl_rgb_color(0x9D, 0xC4, 0xF0));
    for (int line = 0; line < 5; ++line)
        fl_rectf(rx + 6, ry + 8 + line * 10, rw - (line % 2 ? 20 : 12), 3);
    fl_pop_clip();
    // The lower edge.
    fl_color(fl_rgb_color(0x08, 0x5C, 0xB4));
    fl_xyline(x, y + h - 1, x + w - 1);
}

} // namespace

bool DrawShippedPicture(const std::string& name, int x, int y, int w, int h) {
    if (name == "SetupTitle.png") {
        DrawBanner(x, y, w, h);
        return true;
    }
    return false;
}

bool WritePng(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace ui::window
