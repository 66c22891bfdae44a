// The runtime's first-fit heap over the extended memory block knows its high-water mark.
#include "platform/dos/runtime/rt_heap.hpp"
#include "platform/dos/runtime/runtime_internal.hpp"
#include "platform/memory.hpp"

uint64_t heap_high_water_bytes() { return rt_heap_high_water(runtime_heap()); }
