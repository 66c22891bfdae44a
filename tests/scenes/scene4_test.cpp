// Scene 4, the portraits and the names: the captions and guessed names drawn for the eight
// portraits, the portraits' order and images, the render job that prepares the next
// portrait (and is finished at once when late), the features' rise and wipes with their
// sparks and strokes, and the cue timeline of a whole run on the recording clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/cues.hpp"
#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "gfx/draw.hpp"
#include "imagery/background_cache.hpp"
#include "imagery/face_stamps.hpp"
#include "imagery/photo_filter.hpp"
#include "scene_support.hpp"
#include "scenes/framework.hpp"
#include "scenes/scene4_portraits.hpp"
#include "scenes/scene4_texts.hpp"
#include "scenes/scene4_wipe.hpp"
#include "scenes/scene_table.hpp"
#include "text/accents.hpp"
#include "text/cp850.hpp"

namespace {

constexpr uint32_t scene4_duration = scene_duration(4);

bool is_female_name(const std::string& name) {
    for (int i = 0; i < first_name_count; ++i)
        if (name == first_name(true, i)) return true;
    return false;
}
bool is_male_name(const std::string& name) {
    for (int i = 0; i < first_name_count; ++i)
        if (name == first_name(false, i)) return true;
    return false;
}

// "a ? b ? c ?" -> {a, b, c}; anything else gives fewer or more parts.
std::vector<std::string> split_names(const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = line.find(" ?", from)) != std::string::npos; from = at + 3)
        parts.push_back(line.substr(from, at - from));
    return parts;
}

int person_figure_count(bool child) {
    int n = 0;
    for (int f = 1; f <= portrait_count; ++f) n += portrait_person(f).child == child;
    return n;
}

// ---------------------------------------------------------------------------------------
// Tables and random choices (no display needed beyond the fonts).

struct TextChoiceTest : SceneFixture {
    void SetUp() override {
        SceneFixture::SetUp();
        scenes_first_use_init();
    }
};

TEST_F(TextChoiceTest, CaptionRestrictionsAndForms) {
    const std::set<int> adults_only{4, 5, 9, 12};
    const std::set<int> children_only{16, 17};
    const std::set<int> two_forms{7, 9, 12, 16};
    for (int k = 0; k < caption_count; ++k) {
        SCOPED_TRACE(k);
        for (int f = 1; f <= portrait_count; ++f) {
            const bool child = portrait_person(f).child;
            const bool expected = adults_only.count(k) ? !child : children_only.count(k) ? child : true;
            EXPECT_EQ(caption_allowed(k, f), expected) << "figure " << f;
        }
        EXPECT_EQ(std::string(caption_text(k, true)) != caption_text(k, false), two_forms.count(k) == 1);
    }
    EXPECT_EQ(person_figure_count(true), 3) << "the boy, the little one and the girl";
    EXPECT_STREQ(caption_text(16, true), "Elle est devenue grande.\nPuis on l'a perdue de vue.");
    EXPECT_STREQ(caption_text(16, false), "Il est devenu grand.\nPuis on l'a perdu de vue.");
}

TEST_F(TextChoiceTest, CaptionsNeverRepeatAndSuitThePerson) {
    const int orders[][portrait_count] = {
        {1, 2, 3, 4, 5, 6, 7, 8},
        {5, 6, 8, 1, 2, 3, 4, 7},  // the three children first
        {8, 7, 6, 5, 4, 3, 2, 1},
    };
    for (const auto& order : orders) {
        for (uint32_t seed = 0; seed < 300; ++seed) {
            Rng rng;
            rng_seed(rng, seed);
            int choice[portrait_count];
            choose_captions(rng, order, choice);
            std::set<int> seen;
            for (int p = 0; p < portrait_count; ++p) {
                ASSERT_GE(choice[p], 0);
                ASSERT_LT(choice[p], caption_count);
                EXPECT_TRUE(seen.insert(choice[p]).second) << "caption " << choice[p] << " twice, seed " << seed;
                EXPECT_TRUE(caption_allowed(choice[p], order[p])) << "seed " << seed << " portrait " << p;
            }
        }
    }
}

TEST_F(TextChoiceTest, NameQuestionsAreThreeDistinctNamesOfTheGenderThatFit) {
    for (bool female : {false, true}) {
        for (uint32_t seed = 0; seed < 200; ++seed) {
            Rng rng;
            rng_seed(rng, seed);
            char line[name_question_bytes];
            compose_name_question(rng, female, line);
            const std::vector<std::string> names = split_names(line);
            ASSERT_EQ(names.size(), 3u) << line;
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u) << line;
            for (const std::string& name : names)
                EXPECT_TRUE(female ? is_female_name(name) : is_male_name(name)) << line;
            EXPECT_LE(name_question_width(line), name_question_max_width) << line;
            EXPECT_EQ(std::string(line).substr(std::string(line).size() - 2), " ?");
        }
    }
}

