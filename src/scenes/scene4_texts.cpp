// Who the people of the portrait scene are and which captions suit them (the words are in
// scene_texts.hpp), and the random choices made from them at each start of the scene.
#include "scenes/scene4_texts.hpp"

#include <array>
#include <cstdio>
#include <iterator>

#include "scenes/framework.hpp"
#include "scenes/scene_texts.hpp"
#include "text/cp850.hpp"
#include "text/font_context.hpp"

namespace {

// Figure number - 1 -> who the person is (words in scene_texts.hpp), whether a woman or a child.
constexpr Person people[portrait_count] = {
    {portrait_descriptions[0], false, false}, {portrait_descriptions[1], true, false},
    {portrait_descriptions[2], false, false}, {portrait_descriptions[3], true, false},
    {portrait_descriptions[4], false, true},  {portrait_descriptions[5], false, true},
    {portrait_descriptions[6], true, false},  {portrait_descriptions[7], true, true},
};

// Caption number -> its two forms (scene_texts.hpp) and who may receive it.
constexpr CaptionFor caption_given_to[caption_count] = {
    caption_any,    caption_any, caption_any, caption_any,    caption_adults,   caption_adults,
    caption_any,    caption_any, caption_any, caption_adults, caption_any,      caption_any,
    caption_adults, caption_any, caption_any, caption_any,    caption_children, caption_children,
};

constexpr std::array<Caption, caption_count> make_captions() {
    std::array<Caption, caption_count> all{};
    for (int k = 0; k < caption_count; ++k) all[k] = {caption_masculine[k], caption_feminine[k], caption_given_to[k]};
    return all;
}
constexpr std::array<Caption, caption_count> captions = make_captions();

static_assert(std::size(portrait_descriptions) == portrait_count && std::size(caption_masculine) == caption_count &&
              std::size(caption_feminine) == caption_count && std::size(male_first_names) == first_name_count &&
              std::size(female_first_names) == first_name_count);

int clamp_index(int i, int count) { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

}  // namespace

const Person& portrait_person(int figure) { return people[clamp_index(figure - 1, portrait_count)]; }

const char* first_name(bool female, int index) {
    const int i = clamp_index(index, first_name_count);
    return female ? female_first_names[i] : male_first_names[i];
}

const Caption& portrait_caption(int caption) { return captions[clamp_index(caption, caption_count)]; }

const char* caption_text(int caption, bool female) {
    const Caption& c = portrait_caption(caption);
    return female && c.feminine ? c.feminine : c.masculine;
}

bool caption_allowed(int caption, int figure) {
    const bool child = portrait_person(figure).child;
    switch (portrait_caption(caption).given_to) {
    case caption_adults: return !child;
    case caption_children: return child;
    default: return true;
    }
}

void choose_captions(Rng& rng, const int order[portrait_count], int choice[portrait_count]) {
    bool used[caption_count] = {};
    for (int p = 0; p < portrait_count; ++p) {
        int k;
        // Eight portraits against eighteen captions, of which at least twelve suit anyone:
        // a free caption always exists.
        do {
            k = static_cast<int>(rng_below(rng, caption_count));
        } while (used[k] || !caption_allowed(k, order[p]));
        used[k] = true;
        choice[p] = k;
    }
}

void draw_name_triple(Rng& rng, bool female, char out[name_question_bytes]) {
    const int x = static_cast<int>(rng_below(rng, first_name_count));
    int y;
    do {
        y = static_cast<int>(rng_below(rng, first_name_count));
    } while (y == x);
    int z;
    do {
        z = static_cast<int>(rng_below(rng, first_name_count));
    } while (z == x || z == y);
    std::snprintf(out, name_question_bytes, name_question_format, first_name(female, x), first_name(female, y),
                  first_name(female, z));
}

int name_question_width(const char* utf8) { return text_width(font_medium(), utf8_to_cp850(utf8)); }

void compose_name_question(Rng& rng, bool female, char out[name_question_bytes]) {
    // Short names of either list fit easily, so the drawing ends after a few attempts.
    do {
        draw_name_triple(rng, female, out);
    } while (name_question_width(out) > name_question_max_width);
}
