// Recording control: open, capture, one frame per pass, pacing, close.
#include "record/recording.hpp"

#include <cstring>
#include <new>

#include "audio/output.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "platform/threads.hpp"
#include "record/avi.hpp"
#include "record/block_writer.hpp"
#include "record/buffers.hpp"
#include "record/format.hpp"
#include "record/frame_queue.hpp"
#include "record/zmbv.hpp"

namespace {

constexpr uint32_t flag_fast = 1;
constexpr uint32_t flag_pal8 = 2;
// Large enough that the file is written in blocks of a mebibyte, a few frames at a time,
// when the recording thread writes it itself.
constexpr size_t stream_buffer_bytes = 1 << 20;
// Pacing on a monitoring sound card: hold back while it has more than 0.15 s queued, but
// never longer than 3 ticks per frame.
constexpr unsigned pace_backlog_samples = 3307;
constexpr uint32_t pace_max_ticks = 3;
// The picture's brightness and the sound's gain outside the fade: 1.0 in fixed point.
constexpr uint32_t full_level = 256;
constexpr uint32_t full_gain = 65536;

// One recording, from its open until the next one opens: the status and the frame count
// outlive its close for the run report, the buffers do not.
struct Recording {
    RecorderStatus status = RecorderStatus::ok;  // how it ended, once closed
    bool active = false;
    bool closing = false;        // inside recorder_close: a crash must still finish the file
    bool cannot_seek = false;    // refused: the output is a pipe or a terminal
    uint32_t flags = 0;          // bit 0: no real-time pacing; bit 1: the palette form of the video
    bool writer_thread = false;  // the file is written on a thread of its own (block_writer.hpp)
    // Frames handed to the encoders (the recording's frame numbers), and frames written
    // into the file, which follow a few frames behind.
    uint32_t frames_queued = 0;
    uint32_t samples_queued = 0;
    uint32_t frames_written = 0;
    bool stopped = false;  // a frame could not be written: the rest are dropped
    uint32_t start_tick = 0;
    uint8_t* frame_copy = nullptr;  // the back buffer at the last present
    Palette present_palette{};
    Palette frame_end_palette{};
    bool captured = false;
    int16_t* audio_buffer = nullptr;
    char* stream_buffer = nullptr;  // the stdio stream's own buffer, freed after closing it
};

struct RecordingState {
    // Set before a recording opens and kept for the next ones.
    uint32_t limit = 0;        // frames, 0 = none
    uint32_t fade = 0;         // frames
    int encoder_threads = -1;  // -1: one per processor
    Recording recording;
};

RecordingState state;

bool allocate_buffers(Recording& r) {
    // Every allocation is tried so that a failure leaves nulls that release can skip.
    bool ok = allocate(r.frame_copy, static_cast<size_t>(screen_bytes));
    ok = allocate(r.audio_buffer, rec_samples_per_frame) && ok;
    // The writer thread's blocks take the place of the stream's buffer.
    if (r.writer_thread)
        ok = block_writer_open() && ok;
    else
        ok = allocate(r.stream_buffer, stream_buffer_bytes) && ok;
    return ok;
}

// After the file is closed: the stream buffer goes last.
void release_buffers(Recording& r) {
    release_array(r.frame_copy);
    frame_queue_close();
    release_array(r.audio_buffer);
    block_writer_close();
    release_array(r.stream_buffer);
}

void copy_back_buffer(uint8_t* to) {
    if (back_buffer())
        std::memcpy(to, back_buffer(), screen_bytes);
    else
        std::memset(to, 0, screen_bytes);
}

// Opens the recording once the sink exists (file == nullptr for a sink given by the caller).
RecorderStatus open_common(Recording& r, FILE* file, const ByteSink* given) {
    if (file) {
        // The writer thread hands the stream whole blocks: a buffer would only copy them.
        if (r.writer_thread)
            setvbuf(file, nullptr, _IONBF, 0);
        else
            setvbuf(file, r.stream_buffer, _IOFBF, stream_buffer_bytes);
        avi_begin_stdio(file);
    } else {
        avi_begin(*given);
    }
    copy_back_buffer(r.frame_copy);
    r.frame_end_palette = current_palette();
    avi_write_headers(r.flags & flag_pal8 ? 8 : 32);
    if (avi_status() != RecorderStatus::ok) {
        r.status = avi_status();
        r.cannot_seek = avi_sink_cannot_seek();
        avi_release();
        release_buffers(r);
        return r.status;
    }
    // The header is written here, so that a file that cannot take it fails the open; the
    // frames go to the writer thread (written here if it does not start).
    if (r.writer_thread) avi_start_writer_thread();
    set_post_present_hook(recorder_capture);
    set_recording_clock(1);
    r.start_tick = tick_counter();
    r.active = true;
    return RecorderStatus::ok;
}

unsigned encoder_thread_count() {
    if (state.encoder_threads >= 0) return static_cast<unsigned>(state.encoder_threads);
    // The recording thread encodes too while it waits, so one worker per processor keeps
    // them all busy.
    return worker_thread_count();
}

RecorderStatus open_recording(const char* file_name, const ByteSink* given, uint32_t flags) {
    if (state.recording.active) return RecorderStatus::ok;
    state.recording = Recording{};
    Recording& r = state.recording;
    r.flags = flags;
    // The file's writes leave the recording thread when the encoding does: with no worker
    // (DOS) everything stays on one thread.
    const unsigned workers = encoder_thread_count();
    r.writer_thread = workers > 0;
    if (!allocate_buffers(r) || !frame_queue_open(workers, (flags & flag_pal8) != 0)) {
        release_buffers(r);
        r.status = RecorderStatus::out_of_memory;
        return r.status;
    }
    FILE* file = nullptr;
    if (!given) {
        file = std::fopen(file_name, "wb");
        if (!file) {
            release_buffers(r);
            r.status = RecorderStatus::cannot_create;
            return r.status;
        }
    }
    return open_common(r, file, given);
}

void recorder_pace(const Recording& r) {
    if (r.flags & flag_fast) return;
    if (audio_recording_monitored()) {
        const uint32_t t0 = tick_counter();
        while (audio_recording_backlog() > pace_backlog_samples && tick_counter() - t0 < pace_max_ticks &&
               !quit_requested())
            wait_next_tick(tick_counter());
    } else {
        while (tick_counter() - r.start_tick < r.frames_queued && !quit_requested()) wait_next_tick(tick_counter());
    }
}

void apply_audio_fade(Recording& r) {
    if (!state.limit || !state.fade) return;
    for (uint32_t i = 0; i < rec_samples_per_frame; ++i) {
        const uint32_t g = audio_gain(r.samples_queued + i);
        if (g < full_gain) {
            const int32_t s = r.audio_buffer[i];
            r.audio_buffer[i] = static_cast<int16_t>((s * static_cast<int32_t>(g >> 1)) >> 15);
        }
    }
}

// The frame's sound as the chunk stores it.
void audio_chunk_bytes(const Recording& r, uint8_t* bytes) {
    for (uint32_t i = 0; i < rec_samples_per_frame; ++i) {
        const auto v = static_cast<uint16_t>(r.audio_buffer[i]);
        bytes[i * 2] = static_cast<uint8_t>(v);
        bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Writes one encoded frame, its video then its sound, and marks it whole. False when the
// recording must end here: the file reached its size limit before this frame, or a write
// failed. The limit is tested against the file as it stands before each frame, so a
// recording stops at the same frame however far the encoders ran ahead.
bool write_frame(Recording& r, const EncodedFrame& f) {
    if (avi_position() > recorder_size_limit_bytes) {
        avi_set_error(RecorderStatus::size_limit);
        return false;
    }
    if (f.overflow) avi_set_error(RecorderStatus::out_of_memory);
    avi_write_video_chunk(f.video, f.video_size, f.key);
    r.frames_written += 1;
    avi_write_chunk_indexed(avi_audio_chunk, f.audio, rec_audio_chunk_bytes, avi_index_keyframe);
    avi_end_frame(r.frames_written, r.frames_written * rec_samples_per_frame);
    return avi_status() == RecorderStatus::ok;
}

// Writes the frames that are encoded at the head of the queue; with wait_all, every queued
// frame. False when the recording must end (the frames after are dropped).
bool write_ready_frames(Recording& r, bool wait_all) {
    if (r.stopped) return false;
    while (const EncodedFrame* f = frame_queue_head(wait_all)) {
        const bool written = write_frame(r, *f);
        frame_queue_pop();
        if (!written) {
            r.stopped = true;
            return false;
        }
    }
    return true;
}

// Makes room in the queue by writing its head, waiting for it to be encoded.
bool make_room(Recording& r) {
    while (!frame_queue_has_room()) {
        if (r.stopped) return false;
        const EncodedFrame* f = frame_queue_head(true);
        if (!f) break;
        const bool written = write_frame(r, *f);
        frame_queue_pop();
        if (!written) r.stopped = true;
    }
    return !r.stopped;
}

}  // namespace

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    state.limit = limit_frames;
    state.fade = limit_frames != 0 && limit_frames < fade_frames ? limit_frames : fade_frames;
}

RecorderStatus recorder_open(const char* file_name, uint32_t flags) {
    return open_recording(file_name, nullptr, flags);
}

RecorderStatus recorder_open_sink(const ByteSink& sink, uint32_t flags) {
    return open_recording(nullptr, &sink, flags);
}

void recorder_capture() {
    Recording& r = state.recording;
    if (!r.active) return;
    copy_back_buffer(r.frame_copy);
    r.present_palette = current_palette();
    r.captured = true;
}

uint32_t recorder_fade_level(uint32_t frame) {
    const uint32_t limit = state.limit;
    const uint32_t fade = state.fade;
    if (!limit || !fade || frame + static_cast<uint64_t>(fade) < limit) return full_level;
    if (frame >= limit) return 0;
    // 64-bit so that fades longer than 2^24 frames do not wrap.
    return static_cast<uint32_t>((static_cast<uint64_t>(limit - 1 - frame) * full_level) / fade);
}

uint32_t audio_gain(uint32_t s) {
    if (!state.limit || !state.fade) return full_gain;
    // 64-bit so that limits above 13.6 million frames do not wrap.
    const uint64_t L = static_cast<uint64_t>(state.limit) * rec_samples_per_frame;
    const uint64_t F = static_cast<uint64_t>(state.fade) * rec_samples_per_frame;
    if (s + F <= L) return full_gain;
    if (s >= L) return 0;
    int k = 0;
    while ((F >> k) > 65535) ++k;
    return static_cast<uint32_t>((((L - s) >> k) << 16) / (F >> k));
}

void recorder_frame() {
    Recording& r = state.recording;
    if (!r.active) return;
    if (!make_room(r)) {
        recorder_close();
        request_quit();
        return;
    }
    const Palette& palette = r.captured ? r.present_palette : r.frame_end_palette;
    const FrameKind kind = r.frames_queued % zmbv_keyframe_interval == 0 ? FrameKind::key : FrameKind::delta;
    const uint32_t level = recorder_fade_level(r.frames_queued);

    audio_render_for_recording(r.audio_buffer, rec_samples_per_frame);
    apply_audio_fade(r);
    uint8_t audio[rec_audio_chunk_bytes];
    audio_chunk_bytes(r, audio);
    frame_queue_push(kind, r.frame_copy, palette, level, r.captured, audio);
    r.frames_queued += 1;
    r.samples_queued += rec_samples_per_frame;

    if (!write_ready_frames(r, false) || (state.limit && r.frames_queued >= state.limit)) {
        recorder_close();
        request_quit();
        return;
    }
    recorder_pace(r);
    advance_recording_tick();
    r.frame_end_palette = current_palette();
    r.captured = false;
}

void recorder_close() {
    Recording& r = state.recording;
    if (!r.active) return;
    r.closing = true;
    r.active = false;
    set_post_present_hook(nullptr);
    set_recording_clock(0);
    // Every frame queued is written, unless a frame could not be.
    write_ready_frames(r, true);
    frame_queue_close();
    const AviFinish finish = avi_finish(r.frames_written, r.frames_written * rec_samples_per_frame);
    r.status = finish.status;
    // After a write error the file holds fewer frames than were encoded: report those.
    r.frames_written = finish.frames;
    r.closing = false;
    release_buffers(r);
}

unsigned long recorder_finish_in_crash() {
    Recording& r = state.recording;
    if (!r.active && !r.closing) return r.frames_written;
    r.active = false;
    r.closing = false;
    // A close that got as far as closing the file left it finished with frames_written.
    uint32_t kept = 0;
    if (avi_finish_in_crash(&kept)) r.frames_written = kept;
    return r.frames_written;
}

bool recorder_output_cannot_seek() { return state.recording.cannot_seek; }

bool recorder_active() { return state.recording.active; }

bool recorder_holds_buffers() {
    const Recording& r = state.recording;
    return r.frame_copy || r.audio_buffer || r.stream_buffer || frame_queue_holds_buffers() ||
           block_writer_holds_buffers();
}

RecorderStatus recorder_status() { return state.recording.active ? avi_status() : state.recording.status; }

unsigned long recorder_frame_count() {
    const Recording& r = state.recording;
    // While recording, every frame handed over counts: it will be in the file.
    return r.active ? r.frames_queued : r.frames_written;
}

void recorder_set_encoder_threads(int threads) { state.encoder_threads = threads; }