TEST_F(TextChoiceTest, ATripleTooWideIsReplacedByTheNextOneThatFits) {
    int replaced = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        Rng rng, attempts;
        rng_seed(rng, seed);
        rng_seed(attempts, seed);
        char first[name_question_bytes];
        draw_name_triple(attempts, true, first);
        if (name_question_width(first) <= name_question_max_width) continue;
        ++replaced;
        char expected[name_question_bytes];
        do {
            draw_name_triple(attempts, true, expected);
        } while (name_question_width(expected) > name_question_max_width);
        char line[name_question_bytes];
        compose_name_question(rng, true, line);
        EXPECT_STREQ(line, expected) << "seed " << seed;
        EXPECT_EQ(rng_next(rng), rng_next(attempts)) << "the generator moves on by exactly the attempts made";
    }
    EXPECT_GT(replaced, 10) << "long women's names must give triples wider than the line";
}

// ---------------------------------------------------------------------------------------
// The scene itself, with sounds of its own: one short sample per sound id, so that every
// cue shows up as a voice of a known slot and one-shots end within the tick they start.

// An output device that is not there: the recorder then pulls the mix itself.
struct NoCard final : AudioOutput {
    int open() override { return 0; }
    void* ring() override { return nullptr; }
    uint32_t play_offset_bytes() override { return 0; }
    uint32_t irq_count() override { return 0; }
    void close() override {}
};

// A sound card that never plays, but counts how often the pump looks at it.
struct CountingCard final : AudioOutput {
    std::vector<uint8_t> memory = std::vector<uint8_t>(ring_frames * 2);
    int looks = 0;
    int open() override { return 16; }
    void* ring() override { return memory.data(); }
    uint32_t play_offset_bytes() override {
        ++looks;
        return 0;
    }
    uint32_t irq_count() override { return 0; }
    void close() override {}
};

struct SoundEvent {
    uint32_t elapsed;
    int id;
    int volume;
    int rate;
};

struct PortraitSnapshot {
    int portrait;
    uint32_t start;  // elapsed of its first frame
    int name_tick;
    Glimpse glimpses[glimpse_count];
    int description_glyphs, name_glyphs, caption_glyphs;
};

struct MurmurFade {
    uint32_t elapsed;
    int volume;
    uint32_t ms;
};

int finished_scenes = 0;
bool scene_running = false;
void drive_scene4() {
    if (run_scene(4) == SceneProgress::finished) {
        ++finished_scenes;
        scene_running = false;
    }
}

struct PortraitSceneTest : SceneFixture {
    NoCard no_card;
    CountingCard counting_card;
    int id_of_slot[sample_slot_count];

    void SetUp() override {
        SceneFixture::SetUp();
        audio_stop();
        audio_output_install(&no_card);
        scenes_first_use_init();  // with audio off: no sound of the program's own is loaded
        finished_scenes = 0;
    }
    void TearDown() override {
        // A scene left running would skip its next start's initialisation.
        if (scene_running) {
            advance(scene4_duration);
            drive_scene4();
        }
        audio_stop();  // frees the samples
        audio_output_install(nullptr);
        for (int id = 0; id < sound_count; ++id) {
            set_sound_slot(SoundId(id), -1);
            set_loop_flag(SoundId(id), 0);
        }
        SceneFixture::TearDown();
    }

    // Audio on, for a recording without a card, or live on the counting card.
    void start_audio(bool live) {
        if (live) {
            audio_output_install(&counting_card);
            ASSERT_EQ(audio_start(), AudioStart::running);
        } else {
            ASSERT_EQ(audio_start_recording(), AudioStart::no_device);
        }
        std::fill(std::begin(id_of_slot), std::end(id_of_slot), -1);
        for (int id = 0; id < sound_count; ++id) {
            int slot = 0;
            while (slot < sample_slot_count && mixer_sample(slot)->data) ++slot;
            ASSERT_LT(slot, sample_slot_count);
            Sample* s = mixer_sample(slot);
            s->data = new int16_t[32];
            std::fill(s->data, s->data + 32, int16_t{100});
            s->frames = 32;
            s->ratio = 1u << 16;
            s->source_rate = 22050;
            s->source_bits = 16;
            set_sound_slot(SoundId(id), slot);
            set_loop_flag(SoundId(id), 0);
            id_of_slot[slot] = id;
        }
    }

    // One main-loop pass of a recording: the clock moves, the scene runs (and is looked at
    // before the sound of the tick is mixed, while its one-shots are still playing), a tick
    // of sound is made.
    template <typename Look>
    static void pass(Look look) {
        advance(1);
        drive_scene4();
        look();
        int16_t samples[315];
        audio_render_for_recording(samples, 315);
    }
    static void pass() {
        pass([] {});
    }
    static void start_scene() {
        ASSERT_FALSE(scene_running);
        drive_scene4();
        scene_running = true;
        ASSERT_EQ(portrait_scene().current_portrait, -1);
        ASSERT_EQ(scene_elapsed(), 0u);
    }
    static void run_to(uint32_t elapsed) {
        while (finished_scenes == 0 && scene_elapsed() < elapsed) pass();
    }
};

