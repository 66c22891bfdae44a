// What the runtime's own files share and the program never sees: the start-up's hand-over,
// the heap and the streams' clean-up at exit.
#pragma once

#include "platform/dos/runtime/rt_heap.hpp"
#include "platform/dos/start/start_info.hpp"

// crt0 keeps the start-up's StartInfo (dos_call.cpp) and sets the heap up over its memory.
void runtime_keep_start_info(const StartInfo* info);
void runtime_heap_init();
// The heap of malloc and operator new (stdlib.cpp).
RtHeap& runtime_heap();
// Writes what the streams still buffer; exit calls it after the atexit functions.
void runtime_flush_streams();
// One line on handle 2 and the end of the program, without running anything more.
[[noreturn]] void runtime_fail(const char* line, int exit_code);
// Back to DOS with that exit code (interrupt 0x21, AH = 0x4C).
[[noreturn]] void runtime_terminate(int exit_code);
