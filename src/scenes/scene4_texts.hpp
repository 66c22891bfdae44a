// The words of the portrait scene: who the eight people of the photograph are, the first
// names that might have been theirs, the captions of what is remembered of them, and the
// drawing of a caption and a triple of guessed names for each portrait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagery/photo_model.hpp"
#include "util/random.hpp"

constexpr int portrait_count = photo_figure_count;
constexpr int first_name_count = 20;
constexpr int caption_count = 18;
// The guessed names must fit under the portrait on one line of the medium font.
constexpr int name_question_max_width = 200;
constexpr size_t name_question_bytes = 80;

// Who may be given a caption.
enum CaptionFor : int { caption_any = 0, caption_adults = 1, caption_children = 2 };

struct Person {
    const char* description;  // UTF-8, as typed under the portrait
    bool female;
    bool child;
};

struct Caption {
    const char* masculine;  // UTF-8; a line feed breaks the line
    const char* feminine;   // null where the caption has one form for both
    CaptionFor given_to;
};

// Figure 1..8 (the photograph model's numbering) -> the person.
const Person& portrait_person(int figure);
// Index 0..19 -> a first name of that gender (UTF-8).
const char* first_name(bool female, int index);
// Caption 0..17.
const Caption& portrait_caption(int caption);
// The caption's text in the form for a woman or for a man.
const char* caption_text(int caption, bool female);

// Whether the caption may be given to the person of the figure: adults-only captions are
// refused to children and children-only captions to adults.
bool caption_allowed(int caption, int figure);

// One caption per portrait, portraits in order: drawn until one is found that no earlier
// portrait has and that suits the person. order holds the figure of each portrait.
void choose_captions(Rng& rng, const int order[portrait_count], int choice[portrait_count]);

// One attempt: three different names of the gender drawn in turn (each redrawn while it
// repeats an earlier one), written as "x ? y ? z ?".
void draw_name_triple(Rng& rng, bool female, char out[name_question_bytes]);
// Attempts until the line is at most name_question_max_width pixels wide in the medium font.
void compose_name_question(Rng& rng, bool female, char out[name_question_bytes]);
// Width in pixels of a UTF-8 line in the medium font.
int name_question_width(const char* utf8);
