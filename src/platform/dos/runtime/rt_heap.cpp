// Boundary-tag allocator. A block's header keeps its own size (with the in-use bit) and its
// predecessor's size, so that a freed block finds both neighbours in constant time; the
// free list's links live in the free payload. Keeping that list in address order makes
// "first fit" the lowest block that fits, which keeps long-lived early allocations packed at
// the bottom of the arena and the top free for the large buffers a recording asks for.
#include "platform/dos/runtime/rt_heap.hpp"

#include <cstring>

struct RtHeapBlock {
    uint32_t size;       // whole block, header included; bit 0 = in use
    uint32_t prev_size;  // the block before it, 0 for the first
    uint32_t reserved[2];
    // free blocks only, in the payload:
    RtHeapBlock* next_free;
    RtHeapBlock* prev_free;
};

namespace {

constexpr uint32_t in_use = 1;
constexpr size_t header_bytes = 16;
static_assert(offsetof(RtHeapBlock, next_free) == header_bytes);
// A free block must hold its links; a remainder smaller than this stays inside the block.
constexpr size_t min_block = header_bytes + ((2 * sizeof(void*) + 15) & ~size_t{15});
// Sizes are kept in 32 bits (the DOS arena is below 4 GiB, a host test's far smaller).
constexpr size_t max_request = 0x7FFF0000u;

uint32_t block_size(const RtHeapBlock* b) { return b->size & ~in_use; }
bool is_used(const RtHeapBlock* b) { return (b->size & in_use) != 0; }
uint8_t* bytes_of(const RtHeapBlock* b) { return reinterpret_cast<uint8_t*>(const_cast<RtHeapBlock*>(b)); }
RtHeapBlock* block_at(uint8_t* p) { return reinterpret_cast<RtHeapBlock*>(p); }
RtHeapBlock* header_of(const void* payload) {
    return block_at(static_cast<uint8_t*>(const_cast<void*>(payload)) - header_bytes);
}
void* payload_of(RtHeapBlock* b) { return bytes_of(b) + header_bytes; }

RtHeapBlock* next_block(const RtHeap& heap, RtHeapBlock* b) {
    uint8_t* next = bytes_of(b) + block_size(b);
    return next < heap.end ? block_at(next) : nullptr;
}
RtHeapBlock* prev_block(RtHeapBlock* b) { return b->prev_size ? block_at(bytes_of(b) - b->prev_size) : nullptr; }

void set_size(const RtHeap& heap, RtHeapBlock* b, size_t size, uint32_t used) {
    b->size = static_cast<uint32_t>(size) | used;
    if (RtHeapBlock* next = next_block(heap, b)) next->prev_size = static_cast<uint32_t>(size);
}

void unlink(RtHeap& heap, RtHeapBlock* b) {
    if (b->prev_free)
        b->prev_free->next_free = b->next_free;
    else
        heap.free_list = b->next_free;
    if (b->next_free) b->next_free->prev_free = b->prev_free;
}

// Puts `b` in the list right after `after` (null: at the front).
void link_after(RtHeap& heap, RtHeapBlock* after, RtHeapBlock* b) {
    b->prev_free = after;
    b->next_free = after ? after->next_free : heap.free_list;
    if (b->next_free) b->next_free->prev_free = b;
    if (after)
        after->next_free = b;
    else
        heap.free_list = b;
}

void link_in_order(RtHeap& heap, RtHeapBlock* b) {
    RtHeapBlock* after = nullptr;
    for (RtHeapBlock* f = heap.free_list; f && f < b; f = f->next_free) after = f;
    link_after(heap, after, b);
}

// Marks free block `b` used for `size` bytes, giving back its tail as a free block when the
// tail is big enough to stand alone. `b` is already off the free list; `after` is the free
// block before it in address order, where the tail goes.
void take(RtHeap& heap, RtHeapBlock* b, size_t size, RtHeapBlock* after) {
    const size_t whole = block_size(b);
    if (whole - size >= min_block) {
        RtHeapBlock* tail = block_at(bytes_of(b) + size);
        tail->prev_size = static_cast<uint32_t>(size);
        set_size(heap, tail, whole - size, 0);
        link_after(heap, after, tail);
        set_size(heap, b, size, in_use);
    } else {
        set_size(heap, b, whole, in_use);
    }
    uint8_t* const block_end = bytes_of(b) + block_size(b);
    if (block_end > heap.high_water) heap.high_water = block_end;
}

// The free block `b` (not on the list), merged with free neighbours and put on the list.
void release(RtHeap& heap, RtHeapBlock* b) {
    RtHeapBlock* next = next_block(heap, b);
    RtHeapBlock* prev = prev_block(b);
    if (prev && !is_used(prev)) {
        // prev is already listed where the merged block belongs.
        size_t size = block_size(prev) + block_size(b);
        if (next && !is_used(next)) {
            size += block_size(next);
            unlink(heap, next);
        }
        set_size(heap, prev, size, 0);
        return;
    }
    if (next && !is_used(next)) {
        // b takes next's place in the list: nothing lies between them.
        RtHeapBlock* before = next->prev_free;
        const size_t size = block_size(b) + block_size(next);
        unlink(heap, next);
        set_size(heap, b, size, 0);
        link_after(heap, before, b);
        return;
    }
    set_size(heap, b, block_size(b), 0);
    link_in_order(heap, b);
}

size_t block_bytes_for(size_t bytes) {
    const size_t rounded = (bytes + header_bytes + 15) & ~size_t{15};
    return rounded < min_block ? min_block : rounded;
}

uintptr_t align_up(uintptr_t v, size_t alignment) { return (v + alignment - 1) & ~(uintptr_t{alignment} - 1); }

}  // namespace

