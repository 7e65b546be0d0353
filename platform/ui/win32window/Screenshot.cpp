// Screenshots of the program's windows: the screen under them, read back with BitBlt, written
// as a PNG file by the program itself (stored deflate blocks need no compression library).
#include "platform/ui/FrontEnd.h"
#include "platform/ui/win32window/Parts.h"
#include "platform/ui/win32window/Window.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace ui::window {

namespace {

// CRC-32 as PNG chunks need, its table built once on first use. The inversions on entry and exit
// let a result be passed back as crc to continue over more bytes; the default 0 starts a fresh
// checksum.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends the value most significant byte first, as PNG stores integers: 0x01020304 becomes 01 02
// 03 04.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes length, type, data and CRC; the length counts only the data, and the CRC starts after the
// length, covering the four type bytes and the data.
void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc32(out.data() + start, out.size() - start));
}

// Widens the area to the window's client area, when it is shown.
BOOL CALLBACK AddClientArea(HWND hwnd, LPARAM data) {
    // Hidden and minimised windows add nothing, nor do client areas of at most one pixel in either
    // direction.
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return TRUE;
    RECT r;
    GetClientRect(hwnd, &r);
    // Both corners of the client rectangle are mapped to screen coordinates in one call.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    if (r.right - r.left <= 1 || r.bottom - r.top <= 1) return TRUE;
    // Grows the running union; CaptureScreen starts it inverted, so the first window counted sets
    // it.
    auto* a = reinterpret_cast<RECT*>(data);
    a->left = std::min(a->left, r.left);
    a->top = std::min(a->top, r.top);
    a->right = std::max(a->right, r.right);
    a->bottom = std::max(a->bottom, r.bottom);
    return TRUE;
}

} // namespace

std::uint32_t Picture::Pixel(int x, int y) const {
    // Points outside the picture read as 0. Rows are width * 3 bytes with no padding, and the
    // result packs red, green and blue as 0xRRGGBB.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (static_cast<std::uint32_t>(rgb[at]) << 16) | (static_cast<std::uint32_t>(rgb[at + 1]) << 8) | rgb[at + 2];
}

bool WritePng(const std::string& path, const Picture& picture) {
    // An empty picture writes no file.
    if (picture.width <= 0 || picture.height <= 0) return false;
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(picture.width));
    Put32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    // The image data: each row behind filter byte 0, in stored deflate blocks of a zlib stream.
    std::vector<std::uint8_t> raw;
    const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        // Filter type 0 before each row: the bytes that follow are stored as they are.
        raw.push_back(0);
        const auto begin = picture.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
    }
    // The zlib stream header; the data follow in stored blocks, which need no compression.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // Blocks hold at most 65535 bytes: 70000 bytes give one block of 65535 and a final one of
    // 4465. The at == 0 test and the break still write one final block for empty data.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        // A stored block's first byte is 1 only for the last block and 0 for the others.
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        // LEN low byte first, then NLEN, its ones' complement, also low byte first.
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (raw.empty()) break;
    }
    // Adler-32 of the uncompressed bytes, reduced on every byte so neither sum overflows, stored
    // big-endian after the blocks.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, (b << 16) | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", {});
    // trunc replaces any file already at the path.
    std::ofstream out(ui::Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close(); // what is written on closing can fail too (a full disk)
    // True only when opening, writing and closing all succeeded.
    return !out.fail();
}

bool CaptureScreen(Picture& picture) {
    // The area covered by the client areas of the thread's shown top-level windows (a message box
    // included): the title bars are the window manager's under Wine, and no part of the program.
    RECT area{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    EnumThreadWindows(GetCurrentThreadId(), AddClientArea, reinterpret_cast<LPARAM>(&area));
    // Clamped to the primary screen: parts of windows left of, above or beyond it are not
    // captured.
    area.left = std::max(0L, area.left);
    area.top = std::max(0L, area.top);
    area.right = std::min<LONG>(area.right, GetSystemMetrics(SM_CXSCREEN));
    area.bottom = std::min<LONG>(area.bottom, GetSystemMetrics(SM_CYSCREEN));
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height puts rows top to bottom in memory, in the picture's order; 32-bit rows
    // need no padding.
    info.bmiHeader.biHeight = -h; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // CAPTUREBLT also copies layered windows lying on top.
        ok = BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY | CAPTUREBLT) != 0;
        // Makes sure the blit has reached the bits before they are read.
        GdiFlush();
        SelectObject(memory, old);
        if (ok) {
            picture.width = w;
            picture.height = h;
            picture.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
            const auto* pixel = static_cast<const std::uint8_t*>(bits);
            for (std::size_t i = 0, n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h); i < n; ++i) {
                // Each 4-byte pixel is blue, green, red and an unused byte; the copy reorders it
                // to red, green, blue and drops the fourth byte.
                picture.rgb[i * 3] = pixel[i * 4 + 2];
                picture.rgb[i * 3 + 1] = pixel[i * 4 + 1];
                picture.rgb[i * 3 + 2] = pixel[i * 4];
            }
        }
    }
    // The bitmap was selected out of the memory DC above, so it can be deleted.
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

} // namespace ui::window
