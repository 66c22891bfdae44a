// Worker threads of threads.hpp on POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <thread>

#include "platform/threads.hpp"

namespace {
struct MainThread {
    pthread_t id{};
    bool marked = false;
};
MainThread main_thread;
}  // namespace

unsigned worker_thread_count() {
    // A program pinned to some processors (taskset, a container's CPU set) runs its threads
    // on those alone: workers beyond them would only take turns.
#ifdef __linux__
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
        const int count = CPU_COUNT(&usable);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

bool worker_thread_start(WorkerThread& thread, void* (*body)(void*), void* context) {
    static_assert(sizeof(pthread_t) <= sizeof thread.handle);
    pthread_t id{};
    thread.running = pthread_create(&id, nullptr, body, context) == 0;
    thread.handle = thread.running ? static_cast<uintptr_t>(id) : 0;
    return thread.running;
}

void worker_thread_join(WorkerThread& thread) {
    if (thread.running) pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
    thread = WorkerThread{};
}

bool on_worker_thread(const WorkerThread& thread) {
    return thread.running && pthread_equal(static_cast<pthread_t>(thread.handle), pthread_self()) != 0;
}

void pause_a_millisecond() {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

void mark_main_thread() {
    main_thread.id = pthread_self();
    main_thread.marked = true;
}

bool on_main_thread() { return main_thread.marked && pthread_equal(main_thread.id, pthread_self()) != 0; }
