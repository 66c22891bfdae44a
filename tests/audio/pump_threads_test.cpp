// The pump on the device's thread while the main flow sends cues. A device plays the ring on
// a thread of its own and lets the pump run there after every buffer; the main flow sends a
// few hundred cues (one-shots, priority sounds, loops started, faded and stopped, a sound and
// its fade as one step, glides) and pumps now and then, as the main loop does. What the
// device heard must be, sample for sample, what a single thread mixes from the same cues
// entering at the same places of the stream: a second thread changes when blocks are mixed,
// never what they hold. Built with ThreadSanitizer, the test also shows that the two threads
// share nothing outside the mixer's lock.
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "audio/cues.hpp"
#include "audio_support.hpp"
#include "util/random.hpp"

namespace {

constexpr uint64_t stream_frames = 150000;  // about 7 s of sound
constexpr unsigned device_buffer = 512;     // frames played at once, as SDL's callback does

// Plays on its own thread, only what was written, so it never runs dry and everything it
// hears is the mixed stream. It reads the ring under the mixer's lock: a test device may
// wait for it (SDL's callback never does), and so the comparison is free of races. Instead of
// a clock, the main flow's progress paces it: it plays no further than the main flow allows.
struct ThreadedOutput final : AudioOutput {
    Bytes memory = Bytes(ring_frames * 2, 0);
    std::atomic<uint64_t> played{0};
    std::atomic<uint64_t> allowed{0};
    std::atomic<void (*)()> refill{nullptr};
    std::vector<int16_t> heard;

    int open() override {
        played = 0;
        return 16;
    }
    void* ring() override { return memory.data(); }
    uint32_t play_offset_bytes() override { return static_cast<uint32_t>(played % ring_frames) * 2; }
    uint32_t irq_count() override { return static_cast<uint32_t>(played / ring_period_frames); }
    void close() override {}
    void set_refill(void (*r)()) override { refill = r; }

    // Frames written ahead of the device (call with the mixer's lock held).
    unsigned lead() const { return (ring_state().write_pos - static_cast<unsigned>(played % ring_frames)) & ring_mask; }
    // The place in the stream where the next mixed frame goes.
    uint64_t written() const {
        const MixerLock hold;
        return played + lead();
    }

    void run() {
        while (played < stream_frames) {
            {
                const MixerLock hold;
                if (lead() >= device_buffer && played + device_buffer <= allowed) {
                    const unsigned at = static_cast<unsigned>(played % ring_frames);
                    const auto* frames = reinterpret_cast<const int16_t*>(memory.data()) + at;
                    heard.insert(heard.end(), frames, frames + device_buffer);
                    played += device_buffer;
                }
            }
            if (void (*r)() = refill.load()) r();
            std::this_thread::yield();
        }
    }
};

// Every sound id gets its own short sound: a rough tone of its own length, at a rate that
// makes the mixer interpolate.
void load_test_sounds() {
    const MixerLock hold;
    for (int id = 0; id < sound_count; ++id) {
        std::vector<int16_t> frames(300 + 211 * static_cast<unsigned>(id));
        for (size_t k = 0; k < frames.size(); ++k)
            frames[k] = static_cast<int16_t>(((k * (id + 5) * 131) % 4001) * 4 - 8000);
        const int slot = MixerTest::add_sample(frames, (1u << 16) + static_cast<uint32_t>(id) * 2917);
        set_sound_slot(static_cast<SoundId>(id), slot);
        set_loop_flag(static_cast<SoundId>(id), 0);
    }
}

// The i-th cue of the script, always the same for the same i.
void send_cue(uint32_t i) {
    Rng rng;
    rng_seed(rng, 0xC0E5 + i);
    const auto id = static_cast<SoundId>(rng_below(rng, sound_count));
    const auto loop = static_cast<SoundId>(rng_below(rng, 7));
    const int semitones = static_cast<int>(rng_below(rng, 25)) - 12;
    const int volume = 40 + static_cast<int>(rng_below(rng, 200));
    const uint32_t ms = rng_below(rng, 3) * 400;
    switch (rng_below(rng, 8)) {
    case 0:
    case 1: cue_play(id, semitones, volume); break;
    case 2: cue_play_under_7(id, semitones, volume); break;
    case 3: cue_loop_start(loop, semitones, volume, ms); break;
    case 4: cue_loop_fade(loop, volume, ms); break;
    case 5: cue_loop_stop(loop, ms); break;
    case 6: {
        const MixerLock hold;
        sample_play(sound_slot(id), 0, volume, semitone_rate(semitones));
        sample_fade_volume(sound_slot(id), 0, 300);
        break;
    }
    default: sample_glide_pitch(sound_slot(id), semitone_rate(semitones), ms); break;
    }
}

TEST(PumpThreads, TheDevicesThreadPumpsWhileCuesArriveAndTheMixIsUnchanged) {
    fill_semitone_rates();
    ThreadedOutput out;
    audio_output_install(&out);
    ASSERT_EQ(audio_start(), AudioStart::running);
    load_test_sounds();

    std::thread device([&out] { out.run(); });
    std::vector<std::pair<uint64_t, uint32_t>> sent;  // where each cue entered the stream
    for (uint32_t i = 0;; ++i) {
        {
            const MixerLock hold;
            const uint64_t at = out.written();
            if (at >= stream_frames) break;
            send_cue(i);
            sent.emplace_back(at, i);
        }
        if (i % 5 == 4) audio_pump();  // the main loop's own pump
        if (i % 8 == 7) {
            // A slow pass: the device plays on, and only its own thread refills meanwhile.
            out.allowed += 2 * pump_target_lead;
            const uint64_t at = out.written();
            while (out.written() == at) std::this_thread::yield();
        } else {
            out.allowed += 100 + (i * 53) % 300;
        }
    }
    out.allowed = stream_frames + device_buffer;
    device.join();
    audio_stop();
    audio_output_install(nullptr);
    EXPECT_EQ(audio_underrun_count(), 0ul);
    ASSERT_GE(out.heard.size(), stream_frames);
    ASSERT_GT(sent.size(), 100u);

    // The same cues at the same places, mixed by one thread alone.
    mixer_init(22050);
    set_audio_on(1);
    load_test_sounds();
    std::vector<int16_t> expected(stream_frames);
    size_t mixed = 0;
    const auto mix_to = [&](uint64_t end) {
        while (mixed < end) {
            const auto k = static_cast<unsigned>(std::min<uint64_t>(mixer_block_max, end - mixed));
            mixer_render(expected.data() + mixed, k);
            mixed += k;
        }
    };
    for (const auto& [at, i] : sent) {
        mix_to(at);
        send_cue(i);
    }
    mix_to(stream_frames);
    mixer_release_all();
    set_audio_on(0);

    size_t first_difference = stream_frames;
    for (size_t k = 0; k < stream_frames && first_difference == stream_frames; ++k)
        if (out.heard[k] != expected[k]) first_difference = k;
    EXPECT_EQ(first_difference, stream_frames) << sent.size() << " cues";
    for (int id = 0; id < sound_count; ++id) set_sound_slot(static_cast<SoundId>(id), -1);
}

}  // namespace
