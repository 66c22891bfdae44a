// Sound cues and melodies: the pitches, priorities under a full mixer, loops (start,
// retune, fade, stop), typing ticks drawn from the program-wide generator, the scale and the
// melody's walk at its bounds, and loading the sound set by DOS names.
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "audio/cues.hpp"
#include "audio_support.hpp"

namespace {

struct CueTest : MixerTest {
    int long_slot = -1;  // a long one-shot, so that voices stay busy
    void SetUp() override {
        MixerTest::SetUp();
        fill_semitone_rates();
        long_slot = add_sample(std::vector<int16_t>(100000, 100));
        for (int id = 0; id < sound_count; ++id) {
            set_sound_slot(SoundId(id), long_slot);
            set_loop_flag(SoundId(id), 0);
        }
    }
    void TearDown() override {
        for (int id = 0; id < sound_count; ++id) {
            set_sound_slot(SoundId(id), -1);
            set_loop_flag(SoundId(id), 0);
        }
        MixerTest::TearDown();
    }
    // Starts n voices: plain one-shots, or loops that may not be taken over.
    void occupy(int n, bool protected_loops) {
        const int flags = protected_loops ? voice_loop | voice_no_steal : 0;
        for (int i = 0; i < n; ++i) ASSERT_EQ(sample_play(long_slot, flags, 10, 256), AudioError::none);
    }
    static int voices_at_volume(int volume) {
        int n = 0;
        for (int i = 0; i < voice_count; ++i) n += mixer_voice(i).active && mixer_voice(i).volume == volume << 16;
        return n;
    }
};

// A cue's pitch as it is heard: at 0 semitones the sample plays at its own speed, each
// semitone up is faster than the one below, an octave doubles the speed, and pitches beyond
// the range play at its ends.
TEST_F(CueTest, PitchesDoubleEveryOctaveAndStopAtTheEndsOfTheRange) {
    EXPECT_EQ(semitone_rate(0), 256);
    for (int n = semitone_low; n < semitone_high; ++n) EXPECT_GT(semitone_rate(n + 1), semitone_rate(n)) << n;
    for (int n = semitone_low; n + 12 <= semitone_high; ++n)
        EXPECT_NEAR(semitone_rate(n + 12), 2 * semitone_rate(n), 1) << n;
    struct Case {
        int semitones, same_as;
    };
    for (const Case c : {Case{semitone_low - 1, semitone_low}, Case{-100, semitone_low},
                         Case{semitone_high + 1, semitone_high}, Case{100, semitone_high}})
        EXPECT_EQ(semitone_rate(c.semitones), semitone_rate(c.same_as)) << c.semitones;
}

// With every voice busy with ordinary one-shots, only the five sounds that must never be
// lost (the bell, the click, the flash, the beep, the heart) are still heard.
TEST_F(CueTest, OnAFullMixerOnlyThePrioritySoundsAreHeard) {
    const SoundId priority[] = {sound_cloche, sound_declic, sound_flash, sound_bip, sound_coeur};
    for (int id = 0; id < sound_count; ++id) {
        occupy(8, false);
        cue_play(SoundId(id), 0, 200);
        const bool heard = std::find(std::begin(priority), std::end(priority), SoundId(id)) != std::end(priority);
        EXPECT_EQ(voices_at_volume(200), heard ? 1 : 0) << id;
        sample_stop(long_slot);
        settle();
        ASSERT_EQ(mixer_busy_voices(), 0);
    }
}

TEST_F(CueTest, FullMixerDropsOrdinaryCuesButNotPriorityOnes) {
    occupy(8, false);
    const uint32_t oldest = mixer_voice(0).serial;
    cue_play(sound_goutte, 0, 200);
    EXPECT_EQ(voices_at_volume(200), 0);
    cue_play(sound_cloche, 12, 200);
    EXPECT_EQ(voices_at_volume(200), 1);
    EXPECT_GT(mixer_voice(0).serial, oldest);  // the oldest voice was taken over
    EXPECT_EQ(mixer_voice(0).rate, 512 << 8);
    cue_play_always(sound_goutte, 0, 201);  // no busy test at all
    EXPECT_EQ(voices_at_volume(201), 1);
}

TEST_F(CueTest, EvenPriorityCuesCannotTakeOverLoops) {
    occupy(8, true);
    cue_play(sound_cloche, 0, 200);
    cue_play_always(sound_flash, 0, 200);
    EXPECT_EQ(voices_at_volume(200), 0);
}

TEST_F(CueTest, UnderSevenAndUnderEight) {
    occupy(7, false);
    cue_play_under_7(sound_boite, 0, 200);
    EXPECT_EQ(voices_at_volume(200), 0);
    cue_play_under_8(sound_boite, 0, 200);
    EXPECT_EQ(voices_at_volume(200), 1);
    cue_play_under_8(sound_boite, 0, 201);  // now 8 are busy
    EXPECT_EQ(voices_at_volume(201), 0);
}

TEST_F(CueTest, UnavailableSoundsAndUnknownIdsDoNothing) {
    set_sound_slot(sound_feu, -3);
    cue_play(sound_feu, 0, 200);
    cue_play_always(sound_feu, 0, 200);
    cue_loop_start(sound_feu, 0, 200, 0);
    cue_play(SoundId(sound_count), 0, 200);
    cue_play(SoundId(-1), 0, 200);
    cue_loop_start(SoundId(40), 0, 200, 0);
    EXPECT_EQ(mixer_busy_voices(), 0);
    EXPECT_EQ(cue_loop_is_on(sound_feu), 0);
    EXPECT_EQ(cue_loop_is_on(SoundId(40)), 0);
}

TEST_F(CueTest, LoopStartsProtectedFadesInAndRetunesInsteadOfStartingTwice) {
    cue_loop_start(sound_nappe1, 0, 150, 6000);
    EXPECT_EQ(cue_loop_is_on(sound_nappe1), 1);
    ASSERT_EQ(mixer_busy_voices(), 1);
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.flags, voice_loop | voice_no_steal);
    EXPECT_EQ(v.volume, 0);
    EXPECT_EQ(v.volume_target, 150);
    EXPECT_EQ(v.volume_left, 132300);
    render(100);
    cue_loop_start(sound_nappe1, 12, 90, 0);
    EXPECT_EQ(mixer_busy_voices(), 1);
    EXPECT_EQ(v.rate, 512 << 8);  // at once
    EXPECT_EQ(v.volume_target, 90);
    EXPECT_EQ(v.volume_left, 22);  // at least 1 ms
    cue_loop_fade(sound_nappe1, 30, 0);
    EXPECT_EQ(v.volume_left, 22);
    EXPECT_EQ(v.volume_target, 30);
}