void rt_heap_init(RtHeap& heap, void* memory, size_t bytes) {
    const uintptr_t first = align_up(reinterpret_cast<uintptr_t>(memory), rt_heap_alignment);
    uintptr_t last = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~uintptr_t{15};
    heap = RtHeap{};
    if (last <= first || last - first < min_block) return;
    if (last - first > 0xFFFFFFF0u) last = first + 0xFFFFFFF0u;
    heap.start = reinterpret_cast<uint8_t*>(first);
    heap.end = reinterpret_cast<uint8_t*>(last);
    RtHeapBlock* b = block_at(heap.start);
    b->prev_size = 0;
    b->size = static_cast<uint32_t>(last - first);
    link_after(heap, nullptr, b);
}

void* rt_heap_allocate(RtHeap& heap, size_t bytes, size_t alignment) {
    if (bytes > max_request || alignment > max_request || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment < rt_heap_alignment) alignment = rt_heap_alignment;
    const size_t need = block_bytes_for(bytes);
    for (RtHeapBlock* b = heap.free_list; b; b = b->next_free) {
        const uintptr_t payload = reinterpret_cast<uintptr_t>(payload_of(b));
        uintptr_t aligned = align_up(payload, alignment);
        // A gap before the aligned payload must be able to stand as a free block of its own.
        while (aligned != payload && aligned - payload < min_block) aligned += alignment;
        const size_t gap = aligned - payload;
        if (block_size(b) < gap || block_size(b) - gap < need) continue;
        RtHeapBlock* after = b->prev_free;
        unlink(heap, b);
        if (gap != 0) {
            RtHeapBlock* front = b;
            b = block_at(bytes_of(front) + gap);
            b->prev_size = static_cast<uint32_t>(gap);
            set_size(heap, b, block_size(front) - gap, 0);
            set_size(heap, front, gap, 0);
            link_after(heap, after, front);
            after = front;
        }
        take(heap, b, need, after);
        return payload_of(b);
    }
    return nullptr;
}

size_t rt_heap_high_water(const RtHeap& heap) {
    return heap.high_water > heap.start ? static_cast<size_t>(heap.high_water - heap.start) : 0;
}

void rt_heap_free(RtHeap& heap, void* payload) {
    if (payload) release(heap, header_of(payload));
}

size_t rt_heap_usable_size(const void* payload) { return payload ? block_size(header_of(payload)) - header_bytes : 0; }

void* rt_heap_reallocate(RtHeap& heap, void* payload, size_t bytes) {
    if (!payload) return rt_heap_allocate(heap, bytes, rt_heap_alignment);
    if (bytes > max_request) return nullptr;
    RtHeapBlock* b = header_of(payload);
    const size_t need = block_bytes_for(bytes);
    size_t have = block_size(b);
    RtHeapBlock* next = next_block(heap, b);
    if (need > have && next && !is_used(next) && have + block_size(next) >= need) {
        RtHeapBlock* after = next->prev_free;
        unlink(heap, next);
        // The tail left over goes back where next was.
        set_size(heap, b, have + block_size(next), 0);
        take(heap, b, need, after);
        return payload;
    }
    if (need <= have) {
        if (have - need >= min_block) {
            RtHeapBlock* tail = block_at(bytes_of(b) + need);
            tail->prev_size = static_cast<uint32_t>(need);
            set_size(heap, tail, have - need, in_use);
            set_size(heap, b, need, in_use);
            release(heap, tail);
        }
        return payload;
    }
    void* moved = rt_heap_allocate(heap, bytes, rt_heap_alignment);
    if (!moved) return nullptr;
    std::memcpy(moved, payload, have - header_bytes);
    rt_heap_free(heap, payload);
    return moved;
}

bool rt_heap_check(const RtHeap& heap, RtHeapStats* stats) {
    RtHeapStats s{};
    uint32_t prev_size = 0;
    bool prev_free = false;
    RtHeapBlock* expected_free = heap.free_list;
    for (uint8_t* p = heap.start; p && p < heap.end;) {
        RtHeapBlock* b = block_at(p);
        const size_t size = block_size(b);
        if (size < min_block || (size & 15) != 0 || b->prev_size != prev_size || p + size > heap.end) return false;
        if (!is_used(b)) {
            // Free blocks are listed in address order and never touch each other.
            if (prev_free || b != expected_free) return false;
            expected_free = b->next_free;
            ++s.free_blocks;
            s.free_bytes += size - header_bytes;
            if (size - header_bytes > s.largest_free) s.largest_free = size - header_bytes;
        } else {
            ++s.used_blocks;
        }
        prev_free = !is_used(b);
        prev_size = static_cast<uint32_t>(size);
        p += size;
    }
    if (expected_free != nullptr) return false;
    if (stats) *stats = s;
    return true;
}
