// Running scenes pass by pass through the sequencer, as the main loop does while
// recording, and noting what each pass did: whether it drew, which sounds it started, which
// loops it faded or stopped, all with the scene's elapsed ticks.
//
// The cues are seen where they land, in the mixer: every sound id gets a short sample of
// its own, so a new voice tells which cue played, at what rate and volume.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "audio/cues.hpp"
#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "platform/device.hpp"
#include "scene_support.hpp"
#include "scenes/framework.hpp"

struct CuePlay {
    int scene;
    uint32_t elapsed;
    int sound;
    int rate;
    int volume;  // the volume it plays at, or the one it fades to
    bool loop;
};

// A loop whose volume starts moving (a fade, a retune, a stop with fade).
struct LoopFade {
    int scene;
    uint32_t elapsed;
    int sound;
    int target;
    uint32_t samples;
    bool stopped;  // the loop was turned off by this change
};

struct Pass {
    int scene;
    uint32_t elapsed;
    bool drew;
};

struct SceneRun {
    std::vector<CuePlay> plays;
    std::vector<LoopFade> fades;
    std::vector<Pass> passes;

    // Elapsed ticks of the frames that scene drew; its black start frame, the only one
    // shown at elapsed 0, is left out.
    std::vector<uint32_t> frames_of(int scene) const {
        std::vector<uint32_t> out;
        for (const Pass& p : passes)
            if (p.scene == scene && p.drew && p.elapsed > 0) out.push_back(p.elapsed);
        return out;
    }
    std::vector<CuePlay> plays_of(int scene, int sound) const {
        std::vector<CuePlay> out;
        for (const CuePlay& p : plays)
            if (p.scene == scene && p.sound == sound) out.push_back(p);
        return out;
    }
    std::vector<LoopFade> fades_of(int scene, int sound) const {
        std::vector<LoopFade> out;
        for (const LoopFade& f : fades)
            if (f.scene == scene && f.sound == sound) out.push_back(f);
        return out;
    }
};

inline int sound_of_slot(int slot) {
    for (int id = 0; id < sound_count; ++id)
        if (sound_slot(SoundId(id)) == slot) return id;
    return -1;
}

// One main-loop pass: the current scene's driver, then what it changed in the mixer, then
// one tick's worth of sound so that one-shots end as they would.
inline void run_pass(SceneRun& run, FakeDevice& device) {
    const int scene = current_scene();
    const uint32_t before = ticks_between(scene_start_tick(), ticks_now());
    const uint32_t serial = mixer_voice_serial();
    Voice voices[voice_count];
    for (int i = 0; i < voice_count; ++i) voices[i] = mixer_voice(i);
    int loops[sound_count];
    for (int id = 0; id < sound_count; ++id) loops[id] = cue_loop_is_on(SoundId(id));
    const int shown = device.frames_shown;

    run_current_scene();

    // The pass that starts a scene ends with its clock restarted (elapsed 0); the pass that
    // ends one has already started the next scene's clock.
    const uint32_t elapsed = current_scene() == scene ? ticks_between(scene_start_tick(), ticks_now()) : before;
    run.passes.push_back({scene, elapsed, device.frames_shown > shown});
    for (int i = 0; i < voice_count; ++i) {
        const Voice& v = mixer_voice(i);
        if (!v.active) continue;
        const int sound = sound_of_slot(v.slot);
        if (v.serial >= serial) {
            run.plays.push_back({scene, elapsed, sound, v.rate >> 8, v.volume_target, (v.flags & voice_loop) != 0});
        } else if (v.volume_left > voices[i].volume_left) {
            const bool stopped = sound >= 0 && loops[sound] && !cue_loop_is_on(SoundId(sound));
            run.fades.push_back(
                {scene, elapsed, sound, v.volume_target, static_cast<uint32_t>(v.volume_left), stopped});
        }
    }
    int16_t sound[315];
    mixer_render(sound, 256);
    mixer_render(sound + 256, 59);
}

