// Fonts loaded in the session and broadcast messages, as the state store keeps them. Internal to
// the sim backend and pcsim.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Store;

// How many fonts a font file holds: 1 for a TrueType/OpenType file (sfnt version 00 01 00 00,
// "true" or "OTTO", at least one table), N for a collection ("ttcf" with N fonts), 0 for
// anything else.
int FontFaceCount(const std::string& bytes);

// A small font file that FontFaceCount recognises: one TrueType font, or a collection of faces
// fonts when faces is above 1.
std::string MakeFontFile(int faces);

struct LoadedFont {
    std::string windowsPath;
    int faces = 0;
    int loads = 0; // AddFontResource calls not yet undone
};
std::vector<LoadedFont> ListLoadedFonts(Store& store);

struct Broadcast {
    win::UINT message = 0;
    std::int64_t wParam = 0, lParam = 0;
};
std::vector<Broadcast> ListBroadcasts(Store& store);

// The session ends (a restart): no font stays loaded.
void ForgetLoadedFonts(Store& store);

} // namespace sim
