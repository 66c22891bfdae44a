// The sound levels are balanced for the volumes the scenes give them: the loops of a
// scene at its volumes, with that scene's loudest one-shots landing on them again and
// again all through the longest loop, never drive the mix into saturation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sounds/sound_check.hpp"

namespace {

using namespace sound_check;

struct Part {
    const char* name;
    int semitones;
    int volume;
    double at;          // one-shots: first start in seconds, then again every `every` seconds
    double fade = 0.0;  // seconds over which the scene fades it out at once (0: none)
};

struct MixCase {
    const char* what;
    std::vector<Part> loops;
    std::vector<Part> shots;
    double every;
};

const std::vector<MixCase>& mix_cases() {
    static const std::vector<MixCase> cases = {
        {"title: breath, pad, projector, two music-box notes",
         {{"SOUFFLE", 0, 120, 0}, {"NAPPE1", 0, 150, 0}, {"PROJO", 0, 190, 0}},
         {{"BOITE", 19, 180, 0.1}, {"BOITE", 12, 180, 0.35}},
         1.3},
        {"title: the bell over the pad and a last note",
         {{"SOUFFLE", 0, 120, 0}, {"NAPPE1", 0, 150, 0}},
         {{"CLOCHE", 0, 140, 0.0}, {"BOITE", 7, 180, 0.05}},
         2.9},
        {"posing: piano and music box as the figures appear",
         {{"SOUFFLE", 0, 110, 0}, {"NAPPE2", 0, 120, 0}},
         {{"PIANO", 0, 170, 0.0}, {"BOITE", 12, 70, 0.02}, {"PIANO", -5, 170, 1.4}},
         2.8},
        {"posing: typing, then the shutter and the flash",
         {{"SOUFFLE", 0, 110, 0}, {"NAPPE2", 0, 120, 0}},
         {{"FRAPPE", 2, 150, 0.0}, {"FRAPPE", -2, 150, 0.043}, {"DECLIC", 0, 256, 0.1}, {"FLASH", 0, 215, 0.3}},
         1.9},
        {"tray: heartbeat, drops and music box",
         {{"SOUFFLE", 0, 90, 0}, {"NAPPE1", -5, 95, 0}},
         {{"COEUR", -4, 175, 0.0}, {"GOUTTE", 7, 170, 0.1}, {"GOUTTE", -24, 90, 0.3}, {"BOITE", 3, 110, 0.2}},
         1.1},
        {"portraits: murmur, glimpses, whoosh and typing",
         {{"SOUFFLE", 0, 110, 0}, {"MURMURE", 0, 150, 0}},
         {{"PIANO", -2, 150, 0.0}, {"VERRE", 15, 100, 0.05}, {"VENT", 14, 170, 0.1, 0.45}, {"FRAPPE", 2, 150, 0.12}},
         0.9},
        {"erosion: the wind at its loudest, heartbeat, piano",
         {{"SOUFFLE", 0, 100, 0}, {"VENT", 0, 200, 0}},
         {{"COEUR", -3, 185, 0.0}, {"PIANO", 0, 130, 0.1}},
         0.7},
        {"erosion: the glass as the wind dies",
         {{"SOUFFLE", 0, 100, 0}, {"VENT", 0, 150, 0}},
         {{"VERRE", 0, 200, 0.0}, {"VERRE", -5, 150, 2.5}},
         5.0},
        {"genealogy: the murmur at its loudest under typing",
         {{"SOUFFLE", 0, 90, 0}, {"MURMURE", 0, 218, 0}},
         {{"FRAPPE", 2, 150, 0.0}, {"FRAPPE", -2, 150, 0.03}, {"FRAPPE", 0, 150, 0.06}, {"FRAPPE", 1, 150, 0.09}},
         0.4},
        {"fire: the fire at full over the pad, flash and cracks",
         {{"SOUFFLE", 0, 100, 0}, {"FEU", 0, 230, 0}, {"NAPPE1", -7, 80, 0}},
         {{"FLASH", -12, 220, 0.0}, {"FRAPPE", -22, 200, 0.4}, {"BOITE", 12, 140, 0.7}},
         1.6},
        {"credits: the bell and the piano over the pad",
         {{"SOUFFLE", 0, 110, 0}, {"NAPPE1", 0, 120, 0}},
         {{"CLOCHE", -12, 175, 0.0}, {"PIANO", 0, 160, 0.3}},
         2.3},
        {"credits: the projector again and the last knock",
         {{"SOUFFLE", 0, 110, 0}, {"PROJO", 0, 200, 0}},
         {{"FRAPPE", -16, 220, 0.0}},
         0.8},
    };
    return cases;
}

const std::vector<int16_t>& sound(const char* name) {
    static std::map<std::string, std::vector<int16_t>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, read_sound(audios_folder(), name).samples).first;
    return it->second;
}

