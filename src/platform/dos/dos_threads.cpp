// DOS runs one flow: no worker ever starts, and the recording thread encodes every frame.
#include "platform/threads.hpp"

unsigned worker_thread_count() { return 0; }

bool worker_thread_start(WorkerThread& thread, void* (*)(void*), void*) {
    thread = WorkerThread{};
    return false;
}

void worker_thread_join(WorkerThread& thread) { thread = WorkerThread{}; }

bool on_worker_thread(const WorkerThread&) { return false; }

void pause_a_millisecond() {}

void mark_main_thread() {}

bool on_main_thread() { return true; }
