// The mixer: exact reproduction, steps, interpolation at the ends, stealing, fades, glides,
// saturation, the declick ramp, and the tight loop against the per-sample path.
#include <random>

#include "audio_support.hpp"

namespace {

using MixerBasics = MixerTest;

// With equal frames, interpolation and position cannot change a sample, so what a test reads back
// depends on volume, mixing and declick alone.
std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

// Ratio 1<<16 with rate 256 steps exactly one frame per output sample, and volume 256 is a gain of
// exactly 1, so nothing may be rounded. The zeros from sample 1000 on also show that a one-shot
// reaching its end starts no declick ramp.
TEST_F(MixerBasics, UnityVoiceReproducesTheFramesExactlyOnBothPaths) {
    std::mt19937 gen(7);
    std::vector<int16_t> frames(1000);
    for (int16_t& f : frames) f = static_cast<int16_t>(gen());
    // Both ends of the 16-bit range are planted by hand, since the random frames need not contain
    // them.
    frames[3] = -32768;
    frames[4] = 32767;
    for (bool fast : {true, false}) {
        mixer_set_fast_path(fast);
        const int slot = add_sample(frames);
        ASSERT_EQ(sample_play(slot, 0, 256, 256), AudioError::none);
        const std::vector<int16_t> out = render(1100);
        for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], frames[i]) << "frame " << i << " fast " << fast;
        for (size_t i = 1000; i < 1100; ++i) ASSERT_EQ(out[i], 0) << "after the end, fast " << fast;
        EXPECT_EQ(mixer_busy_voices(), 0);
        mixer_release_all();
    }
}

// The step is ratio * rate / 256 in 16.16 frames: 65536 * 16 / 256 = 4096, or 1<<12. The voice
// keeps the clamped rate with 8 fractional bits, hence the << 8 in the last column. Ratio 1 at
// rate 16 would truncate to 0 and never advance, so it is raised to 1.
TEST_F(MixerBasics, StepFollowsRateAndRatio) {
    struct Case {
        uint32_t ratio;
        int rate;
        uint32_t step;
        int32_t stored_rate;
    };
    const Case cases[] = {
        {1u << 16, 256, 1u << 16, 256 << 8},
        {1u << 16, 16, 1u << 12, 16 << 8},      // 1/16 frame per output sample
        {1u << 16, 2048, 8u << 16, 2048 << 8},  // 8 frames
        {1u << 16, 5, 1u << 12, 16 << 8},       // clamped up to 16
        {1u << 16, 9999, 8u << 16, 2048 << 8},  // clamped down to 2048
        {2u << 16, 256, 2u << 16, 256 << 8},    // a 44,100 Hz file
        {1u << 15, 512, 1u << 16, 512 << 8},    // an 11,025 Hz file an octave up
        {1, 16, 1, 16 << 8},                    // a step of 0 becomes 1
    };
    for (const Case& c : cases) {
        const int slot = add_sample(constant(4, 1), c.ratio);
        ASSERT_EQ(sample_play(slot, 0, 256, c.rate), AudioError::none);
        const Voice& v = mixer_voice(0);
        EXPECT_EQ(v.step, c.step) << "ratio " << c.ratio << " rate " << c.rate;
        EXPECT_EQ(v.rate, c.stored_rate);
        mixer_release_all();
    }
}

// At half a frame per sample the fourth sample lies at position 1.5, past the last frame. A loop
// blends 1000 with frame 0 and gives 500; a one-shot has no next frame and repeats 1000, then ends
// at position 2.0.
TEST_F(MixerBasics, LoopInterpolatesTowardTheFirstFrameOneShotHoldsItsLast) {
    struct Case {
        int flags;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {voice_loop, {0, 500, 1000, 500, 0, 500, 1000, 500}},
        {0, {0, 500, 1000, 1000, 0, 0, 0, 0}},
    };
    for (bool fast : {true, false}) {
        mixer_set_fast_path(fast);
        for (const Case& c : cases) {
            const int slot = add_sample({0, 1000});
            ASSERT_EQ(sample_play(slot, c.flags, 256, 128), AudioError::none);  // half a frame per sample
            EXPECT_EQ(render(8), c.expected) << "flags " << c.flags << " fast " << fast;
            mixer_release_all();
        }
    }
}

