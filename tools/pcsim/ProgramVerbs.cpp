// Placeholder until this verb group lands.
#include "tools/pcsim/Verbs.h"

namespace pcsim {
void AddProgramVerbs(CLI::App&) {}
} // namespace pcsim