TEST_F(PortraitSceneTest, PortraitOrderImagesAndTexts) {
    start_scene();
    const PortraitScene& s = portrait_scene();
    int order[portrait_count];
    View views[portrait_count];
    portrait_views(order, views);
    std::set<int> figures;
    for (int p = 0; p < portrait_count; ++p) {
        EXPECT_EQ(s.portrait_order[p], order[p]);
        EXPECT_EQ(std::memcmp(&s.portrait_view[p], &views[p], sizeof(View)), 0) << p;
        figures.insert(order[p]);
        const Person& person = portrait_person(order[p]);
        EXPECT_TRUE(caption_allowed(s.caption_choice[p], order[p])) << p;
        for (const std::string& name : split_names(s.name_question[p]))
            EXPECT_TRUE(person.female ? is_female_name(name) : is_male_name(name)) << s.name_question[p];
    }
    EXPECT_EQ(figures.size(), 8u) << "every person once";
    EXPECT_EQ(portrait_image(0), background_image(8));
    EXPECT_EQ(portrait_image(1), background_image(9));
    EXPECT_EQ(portrait_image(2), scratch_buffer(0));
    EXPECT_EQ(portrait_image(3), scratch_buffer(1));
    EXPECT_EQ(portrait_image(7), scratch_buffer(1));
    EXPECT_TRUE(background_job_done(6) && background_job_done(7)) << "the first two portraits are ready at the start";

    // Each portrait types its own person's description, names and caption.
    run_to(opening_ticks + 1);
    for (int p = 0; p < portrait_count; ++p) {
        SCOPED_TRACE(p);
        setup_portrait(p);
        const Person& person = portrait_person(s.portrait_order[p]);
        TextLayout expected;
        text_layout_init(expected, 80);
        struct Case {
            const TextLayout& shown;
            const FontContext& font;
            std::string text;
            int x, y, width;
        } cases[] = {
            {s.description, font_small(), person.description, 60, 147, 200},
            {s.names, font_medium(), s.name_question[p], 60, 157, 200},
            {s.caption, font_small(), caption_text(s.caption_choice[p], person.female), 48, 180, 224},
        };
        for (const Case& c : cases) {
            layout_text_accented(expected, c.font, c.text.c_str(), c.x, c.y, c.width, align_centre);
            ASSERT_EQ(c.shown.count, expected.count) << c.text;
            for (int g = 0; g < expected.count; ++g) {
                EXPECT_EQ(c.shown.glyphs[g].ch, expected.glyphs[g].ch) << c.text;
                EXPECT_EQ(c.shown.glyphs[g].x, expected.glyphs[g].x) << c.text;
                EXPECT_EQ(c.shown.glyphs[g].y, expected.glyphs[g].y) << c.text;
            }
        }
        release_accents(expected);
        text_layout_free(expected);
    }
}

TEST_F(PortraitSceneTest, AStartAgainMakesTheSameChoices) {
    start_scene();
    const PortraitScene first = portrait_scene();
    run_to(scene4_duration - 1);
    ASSERT_EQ(finished_scenes, 0) << "still one pass to go";
    pass();
    ASSERT_EQ(finished_scenes, 1);
    start_scene();
    const PortraitScene& again = portrait_scene();
    for (int p = 0; p < portrait_count; ++p) {
        EXPECT_EQ(again.caption_choice[p], first.caption_choice[p]);
        EXPECT_STREQ(again.name_question[p], first.name_question[p]);
    }
}

// The render job that prepares a portrait is completed at once when its portrait begins,
// however far behind it fell, while the sound card is kept fed.
TEST_F(PortraitSceneTest, ALateRenderJobIsCompletedWhenItsPortraitBegins) {
    struct Case {
        uint32_t run_to;   // frames drawn normally up to here
        int portrait;      // then a stall to just after this portrait's start
        int next_pending;  // the job started next
    };
    const Case cases[] = {
        {opening_ticks + portrait_ticks + 30, 2, 3},  // the job started at portrait 1 fell behind
        {3, 2, 3},                                    // portrait 1 never drawn: the job never ran
        {3, 7, -1},                                   // the last portrait: completed, nothing after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portrait);
        start_audio(true);
        start_scene();
        run_to(c.run_to);
        const PortraitScene& s = portrait_scene();
        if (c.run_to > opening_ticks + portrait_ticks) {
            ASSERT_EQ(s.pending_portrait, 2);
            ASSERT_GT(s.job.rows_done, 0);
            ASSERT_LT(s.job.rows_done, 200);
        }
        const int looks = counting_card.looks;
        advance(opening_ticks + portrait_ticks * static_cast<uint32_t>(c.portrait) + 1 - scene_elapsed());
        drive_scene4();
        EXPECT_EQ(s.current_portrait, c.portrait);
        EXPECT_EQ(s.prepared_portrait, c.portrait);
        EXPECT_EQ(s.pending_portrait, c.next_pending);
        if (c.next_pending >= 0) {
            EXPECT_EQ(s.job.rows_done, 0) << "the next job starts after the late one";
        }
        EXPECT_GE(counting_card.looks - looks, 15) << "the sound is pumped between slices of the job";

        std::vector<uint8_t> expected(screen_bytes);
        RenderJob job;
        render_job_init(&job, &s.portrait_view[c.portrait], 0, render_all_figures, expected.data(), nullptr,
                        screen_width, screen_height);
        ASSERT_TRUE(render_job_step(&job, screen_height));
        EXPECT_EQ(std::memcmp(portrait_image(c.portrait), expected.data(), screen_bytes), 0);

        // The scene ends (its clean-up frees the layouts) before the next case starts it again.
        advance(scene4_duration - scene_elapsed());
        drive_scene4();
        ASSERT_EQ(finished_scenes, 1);
        finished_scenes = 0;
        audio_stop();
    }
}