TEST(SoundMix, SceneMixesStayClearOfSaturation) {
    for (const MixCase& c : mix_cases()) {
        std::vector<MixVoice> voices;
        long length = 0;
        for (const Part& p : c.loops) {
            ASSERT_FALSE(sound(p.name).empty()) << p.name;
            voices.push_back({&sound(p.name), true, p.volume, rate_for_semitones(p.semitones), 0});
            length = std::max(length, long(sound(p.name).size()));
        }
        for (double t = 0.0; t < double(length) / kRate; t += c.every)
            for (const Part& p : c.shots) {
                ASSERT_FALSE(sound(p.name).empty()) << p.name;
                voices.push_back({&sound(p.name), false, p.volume, rate_for_semitones(p.semitones),
                                  long((t + p.at) * kRate), long(p.fade * kRate)});
            }
        long saturated = 0;
        std::vector<int16_t> mix = mix_voices(voices, length, &saturated);
        int peak = 0;
        for (int16_t v : mix) peak = std::max(peak, std::abs(int(v)));
        EXPECT_EQ(saturated, 0) << c.what << ": peak " << peak;
        std::printf("  %-55s peak %5d (%.1f dBFS)\n", c.what, peak, 20.0 * std::log10(peak / 32768.0));
    }
}

// The model of the mixer itself: unity plays a file's frames exactly; an octave up
// reads every other frame; half volume halves (rounding toward minus infinity); two
// loud voices saturate; a fade steps the volume down linearly and ends the voice.
TEST(SoundMix, VoiceModelFollowsTheMixerArithmetic) {
    std::vector<int16_t> ramp = {0, 100, 200, 300, -400, 32767, -32768, 7};
    struct Case {
        int volume, rate;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {256, 256, {0, 100, 200, 300, -400, 32767, -32768, 7}},
        {256, 512, {0, 200, -400, -32768, 0, 0, 0, 0}},
        {128, 256, {0, 50, 100, 150, -200, 16383, -16384, 3}},
        {256, 128, {0, 50, 100, 150, 200, 250, 300, -50}},
    };
    for (const Case& c : cases) {
        std::vector<MixVoice> v = {{&ramp, false, c.volume, c.rate, 0}};
        long saturated = 0;
        EXPECT_EQ(mix_voices(v, 8, &saturated), c.expected) << c.volume << " " << c.rate;
    }
    std::vector<int16_t> loud = {30000, -30000};
    std::vector<MixVoice> two = {{&loud, false, 256, 256, 0}, {&loud, false, 256, 256, 0}};
    long saturated = 0;
    EXPECT_EQ(mix_voices(two, 2, &saturated), (std::vector<int16_t>{32767, -32768}));
    EXPECT_EQ(saturated, 2);

    // A fade to silence over 4 samples: volume steps of -64 (in 256ths), then the voice stops.
    std::vector<int16_t> flat(8, 1000);
    std::vector<MixVoice> fading = {{&flat, true, 256, 256, 0, 4}};
    EXPECT_EQ(mix_voices(fading, 6, &saturated), (std::vector<int16_t>{1000, 750, 500, 250, 0, 0}));
}

}  // namespace
