// The browser's audio output: Web Audio at 22,050 Hz mono playing the pump's 8192-frame ring.
//
// On the desktop the device's thread copies the ring out as it plays. A page's audio thread
// cannot read the program's memory (that would need shared memory, which a plain web server
// does not allow), so the main thread hands the ring over instead, at the pace of the audio
// clock: whenever the pump looks at the play position, every frame whose time has come
// (by the AudioContext's clock, counted from the moment the output opened) is copied out
// and sent to the page's player (an AudioWorklet, or a ScriptProcessorNode where no worklet
// can run), which plays each frame at its own time a fixed lead later. That copy cursor is
// the play position the pump reads, and it counts one period per 2048 frames, exactly as the
// card's DMA did: it moves with the audio clock whether or not the main thread kept up, so
// a stall that outlasts the pump's lead is an underrun here as on the desktop.
#include <algorithm>
#include <cstring>

#include "platform/device.hpp"

extern "C" {
// web_library.js
int pv_audio_open();
double pv_audio_due();
void pv_audio_send(const int16_t* frames, int count, double first);
void pv_audio_close();
}

namespace {

constexpr uint32_t frames_in_ring = 8192;
constexpr uint32_t frames_per_period = 2048;
// A page hidden for minutes owes millions of frames. Only the last ring's worth of them is
// walked through (and sent, to be dropped as late); the rest only counts its periods.
constexpr uint64_t max_walk_frames = 2 * frames_in_ring;

struct WebAudioOutput final : AudioOutput {
    bool open_now = false;
    alignas(16) int16_t frames[frames_in_ring] = {};
    uint64_t handed_over = 0;  // frames copied out of the ring since open: the play position
    uint32_t periods = 0;

    int open() override {
        if (open_now) return 16;
        std::memset(frames, 0, sizeof frames);
        handed_over = 0;
        periods = 0;
        open_now = pv_audio_open() != 0;
        return open_now ? 16 : 0;
    }
    void* ring() override { return open_now ? frames : nullptr; }
    uint32_t play_offset_bytes() override {
        if (!open_now) return frames_in_ring * 2;
        hand_over();
        return static_cast<uint32_t>(handed_over % frames_in_ring) * 2;
    }
    uint32_t irq_count() override { return periods; }
    void close() override {
        if (open_now) pv_audio_close();
        open_now = false;
    }

    void hand_over();
};

void WebAudioOutput::hand_over() {
    const double due_now = pv_audio_due();
    if (!(due_now > static_cast<double>(handed_over))) return;
    const uint64_t due = static_cast<uint64_t>(due_now);
    if (due - handed_over > max_walk_frames) {
        const uint64_t skipped = (due - handed_over - max_walk_frames) / frames_in_ring * frames_in_ring;
        periods += static_cast<uint32_t>(skipped / frames_per_period);
        handed_over += skipped;
    }
    while (handed_over < due) {
        const uint32_t cursor = static_cast<uint32_t>(handed_over % frames_in_ring);
        // Never past a period's end, so that each period is counted as it ends.
        const uint32_t k = static_cast<uint32_t>(
            std::min<uint64_t>(due - handed_over, frames_per_period - cursor % frames_per_period));
        pv_audio_send(frames + cursor, static_cast<int>(k), static_cast<double>(handed_over));
        handed_over += k;
        if ((cursor + k) % frames_per_period == 0) ++periods;
    }
}

WebAudioOutput the_web_audio_output;

}  // namespace

AudioOutput& platform_audio_output() { return the_web_audio_output; }