// Portrait p's picture with and without features, compared with the bare zoomed image.
TEST_F(PortraitSceneTest, FeaturesRiseAreWipedAndThenStayAway) {
    start_scene();
    run_to(opening_ticks + 1);
    const PortraitScene& s = portrait_scene();
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        setup_portrait(p);
        const int n = s.name_tick;
        auto in_glimpse = [&](int t) {
            for (const Glimpse& g : s.glimpses)
                if (t >= g.start && t < g.start + g.length) return true;
            return false;
        };
        struct Case {
            int t;
            bool features;
        } cases[] = {
            {n - 1, false},            // not yet risen (no glimpse falls at this t, see below)
            {n + 60, true},            // rising
            {n + 91 + 20, true},       // first sweep
            {n + 91 + 42 + 41, true},  // end of the second sweep
            {n + 217, false},          // after the third sweep
            {std::max(n + 217, 700), false},
        };
        for (const Case& c : cases) {
            if (!c.features && in_glimpse(c.t)) continue;
            SCOPED_TRACE(c.t);
            draw_portrait_picture(p, c.t);
            std::vector<uint8_t> drawn(back_buffer(), back_buffer() + screen_bytes);
            int cx, cy, hw, hh;
            view_figure_rect(&s.portrait_view[p], s.portrait_order[p], &cx, &cy, &hw, &hh);
            zoom_image(portrait_image(p), cx, cy, 256 + c.t * 30 / 770);
            const bool same = std::memcmp(drawn.data(), back_buffer(), screen_bytes) == 0;
            EXPECT_EQ(same, !c.features);
        }
    }
}

// The glass notes, the whoosh, the murmur and the sparks belong to the scene's update:
// drawing a whole portrait, glimpses, rise and wipes included, starts and fades nothing
// and takes nothing from the scene's Rng.
TEST_F(PortraitSceneTest, ThePictureIsDrawnWithoutASoundOrARandomNumber) {
    start_audio(false);
    start_scene();
    run_to(opening_ticks + 1);
    ASSERT_TRUE(cue_loop_is_on(sound_murmure));
    const PortraitScene& s = portrait_scene();
    setup_portrait(1);  // its piano note is the update's, played here before the look
    const uint32_t serial = mixer_voice_serial();
    Voice before[voice_count];
    for (int i = 0; i < voice_count; ++i) before[i] = mixer_voice(i);
    const Rng rng_before = s.rng;
    int glimpse_frames = 0;
    for (int t = 0; t < static_cast<int>(portrait_ticks); ++t) {
        draw_portrait_picture(1, t);
        for (const Glimpse& g : s.glimpses) glimpse_frames += t == g.start;
    }
    ASSERT_GT(glimpse_frames, 0);
    ASSERT_LT(s.name_tick + 217, static_cast<int>(portrait_ticks)) << "the rise and all three sweeps were drawn";
    EXPECT_EQ(mixer_voice_serial(), serial) << "no sound started";
    EXPECT_TRUE(rng_before.s0 == s.rng.s0 && rng_before.s1 == s.rng.s1 && rng_before.s2 == s.rng.s2 &&
                rng_before.s3 == s.rng.s3);
    for (int i = 0; i < voice_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mixer_voice(i).active, before[i].active);
        EXPECT_EQ(mixer_voice(i).volume_target, before[i].volume_target);
        EXPECT_EQ(mixer_voice(i).volume_left, before[i].volume_left) << "no fade begun";
    }
}

