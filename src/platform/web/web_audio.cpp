// The browser's audio output: Web Audio at 22,050 Hz mono playing the pump's 8192-frame ring.
//
// On the desktop the device's own thread reads the ring as it plays. A page's audio thread
// cannot read the program's memory (that would need shared memory, which a plain web server
// does not allow), so the main thread sends the ring over instead. The play position follows
// the audio clock: whenever the pump looks at it, every frame whose turn has come on the
// AudioContext's clock (counted from the moment the output opened) counts as played, one
// period per 2048 frames, exactly as the card's DMA did; so a stall that outlasts the pump's
// lead is an underrun here as on the desktop. And each time the clock has moved, the ring
// from the play position on, as far as the pump can have written ahead, is sent to the page's
// player (an AudioWorklet, or a ScriptProcessorNode where no worklet can run), which plays
// every frame at its own time a small fixed lead later and keeps the newest copy of each: what
// the pump writes after a sending goes over again with the next one. The player therefore
// holds the whole of the pump's lead, as a card does, and a busy main thread starves it no
// sooner than it would starve the desktop's device.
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

// What is sent ahead of the play position: more than the pump ever writes ahead (3307 frames
// live), less than the ring, beyond which it would be last round's sound.
constexpr uint32_t frames_sent_ahead = ring_frames / 2;

struct WebAudioOutput final : AudioOutput {
    bool open_now = false;
    alignas(16) int16_t frames[ring_frames] = {};
    uint64_t played = 0;  // frames whose turn has come on the audio clock since open
    uint32_t periods = 0;

    int open() override {
        if (open_now) return 16;
        std::memset(frames, 0, sizeof frames);
        played = 0;
        periods = 0;
        open_now = pv_audio_open() != 0;
        return open_now ? 16 : 0;
    }
    void* ring() override { return open_now ? frames : nullptr; }
    uint32_t play_offset_bytes() override {
        if (!open_now) return ring_frames * 2;
        follow_clock();
        return static_cast<uint32_t>(played % ring_frames) * 2;
    }
    uint32_t irq_count() override { return periods; }
    void close() override {
        if (open_now) pv_audio_close();
        open_now = false;
    }

    void follow_clock();
    void send_ahead();
};

void WebAudioOutput::follow_clock() {
    const double due = pv_audio_due();
    if (!(due > static_cast<double>(played))) return;
    const uint64_t now = static_cast<uint64_t>(due);
    periods += static_cast<uint32_t>(now / ring_period_frames - played / ring_period_frames);
    played = now;
    send_ahead();
}

void WebAudioOutput::send_ahead() {
    const uint32_t cursor = static_cast<uint32_t>(played % ring_frames);
    const uint32_t first_run = std::min(frames_sent_ahead, ring_frames - cursor);
    pv_audio_send(frames + cursor, static_cast<int>(first_run), static_cast<double>(played));
    if (first_run < frames_sent_ahead)
        pv_audio_send(frames, static_cast<int>(frames_sent_ahead - first_run), static_cast<double>(played + first_run));
}

WebAudioOutput the_web_audio_output;

}  // namespace

AudioOutput& platform_audio_output() { return the_web_audio_output; }
