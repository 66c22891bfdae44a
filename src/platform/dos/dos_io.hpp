// The PC back end's machine on a real x86 under DOS: port I/O and the interrupt flag as
// instructions, the rest through the start-up's DPMI-style services (start/start_info.hpp).
#pragma once

#include "platform/pc/pc_io.hpp"

// The machine DEMO.EXE runs on; installed as pc_io() by the DOS device before first use.
PcIo& dos_pc_io();
