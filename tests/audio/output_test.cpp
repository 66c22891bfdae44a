// The output pump on a scripted device: start-up, the first update, the refill threshold,
// underruns by a stall and by whole turns of the ring, the pump on the device's thread (only
// live, only below half the lead, never while the main flow holds the mixer), unreadable
// positions, reentrancy, both recording modes with the monitor's limit, and stopping.
#include <thread>

#include "audio/wav.hpp"
#include "audio_support.hpp"
#include "platform/frame_clock.hpp"

namespace {

constexpr int16_t level = 1000;  // the value of the constant test loop

struct PumpTest : ::testing::Test {
    ScriptedOutputScope scope;
    ScriptedOutput& out = scope.out;
    TempDir dir;

    void SetUp() override {
        audio_stop();
        mixer_release_all();
        MixerTest::settle();
    }
    // A looping sound holding `level` at every frame, started at unity. It is loaded without
    // the progress hook, which would pump before the test does.
    void play_constant_loop() {
        const LoadProgressHook hook = load_progress_hook();
        set_load_progress_hook(nullptr);
        const std::string file = dir.write("dc.wav", mono16_wav(std::vector<int16_t>(500, level)));
        const SampleLoad loaded = sample_load(file.c_str());
        set_load_progress_hook(hook);
        ASSERT_EQ(loaded.error, AudioError::none);
        ASSERT_EQ(sample_play(loaded.slot, voice_loop, 256, 256), AudioError::none);
    }
    unsigned lead() const {
        const RingState s = ring_state();
        return (s.write_pos - s.play_pos) & ring_mask;
    }
    // Frames of the ring holding sound (not silence).
    unsigned sounding_frames() const {
        unsigned n = 0;
        for (unsigned i = 0; i < ring_frames; ++i) n += out.frame16(i) != 0;
        return n;
    }
};

TEST_F(PumpTest, WithoutADeviceAudioStaysOffAndEverythingIsSilent) {
    out.bits = 0;
    EXPECT_EQ(audio_start(), AudioStart::no_device);
    EXPECT_EQ(audio_on(), 0);
    EXPECT_EQ(sample_load(dir.write("a.wav", mono16_wav({1})).c_str()), load_failed(AudioError::off));
    int16_t samples[315];
    std::fill(std::begin(samples), std::end(samples), int16_t{7});
    audio_render_for_recording(samples, 315);
    for (int16_t s : samples) ASSERT_EQ(s, 0);
    EXPECT_EQ(audio_recording_backlog(), 0u);
    EXPECT_EQ(audio_recording_monitored(), 0);
    audio_pump();
    EXPECT_EQ(audio_underrun_count(), 0ul);
    audio_stop();
    EXPECT_EQ(out.closes, 0);
}

TEST_F(PumpTest, NoRingMemoryClosesTheDeviceAgain) {
    out.has_ring = false;
    EXPECT_EQ(audio_start(), AudioStart::no_memory);
    EXPECT_EQ(audio_on(), 0);
    EXPECT_EQ(out.closes, 1);
}

TEST_F(PumpTest, StartSilencesTheRingInTheDevicesFormat) {
    for (int bits : {16, 8}) {
        out.bits = bits;
        out.memory.assign(out.memory.size(), 0xAA);
        ASSERT_EQ(audio_start(), AudioStart::running);
        EXPECT_EQ(audio_on(), 1);
        EXPECT_EQ(mixer_rate(), 22050u);
        EXPECT_EQ(load_progress_hook(), audio_pump);
        const unsigned ring_bytes = ring_frames * bits / 8;
        for (unsigned i = 0; i < ring_bytes; ++i) ASSERT_EQ(out.memory[i], bits == 16 ? 0 : 0x80) << i;
        EXPECT_EQ(out.memory[ring_bytes], 0xAA);  // nothing beyond the ring
        audio_stop();
        EXPECT_EQ(audio_on(), 0);
        EXPECT_EQ(load_progress_hook(), nullptr);
    }
    EXPECT_EQ(out.closes, 2);
}

TEST_F(PumpTest, FirstPumpWritesTheTargetLeadFromTheDevicesPosition) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    out.play(1000);
    audio_pump();
    const RingState s = ring_state();
    EXPECT_EQ(s.ring_started, 1);
    EXPECT_EQ(s.play_pos, 1000u);
    EXPECT_EQ(s.write_pos, 1000u + pump_target_lead);
    for (unsigned i = 0; i < ring_frames; ++i) {
        const bool written = i >= 1000 && i < 1000 + pump_target_lead;
        ASSERT_EQ(out.frame16(i), written ? level : 0) << i;
    }
    EXPECT_EQ(audio_underrun_count(), 0ul);
}

