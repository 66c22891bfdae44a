// Non-throwing allocations that fail on request, so that out-of-memory paths run for
// real. The replacements hand out memory from the ordinary operator new so
// that deletes (and the sanitizers' bookkeeping) stay matched.
#include <cstddef>
#include <new>

#include "support/allocation_failures.hpp"

namespace {

int succeed_left = -1;         // -1: never fail
std::size_t failing_size = 0;  // 0: any size

bool fail_now(std::size_t n) {
    if (failing_size != 0) return n == failing_size;
    if (succeed_left < 0) return false;
    if (succeed_left == 0) return true;
    --succeed_left;
    return false;
}

}  // namespace

void nothrow_allocations_fail_after(int succeed) { succeed_left = succeed; }
void nothrow_allocations_of_size_fail(std::size_t bytes) { failing_size = bytes; }
void allocations_work() {
    succeed_left = -1;
    failing_size = 0;
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (fail_now(n)) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (fail_now(n)) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}
