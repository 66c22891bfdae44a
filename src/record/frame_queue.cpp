// The frame queue: a ring of frames in recording order, workers that encode them, and the
// pictures they are encoded from.
#include "record/frame_queue.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/threads.hpp"
#include "record/buffers.hpp"
#include "record/zmbv_palette.hpp"

namespace {

// Four frames per worker: two passes in three repeat a picture and are ready at once, so
// this keeps a drawn frame or two per worker in hand while the head waits to be written.
constexpr unsigned max_jobs = 4 * frame_queue_max_workers + 2;
// The pictures that queued frames can refer to are the newest ones, at most one more than
// the frames queued (a delta refers to the picture before its own): two more than the
// ring of frames leaves a free one to capture into.
constexpr unsigned max_pictures = max_jobs + 2;

enum class JobState { free, queued, encoding, done };

struct Job {
    JobState state = JobState::free;
    FrameKind kind = FrameKind::key;
    int current = -1;  // picture slots; previous -1 for a key frame or no picture before
    int previous = -1;
    uint8_t* video = nullptr;  // frame_queue_video_bound bytes
    uint32_t video_size = 0;
    bool overflow = false;
    uint8_t audio[rec_audio_chunk_bytes] = {};
    EncodedFrame encoded{};
};

// A picture as every form keeps it, once for all the frames that refer to it: its indices
// and the colours they show, never a whole 32-bit image (the 32-bit form's encoder makes
// its XOR blocks from the indices).
struct Picture {
    uint8_t* indices = nullptr;                     // screen_bytes
    uint8_t colours[zmbv_palette_bytes] = {};       // the palette form's output palette
    uint32_t colour_table[zmbv_colour_count] = {};  // the 32-bit form's colours
    Palette palette{};
    uint32_t level = 0;
};

struct Worker {
    WorkerThread thread;
    ZmbvEncoder encoder;
};

// Everything but the lock and its conditions, which cannot be reset by assignment.
struct QueueState {
    bool open = false;
    bool palette_form = false;
    bool stopping = false;  // the workers are asked to leave
    unsigned job_count = 0;
    unsigned head = 0;  // the oldest frame not written (counts, taken modulo job_count)
    unsigned tail = 0;  // the next frame to queue
    Job jobs[max_jobs];
    unsigned picture_count = 0;
    unsigned next_picture = 0;
    int last_picture = -1;  // the newest picture, which the next frames refer to
    Picture pictures[max_pictures];
    // What a delta with no picture before it is taken against: black, in either form.
    uint8_t* black = nullptr;
    uint8_t black_colours[zmbv_palette_bytes] = {};
    uint32_t black_colour_table[zmbv_colour_count] = {};
    // A delta frame of an unchanged picture is always the same bytes (two passes in three
    // are such frames): made once, copied for each.
    uint8_t repeat[64] = {};
    uint32_t repeat_size = 0;
    unsigned worker_count = 0;
    Worker workers[frame_queue_max_workers];
    ZmbvEncoder own;  // the recording thread's encoder, when it encodes a frame itself
};

struct FrameQueue {
    bool encoding = true;  // outlives the recordings (frame_queue_set_encoding)
    std::mutex lock;
    std::condition_variable work;      // a frame was queued, or the workers must leave
    std::condition_variable finished;  // a frame was encoded
    QueueState state;
};

FrameQueue queue;

void append_video(void* context, const uint8_t* data, size_t n) {
    Job& job = *static_cast<Job*>(context);
    if (n > frame_queue_video_bound - job.video_size) {
        job.overflow = true;
        return;
    }
    std::memcpy(job.video + job.video_size, data, n);
    job.video_size += static_cast<uint32_t>(n);
}

// Encodes a queued frame outside the lock: the job and its pictures are not touched by
// anyone else until it is marked done.
void encode(Job& job, ZmbvEncoder& encoder) {
    QueueState& s = queue.state;
    job.video_size = 0;
    job.overflow = false;
    if (!queue.encoding) return;
    encoder.deflate.emit = append_video;
    encoder.deflate.emit_context = &job;
    const Picture& current = s.pictures[job.current];
    const Picture* previous = job.previous >= 0 ? &s.pictures[job.previous] : nullptr;
    const uint8_t* previous_indices = previous ? previous->indices : s.black;
    if (s.palette_form)
        zmbv_palette_encode_frame(encoder.deflate, job.kind, current.indices, current.colours, previous_indices,
                                  previous ? previous->colours : s.black_colours);
    else
        zmbv_encode_indexed(encoder, job.kind, current.indices, current.colour_table, previous_indices,
                            previous ? previous->colour_table : s.black_colour_table);
    encoder.deflate.emit = nullptr;
    encoder.deflate.emit_context = nullptr;
}

// Called with the lock held and the job marked encoding; returns with the lock held and the
// job done, having encoded outside the lock.
void run_job(Job& job, ZmbvEncoder& encoder, std::unique_lock<std::mutex>& hold) {
    hold.unlock();
    encode(job, encoder);
    hold.lock();
    job.state = JobState::done;
    queue.finished.notify_all();
}

Job& job_at(unsigned count) { return queue.state.jobs[count % queue.state.job_count]; }

// The oldest frame no one encodes yet, or null.
Job* oldest_queued() {
    QueueState& s = queue.state;
    for (unsigned k = s.head; k != s.tail; ++k)
        if (job_at(k).state == JobState::queued) return &job_at(k);
    return nullptr;
}

void* work_loop(void* context) {
    ZmbvEncoder& encoder = *static_cast<ZmbvEncoder*>(context);
    std::unique_lock<std::mutex> hold(queue.lock);
    for (;;) {
        Job* job = nullptr;
        queue.work.wait(hold, [&] { return queue.state.stopping || (job = oldest_queued()) != nullptr; });
        if (queue.state.stopping) return nullptr;
        job->state = JobState::encoding;
        run_job(*job, encoder, hold);
    }
}

void release_buffers() {
    QueueState& s = queue.state;
    for (Job& job : s.jobs) release_array(job.video);
    for (Picture& p : s.pictures) release_array(p.indices);
    release_array(s.black);
    for (Worker& w : s.workers) zmbv_release(w.encoder);
    zmbv_release(s.own);
}

void stop_workers() {
    {
        const std::lock_guard<std::mutex> hold(queue.lock);
        queue.state.stopping = true;
    }
    queue.work.notify_all();
    for (Worker& w : queue.state.workers) worker_thread_join(w.thread);
}

}  // namespace

