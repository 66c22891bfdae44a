// The C library's allocator does not say how high its heap ever reached: nothing to report.
#include "platform/memory.hpp"

uint64_t heap_high_water_bytes() { return 0; }