TEST_F(PumpTest, RefillsOnlyWhenAtLeast64FramesAreMissing) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    out.play(63);  // lead 3244
    audio_pump();
    EXPECT_EQ(lead(), 3244u);
    EXPECT_EQ(ring_state().write_pos, pump_target_lead);
    out.play(1);  // lead 3243
    audio_pump();
    EXPECT_EQ(lead(), pump_target_lead);
    EXPECT_EQ(ring_state().write_pos, pump_target_lead + 64);
    // What was played is silence again; only the lead holds sound.
    EXPECT_EQ(out.frame16(0), 0);
    EXPECT_EQ(out.frame16(63), 0);
    EXPECT_EQ(sounding_frames(), pump_target_lead);
}

TEST_F(PumpTest, KeepsUpAcrossTheRingsWrapWithoutUnderruns) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    for (int i = 0; i < 2000; ++i) {  // 14 turns of the ring in uneven steps
        out.play(1 + (i * 37) % 200);
        audio_pump();
        ASSERT_GE(lead(), pump_target_lead - 200);
    }
    EXPECT_EQ(audio_underrun_count(), 0ul);
    EXPECT_EQ(sounding_frames(), lead());
}

struct UnderrunCase {
    const char* name;
    uint64_t frames_played;
    bool device_pumps;  // the pump that finds the underrun runs on the device's thread
};

TEST_F(PumpTest, UnderrunIsCountedSilencedAndRestartedWithAFadeIn) {
    const UnderrunCase cases[] = {
        {"a stall longer than the lead", 4000, false},
        {"a whole turn of the ring: the position has not moved", ring_frames, false},
        {"four periods and a little: the difference looks small", ring_frames + 100, false},
        {"a stall longer than the lead, found by the device's pump", 4000, true},
        {"four periods and a little, found by the device's pump", ring_frames + 100, true},
    };
    for (const UnderrunCase& c : cases) {
        ASSERT_EQ(audio_start(), AudioStart::running);
        play_constant_loop();
        out.play(5);
        audio_pump();
        out.play(c.frames_played);
        if (c.device_pumps)
            out.refill();
        else
            audio_pump();
        EXPECT_EQ(audio_underrun_count(), 1ul) << c.name;
        const unsigned p = static_cast<unsigned>(out.played % ring_frames);
        EXPECT_EQ(ring_state().play_pos, p) << c.name;
        EXPECT_EQ(ring_state().write_pos, (p + pump_target_lead) & ring_mask) << c.name;
        EXPECT_EQ(sounding_frames(), pump_target_lead - 1) << c.name;  // the first frame fades in from 0
        // The sound fades in over 512 samples from silence.
        EXPECT_EQ(out.frame16(p), 0) << c.name;
        EXPECT_EQ(out.frame16(p + 256), level / 2) << c.name;
        EXPECT_EQ(out.frame16(p + 511), level - level * 1 / 512) << c.name;
        EXPECT_EQ(out.frame16(p + 512), level) << c.name;
        audio_stop();
    }
}

TEST_F(PumpTest, DevicesThreadMayPumpOnlyWhileLive) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    void (*const device_pump)() = out.refill;
    ASSERT_NE(device_pump, nullptr);
    audio_stop();
    EXPECT_EQ(out.refill, nullptr);

    // While recording the recorder alone takes sound from the mixer; a pump on the device's
    // thread would take part of the recording's sound away.
    ASSERT_EQ(audio_start_recording(), AudioStart::running);
    EXPECT_EQ(out.refill, nullptr);
    play_constant_loop();
    device_pump();
    EXPECT_EQ(ring_state().ring_started, 0);
    EXPECT_EQ(sounding_frames(), 0u);
}

