// The program's own loader and mixer take the sound set as it is: every file loads by
// the name the program uses into a slot played at its own speed, frame for frame, and
// the mixer mixes the title scene's sounds exactly as the model the mix checks use.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/cues.hpp"
#include "audio/mixer.hpp"
#include "sounds/sound_check.hpp"

namespace {

using namespace sound_check;

// Loads the set as the demo does (by id, from the build folder, where the program finds
// audios/), and leaves the mixer, the cue table and the working directory as they were.
class SoundLoader : public ::testing::Test {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_dir = here;
        ASSERT_EQ(chdir(PALIMOREVANS_BUILD_DIR), 0);
        set_audio_on(1);
        mixer_init(kRate);
        fill_semitone_rates();
        load_sounds();
        for (int id = 0; id < sound_count; ++id) slots.push_back(sound_slot(SoundId(id)));
    }
    void TearDown() override {
        mixer_release_all();
        for (int id = 0; id < sound_count; ++id) set_sound_slot(SoundId(id), -1);
        set_audio_on(0);
        if (!previous_dir.empty()) {
            EXPECT_EQ(chdir(previous_dir.c_str()), 0);
        }
    }
    std::string previous_dir;
    std::vector<int> slots;
};

// No sound id is left silent.
TEST_F(SoundLoader, LoadsEveryFileFrameForFrameAtItsOwnSpeed) {
    ASSERT_EQ(slots.size(), std::size(kSounds));
    for (size_t id = 0; id < slots.size(); ++id) {
        const char* name = kSounds[id].name;
        EXPECT_EQ(std::string(sound_file_name(SoundId(id))), std::string("audios\\") + name + ".WAV");
        ASSERT_GE(slots[id], 0) << name << " did not load";
        const Sample* slot = mixer_sample(slots[id]);
        WavFile file = read_sound(audios_folder(), name);
        ASSERT_EQ(file.error, "") << name;
        EXPECT_EQ(slot->ratio, 1u << 16) << name;
        EXPECT_EQ(slot->source_bits, 16u) << name;
        ASSERT_EQ(slot->frames, file.samples.size()) << name;
        EXPECT_TRUE(std::equal(file.samples.begin(), file.samples.end(), slot->data)) << name;
    }
}

TEST_F(SoundLoader, MixerMixesTheTitleSceneAsTheModelDoes) {
    struct Play {
        SoundId id;
        int flags, volume, semitones;
    };
    // Breath, pad and projector looping under two music-box notes.
    constexpr int loop = voice_loop | voice_no_steal;
    const Play plays[] = {{sound_souffle, loop, 120, 0},
                          {sound_nappe1, loop, 150, 0},
                          {sound_projo, loop, 190, 0},
                          {sound_boite, 0, 180, 19},
                          {sound_boite, 0, 180, 12}};
    for (int n = -48; n <= 24; ++n) ASSERT_EQ(rate_for_semitones(n), semitone_rate(n)) << n;
    std::vector<MixVoice> model;
    for (const Play& p : plays) {
        ASSERT_GE(slots[size_t(p.id)], 0);
        const int slot = slots[size_t(p.id)];
        ASSERT_EQ(sample_play(slot, p.flags, p.volume, rate_for_semitones(p.semitones)), AudioError::none);
    }
    std::vector<std::vector<int16_t>> files;
    for (const Play& p : plays) files.push_back(read_sound(audios_folder(), kSounds[p.id].name).samples);
    for (size_t i = 0; i < files.size(); ++i)
        model.push_back({&files[i], plays[i].flags != 0, plays[i].volume, rate_for_semitones(plays[i].semitones), 0});

    const long length = 3 * kRate;
    std::vector<int16_t> mixed(static_cast<size_t>(length));
    for (long at = 0; at < length; at += 256) mixer_render(&mixed[size_t(at)], unsigned(std::min(256L, length - at)));
    long saturated = 0;
    std::vector<int16_t> expected = mix_voices(model, length, &saturated);
    long differing = 0, first = -1;
    for (long i = 0; i < length; ++i)
        if (mixed[size_t(i)] != expected[size_t(i)]) {
            ++differing;
            if (first < 0) first = i;
        }
    EXPECT_EQ(differing, 0) << "first at sample " << first;
    EXPECT_EQ(saturated, 0);
}

}  // namespace