TEST_F(PortraitSceneTest, TheWholeSceneOnTheRecordingClock) {
    start_audio(false);
    std::vector<SoundEvent> events;
    std::vector<PortraitSnapshot> portraits;
    std::vector<MurmurFade> fades;
    std::vector<int> pending_seen;
    uint32_t serial = mixer_voice_serial();
    const int murmur_slot = sound_slot(sound_murmure);
    uint32_t murmur_stopped = 0;
    int32_t murmur_left = 0;

    auto observe = [&] {
        const uint32_t e = scene_elapsed();
        for (int i = 0; i < voice_count; ++i) {
            const Voice& v = mixer_voice(i);
            if (!v.active || v.serial < serial) continue;  // serial: the next one to be given
            events.push_back({e, id_of_slot[v.slot], v.volume >> 16, v.rate >> 8});
        }
        serial = mixer_voice_serial();
        // A fade begun in this pass: more of it left than a pass ago.
        for (int i = 0; i < voice_count; ++i) {
            const Voice& v = mixer_voice(i);
            if (!v.active || v.slot != murmur_slot) continue;
            if (v.volume_left > murmur_left) {
                for (uint32_t ms : {1200u, 2500u, 3500u})
                    if (v.volume_left == static_cast<int32_t>(ms_to_samples(ms)))
                        fades.push_back({e, v.volume_target, ms});
            }
            murmur_left = v.volume_left;
        }
        if (!murmur_stopped && !cue_loop_is_on(sound_murmure)) murmur_stopped = e;
        const PortraitScene& s = portrait_scene();
        if (s.current_portrait >= 0 && (portraits.empty() || portraits.back().portrait != s.current_portrait)) {
            PortraitSnapshot snap{s.current_portrait, e, s.name_tick, {}, s.description.count, s.names.count,
                                  s.caption.count};
            std::copy(std::begin(s.glimpses), std::end(s.glimpses), snap.glimpses);
            portraits.push_back(snap);
        }
        pending_seen.push_back(s.pending_portrait);
    };

    start_scene();
    observe();
    const int question_glyphs = portrait_scene().question.count;
    while (finished_scenes == 0)
        pass([&] {
            if (finished_scenes == 0) observe();
        });
    EXPECT_FALSE(cue_loop_is_on(sound_murmure));

    auto events_of = [&](int id, uint32_t from, uint32_t to) {
        std::vector<SoundEvent> found;
        for (const SoundEvent& ev : events)
            if (ev.id == id && ev.elapsed >= from && ev.elapsed < to) found.push_back(ev);
        return found;
    };

    // The opening: the question typed at 4 ticks a glyph, one knock per glyph.
    EXPECT_EQ(question_glyphs, 15);
    EXPECT_EQ(events_of(16, 0, opening_ticks).size(), static_cast<size_t>(question_glyphs));

    ASSERT_EQ(portraits.size(), 8u) << "nothing is set up after portrait 7";
    EXPECT_EQ(events_of(8, 0, scene4_duration).size(), 8u) << "one piano note per portrait";
    for (const PortraitSnapshot& ps : portraits) {
        SCOPED_TRACE(ps.portrait);
        const uint32_t start = opening_ticks + portrait_ticks * static_cast<uint32_t>(ps.portrait);
        const uint32_t end = ps.portrait == 7 ? scene4_duration : start + portrait_ticks;
        EXPECT_GE(ps.start, start);
        EXPECT_LT(ps.start, start + 3);

        const auto piano = events_of(8, start, end);
        ASSERT_EQ(piano.size(), 1u);
        EXPECT_EQ(piano[0].elapsed, ps.start);
        EXPECT_EQ(piano[0].volume, 150);

        // A glass note as each glimpse that is on begins; the fourth may be off.
        std::vector<uint32_t> glimpse_starts;
        for (const Glimpse& g : ps.glimpses) {
            if (g.start < 0) continue;
            EXPECT_GE(g.start, 105);
            EXPECT_LT(g.start, 630);
            glimpse_starts.push_back(start + static_cast<uint32_t>(g.start));
        }
        const auto glass = events_of(9, start, end);
        ASSERT_EQ(glass.size(), glimpse_starts.size());
        std::sort(glimpse_starts.begin(), glimpse_starts.end());
        for (size_t i = 0; i < glass.size(); ++i) {
            EXPECT_GE(glass[i].elapsed, glimpse_starts[i]);
            EXPECT_LT(glass[i].elapsed, glimpse_starts[i] + 3);
            EXPECT_EQ(glass[i].volume, 100);
        }

        // The murmur swells as the features rise and recedes as the wipes begin.
        const uint32_t rise = start + static_cast<uint32_t>(ps.name_tick);
        std::vector<MurmurFade> mine;
        for (const MurmurFade& f : fades)
            if (f.elapsed >= start && f.elapsed < end && f.ms != 3500) mine.push_back(f);
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_EQ(mine[0].volume, 150);
        EXPECT_EQ(mine[0].ms, 1200u);
        EXPECT_GE(mine[0].elapsed, rise);
        EXPECT_LE(mine[0].elapsed, rise + 2);
        EXPECT_EQ(mine[1].volume, 45);
        EXPECT_EQ(mine[1].ms, 2500u);
        EXPECT_GE(mine[1].elapsed, rise + 91);
        EXPECT_LE(mine[1].elapsed, rise + 93);

        // A whoosh on the first frame of each of the three sweeps, pitched by direction.
        const auto whoosh = events_of(4, start, end);
        ASSERT_EQ(whoosh.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const uint32_t first = rise + 91 + 42 * static_cast<uint32_t>(i);
            EXPECT_GE(whoosh[i].elapsed, first);
            EXPECT_LT(whoosh[i].elapsed, first + 3);
            EXPECT_EQ(whoosh[i].volume, 170);
            EXPECT_EQ(whoosh[i].rate, semitone_rate(i == 1 ? 11 : 14));
        }

        // Knocks while each text is typed: one per frame in which glyphs appear. The names
        // come one glyph a frame; the other two texts one or two.
        const size_t description_knocks = events_of(16, start + 42, start + 127).size();
        EXPECT_GE(description_knocks, static_cast<size_t>(ps.description_glyphs) / 2);
        EXPECT_LE(description_knocks, static_cast<size_t>(ps.description_glyphs));
        EXPECT_EQ(events_of(16, start + 127, start + 379).size(), static_cast<size_t>(ps.name_glyphs));
        const size_t caption_knocks = events_of(16, start + 379, end).size();
        EXPECT_GE(caption_knocks, static_cast<size_t>(ps.caption_glyphs) / 2);
        EXPECT_LE(caption_knocks, static_cast<size_t>(ps.caption_glyphs));
    }

    // The murmur is let go over 3.5 s once tick 6300 has passed.
    EXPECT_GT(murmur_stopped, 6300u);
    EXPECT_LE(murmur_stopped, 6303u);
    ASSERT_FALSE(fades.empty());
    EXPECT_EQ(fades.back().ms, 3500u);
    EXPECT_EQ(fades.back().volume, 0);
    EXPECT_EQ(pending_seen.back(), -1);
}