TEST_F(PumpTest, DevicesThreadRefillsOnlyBelowHalfTheTargetLead) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    out.refill();  // the first update, as the main flow's pump would make it
    EXPECT_EQ(lead(), pump_target_lead);
    out.play(pump_target_lead - device_refill_lead);
    out.refill();
    // The main flow's pump would have refilled here; what was played is silence again.
    EXPECT_EQ(lead(), device_refill_lead);
    EXPECT_EQ(sounding_frames(), device_refill_lead);
    out.play(1);
    out.refill();
    EXPECT_EQ(lead(), pump_target_lead);
    EXPECT_EQ(sounding_frames(), pump_target_lead);
    EXPECT_EQ(audio_underrun_count(), 0ul);
}

TEST_F(PumpTest, DevicesThreadGivesWayWhileTheMainFlowHoldsTheMixer) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    out.play(3000);
    const Bytes before = out.memory;
    const RingState s = ring_state();
    {
        const MixerLock cue_in_progress;
        std::thread device([this] { out.refill(); });
        device.join();
    }
    EXPECT_EQ(out.memory, before);
    EXPECT_EQ(ring_state().play_pos, s.play_pos);
    EXPECT_EQ(ring_state().write_pos, s.write_pos);
    // Its next buffer finds the lock free.
    std::thread device([this] { out.refill(); });
    device.join();
    EXPECT_EQ(ring_state().play_pos, 3000u);
    EXPECT_EQ(lead(), pump_target_lead);
}

TEST_F(PumpTest, UnreadablePositionLeavesEverythingAsItWas) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    const Bytes before = out.memory;
    const RingState s = ring_state();
    out.play(3000);
    out.offset_unreadable = true;
    audio_pump();
    EXPECT_EQ(out.memory, before);
    EXPECT_EQ(ring_state().play_pos, s.play_pos);
    EXPECT_EQ(ring_state().write_pos, s.write_pos);
    EXPECT_EQ(ring_state().irq_seen, s.irq_seen);
    out.offset_unreadable = false;
    audio_pump();
    EXPECT_EQ(ring_state().play_pos, 3000u);
    EXPECT_EQ(audio_underrun_count(), 0ul);
}

int nested_reads = 0;
int depth = 0;
void pump_again() {
    ++nested_reads;
    if (depth++ == 0) audio_pump();  // as if a loader hook fired inside the pump
    --depth;
}

TEST_F(PumpTest, PumpIsNotReentrant) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    out.on_offset_read = pump_again;
    nested_reads = 0;
    audio_pump();
    out.on_offset_read = nullptr;
    EXPECT_EQ(nested_reads, 1);  // the inner call returned before reading the position
    EXPECT_EQ(lead(), pump_target_lead);
}

