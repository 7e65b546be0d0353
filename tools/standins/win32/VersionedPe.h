#pragma once

#include <string>

namespace standins {

// A PE image (PE32, or PE32+ for x64) whose version resource says version[0..3].
std::string MakeVersionedImage(const unsigned version[4], bool x64);

} // namespace standins