// The conversion is ms * 22050 / 1000, rounded down: 1 ms is 22.05 samples and gives 22, 999 ms is
// 22027.95 and gives 22027.
TEST_F(MixerBasics, MillisecondsBecomeOutputSamples) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},        {1, 22},       {999, 22027},
                                                   {1000, 22050}, {1500, 33075}, {7000, 154350}};
    for (auto [ms, samples] : cases) EXPECT_EQ(ms_to_samples(ms), samples) << ms << " ms";
}

TEST_F(MixerBasics, ResultsForAudioOffAndBadSlots) {
    const int slot = add_sample(constant(8, 1));
    EXPECT_EQ(sample_play(-1, 0, 256, 256), AudioError::bad_slot);
    EXPECT_EQ(sample_play(sample_slot_count, 0, 256, 256), AudioError::bad_slot);
    EXPECT_EQ(sample_play(slot + 1, 0, 256, 256), AudioError::bad_slot);  // empty
    set_audio_on(0);
    // The slot is valid here, so the result can only come from the audio switch.
    EXPECT_EQ(sample_play(slot, 0, 256, 256), AudioError::off);
    EXPECT_EQ(mixer_busy_voices(), 0);
    set_audio_on(1);
    EXPECT_EQ(sample_play(slot, 0xFC | voice_loop, 256, 256), AudioError::none);
    EXPECT_EQ(mixer_voice(0).flags, voice_loop);  // unknown bits are dropped
    set_audio_on(0);
    sample_stop(slot);  // ignored while audio is off
    set_audio_on(1);
    EXPECT_EQ(mixer_busy_voices(), 1);
}

// Voices are handed out from index 0 upward, so voice 2 is the oldest one without voice_no_steal.
// Taking it over gives it a fresh serial, which makes voice 3 the oldest for the tenth sound. The
// long samples keep all eight voices busy meanwhile.
TEST_F(MixerBasics, NinthSoundTakesOverTheOldestStealableVoice) {
    const int slot = add_sample(constant(100000, 1));
    const int other = add_sample(constant(100000, 2));
    // Voices 0 and 1 are loops that may not be taken over; 2..7 are plain.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(sample_play(slot, i < 2 ? voice_loop | voice_no_steal : 0, 100, 256), AudioError::none);
    const uint32_t serial_of_2 = mixer_voice(2).serial;
    ASSERT_EQ(sample_play(other, 0, 200, 256), AudioError::none);
    EXPECT_EQ(mixer_voice(2).slot, other);
    EXPECT_EQ(mixer_voice(2).pos, 0u);
    EXPECT_GT(mixer_voice(2).serial, serial_of_2);
    ASSERT_EQ(sample_play(other, 0, 200, 256), AudioError::none);
    EXPECT_EQ(mixer_voice(3).slot, other);
    EXPECT_EQ(mixer_voice(0).slot, slot);
    EXPECT_EQ(mixer_voice(1).slot, slot);
    EXPECT_EQ(mixer_busy_voices(), 8);
}

TEST_F(MixerBasics, WhenEveryVoiceIsProtectedNothingChanges) {
    const int slot = add_sample(constant(100000, 1));
    const int other = add_sample(constant(10, 2));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(sample_play(slot, voice_loop | voice_no_steal, 100, 256), AudioError::none);
    // Moves each voice to frame 10, so that a restart by the refused play would show as a position
    // of 0.
    render(10);
    const uint32_t serial = mixer_voice_serial();
    EXPECT_EQ(sample_play(other, 0, 256, 256), AudioError::no_voice);
    EXPECT_EQ(mixer_voice_serial(), serial);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(mixer_voice(i).slot, slot);
        EXPECT_EQ(mixer_voice(i).pos, 10u);
    }
}

