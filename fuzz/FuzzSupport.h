// Shared by the harnesses: one simulated PC for the whole fuzzing process.
#pragma once

namespace fuzz {

// Makes a PC from the "xp-sp3" profile in a scratch folder on the first call (removed when the
// process ends) and makes it the PC of this process.
void UseScratchPc();

} // namespace fuzz
