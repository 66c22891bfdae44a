// Every test executable links a replaced non-throwing operator new that fails on request,
// so that the out-of-memory paths of the product code run for real without a hook of
// their own in each module.
#pragma once

#include <cstddef>

// The next `succeed` non-throwing allocations succeed, then every one fails until
// allocations_work().
void nothrow_allocations_fail_after(int succeed);
// Every non-throwing allocation of exactly `bytes` fails (one buffer among many, such as a
// particle pool during a whole scene) until allocations_work().
void nothrow_allocations_of_size_fail(std::size_t bytes);
void allocations_work();

// Fails the non-throwing allocations made inside its lifetime after the first `succeed`.
struct FailingAllocations {
    explicit FailingAllocations(int succeed) { nothrow_allocations_fail_after(succeed); }
    ~FailingAllocations() { allocations_work(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// Fails the non-throwing allocations of exactly `bytes` made inside its lifetime.
struct FailingAllocationsOfSize {
    explicit FailingAllocationsOfSize(std::size_t bytes) { nothrow_allocations_of_size_fail(bytes); }
    ~FailingAllocationsOfSize() { allocations_work(); }
    FailingAllocationsOfSize(const FailingAllocationsOfSize&) = delete;
    FailingAllocationsOfSize& operator=(const FailingAllocationsOfSize&) = delete;
};
