// The DOS runtime's allocator on an arena of the test's own: placement (first fit,
// alignment), merging of freed neighbours, failure when the arena is used up, realloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/runtime/rt_heap.hpp"

namespace {

// Exercises the allocator on a private block of memory, so that addresses, merging and exhaustion
// can be checked exactly. The fixture sets up the heap for each test and records its untouched
// state; the tests allocate, resize and free, then have rt_heap_check walk the structure and
// return its figures. A heap whose blocks have all been freed should again be one free block,
// which is how lost or unmerged space is noticed. Block contents are filled and read back to
// reveal overlaps.
constexpr size_t arena_bytes = 1 << 20;

// GoogleTest builds a new fixture for each test, so no test sees blocks left by another. That is
// why some tests may end without freeing everything.
class RuntimeHeap : public ::testing::Test {
protected:
    void SetUp() override {
        // The 64 spare bytes keep the region handed to the heap inside the vector although it
        // starts 3 bytes in.
        arena_.resize(arena_bytes + 64);
        rt_heap_init(heap_, arena_.data() + 3, arena_bytes);  // a misaligned start gets trimmed
        ASSERT_TRUE(rt_heap_check(heap_, &initial_));
        ASSERT_EQ(initial_.free_blocks, 1u);
    }
    // Every reading of the figures also validates the heap, so a damaged structure is reported at
    // the point where it is looked at.
    RtHeapStats stats() {
        RtHeapStats s{};
        EXPECT_TRUE(rt_heap_check(heap_, &s));
        return s;
    }
    // Owns the memory under heap_. It must not be resized after SetUp, as that could move the
    // storage while blocks still point into it.
    std::vector<uint8_t> arena_;
    RtHeap heap_;
    // Figures of the empty heap, taken after trimming. The tests compare with these and not with
    // arena_bytes, which includes the allocator's overhead.
    RtHeapStats initial_{};
};

bool inside(const std::vector<uint8_t>& arena, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= arena.data() && b + n <= arena.data() + arena.size();
}

TEST_F(RuntimeHeap, PayloadsAreAlignedAndInsideTheArena) {
    struct Case {
        size_t bytes, alignment;
    };
    // Sizes 15, 16 and 17 surround the 16-byte granularity, and size 0 must still give a usable
    // pointer. Alignment 0 asks for the default; {3, 64} and {1, 256} have an alignment larger
    // than the block.
    constexpr Case cases[] = {{0, 0},   {1, 0},     {15, 0}, {16, 0},      {17, 0},
                              {100, 8}, {1000, 32}, {3, 64}, {5000, 4096}, {1, 256}};
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* p = rt_heap_allocate(heap_, c.bytes, c.alignment);
        ASSERT_NE(p, nullptr);
        // Requests below 16 are still held to 16, the smallest alignment the allocator gives.
        const size_t alignment = c.alignment < 16 ? 16 : c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << c.bytes << " aligned " << c.alignment;
        EXPECT_GE(rt_heap_usable_size(p), c.bytes);
        EXPECT_TRUE(inside(arena_, p, c.bytes));
        std::memset(p, 0xA5, c.bytes);  // would break the headers if blocks overlapped
        blocks.push_back(p);
        ASSERT_TRUE(rt_heap_check(heap_, nullptr));
    }
    for (void* p : blocks) rt_heap_free(heap_, p);
    // Gaps cut off for alignment merge back too.
    EXPECT_EQ(stats().free_blocks, 1u);
    EXPECT_EQ(stats().free_bytes, initial_.free_bytes);
    EXPECT_EQ(rt_heap_allocate(heap_, 64, 3), nullptr);  // not a power of two
}

TEST_F(RuntimeHeap, FirstFitTakesTheLowestHoleThatFits) {
    // b and d stay allocated, so a and c become two separate holes when freed and cannot merge
    // with each other or with the free space at the top.
    void* a = rt_heap_allocate(heap_, 200, 0);
    void* b = rt_heap_allocate(heap_, 100, 0);
    void* c = rt_heap_allocate(heap_, 400, 0);
    void* d = rt_heap_allocate(heap_, 100, 0);
    ASSERT_TRUE(a && b && c && d);
    rt_heap_free(heap_, a);
    rt_heap_free(heap_, c);
    EXPECT_EQ(rt_heap_allocate(heap_, 300, 0), c);  // a's hole is too small
    EXPECT_EQ(rt_heap_allocate(heap_, 50, 0), a);   // the lowest hole, split
    // b, d and the two new blocks.
    EXPECT_EQ(stats().used_blocks, 4u);
}

TEST_F(RuntimeHeap, FreedNeighboursMergeInAnyOrder) {
    // Free orders that hit each merge: with the block before, after, both and neither.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {1, 2, 0}};
    for (const auto& order : orders) {
        // The fourth block stays in use while the others are freed, keeping the merged hole apart
        // from the rest of the arena.
        void* p[4];
        for (void*& q : p) q = rt_heap_allocate(heap_, 1000, 0);
        for (int i : order) rt_heap_free(heap_, p[i]);
        EXPECT_EQ(stats().free_blocks, 2u);  // the three merged, and the top of the arena
        rt_heap_free(heap_, p[3]);
        EXPECT_EQ(stats().free_blocks, 1u);
        EXPECT_EQ(stats().free_bytes, initial_.free_bytes);
    }
}

