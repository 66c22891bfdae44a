// What the machine's allocator can tell about the program's memory, for /STATS.
#pragma once

#include <cstdint>

// How many bytes of the heap were ever in use at once, from its start (the extended memory
// DEMO.EXE needs beside its image); 0 where the allocator cannot tell (the desktop's).
uint64_t heap_high_water_bytes();
