// The writer thread and its ring of blocks.
#include "record/block_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/threads.hpp"
#include "record/avi.hpp"
#include "record/buffers.hpp"

namespace {

// Three blocks: one being filled, one being written and one ready, so that neither side
// waits for the other while the file cache keeps up.
constexpr unsigned block_count = 3;
constexpr uint32_t block_bytes = 1 << 20;
// A block is handed over after every periodic header patch, which makes five; closing makes
// nine in a row.
constexpr unsigned max_patches = 16;
constexpr uint32_t no_offset = 0xFFFFFFFFu;

struct Patch {
    uint32_t offset = 0;
    uint8_t bytes[4] = {};
};

struct Block {
    uint8_t* data = nullptr;  // block_bytes
    uint32_t offset = 0;      // where data[0] goes in the file
    uint32_t size = 0;
    unsigned patch_count = 0;
    Patch patches[max_patches];
};

// Everything but the lock, its conditions and the atomics, which cannot be reset by
// assignment. The recording thread fills blocks[handed % block_count]; the writer owns
// blocks[written % block_count] while written != handed.
struct WriterState {
    bool open = false;
    bool stopping = false;  // the writer is asked to leave
    ByteSink sink{};
    WorkerThread thread;
    Block blocks[block_count];
    uint32_t position = 0;           // the recording thread's: where the next appended byte goes
    uint32_t sink_position = 0;      // the writer's: where the sink stands, no_offset when unknown
    uint32_t failed_at = no_offset;  // set by the writer before `failed`, read after it
};

struct BlockWriter {
    std::mutex lock;
    std::condition_variable work;  // a block was handed over, or the writer must leave
    std::condition_variable room;  // a block was written
    // Counts of blocks, changed under the lock and read without it by the crash handler.
    std::atomic<uint32_t> handed{0};
    std::atomic<uint32_t> written{0};
    std::atomic<bool> failed{false};
    // The crash handler and the writer agree through these two that no write is under way
    // once the handler goes on: each sets its own flag, then reads the other's.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> writing{false};
    WriterState state;
};

BlockWriter writer;

Block& filling() { return writer.state.blocks[writer.handed.load() % block_count]; }

// One write into the sink at offset: false when it failed, or when the writer was stopped.
bool put(uint32_t offset, const void* data, uint32_t n, bool is_patch) {
    WriterState& s = writer.state;
    writer.writing.store(true);
    if (writer.abandoned.load()) {
        writer.writing.store(false);
        return false;
    }
    bool ok = true;
    size_t done = 0;
    if (s.sink_position != offset) ok = s.sink.seek(s.sink.context, offset);
    if (ok) {
        done = s.sink.write(s.sink.context, data, n);
        ok = done == n;
    }
    writer.writing.store(false);
    s.sink_position = ok ? offset + n : no_offset;
    if (!ok) {
        s.failed_at = is_patch ? no_offset : offset + static_cast<uint32_t>(done);
        writer.failed.store(true);
    }
    return ok;
}

// A block's bytes, then its patches; nothing after the first failure.
void write_block(const Block& b) {
    if (b.size && !put(b.offset, b.data, b.size, false)) return;
    for (unsigned i = 0; i < b.patch_count; ++i)
        if (!put(b.patches[i].offset, b.patches[i].bytes, 4, true)) return;
}

void* write_loop(void*) {
    std::unique_lock<std::mutex> hold(writer.lock);
    for (;;) {
        writer.work.wait(hold, [] { return writer.state.stopping || writer.written.load() != writer.handed.load(); });
        if (writer.state.stopping) return nullptr;
        const Block& b = writer.state.blocks[writer.written.load() % block_count];
        hold.unlock();
        if (!writer.failed.load()) write_block(b);
        hold.lock();
        writer.written.store(writer.written.load() + 1);
        writer.room.notify_all();
    }
}

void start_block(Block& b) {
    b.offset = writer.state.position;
    b.size = 0;
    b.patch_count = 0;
}

}  // namespace