TEST_F(CueTest, LoopWithoutFadeStartsAtItsVolume) {
    cue_loop_start(sound_souffle, -12, 120, 0);
    const Voice& v = mixer_voice(0);
    EXPECT_EQ(v.volume, 120 << 16);
    EXPECT_EQ(v.volume_left, 0);
    EXPECT_EQ(v.rate, 128 << 8);
}

TEST_F(CueTest, LoopStopNowDeclicksLoopStopLaterFadesOutAndFreesTheVoice) {
    cue_loop_start(sound_projo, 0, 256, 0);
    EXPECT_EQ(render(300).back(), 100);
    cue_loop_stop(sound_projo, 0);
    EXPECT_EQ(cue_loop_is_on(sound_projo), 0);
    EXPECT_EQ(mixer_busy_voices(), 0);
    const std::vector<int16_t> after = render(600);
    EXPECT_EQ(after[0], 100);  // the declick starts from the last sample heard
    EXPECT_EQ(after[512], 0);

    cue_loop_start(sound_projo, 0, 256, 0);
    cue_loop_stop(sound_projo, 3000);
    EXPECT_EQ(cue_loop_is_on(sound_projo), 0);
    EXPECT_EQ(mixer_voice(0).volume_left, 66150);
    render(66149);
    EXPECT_EQ(mixer_busy_voices(), 1);
    render(1);
    EXPECT_EQ(mixer_busy_voices(), 0);
    // A loop that is off ignores fades and stops.
    cue_loop_fade(sound_projo, 200, 10);
    cue_loop_stop(sound_projo, 0);
    EXPECT_EQ(mixer_busy_voices(), 0);
}

TEST_F(CueTest, LoopIsMarkedOnEvenWithoutAVoice) {
    occupy(8, true);
    cue_loop_start(sound_vent, 0, 100, 0);
    EXPECT_EQ(cue_loop_is_on(sound_vent), 1);
    EXPECT_EQ(voices_at_volume(100), 0);
}

