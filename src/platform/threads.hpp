// Threads beside the program's main flow, where the machine has them.
//
// The recording encodes its video on worker threads on the desktop; on a machine without
// threads (DOS) no worker starts and the recording thread encodes every frame itself, which
// gives the same bytes.
#pragma once

#include <cstdint>

// How many worker threads are worth starting: one per processor the program may run on (its
// affinity mask where the system has one), or 0 where none can start.
unsigned worker_thread_count();

struct WorkerThread {
    uintptr_t handle = 0;
    bool running = false;
};
// Runs body(context) on a new thread; false (and `thread` not running) when none starts.
bool worker_thread_start(WorkerThread& thread, void* (*body)(void*), void* context);
// Waits for a running thread to end.
void worker_thread_join(WorkerThread& thread);
// Signal-safe: true when the caller is that running thread.
bool on_worker_thread(const WorkerThread& thread);

// Signal-safe: lets about a millisecond pass (a crash handler waiting for a thread); returns
// at once where no other thread runs.
void pause_a_millisecond();

// Remembers the calling thread as the main flow, and tells whether the caller is it.
void mark_main_thread();
bool on_main_thread();
