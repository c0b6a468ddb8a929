// The pack's fire demo: a mode 13h fire, one step a retrace, until a key is pressed.
#pragma once

#include "pc/programs.h"

namespace flames {

void MAIN();

// The demo as the pack's executables register it: its own executable and netapp, which starts it.
inline constexpr pc::ProgramInfo PROGRAM{"FLAMES", &MAIN, 80 * 1024};

}  // namespace flames