TEST_F(RuntimeHeap, ExhaustionReturnsNullAndFreeingMakesRoomAgain) {
    // The arena cannot serve its full size as one block, since trimming and headers take part of
    // it.
    EXPECT_EQ(rt_heap_allocate(heap_, arena_bytes, 0), nullptr);
    // Adding a header or rounding up would wrap SIZE_MAX round to a small number, and the request
    // would then seem to fit.
    EXPECT_EQ(rt_heap_allocate(heap_, SIZE_MAX, 0), nullptr);  // no wrap-around in the size
    EXPECT_EQ(rt_heap_allocate(heap_, SIZE_MAX - 8, 0), nullptr);
    std::vector<void*> blocks;
    while (void* p = rt_heap_allocate(heap_, 10000, 0)) blocks.push_back(p);
    // 1048576 / 10000 allows at most 104 blocks; the bound of 90 leaves room for overhead without
    // fixing its exact size.
    EXPECT_GT(blocks.size(), 90u);
    EXPECT_LT(stats().largest_free, 10000u);
    // A failed reallocation must leave the old block allocated, as blocks[0] is still freed with
    // the others below.
    EXPECT_EQ(rt_heap_reallocate(heap_, blocks[0], 20000), nullptr);  // the block stays
    EXPECT_TRUE(rt_heap_check(heap_, nullptr));
    for (void* p : blocks) rt_heap_free(heap_, p);
    // largest_free is a size that can really be requested: asking for exactly that much takes the
    // whole heap, so that even one more byte fails.
    void* whole = rt_heap_allocate(heap_, initial_.largest_free, 0);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(rt_heap_allocate(heap_, 1, 0), nullptr);
}

TEST_F(RuntimeHeap, ReallocKeepsTheDataWhetherItGrowsInPlaceOrMoves) {
    auto* p = static_cast<uint8_t*>(rt_heap_allocate(heap_, 100, 0));
    for (int i = 0; i < 100; ++i) p[i] = static_cast<uint8_t>(i);
    auto* grown = static_cast<uint8_t*>(rt_heap_reallocate(heap_, p, 5000));
    EXPECT_EQ(grown, p);  // the free space after it
    // Takes the space right behind the grown block, so the next growth cannot happen in place and
    // has to copy.
    void* fence = rt_heap_allocate(heap_, 16, 0);
    auto* moved = static_cast<uint8_t*>(rt_heap_reallocate(heap_, grown, 20000));
    EXPECT_NE(moved, grown);
    auto* shrunk = static_cast<uint8_t*>(rt_heap_reallocate(heap_, moved, 50));
    EXPECT_EQ(shrunk, moved);
    // Only the first 50 bytes are promised after shrinking; they have been through one growth in
    // place and one move.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(shrunk[i], i);
    EXPECT_EQ(rt_heap_reallocate(heap_, nullptr, 10) != nullptr, true);
    rt_heap_free(heap_, fence);
    EXPECT_TRUE(rt_heap_check(heap_, nullptr));
}

TEST_F(RuntimeHeap, RandomTrafficKeepsBlocksIntactAndTheChainConsistent) {
    struct Live {
        uint8_t* p;
        size_t n;
        uint8_t tag;
    };
    std::vector<Live> live;
    uint32_t state = 1;
    // A fixed seed makes each run repeat the same sequence, so a failing step can be reproduced.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t r = next();
        if (live.empty() || r % 3 != 0) {
            // The shift drops the low bits, which repeat with short periods in such a generator.
            // Bit 6 of r picks between small blocks and blocks of up to 19999 bytes.
            const size_t n = (next() >> 8) % ((r & 64) ? 20000 : 300);
            auto* p = static_cast<uint8_t*>(rt_heap_allocate(heap_, n, (r & 128) ? 64 : 0));
            // A full arena is an expected state here, not a failure.
            if (!p) continue;
            const auto tag = static_cast<uint8_t>(step);
            std::memset(p, tag, n);
            live.push_back({p, n, tag});
        } else {
            const size_t i = (r >> 4) % live.size();
            Live& l = live[i];
            // Every byte is checked before the block is changed, so damage done by an operation on
            // another block is found here.
            for (size_t k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.tag);
            if (r & 8) {
                const size_t n = (next() >> 8) % 30000;
                auto* q = static_cast<uint8_t*>(rt_heap_reallocate(heap_, l.p, n));
                // On failure the old block is still valid and stays in the list with its old size.
                if (!q) continue;
                // Only the smaller of the two sizes is preserved; bytes gained by growing have no
                // defined content, so the whole block is filled again below.
                for (size_t k = 0; k < (n < l.n ? n : l.n); ++k) ASSERT_EQ(q[k], l.tag);
                std::memset(q, l.tag, n);
                l.p = q;
                l.n = n;
            } else {
                rt_heap_free(heap_, l.p);
                live.erase(live.begin() + static_cast<ptrdiff_t>(i));
            }
        }
        // Walking the whole heap at each step would be slow, so it is done once every 256 steps.
        if (step % 256 == 0) {
            ASSERT_TRUE(rt_heap_check(heap_, nullptr)) << "step " << step;
        }
    }
    for (const Live& l : live) rt_heap_free(heap_, l.p);
    EXPECT_EQ(stats().free_blocks, 1u);
}

}  // namespace
