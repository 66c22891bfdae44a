// The allocator behind malloc and operator new on DOS: first fit over one contiguous arena
// (the extended memory the start-up left after the image), free blocks merged with their
// neighbours at once. Every block starts with a 16-byte header and every payload is 16-byte
// aligned, as the desktop's malloc gives (GCC may assume it for new'd objects). Failure
// returns null; nothing here aborts.
//
// The arena is a parameter, not a global, so that a host test can run it on a buffer of its
// own beside the host's malloc.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtHeapBlock;

struct RtHeap {
    uint8_t* start = nullptr;          // first block header
    uint8_t* end = nullptr;            // one past the last block
    RtHeapBlock* free_list = nullptr;  // free blocks in address order
    uint8_t* high_water = nullptr;     // one past the highest byte ever handed out
};

constexpr size_t rt_heap_alignment = 16;

// Takes [memory, memory + bytes) as the arena; the ends are trimmed to the alignment.
void rt_heap_init(RtHeap& heap, void* memory, size_t bytes);
// `alignment` a power of two; smaller than 16 means 16. Null when no free block fits.
void* rt_heap_allocate(RtHeap& heap, size_t bytes, size_t alignment);
// Null is ignored.
void rt_heap_free(RtHeap& heap, void* payload);
// How much of the arena, from its start, was ever in use: with first fit, the smallest
// arena in which the same run would have found every block where it did.
size_t rt_heap_high_water(const RtHeap& heap);
// C's realloc: grows in place into a free neighbour when it can, else moves; null (and the
// block untouched) when no room is left. Null payload allocates; zero bytes still returns a
// block.
void* rt_heap_reallocate(RtHeap& heap, void* payload, size_t bytes);
// The bytes a payload can hold (at least what was asked).
size_t rt_heap_usable_size(const void* payload);

struct RtHeapStats {
    size_t free_bytes;    // payload bytes in free blocks
    size_t largest_free;  // the largest single payload a free block offers
    size_t free_blocks;
    size_t used_blocks;
};
// Walks the whole arena; checks the block chain and the free list agree (false if not).
bool rt_heap_check(const RtHeap& heap, RtHeapStats* stats);