// Both ways to record without a device: none opens, or a device is there and left closed.
TEST_F(PumpTest, RecordingWithoutADeviceRendersExactly315SamplesPerFrame) {
    const struct {
        const char* name;
        int device_bits;
        void (*start)();
        int opens;
    } cases[] = {
        {"no device", 0, [] { EXPECT_EQ(audio_start_recording(), AudioStart::no_device); }, 1},
        {"device left closed", 16, audio_start_recording_without_device, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out.bits = c.device_bits;
        out.opens = 0;
        c.start();
        EXPECT_EQ(out.opens, c.opens);
        EXPECT_EQ(audio_on(), 1);
        EXPECT_EQ(audio_recording_monitored(), 0);
        EXPECT_EQ(load_progress_hook(), nullptr);
        play_constant_loop();
        // One second of frames: 70 x 315 = 22,050 samples, each written, none beyond.
        std::vector<int16_t> second(ticks_per_second * 315 + 1, 77);
        for (unsigned frame = 0; frame < ticks_per_second; ++frame) {
            audio_pump();  // does nothing while recording
            audio_render_for_recording(second.data() + frame * 315, 315);
            out.play(5000);  // a device, were it open, would have run dry by now
        }
        for (unsigned i = 0; i < ticks_per_second * 315; ++i) ASSERT_EQ(second[i], level) << i;
        EXPECT_EQ(second.back(), 77);
        EXPECT_EQ(audio_recording_backlog(), 0u);
        EXPECT_EQ(audio_underrun_count(), 0ul);
        audio_stop();
        EXPECT_EQ(audio_on(), 0);
        EXPECT_EQ(out.closes, 0);
        EXPECT_EQ(mixer_sample(0)->data, nullptr);
    }
}

TEST_F(PumpTest, RecordingWithADeviceQueuesBelowTheMonitorLimit) {
    ASSERT_EQ(audio_start_recording(), AudioStart::running);
    EXPECT_EQ(audio_recording_monitored(), 1);
    EXPECT_EQ(load_progress_hook(), audio_pump);
    play_constant_loop();
    int16_t block[315];
    // 13 blocks bring the lead to 4095; the 14th would reach 4410 and is not queued.
    for (int frame = 0; frame < 14; ++frame) audio_render_for_recording(block, 315);
    EXPECT_EQ(audio_recording_backlog(), 13u * 315);
    EXPECT_EQ(sounding_frames(), 13u * 315);
    for (int16_t s : block) ASSERT_EQ(s, level);  // the recording itself is complete
    // The pump stays out of it.
    out.play(1000);
    audio_pump();
    EXPECT_EQ(ring_state().play_pos, 0u);
    EXPECT_EQ(audio_recording_backlog(), 13u * 315 - 1000);
    EXPECT_EQ(ring_state().play_pos, 1000u);
}

TEST_F(PumpTest, RecordingMonitorRunningDryCountsButKeepsTheStreamContinuous) {
    ASSERT_EQ(audio_start_recording(), AudioStart::running);
    play_constant_loop();
    int16_t block[315];
    audio_render_for_recording(block, 315);
    out.play(5000);
    audio_render_for_recording(block, 315);
    EXPECT_EQ(audio_underrun_count(), 1ul);
    for (int16_t s : block) ASSERT_EQ(s, level);
    audio_render_for_recording(block, 315);
    for (int16_t s : block) ASSERT_EQ(s, level);  // no fade-in was armed
    const unsigned p = 5000;
    EXPECT_EQ(out.frame16(p), level);  // queued again from the play position
    EXPECT_EQ(audio_recording_backlog(), 630u);
}

TEST_F(PumpTest, LiveAudioGivesTheRecorderSilence) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    int16_t block[315];
    std::fill(std::begin(block), std::end(block), int16_t{5});
    audio_render_for_recording(block, 315);
    for (int16_t s : block) ASSERT_EQ(s, 0);
    EXPECT_EQ(audio_recording_backlog(), 0u);
}

TEST_F(PumpTest, EightBitDeviceGetsUnsignedBytes) {
    out.bits = 8;
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    EXPECT_EQ(out.memory[0], (level + 32768) >> 8);
    EXPECT_EQ(out.memory[pump_target_lead - 1], (level + 32768) >> 8);
    EXPECT_EQ(out.memory[pump_target_lead], 0x80);
}

TEST_F(PumpTest, StopReleasesTheSoundsAndKeepsTheUnderrunCount) {
    ASSERT_EQ(audio_start(), AudioStart::running);
    play_constant_loop();
    audio_pump();
    out.play(5000);
    audio_pump();
    audio_stop();
    EXPECT_EQ(out.closes, 1);
    EXPECT_EQ(mixer_sample(0)->data, nullptr);
    EXPECT_EQ(mixer_busy_voices(), 0);
    EXPECT_EQ(audio_underrun_count(), 1ul);  // the report reads it after the stop too
    audio_stop();
    EXPECT_EQ(out.closes, 1);
    ASSERT_EQ(audio_start(), AudioStart::running);
    EXPECT_EQ(audio_underrun_count(), 0ul);
}

}  // namespace
