// Placeholder until this verb group lands.
#include "tools/pcsim/Verbs.h"

namespace pcsim {
void AddRegistryVerbs(CLI::App&) {}
} // namespace pcsim