// A copy of the program-wide generator, brought level with it by drawing once from it.
struct GeneratorReplica {
    Rng rng{0x7B1DCDAF, 0xC2E4A1B3, 0x3F5C9D21, 0x91A6E07D};
    bool synced = false;
    GeneratorReplica() {
        const uint32_t seen = random_next();
        for (int i = 0; i < 1000000 && !synced; ++i) synced = rng_next(rng) == seen;
    }
};

TEST_F(CueTest, TypingTicksSoundOnIncreasesAndDrawEveryTime) {
    GeneratorReplica replica;
    ASSERT_TRUE(replica.synced);
    int counter = 0;
    std::vector<int> rates;
    for (int value : {0, 3, 3, 2, 5}) {
        const int before = mixer_busy_voices();
        cue_tick_on_increase(&counter, value);
        if (mixer_busy_voices() > before) rates.push_back(mixer_voice(before).rate >> 8);
    }
    EXPECT_EQ(counter, 5);
    ASSERT_EQ(rates.size(), 2u);  // at 3 and at 5, never at 2
    for (int rate : rates) EXPECT_EQ(rate, 230 + static_cast<int>(rng_next(replica.rng) % 60));
    EXPECT_EQ(voices_at_volume(150), 2);
    // With the mixer full the tick is not heard, but the draw still happens.
    occupy(6, false);
    cue_tick_on_increase(&counter, 6);
    EXPECT_EQ(counter, 6);
    rng_next(replica.rng);
    EXPECT_EQ(random_next(), rng_next(replica.rng));
}

TEST_F(CueTest, ScaleDegrees) {
    const std::pair<int, int> cases[] = {{-8, -14}, {-7, -12}, {-1, -2}, {0, 0},    {2, 3},
                                         {6, 10},   {7, 12},   {11, 19}, {-15, -26}};
    for (auto [degree, semitones] : cases) EXPECT_EQ(scale_degree_semitones(degree), semitones) << degree;
}

// A seed whose first walk step is the given table index.
uint32_t seed_with_first_step(uint32_t index) {
    for (uint32_t seed = 0;; ++seed) {
        Rng r;
        rng_seed(r, seed);
        if (rng_below(r, 12) == index) return seed;
    }
}

TEST_F(CueTest, MelodyBouncesAtItsBounds) {
    struct Case {
        uint32_t step_index;
        int start, low, high;
        int degree;
    };
    const Case cases[] = {
        {10, 9, 0, 9, 5},    // +4 at the top turns into -4
        {10, 9, 7, 9, 7},    // ... clamped to the low end
        {11, -3, -3, 7, 1},  // -4 at the bottom turns into +4
        {11, 5, 3, 7, 3},    // -4 inside the range, clamped to low
        {6, 2, 0, 4, 2},     // 0 stays
        {2, 3, 0, 9, 4},     // +1
    };
    for (const Case& c : cases) {
        Melody m;
        melody_init(&m, seed_with_first_step(c.step_index), c.start, c.low, c.high);
        EXPECT_EQ(melody_next(&m), scale_degree_semitones(c.degree)) << c.step_index << " from " << c.start;
        EXPECT_EQ(m.degree, c.degree);
    }
}

TEST_F(CueTest, MelodyWalkStaysInRangeAndIsReproducible) {
    Melody a, b;
    melody_init(&a, 0x2222, 4, 0, 11);
    melody_init(&b, 0x2222, 4, 0, 11);
    for (int i = 0; i < 1000; ++i) {
        const int s = melody_next(&a);
        ASSERT_EQ(s, melody_next(&b));
        ASSERT_GE(a.degree, 0);
        ASSERT_LE(a.degree, 11);
    }
}

TEST_F(CueTest, LoadSoundsMapsEveryIdToItsFileOrMarksItUnavailable) {
    TempDir dir;
    dir.write("audios/souffle.wav", mono16_wav({1}));
    dir.write("audios/FRAPPE.wav", mono16_wav({2}));
    dir.write("audios/Cloche.WAV", Bytes{'n', 'o', 'p', 'e'});
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    set_loop_flag(sound_nappe2, 1);
    load_sounds();
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(sound_slot(sound_souffle), 1);  // slot 0 holds the fixture's long sound
    EXPECT_EQ(sound_slot(sound_frappe), 2);
    EXPECT_LT(sound_slot(sound_cloche), 0) << "unusable file";
    EXPECT_LT(sound_slot(sound_projo), 0) << "missing file";
    EXPECT_EQ(cue_loop_is_on(sound_nappe2), 0);
    EXPECT_EQ(std::string(sound_file_name(sound_piano)), "audios\\PIANO.WAV");
}

}  // namespace