// The output pump as in a recording without a sound card, so that the scenes' own pump
// calls (while an image is forced, in scene 3's row wave) leave the missing ring alone.
struct NoCardOutput : AudioOutput {
    int open() override { return 0; }
    void* ring() override { return nullptr; }
    uint32_t play_offset_bytes() override { return 0; }
    uint32_t irq_count() override { return 0; }
    void close() override {}
};

// Scenes with sound: every id has a sample of its own, 20 ms long.
struct SoundSceneFixture : SceneFixture {
    NoCardOutput no_card;
    void SetUp() override {
        audio_output_install(&no_card);
        audio_start_recording();
        audio_output_install(nullptr);
        SceneFixture::SetUp();
        set_audio_on(0);
        scenes_first_use_init();  // silent: every sound is unavailable until set below
        mixer_release_all();
        mixer_init(22050);
        set_audio_on(1);
        for (int id = 0; id < sound_count; ++id) {
            Sample* s = mixer_sample(id);
            s->data = new int16_t[441];
            for (int i = 0; i < 441; ++i) s->data[i] = static_cast<int16_t>(100 * id);
            s->frames = 441;
            s->ratio = 1u << 16;
            s->source_rate = 22050;
            s->source_bits = 16;
            set_sound_slot(SoundId(id), id);
            set_loop_flag(SoundId(id), 0);
        }
    }
    void TearDown() override {
        audio_stop();
        mixer_release_all();
        set_audio_on(0);
        for (int id = 0; id < sound_count; ++id) {
            set_sound_slot(SoundId(id), -1);
            set_loop_flag(SoundId(id), 0);
        }
        SceneFixture::TearDown();
    }
};

// Runs the default sequence from scene `first` through the sequencer until the scene
// `stop_at` becomes current (it is not run). step(pass) gives the ticks before each pass.
inline SceneRun run_sequence(FakeDevice& device, int first, int stop_at,
                             const std::function<uint32_t(size_t)>& step = nullptr) {
    SceneRun run;
    sequence_configure({});
    start_position(first);
    for (size_t pass = 0; current_scene() != stop_at && pass < 100000; ++pass) {
        if (pass > 0) SceneFixture::advance(step ? step(pass) : 1);
        run_pass(run, device);
    }
    return run;
}

// The first drawn frame at or after the tick, or UINT32_MAX when none.
inline uint32_t first_frame_from(const std::vector<uint32_t>& frames, uint32_t tick) {
    for (uint32_t e : frames)
        if (e >= tick) return e;
    return UINT32_MAX;
}

// Whether a voice still plays as it did: nothing started, faded, glided or stopped it.
inline bool same_voice(const Voice& a, const Voice& b) {
    return a.active == b.active && a.slot == b.slot && a.serial == b.serial && a.volume_target == b.volume_target &&
           a.volume_left == b.volume_left && a.rate_target == b.rate_target && a.glide_left == b.glide_left;
}

// Starts the scene, then draws it alone at each of the ticks, as a redraw would: its sounds
// are decided by its update, so drawing must start, change or stop none. The scene is
// ended afterwards.
inline void expect_drawing_alone_is_silent(int scene, std::initializer_list<uint32_t> ticks) {
    ASSERT_EQ(run_scene(scene), SceneProgress::running);
    for (uint32_t e : ticks) {
        const uint32_t serial = mixer_voice_serial();
        Voice voices[voice_count];
        for (int i = 0; i < voice_count; ++i) voices[i] = mixer_voice(i);
        int loops[sound_count];
        for (int id = 0; id < sound_count; ++id) loops[id] = cue_loop_is_on(SoundId(id));

        scene_table[scene].steps->draw(e);

        EXPECT_EQ(mixer_voice_serial(), serial) << "scene " << scene << " at " << e;
        for (int i = 0; i < voice_count; ++i)
            EXPECT_TRUE(same_voice(mixer_voice(i), voices[i])) << "scene " << scene << " at " << e << " voice " << i;
        for (int id = 0; id < sound_count; ++id)
            EXPECT_EQ(cue_loop_is_on(SoundId(id)), loops[id]) << "scene " << scene << " at " << e << " sound " << id;
    }
    SceneFixture::advance(scene_duration(scene));
    EXPECT_EQ(run_scene(scene), SceneProgress::finished);
}
