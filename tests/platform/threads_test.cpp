// The worker count follows the processors the program may run on, not the machine's: a
// program pinned to two of fifteen cores starts two workers.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "platform/threads.hpp"

namespace {

// The first `n` processors of the calling thread's mask.
std::vector<int> usable_processors(size_t n) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> found;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return found;
    for (int cpu = 0; cpu < CPU_SETSIZE && found.size() < n; ++cpu)
        if (CPU_ISSET(cpu, &mask)) found.push_back(cpu);
    return found;
}

TEST(WorkerThreads, CountFollowsTheAffinityMask) {
    const unsigned unpinned = worker_thread_count();
    EXPECT_GE(unpinned, 1u);
    for (const size_t pinned : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(pinned);
        const std::vector<int> cpus = usable_processors(pinned);
        if (cpus.size() < pinned) GTEST_SKIP() << "this process may use fewer processors";
        unsigned counted = 0;
        bool set = false;
        // On a thread of its own, so that the test process keeps its processors.
        std::thread probe([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (const int cpu : cpus) CPU_SET(cpu, &mask);
            set = sched_setaffinity(0, sizeof mask, &mask) == 0;
            counted = worker_thread_count();
        });
        probe.join();
        ASSERT_TRUE(set);
        EXPECT_EQ(counted, pinned);
    }
    EXPECT_EQ(worker_thread_count(), unpinned) << "the test's own thread is not pinned";
}

}  // namespace