// Every letter under the portraits must stand out from what lies behind it, light faces
// included. A letter's contrast in a frame is the median shown luminance (0..255) of its
// pixels less the median of the pixels around it (next to one of its pixels and not
// letters themselves). The text's figure is the smallest over all letters of all frames up
// to the fade-out. The film's scratches and hair are kept off the screen, and letter
// pixels under a speck of dust (not what the grain and vignette make of the letter's
// colour) are left out: they cover letters whatever lies behind them.
TEST_F(PortraitSceneTest, EveryLetterUnderThePortraitsStandsOutFromWhatIsBehindIt) {
    constexpr uint32_t fade_out_start = 6335;
    constexpr uint8_t no_ink = 224;
    const PortraitScene& s = portrait_scene();
    const TextLayout* const texts[3] = {&s.description, &s.names, &s.caption};
    constexpr int text_colours[3] = {84, 116, 92};
    constexpr int text_heights[3] = {8, 16, 8};
    double least[3] = {255, 255, 255};
    int frames_measured = 0;
    std::vector<uint8_t> shown(screen_bytes);
    std::vector<uint8_t> ink(screen_bytes);
    int frames_seen = scope.fake.frames_shown;
    const uint8_t* filter = photo_filter_table(3);  // the scene's grain strength
    constexpr int vignette_depth = 13;
    auto keep_film_damage_off_screen = [] {
        for (int i = 0; i < 3; ++i) film_scratches()[i] = {-100, 1000, 0, 0, 0};
        *film_hair() = {1000, -1000, -1000, 0, 0};
    };
    auto shows_its_ink = [&](int shown_index, int ink_colour, int at) {
        const int v = std::min<int>(vignette_map()[at], vignette_depth);
        for (int n = 0; n < grain_values; ++n)
            if (filter[(v << 12) | (ink_colour << 4) | n] == shown_index) return true;
        return false;
    };
    auto measure = [&] {
        keep_film_damage_off_screen();
        const bool drew = scope.fake.frames_shown != frames_seen;
        frames_seen = scope.fake.frames_shown;
        const uint32_t e = scene_elapsed();
        if (!drew || finished_scenes > 0 || s.current_portrait < 0 || e >= fade_out_start) return;
        const int t = static_cast<int>(e - opening_ticks - portrait_ticks * static_cast<uint32_t>(s.current_portrait));
        std::memcpy(shown.data(), back_buffer(), screen_bytes);
        // The finished frame was shaken: what is drawn at (x, y) is shown at (x + dx, y + dy).
        const int dx = s.shake_dx;
        const int dy = s.shake_dy;
        auto on_screen = [&](int x, int y) {
            return x >= 0 && x < screen_width && y >= 0 && y < screen_height && x + dx >= 0 && x + dx < screen_width &&
                   y + dy >= 0 && y + dy < screen_height;
        };
        auto luminance = [&](int x, int y) {
            return shown_colour(shown[(y + dy) * screen_width + x + dx]).luminance();
        };
        // Where the letters are: the texts drawn alone on an empty screen, each in its colour.
        std::memset(back_buffer(), no_ink, screen_bytes);
        draw_portrait_texts(t);
        std::memcpy(ink.data(), back_buffer(), screen_bytes);
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            const TextLayout& tl = *texts[k];
            for (int g = 0; g < tl.count; ++g) {
                const PlacedGlyph& glyph = tl.glyphs[g];
                std::vector<double> letter;
                std::vector<double> around;
                std::set<int> seen;
                for (int y = glyph.y - 4; y < glyph.y + text_heights[k]; ++y)
                    for (int x = glyph.x; x < glyph.x + 8; ++x) {
                        if (!on_screen(x, y) || ink[y * screen_width + x] != text_colours[k]) continue;
                        // A pixel belongs to the glyph whose cell it lies in (cells do not overlap).
                        if (g + 1 < tl.count && tl.glyphs[g + 1].line == glyph.line && x >= tl.glyphs[g + 1].x)
                            continue;
                        const int at = (y + dy) * screen_width + x + dx;
                        if (shows_its_ink(shown[at], text_colours[k], at)) letter.push_back(luminance(x, y));
                        for (int v = y - 1; v <= y + 1; ++v)
                            for (int u = x - 1; u <= x + 1; ++u)
                                if (on_screen(u, v) && ink[v * screen_width + u] == no_ink &&
                                    seen.insert(v * screen_width + u).second)
                                    around.push_back(luminance(u, v));
                    }
                if (letter.empty() || around.empty()) continue;
                const auto median = [](std::vector<double>& v) {
                    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                    return v[v.size() / 2];
                };
                least[k] = std::min(least[k], median(letter) - median(around));
                any = true;
            }
        }
        std::memcpy(back_buffer(), shown.data(), screen_bytes);
        frames_measured += any;
    };
    start_scene();
    ASSERT_TRUE(filter && vignette_map());
    keep_film_damage_off_screen();
    while (finished_scenes == 0) pass(measure);
    std::printf("letter contrast over %d frames: description %.1f, names %.1f, caption %.1f\n", frames_measured,
                least[0], least[1], least[2]);
    EXPECT_GT(frames_measured, 1500);
    for (int k = 0; k < 3; ++k) EXPECT_GE(least[k], 40.0) << "text " << k;
}

