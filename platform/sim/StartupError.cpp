// The simulated PC's programs tell a broken start on the error stream.
#include "platform/ui/Dialogs.h"

#include <cstdio>

namespace win {

void ShowStartupError(const std::string& text) {
    std::fprintf(stderr, "ValdoroSysSetup: %s\n", text.c_str());
}

} // namespace win