// The step is (256 << 16) / 22050 = 760.87, truncated to 760. After 22049 steps 19976 of the
// volume is left, so the last audible sample is 10000 * 39 >> 15 = 11. The 22050th step sets the
// volume to exactly 0 instead of leaving the remainder, and frees the voice.
TEST_F(MixerBasics, OneSecondFadeToSilenceStepsBy760AndStopsTheVoice) {
    const int slot = add_sample(constant(1000, 10000));
    ASSERT_EQ(sample_play(slot, voice_loop, 256, 256), AudioError::none);
    sample_fade_volume(slot, 0, 1000);
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.volume_step, -760);
    EXPECT_EQ(v.volume_left, 22050);
    const std::vector<int16_t> out = render(22049);
    // Sample k is scaled by the volume after k steps.
    for (int k : {0, 1, 1000, 22048}) {
        // Shifting the 16.16 volume right by 9 leaves a gain with 15 fractional bits: 256 << 16
        // becomes 32768, which the final >> 15 turns into exactly 1.
        const int32_t volume = (256 << 16) - 760 * k;
        EXPECT_EQ(out[k], (10000 * (volume >> 9)) >> 15) << "sample " << k;
    }
    EXPECT_EQ(v.active, 1);
    const std::vector<int16_t> last = render(2);
    EXPECT_EQ(last[0], (10000 * (((256 << 16) - 760 * 22049) >> 9)) >> 15);  // still added
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.volume, 0);
}

// 128 volume units over 220 samples are 8388608 / 220, truncated to 38130 per sample. That covers
// 8388600, so the last step has to land on the target itself or the volume would stay 8 too high.
// Unlike a fade to 0, the voice keeps playing.
TEST_F(MixerBasics, FadeToAVolumeEndsExactlyOnIt) {
    const int slot = add_sample(constant(1000, 10000));
    ASSERT_EQ(sample_play(slot, voice_loop, 256, 256), AudioError::none);
    sample_fade_volume(slot, 128, 10);  // 220 samples
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.volume_step, -38130);
    render(220);
    EXPECT_EQ(v.volume, 128 << 16);
    EXPECT_EQ(v.volume_left, 0);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(render(1)[0], 5000);
}

// Both cases cut a steady 8000. The fade drops to 0 on the very next sample, while the stop ramps
// down as 8000 * (512 - i) / 512: 7984 at index 1, 15 at index 511 and 0 from index 512.
TEST_F(MixerBasics, ImmediateFadeToZeroStopsWithoutDeclickButStopDeclicks) {
    struct Case {
        bool stop;
        std::vector<std::pair<int, int16_t>> expected;  // (index, value) after the cut
    };
    const Case cases[] = {
        {false, {{0, 0}, {1, 0}, {511, 0}}},
        {true, {{0, 8000}, {1, 8000 * 511 / 512}, {256, 4000}, {511, 8000 / 512}, {512, 0}}},
    };
    for (const Case& c : cases) {
        const int slot = add_sample(constant(5000, 8000));
        ASSERT_EQ(sample_play(slot, voice_loop, 256, 256), AudioError::none);
        // The cut needs sound before it: the ramp starts from the last sample rendered, so without
        // this render there would be nothing to smooth.
        EXPECT_EQ(render(300).back(), 8000);
        if (c.stop)
            sample_stop(slot);
        else
            sample_fade_volume(slot, 0, 0);
        EXPECT_EQ(mixer_busy_voices(), 0);
        const std::vector<int16_t> out = render(600);
        for (auto [i, value] : c.expected) EXPECT_EQ(out[i], value) << "stop " << c.stop << " index " << i;
        mixer_release_all();
    }
}

