// The SDL2 audio output. The device is asked for 22,050 Hz mono signed 16-bit, what the
// demo mixes; SDL converts to whatever the hardware plays. Its callback stands in for the
// sound card's DMA: it copies the ring out cyclically from the first frame, publishes how
// far it got, and counts one period for every 2048 frames, as the card's interrupt would.
//
// The callback runs on SDL's audio thread and allocates nothing. It shares with the main flow
// the ring (written ahead of the play position by the pump, as memory the card reads by DMA)
// and two atomic words. After each buffer it lets the pump run on this thread, so that the
// ring is refilled when the main flow falls behind; that pump only tries the mixer's lock and
// returns at once when the main flow holds it. The audio callbacks never drive the demo's
// clock: SDL's dummy driver, for one, calls them about 1 % fast.
#include "platform/device.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Frames SDL asks for at once: 23 ms, a small part of the pump's 150 ms lead.
constexpr Uint16 callback_frames = 512;

// Without a sound card, ALSA's library explains at length on stderr why its default device
// does not exist, although SDL reports the failure anyway. The demo then simply runs silent,
// and its console stays for the run report: stderr is muted while the device is looked for.
struct MutedStderr {
    int saved = -1;
    MutedStderr() {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved < 0 || null_fd < 0) {
            if (null_fd >= 0) ::close(null_fd);
            return;
        }
        dup2(null_fd, STDERR_FILENO);
        ::close(null_fd);
    }
    ~MutedStderr() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
};

struct SdlAudioOutput final : AudioOutput {
    SDL_AudioDeviceID device_id = 0;
    bool subsystem_started = false;
    char failure[256] = {};  // SDL's error from the last open() that found no device
    alignas(64) int16_t frames[ring_frames] = {};
    std::atomic<uint32_t> offset_bytes{0};
    std::atomic<uint32_t> periods{0};
    std::atomic<void (*)()> refill{nullptr};
    uint32_t cursor = 0;  // next frame to play; touched by the callback only while playing

    int open() override;
    void* ring() override { return device_id ? frames : nullptr; }
    uint32_t play_offset_bytes() override {
        return device_id ? offset_bytes.load(std::memory_order_acquire) : ring_frames * 2;
    }
    uint32_t irq_count() override { return periods.load(std::memory_order_acquire); }
    void close() override;
    void set_refill(void (*r)()) override { refill.store(r, std::memory_order_release); }
    const char* failure_reason() override { return failure[0] ? failure : nullptr; }
    // Copied at once: SDL's error text is overwritten by its next failing call.
    int remember_failure() {
        const char* error = SDL_GetError();
        std::snprintf(failure, sizeof failure, "%s", error && *error ? error : "SDL ne dit pas pourquoi");
        return 0;
    }

    void play(int16_t* out, uint32_t count);
};

void SdlAudioOutput::play(int16_t* out, uint32_t count) {
    while (count > 0) {
        // Never cross a period boundary within one copy, so that each is counted as it ends.
        const uint32_t k = std::min(count, ring_period_frames - cursor % ring_period_frames);
        std::memcpy(out, frames + cursor, k * sizeof *out);
        out += k;
        count -= k;
        cursor = (cursor + k) % ring_frames;
        if (cursor % ring_period_frames == 0) periods.fetch_add(1, std::memory_order_acq_rel);
    }
    offset_bytes.store(cursor * 2, std::memory_order_release);
}

void SDLCALL feed_device(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    self->play(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 2);
    if (void (*r)() = self->refill.load(std::memory_order_acquire)) r();
}

int SdlAudioOutput::open() {
    if (device_id) return 16;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read when the device's converter is made: resample 22,050 Hz with a proper filter.
    SDL_SetHint(SDL_HINT_AUDIO_RESAMPLING_MODE, "medium");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "PALIMOREVANS");
    MutedStderr muted;
    failure[0] = '\0';
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return remember_failure();
    subsystem_started = true;

    std::memset(frames, 0, sizeof frames);
    cursor = 0;
    offset_bytes.store(0, std::memory_order_release);
    periods.store(0, std::memory_order_release);
    refill.store(nullptr, std::memory_order_release);

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(output_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = callback_frames;
    want.callback = feed_device;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts the rate and format to what the hardware plays.
    device_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_id == 0) {
        remember_failure();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_started = false;
        return 0;
    }
    SDL_PauseAudioDevice(device_id, 0);
    return 16;
}

void SdlAudioOutput::close() {
    // Closing waits for a running callback to return; the ring is not read afterwards.
    if (device_id) SDL_CloseAudioDevice(device_id);
    device_id = 0;
    refill.store(nullptr, std::memory_order_release);
    if (subsystem_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started = false;
}

SdlAudioOutput the_sdl_audio_output;

}  // namespace

AudioOutput& platform_audio_output() { return the_sdl_audio_output; }