TEST_F(PortraitSceneTest, TheFourthGlimpseIsSwitchedOffOneTimeInThree) {
    start_scene();
    int off = 0;
    for (int n = 0; n < 600; ++n) {
        setup_portrait(n % portrait_count);
        const PortraitScene& s = portrait_scene();
        for (int i = 0; i < 3; ++i) EXPECT_GE(s.glimpses[i].start, 105);
        off += s.glimpses[3].start == -1000;
        EXPECT_GE(s.name_tick, 210);
        EXPECT_LT(s.name_tick, 490);
    }
    EXPECT_GT(off, 150);
    EXPECT_LT(off, 250);
}

// ---------------------------------------------------------------------------------------
// Sparks, wipes and strokes on a plain frame.

struct WipeTest : SceneFixture {
    Rng rng;
    void SetUp() override {
        SceneFixture::SetUp();
        scenes_first_use_init();
        rng_seed(rng, 77);
        free_sparks();
    }
};

TEST_F(WipeTest, SparksTakeFreeRecordsUntilAllFortyAreLive) {
    for (int i = 0; i < spark_count + 5; ++i) spawn_spark(rng, 100, 50);
    for (int i = 0; i < spark_count; ++i) {
        const Spark& s = sparks()[i];
        EXPECT_EQ(s.x, 100 * 256);
        EXPECT_EQ(s.y, 50 * 256);
        EXPECT_GE(s.vx, -60);
        EXPECT_LE(s.vx, 60);
        EXPECT_GE(s.vy, -40);
        EXPECT_LE(s.vy, 30);
        EXPECT_GE(s.life, 20);
        EXPECT_LT(s.life, 45);
        EXPECT_GE(s.colour, 80);
        EXPECT_LT(s.colour, 115);
    }
    free_sparks();
    for (int i = 0; i < spark_count; ++i) EXPECT_LE(sparks()[i].life, 0);
}