// Only the gap between the old output and the new mix is ramped, here 8000 - 3000 = 5000, and it
// is added to the voice that still plays. Index 256 therefore gives 3000 + 2500 = 5500.
TEST_F(MixerBasics, DeclickStartsAtThePreviousLastSampleAndReachesTheMixAfter512) {
    const int quiet = add_sample(constant(5000, 3000));
    const int loud = add_sample(constant(5000, 5000));
    ASSERT_EQ(sample_play(quiet, voice_loop, 256, 256), AudioError::none);
    ASSERT_EQ(sample_play(loud, voice_loop, 256, 256), AudioError::none);
    EXPECT_EQ(render(256).back(), 8000);
    sample_stop(loud);
    const std::vector<int16_t> out = render(700);  // the ramp runs across three blocks
    EXPECT_EQ(out[0], 8000);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out[i], 3000 + 5000 * (512 - i) / 512) << i;
    for (int i = 512; i < 700; ++i) ASSERT_EQ(out[i], 3000) << i;
}

// 1024 / 2205 truncates to 0, which would never move the rate, so the step is raised to 1. The
// glide then arrives after 1024 samples, well before its count of 2205 runs out, and must clear
// glide_left at that point instead of running past the target.
TEST_F(MixerBasics, ShortGlideMovesAtLeastOneStepPerSampleAndStopsAtTheTarget) {
    const int slot = add_sample(constant(100000, 1));
    ASSERT_EQ(sample_play(slot, voice_loop, 256, 256), AudioError::none);
    sample_glide_pitch(slot, 260, 100);  // 1024/256ths over 2205 samples: +1 per sample
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.rate_step, 1);
    EXPECT_EQ(v.glide_left, 2205);
    render(255);
    EXPECT_EQ(v.rate, (256 << 8) + 255);
    EXPECT_EQ(v.step, 256u << 8);  // the fraction of the rate does not reach the step
    render(1);
    EXPECT_EQ(v.step, 257u << 8);
    render(767);
    // 255 + 1 + 767 = 1023 samples so far, one short of the target.
    EXPECT_NE(v.glide_left, 0);
    render(1);
    EXPECT_EQ(v.glide_left, 0);
    EXPECT_EQ(v.rate, 260 << 8);
    EXPECT_EQ(v.step, 260u << 8);
}

// With -148 per sample, 219 samples reach 33124, and a plain 220th step would stop at 32976, 208
// above the target of 32768. The last step therefore sets the target directly. The zero-length
// glide to 4000 shows that the target is clamped to 2048 as well; rate_target holds whole units,
// without the 8 fractional bits of rate.
TEST_F(MixerBasics, GlideDownEndsOnItsCountAndZeroLengthSetsAtOnce) {
    const int slot = add_sample(constant(100000, 1));
    ASSERT_EQ(sample_play(slot, voice_loop, 256, 256), AudioError::none);
    sample_glide_pitch(slot, 128, 10);  // -32768 over 220 samples: -148 each, 32560 in all
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.rate_step, -148);
    render(219);
    EXPECT_EQ(v.rate, (256 << 8) - 148 * 219);
    render(1);
    EXPECT_EQ(v.rate, 128 << 8);
    EXPECT_EQ(v.glide_left, 0);
    sample_glide_pitch(slot, 4000, 0);
    EXPECT_EQ(v.rate, 2048 << 8);
    EXPECT_EQ(v.rate_target, 2048);
    EXPECT_EQ(v.step, 8u << 16);
}

// Clamping after each voice makes the result depend on the mixing order, which follows the order
// of the plays. For {a, a, b} the sum 60000 is cut to 32767 before -30000 is added, giving 2767.
TEST_F(MixerBasics, EachVoiceSaturatesBeforeTheNextIsAdded) {
    const int a = add_sample(constant(100, 30000));
    const int b = add_sample(constant(100, -30000));
    struct Case {
        std::vector<int> slots;
        int16_t expected;
    };
    const Case cases[] = {
        {{a, a}, 32767},
        {{b, b}, -32768},
        {{a, a, b}, 2767},   // 32767 - 30000, not 30000
        {{b, b, a}, -2768},  // -32768 + 30000
    };
    for (const Case& c : cases) {
        for (int slot : c.slots) ASSERT_EQ(sample_play(slot, 0, 256, 256), AudioError::none);
        EXPECT_EQ(render(1)[0], c.expected);
        // An immediate fade to 0 frees the voices without a declick. sample_stop would leave a
        // ramp that spills into the first sample of the next case.
        sample_fade_volume(a, 0, 0);
        sample_fade_volume(b, 0, 0);
    }
}

