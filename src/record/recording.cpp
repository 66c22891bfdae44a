// Recording control: open, capture, one frame per pass, pacing, close.
#include "record/recording.hpp"

#include <cstring>
#include <new>

#include "audio/output.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "record/avi.hpp"
#include "record/format.hpp"
#include "record/zmbv.hpp"

namespace {

constexpr uint32_t flag_fast = 1;
// Pacing on a monitoring sound card: hold back while it has more than 0.15 s queued, but
// never longer than 3 ticks per frame.
constexpr unsigned pace_backlog_samples = 3307;
constexpr uint32_t pace_max_ticks = 3;

template <typename T>
bool allocate(T*& p, size_t n) {
    p = new (std::nothrow) T[n]();
    return p != nullptr;
}

bool allocate_buffers(Recorder& r) {
    // Every allocation is tried so that a failure leaves nulls that release can skip.
    bool ok = allocate(r.frame_copy, rec_frame_bytes);
    ok = allocate(r.current_image, rec_image_bytes) && ok;
    ok = allocate(r.previous_image, rec_image_bytes) && ok;
    ok = allocate(r.row_a, rec_row_bytes) && ok;
    ok = allocate(r.row_b, rec_row_bytes) && ok;
    ok = allocate(r.audio_buffer, rec_samples_per_frame) && ok;
    ok = allocate(r.stream_buffer, 65536) && ok;
    return ok;
}

void copy_back_buffer(uint8_t* to) {
    if (back_buffer())
        std::memcpy(to, back_buffer(), rec_frame_bytes);
    else
        std::memset(to, 0, rec_frame_bytes);
}

// Opens the recording once the sink exists (file == nullptr for a sink given by the caller).
int open_common(Recorder& r, FILE* file, const ByteSink* given) {
    if (file) setvbuf(file, r.stream_buffer, _IOFBF, 65536);
    avi_begin(file ? stdio_sink(file) : *given);
    copy_back_buffer(r.frame_copy);
    std::memcpy(r.frame_end_palette.data(), current_palette().data(), 768);
    avi_write_headers();
    if (r.status != recorder_ok) {
        recorder_release();
        return r.status;
    }
    set_post_present_hook(recorder_capture);
    set_recording_clock(1);
    r.start_tick = tick_counter();
    r.active = true;
    return recorder_ok;
}

int open_recording(const char* file_name, const ByteSink* given, uint32_t flags) {
    Recorder& r = recorder_record();
    if (r.active) return recorder_ok;
    r.status = recorder_ok;
    r.flags = flags;
    r.max_chunk_size = 0;
    r.max_video_chunk_size = 0;
    r.position = 0;
    r.samples_written = 0;
    r.frames_written = 0;
    r.index_count = 0;
    r.index_capacity = 0;
    r.captured = false;
    r.image_known = false;
    if (!allocate_buffers(r)) {
        recorder_release();
        r.status = recorder_out_of_memory;
        return r.status;
    }
    FILE* file = nullptr;
    if (!given) {
        file = std::fopen(file_name, "wb");
        if (!file) {
            recorder_release();
            r.status = recorder_cannot_create;
            return r.status;
        }
    }
    return open_common(r, file, given);
}

void recorder_pace(const Recorder& r) {
    if (r.flags & flag_fast) return;
    if (audio_recording_monitored()) {
        const uint32_t t0 = tick_counter();
        while (audio_recording_backlog() > pace_backlog_samples && tick_counter() - t0 < pace_max_ticks &&
               !quit_requested())
            wait_next_tick(tick_counter());
    } else {
        while (tick_counter() - r.start_tick < r.frames_written && !quit_requested())
            wait_next_tick(tick_counter());
    }
}

void apply_audio_fade(Recorder& r) {
    if (!r.limit || !r.fade) return;
    for (uint32_t i = 0; i < rec_samples_per_frame; ++i) {
        const uint32_t g = audio_gain(r.samples_written + i);
        if (g < 65536) {
            const int32_t s = r.audio_buffer[i];
            r.audio_buffer[i] = static_cast<int16_t>((s * static_cast<int32_t>(g >> 1)) >> 15);
        }
    }
}

void write_audio_chunk(Recorder& r) {
    uint8_t bytes[rec_audio_chunk_bytes];
    for (uint32_t i = 0; i < rec_samples_per_frame; ++i) {
        const auto v = static_cast<uint16_t>(r.audio_buffer[i]);
        bytes[i * 2] = static_cast<uint8_t>(v);
        bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    avi_write_chunk_indexed("01wb", bytes, rec_audio_chunk_bytes, avi_index_keyframe);
}

}  // namespace

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames) {
    Recorder& r = recorder_record();
    r.limit = limit_frames;
    r.fade = limit_frames != 0 && limit_frames < fade_frames ? limit_frames : fade_frames;
}