TEST_F(WipeTest, SparksFallAndDieAtTheTextBand) {
    // One spark, placed by hand: moving left slowly, then falling.
    spawn_spark(rng, 10, 140);
    Spark& s = const_cast<Spark&>(sparks()[0]);
    s.vx = -1;  // 3 * -1 / 2 truncates to -1, not -2
    s.vy = -20;
    s.life = 30;
    s.colour = 90;
    clear_back_buffer(0);
    move_sparks();
    draw_sparks();
    EXPECT_EQ(s.x, 10 * 256 - 1);
    EXPECT_EQ(s.vy, -6);
    EXPECT_EQ(s.y, 140 * 256 - 9);  // 3 * -6 / 2
    EXPECT_EQ(s.life, 29);
    EXPECT_EQ(back_buffer()[139 * 320 + 9], 90) << "drawn at (x / 256, y / 256) truncated toward zero";
    EXPECT_EQ(back_buffer()[139 * 320 + 10], 65) << "with a darker pixel to its right";
    int steps = 1;
    while (s.life > 0 && steps < 40) {
        move_sparks();
        draw_sparks();
        ++steps;
    }
    EXPECT_EQ(s.life, 0);
    EXPECT_GT(s.y / 256, spark_floor_row);
    EXPECT_LT(steps, 29) << "dies by falling, not by age";
    for (int y = spark_floor_row + 1; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(back_buffer()[y * 320 + x], 0) << "nothing drawn below the floor";
}

TEST_F(WipeTest, ASparkIsDrawnOnItsLastStepAndNotAfter) {
    spawn_spark(rng, 50, 40);
    Spark& s = const_cast<Spark&>(sparks()[0]);
    s.vx = 0;
    s.vy = 0;
    s.life = 1;
    s.colour = 100;
    clear_back_buffer(0);
    move_sparks();
    ASSERT_EQ(s.life, 0);
    draw_sparks();
    EXPECT_EQ(back_buffer()[40 * 320 + 50], 100) << "shown in the step that ends its life";
    clear_back_buffer(0);
    move_sparks();
    draw_sparks();
    EXPECT_EQ(back_buffer()[40 * 320 + 50], 0) << "a free record is not drawn";
}

// A box of plain face colour away from any head (the stamps then change nothing), swept
// half way: behind and ahead of the band the face stays, inside it is lighter, at its
// leading edge darker.
TEST_F(WipeTest, TheSweepBandIsLighterWithADarkLeadingEdge) {
    View far_away{100000.0f, 100000.0f, 1.0f, 1.0f};
    struct Case {
        int t;  // 21: first sweep half way; 63: second sweep (backwards) half way
        int direction;
    };
    for (const Case c : {Case{21, 1}, Case{63, -1}}) {
        SCOPED_TRACE(c.t);
        clear_back_buffer(20);
        fill_rect(10, 50, 110, 150, 140);
        face_wipe(far_away, 3, c.t, 60, 100, 50, 50);
        int lighter = 0, darker = 0;
        for (int y = 50; y <= 150; ++y) {
            for (int x = 10; x <= 110; ++x) {
                const int proj = (8 * ((x - 60) * 100 / 50) + 6 * ((y - 100) * 100 / 50)) / 10;
                const int pixel = back_buffer()[y * 320 + x];
                const bool in_band = proj >= -26 && proj <= 26;
                const bool leading = c.direction > 0 ? proj > 21 : proj < -21;
                if (!in_band) {
                    ASSERT_EQ(pixel, 140) << x << "," << y;
                } else if (leading) {
                    ASSERT_EQ(pixel, 137) << x << "," << y;
                    ++darker;
                } else {
                    ASSERT_GE(pixel, 144) << x << "," << y;
                    ASSERT_LE(pixel, 147) << x << "," << y;
                    ++lighter;
                }
            }
        }
        EXPECT_GT(lighter, 1000);
        EXPECT_GT(darker, 100);
        EXPECT_EQ(back_buffer()[10 * 320 + 10], 20) << "outside the box nothing changes";
    }
}

TEST_F(WipeTest, SweepsRevealTheAfterFaceAndShedSparksInsideTheFace) {
    // A real head: the first portrait of the cache, drawn as the scene draws it.
    int order[portrait_count];
    View views[portrait_count];
    portrait_views(order, views);
    const uint8_t* image = background_get(8);
    const int figure = order[0];
    int cx, cy, hw, hh;
    view_figure_rect(&views[0], figure, &cx, &cy, &hw, &hh);
    auto stamped = [&](int strength) {
        std::memcpy(back_buffer(), image, screen_bytes);
        draw_face_stamp(&views[0], figure, strength, 0, 0, 40, 0, 0, figure * 977);
        return std::vector<uint8_t>(back_buffer(), back_buffer() + screen_bytes);
    };
    struct Case {
        int t;
        int strength;  // the face left everywhere when the line is past the whole box
    };
    // t = 0: the line has not entered (all before); t = 41, 83, 125: a sweep has passed.
    for (const Case c : {Case{0, 150}, Case{41, 95}, Case{83, 45}, Case{125, 0}}) {
        SCOPED_TRACE(c.t);
        const std::vector<uint8_t> expected = stamped(c.strength);
        std::memcpy(back_buffer(), image, screen_bytes);
        face_wipe(views[0], figure, c.t, cx, cy, hw, hh);
        int differ = 0;
        for (int y = std::max(cy - hh, 0); y <= std::min(cy + hh, 199); ++y)
            for (int x = std::max(cx - hw, 0); x <= std::min(cx + hw, 319); ++x) {
                const int rx = (x - cx) * 100 / hw, ry = (y - cy) * 100 / hh;
                if ((8 * rx + 6 * ry) / 10 > 120 || (8 * rx + 6 * ry) / 10 < -120) continue;  // near the band
                differ += back_buffer()[y * 320 + x] != expected[y * 320 + x];
            }
        EXPECT_EQ(differ, 0);
    }
    // Half way through each sweep, the line crosses the face: its sparks start inside it.
    for (int t : {21, 63, 105}) {
        SCOPED_TRACE(t);
        free_sparks();
        for (int frame = 0; frame < 10; ++frame) shed_sparks(rng, t, cx, cy, hw, hh);
        int shed = 0;
        for (int i = 0; i < spark_count; ++i) {
            const Spark& s = sparks()[i];
            if (s.life <= 0) continue;
            ++shed;
            const int a = (s.x / 256 - cx) * 100 / hw, b = (s.y / 256 - cy) * 100 / hh;
            EXPECT_LT(a * a + b * b, 9000 + 400) << "sparks start inside the face";
        }
        EXPECT_GT(shed, 0);
    }
}

TEST_F(WipeTest, AStrokeCrossesOutOneWordAndGrowsOverTenTicks) {
    TextLayout names;
    text_layout_init(names, 80);
    layout_text_accented(names, font_medium(), "Marcel ? Émile ? Jules ?", 60, 157, 200, align_centre);
    auto span_of = [&](int word, int& x0, int& x1) {
        x0 = 1000;
        x1 = -1;
        for (int g = 0; g < names.count; ++g) {
            if (names.glyphs[g].word != word) continue;
            x0 = std::min<int>(x0, names.glyphs[g].x);
            x1 = std::max(x1, names.glyphs[g].x + glyph_advance(font_medium(), names.glyphs[g].ch));
        }
    };
    auto stroke_columns = [&](int& first, int& last) {
        first = 1000;
        last = -1;
        for (int y = 150; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (back_buffer()[y * 320 + x] == 116) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
    };
    for (int word : {0, 2}) {
        SCOPED_TRACE(word);
        int x0, x1;
        span_of(word, x0, x1);
        ASSERT_LT(x0, x1);
        const int full = x1 - x0 + 4;
        for (int t : {1, 5, 10, 30}) {
            clear_back_buffer(0);
            strike_word(names, font_medium(), word, t, 116);
            int first, last;
            stroke_columns(first, last);
            EXPECT_EQ(first, x0 - 2) << t;
            EXPECT_EQ(last, x0 - 2 + full * std::min(t, 10) / 10) << t;
        }
    }
    clear_back_buffer(0);
    strike_word(names, font_medium(), 9, 10, 116);
    int first, last;
    stroke_columns(first, last);
    EXPECT_EQ(last, -1) << "a word that is not there is not struck";
    release_accents(names);
    text_layout_free(names);
}

}  // namespace