bool frame_queue_open(unsigned workers, bool palette_form) {
    frame_queue_close();
    if (workers > frame_queue_max_workers) workers = frame_queue_max_workers;
    QueueState& s = queue.state;
    s.job_count = 4 * workers + 2;
    s.picture_count = s.job_count + 2;
    // Every allocation is tried so that release can skip what is missing.
    bool ok = zmbv_allocate(s.own);
    for (unsigned i = 0; i < s.job_count; ++i) ok = allocate(s.jobs[i].video, frame_queue_video_bound) && ok;
    s.palette_form = palette_form;
    for (unsigned i = 0; i < s.picture_count; ++i) ok = allocate(s.pictures[i].indices, screen_bytes) && ok;
    ok = allocate(s.black, screen_bytes) && ok;
    for (unsigned i = 0; i < workers; ++i) ok = zmbv_allocate(s.workers[i].encoder) && ok;
    if (!ok) {
        release_buffers();
        s = QueueState{};
        return false;
    }
    s.open = true;
    Job& sample = s.jobs[0];
    s.own.deflate.emit = append_video;
    s.own.deflate.emit_context = &sample;
    if (palette_form)
        zmbv_palette_encode_repeat(s.own.deflate, FrameKind::delta, s.black, s.black_colours);
    else
        zmbv_encode_repeat(s.own, FrameKind::delta);
    s.own.deflate.emit = nullptr;
    s.own.deflate.emit_context = nullptr;
    s.repeat_size = sample.video_size;
    s.repeat_size = std::min<uint32_t>(s.repeat_size, sizeof s.repeat);
    std::memcpy(s.repeat, sample.video, s.repeat_size);
    for (unsigned i = 0; i < workers; ++i) {
        Worker& w = s.workers[i];
        if (!worker_thread_start(w.thread, work_loop, &w.encoder)) break;
        s.worker_count += 1;
    }
    return true;
}

