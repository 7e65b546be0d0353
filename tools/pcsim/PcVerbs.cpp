// Placeholder until this verb group lands.
#include "tools/pcsim/Verbs.h"

namespace pcsim {
void AddPcVerbs(CLI::App&) {}
} // namespace pcsim
