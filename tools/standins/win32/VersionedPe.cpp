// The versioned PE images the Windows stand-ins leave: the same bytes the simulated PC's files
// carry (kept apart from <windows.h>, whose names the platform headers share).
#include "platform/sim/PeWriter.h"
#include "tools/standins/win32/VersionedPe.h"

namespace standins {

std::string MakeVersionedImage(const unsigned version[4], bool x64) {
    const auto fixed = sim::FixedVersion(static_cast<win::WORD>(version[0]), static_cast<win::WORD>(version[1]),
                                         static_cast<win::WORD>(version[2]), static_cast<win::WORD>(version[3]));
    return sim::MakeVersionedPe(fixed, x64 ? sim::PeKind::Pe32Plus : sim::PeKind::Pe32);
}

} // namespace standins