void frame_queue_close() {
    QueueState& s = queue.state;
    if (!s.open) return;
    stop_workers();
    release_buffers();
    s = QueueState{};
}

bool frame_queue_holds_buffers() {
    const QueueState& s = queue.state;
    if (s.own.current_image) return true;
    for (const Job& job : s.jobs)
        if (job.video) return true;
    if (s.black) return true;
    for (const Picture& p : s.pictures)
        if (p.indices) return true;
    for (const Worker& w : s.workers)
        if (w.encoder.current_image) return true;
    return false;
}

void frame_queue_set_encoding(bool on) { queue.encoding = on; }

unsigned frame_queue_workers() { return queue.state.worker_count; }

bool frame_queue_has_room() {
    const std::lock_guard<std::mutex> hold(queue.lock);
    const QueueState& s = queue.state;
    return s.open && s.tail - s.head < s.job_count;
}

void frame_queue_push(FrameKind kind, const uint8_t* frame8, const Palette& palette, uint32_t level, bool fresh,
                      const uint8_t* audio_bytes) {
    std::unique_lock<std::mutex> hold(queue.lock);
    QueueState& s = queue.state;
    if (!s.open || s.tail - s.head >= s.job_count) return;
    Job& job = job_at(s.tail);
    job.kind = kind;
    job.previous = -1;
    std::memcpy(job.audio, audio_bytes, rec_audio_chunk_bytes);
    const Picture* last = s.last_picture >= 0 ? &s.pictures[s.last_picture] : nullptr;
    if (!fresh && last && last->level == level && last->palette == palette) {
        // Nothing presented and the same colours: the last picture again.
        if (kind == FrameKind::delta) {
            std::memcpy(job.video, s.repeat, s.repeat_size);
            job.video_size = s.repeat_size;
            job.overflow = false;
            job.state = JobState::done;
            s.tail += 1;
            return;
        }
        job.current = s.last_picture;
    } else {
        // The slot of a picture no queued frame refers to any more (see max_pictures); made
        // ready once, however many frames refer to it.
        const int slot = static_cast<int>(s.next_picture % s.picture_count);
        s.next_picture += 1;
        Picture& p = s.pictures[slot];
        hold.unlock();
        std::memcpy(p.indices, frame8, screen_bytes);
        if (s.palette_form)
            zmbv_output_palette(palette.data(), level, p.colours);
        else
            zmbv_colour_table(palette.data(), level, p.colour_table);
        hold.lock();
        p.palette = palette;
        p.level = level;
        job.current = slot;
        if (kind == FrameKind::delta) job.previous = s.last_picture;
        s.last_picture = slot;
    }
    s.tail += 1;
    if (s.worker_count == 0) {
        // No worker: encode it now, as the writer will ask for it next.
        job.state = JobState::encoding;
        run_job(job, s.own, hold);
        return;
    }
    job.state = JobState::queued;
    hold.unlock();
    queue.work.notify_one();
}

const EncodedFrame* frame_queue_head(bool wait) {
    std::unique_lock<std::mutex> hold(queue.lock);
    QueueState& s = queue.state;
    if (!s.open || s.head == s.tail) return nullptr;
    Job& job = job_at(s.head);
    if (job.state != JobState::done) {
        if (!wait) return nullptr;
        if (job.state == JobState::queued) {
            // No worker took it yet: rather than wait, encode it here.
            job.state = JobState::encoding;
            run_job(job, s.own, hold);
        } else {
            queue.finished.wait(hold, [&] { return job.state == JobState::done; });
        }
    }
    job.encoded = EncodedFrame{.video = job.video,
                               .video_size = job.video_size,
                               .key = job.kind == FrameKind::key,
                               .overflow = job.overflow,
                               .audio = job.audio};
    return &job.encoded;
}

void frame_queue_pop() {
    const std::lock_guard<std::mutex> hold(queue.lock);
    QueueState& s = queue.state;
    if (!s.open || s.head == s.tail) return;
    job_at(s.head).state = JobState::free;
    s.head += 1;
}