int recorder_open(const char* file_name, uint32_t flags) { return open_recording(file_name, nullptr, flags); }

int recorder_open_sink(const ByteSink& sink, uint32_t flags) { return open_recording(nullptr, &sink, flags); }

void recorder_capture() {
    Recorder& r = recorder_record();
    if (!r.active) return;
    copy_back_buffer(r.frame_copy);
    std::memcpy(r.present_palette.data(), current_palette().data(), 768);
    r.captured = true;
}

uint32_t recorder_fade_level(uint32_t frame) {
    const Recorder& r = recorder_record();
    if (!r.limit || !r.fade || frame + static_cast<uint64_t>(r.fade) < r.limit) return 256;
    if (frame >= r.limit) return 0;
    // 64-bit so that fades longer than 2^24 frames do not wrap.
    return static_cast<uint32_t>((static_cast<uint64_t>(r.limit - 1 - frame) * 256) / r.fade);
}

uint32_t audio_gain(uint32_t s) {
    const Recorder& r = recorder_record();
    if (!r.limit || !r.fade) return 65536;
    // 64-bit so that limits above 13.6 million frames do not wrap.
    const uint64_t L = static_cast<uint64_t>(r.limit) * rec_samples_per_frame;
    const uint64_t F = static_cast<uint64_t>(r.fade) * rec_samples_per_frame;
    if (s + F <= L) return 65536;
    if (s >= L) return 0;
    int k = 0;
    while ((F >> k) > 65535) ++k;
    return static_cast<uint32_t>((((L - s) >> k) << 16) / (F >> k));
}

void recorder_frame() {
    Recorder& r = recorder_record();
    if (!r.active) return;
    if (r.position > recorder_size_limit_bytes) {
        recorder_set_error(recorder_size_limit);
        recorder_close();
        request_quit();
        return;
    }
    const uint32_t level = recorder_fade_level(r.frames_written);
    const Palette& palette = r.captured ? r.present_palette : r.frame_end_palette;
    const int key = r.frames_written % zmbv_keyframe_interval == 0;
    if (!r.captured && r.image_known && level == r.image_level && palette == r.image_palette) {
        // Nothing presented and the same colours: the image is the last one again (most
        // passes, as scenes draw one frame in three), so it is neither converted nor
        // compared. The bytes are those of an encoded identical image.
        zmbv_encode_repeat(key);
    } else {
        palette_to_bgr0(r.frame_copy, palette.data(), level);
        zmbv_encode_frame(key);
        uint8_t* t = r.current_image;
        r.current_image = r.previous_image;
        r.previous_image = t;
        r.image_known = true;
        r.image_palette = palette;
        r.image_level = level;
    }
    r.frames_written += 1;

    audio_render_for_recording(r.audio_buffer, rec_samples_per_frame);
    apply_audio_fade(r);
    write_audio_chunk(r);
    r.samples_written += rec_samples_per_frame;

    if (r.status != recorder_ok || (r.limit && r.frames_written >= r.limit)) {
        recorder_close();
        request_quit();
        return;
    }
    recorder_pace(r);
    advance_recording_tick();
    std::memcpy(r.frame_end_palette.data(), current_palette().data(), 768);
    r.captured = false;
}

void recorder_close() {
    Recorder& r = recorder_record();
    if (!r.active) return;
    r.active = false;
    set_post_present_hook(nullptr);
    set_recording_clock(0);
    avi_finish();
}

int recorder_status() { return recorder_record().status; }

unsigned long recorder_frame_count() { return recorder_record().frames_written; }