// A random workload of plays, fades, glides, rate changes and stops, replayed once with the
// tight loop and once through the per-sample steps only.
std::vector<int16_t> random_session(uint32_t seed, bool fast) {
    // Both passes must start from the same state: no voices, empty slots and no ramp left over
    // from the previous session. settle() comes after the release so that it can play out a
    // pending ramp.
    mixer_release_all();
    mixer_set_fast_path(fast);
    MixerTest::settle();
    // The same seed yields the same frames, ratios and operations in both passes. This holds only
    // while the number of draws does not depend on the path being tested.
    std::mt19937 gen(seed);
    auto below = [&](uint32_t n) { return static_cast<int>(gen() % n); };
    int slots[6];
    for (int& slot : slots) {
        // Half of the samples have 1 to 5 frames, so loops wrap and one-shots end many times
        // within a block; the others have up to 3000.
        std::vector<int16_t> frames(1 + below(below(2) ? 3000 : 5));
        for (int16_t& f : frames) f = static_cast<int16_t>(gen());
        // The last ratio is random from 1 to 4 << 16, that is from almost standing still to four
        // frames per output sample at rate 256.
        const uint32_t ratios[] = {1u << 16, 2u << 16, 1u << 15, 23777, static_cast<uint32_t>(1 + (gen() & 0x3FFFF))};
        slot = MixerTest::add_sample(frames, ratios[below(5)]);
    }
    std::vector<int16_t> all;
    for (int block = 0; block < 400; ++block) {
        for (int op = below(4); op > 0; --op) {
            const int slot = slots[below(6)];
            switch (below(6)) {
            case 0:
            // Rates run from 0 to 2299, past both clamps at 16 and 2048. The flags 0 to 3 mix
            // loops, one-shots and protected voices.
            case 1: sample_play(slot, below(4), below(300), below(2300)); break;
            // Lengths of 0 to 39 ms cover immediate changes as well as fades of up to 859 samples,
            // which continue over several blocks.
            case 2: sample_fade_volume(slot, below(300), below(40)); break;
            case 3: sample_glide_pitch(slot, below(2300), below(40)); break;
            case 4: sample_set_rate(slot, below(2300)); break;
            default:
                if (below(4) == 0) sample_stop(slot);
                break;
            }
        }
        // Block lengths vary from 1 to 256, so fades, glides and sample ends fall at changing
        // places within a block.
        const std::vector<int16_t> out = MixerTest::render(1 + below(256));
        all.insert(all.end(), out.begin(), out.end());
        for (int i = 0; i < voice_count; ++i) {
            const Voice& v = mixer_voice(i);
            if (!v.active) continue;  // a stopped voice keeps what an earlier session left
            // Voice state is compared along with the sound, so that a drift in position, volume or
            // rate shows even while it is still inaudible. Keeping just 16 bits of each value is
            // the same for both passes.
            all.insert(all.end(), {static_cast<int16_t>(i), static_cast<int16_t>(v.pos), static_cast<int16_t>(v.frac),
                                   static_cast<int16_t>(v.volume >> 8), static_cast<int16_t>(v.rate)});
        }
    }
    return all;
}

TEST_F(MixerBasics, TightLoopGivesTheSameSamplesAsThePerSampleSteps) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const std::vector<int16_t> fast = random_session(seed, true);
        const std::vector<int16_t> slow = random_session(seed, false);
        // The lengths differ if a voice was active in one pass but not in the other, since each
        // active voice adds five values per block.
        ASSERT_EQ(fast.size(), slow.size());
        // The full size stands for "no difference"; otherwise the failure message gives the first
        // differing index, counted over samples and voice state together.
        size_t first_difference = fast.size();
        for (size_t i = 0; i < fast.size() && first_difference == fast.size(); ++i)
            if (fast[i] != slow[i]) first_difference = i;
        EXPECT_EQ(first_difference, fast.size()) << "seed " << seed;
    }
}

}  // namespace