bool block_writer_open() {
    block_writer_close();
    WriterState& s = writer.state;
    bool ok = true;
    for (Block& b : s.blocks) ok = allocate(b.data, block_bytes) && ok;
    if (!ok) {
        for (Block& b : s.blocks) release_array(b.data);
        return false;
    }
    s.open = true;
    return true;
}

void block_writer_close() {
    block_writer_stop();
    for (Block& b : writer.state.blocks) release_array(b.data);
    writer.state.open = false;
}

bool block_writer_holds_buffers() {
    for (const Block& b : writer.state.blocks)
        if (b.data) return true;
    return false;
}

bool block_writer_start(const ByteSink& sink, uint32_t position) {
    WriterState& s = writer.state;
    if (!s.open || s.thread.running) return false;
    s.sink = sink;
    s.position = position;
    s.sink_position = position;
    start_block(filling());
    return worker_thread_start(s.thread, write_loop, nullptr);
}

bool block_writer_running() { return writer.state.thread.running; }

void block_writer_stop() {
    WriterState& s = writer.state;
    if (s.thread.running) {
        {
            const std::lock_guard<std::mutex> hold(writer.lock);
            s.stopping = true;
        }
        writer.work.notify_all();
        worker_thread_join(s.thread);
    }
    // Everything but the blocks and whether they are there.
    WriterState fresh;
    fresh.open = s.open;
    for (unsigned i = 0; i < block_count; ++i) fresh.blocks[i].data = s.blocks[i].data;
    s = fresh;
    writer.handed.store(0);
    writer.written.store(0);
    writer.failed.store(false);
    writer.abandoned.store(false);
    writer.writing.store(false);
}

void block_writer_hand_over() {
    Block& b = filling();
    if (b.size == 0 && b.patch_count == 0) return;
    std::unique_lock<std::mutex> hold(writer.lock);
    writer.handed.store(writer.handed.load() + 1);
    writer.work.notify_one();
    // The next block to fill must be free: at most block_count - 1 wait for the writer.
    writer.room.wait(hold, [] { return writer.handed.load() - writer.written.load() < block_count; });
    hold.unlock();
    start_block(filling());
}

bool block_writer_append(const void* data, size_t n) {
    if (writer.failed.load()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        Block& b = filling();
        const uint32_t take = static_cast<uint32_t>(n < block_bytes - b.size ? n : block_bytes - b.size);
        std::memcpy(b.data + b.size, bytes, take);
        b.size += take;
        writer.state.position += take;
        bytes += take;
        n -= take;
        if (b.size == block_bytes) block_writer_hand_over();
    }
    return true;
}

bool block_writer_patch(uint32_t offset, const uint8_t bytes[4]) {
    if (writer.failed.load()) return false;
    if (filling().patch_count == max_patches) block_writer_hand_over();
    Block& b = filling();
    Patch& p = b.patches[b.patch_count++];
    p.offset = offset;
    std::memcpy(p.bytes, bytes, 4);
    return true;
}

bool block_writer_flush() {
    block_writer_hand_over();
    std::unique_lock<std::mutex> hold(writer.lock);
    writer.room.wait(hold, [] { return writer.handed.load() == writer.written.load(); });
    return !writer.failed.load();
}

void block_writer_drop() {
    {
        std::unique_lock<std::mutex> hold(writer.lock);
        writer.room.wait(hold, [] { return writer.handed.load() == writer.written.load(); });
    }
    start_block(filling());
}

bool block_writer_failed() { return writer.failed.load(); }

uint32_t block_writer_failed_at() { return writer.failed.load() ? writer.state.failed_at : no_offset; }

void block_writer_settle_in_crash() {
    if (!writer.state.thread.running) return;
    constexpr int patience_ms = 1000;
    // A crash handler that runs on the writer thread must not wait for it.
    const bool on_writer_thread = on_worker_thread(writer.state.thread);
    if (!on_writer_thread)
        for (int waited = 0;
             waited < patience_ms && writer.written.load() != writer.handed.load() && !writer.failed.load(); ++waited)
            pause_a_millisecond();
    writer.abandoned.store(true);
    // A write under way on another thread ends within its one call into the sink.
    if (!on_writer_thread)
        for (int waited = 0; waited < patience_ms && writer.writing.load(); ++waited) pause_a_millisecond();
}
