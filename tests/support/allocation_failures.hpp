// Every test executable links a replaced non-throwing operator new that fails on request,
// so that the out-of-memory paths of the product code run for real without a hook of
// their own in each module.
#pragma once

// The next `succeed` non-throwing allocations succeed, then every one fails until
// allocations_work().
void nothrow_allocations_fail_after(int succeed);
void allocations_work();

// Fails the non-throwing allocations made inside its lifetime after the first `succeed`.
struct FailingAllocations {
    explicit FailingAllocations(int succeed) { nothrow_allocations_fail_after(succeed); }
    ~FailingAllocations() { allocations_work(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
