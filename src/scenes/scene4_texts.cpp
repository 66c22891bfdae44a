// Tables of the portrait scene (UTF-8, French typography) and the random choices made from
// them at each start of the scene.
#include "scenes/scene4_texts.hpp"

#include <cstdio>

#include "scenes/framework.hpp"
#include "text/cp850.hpp"
#include "text/font_context.hpp"

namespace {

// Figure number - 1 -> who the person is, as the family would describe them.
constexpr Person people[portrait_count] = {
    {"le jeune homme du fond", false, false},     {"la jeune femme du fond", true, false},
    {"l'homme à la chemise rayée", false, false}, {"la femme de gauche", true, false},
    {"le garçon à la cravate", false, true},      {"le petit, sur les genoux", false, true},
    {"la grand-mère, au centre", true, false},    {"la fillette au ruban", true, true},
};

// Index -> first name, men then women; names given in the first half of the century.
constexpr const char* male_names[first_name_count] = {
    "Marcel",  "Maurice", "Lucien", "René",  "Georges", "Henri",  "Roger", "Albert", "Gaston", "Émile",
    "Raymond", "Fernand", "Louis",  "André", "Gilbert", "Armand", "Léon",  "Robert", "Jules",  "Edmond",
};
constexpr const char* female_names[first_name_count] = {
    "Marguerite", "Germaine", "Simone",  "Odette", "Yvonne", "Suzanne", "Lucienne", "Madeleine", "Jeanne", "Paulette",
    "Renée",      "Denise",   "Colette", "Hélène", "Marthe", "Josette", "Gisèle",   "Andrée",    "Berthe", "Solange",
};

// Caption number -> its masculine form, its feminine form (null where the text is the same
// for both) and who may receive it.
constexpr Caption captions[caption_count] = {
    {"Quelqu'un se souvient d'un rire, pas du visage.", nullptr, caption_any},
    {"Son nom, au dos, au crayon.\nEffacé aussi.", nullptr, caption_any},
    {"Personne n'a gardé sa voix, ni sa façon de marcher.", nullptr, caption_any},
    {"On l'appelait autrement.\nMais comment ?", nullptr, caption_any},
    {"Venait chaque dimanche.\nPuis plus du tout.", nullptr, caption_adults},
    {"Aurait tenu une épicerie, vers Lyon, après la guerre.", nullptr, caption_adults},
    {"La seule photo.\nIl n'y en a jamais eu d'autre.", nullptr, caption_any},
    {"Un cousin, ou un voisin ?\nCeux qui savaient sont partis.",
     "Une cousine, ou une voisine ?\nCeux qui savaient sont partis.", caption_any},
    {"Avait peur de l'eau, paraît-il.\nOn ne sait plus pourquoi.", nullptr, caption_any},
    {"Parti en 1962, ou revenu ?\nLes lettres se contredisent.",
     "Partie en 1962, ou revenue ?\nLes lettres se contredisent.", caption_adults},
    {"Ressemblait, dit-on, à quelqu'un qu'on n'a jamais vu.", nullptr, caption_any},
    {"Autrefois, tout le monde savait.\nPlus personne.", nullptr, caption_any},
    {"Il existait une lettre de lui.\nElle est perdue depuis.",
     "Il existait une lettre d'elle.\nElle est perdue depuis.", caption_adults},
    {"Chantait faux, et souvent.\nC'est tout ce qui reste.", nullptr, caption_any},
    {"On dit que tu as son regard.\nMais lequel ?", nullptr, caption_any},
    {"Une date au crayon, peut-être 1958, effacée elle aussi.", nullptr, caption_any},
    {"Il est devenu grand.\nPuis on l'a perdu de vue.", "Elle est devenue grande.\nPuis on l'a perdue de vue.",
     caption_children},
    {"Ne tenait pas en place, dit-on.\nSauf ce jour-là.", nullptr, caption_children},
};

int clamp_index(int i, int count) { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

}  // namespace

const Person& portrait_person(int figure) { return people[clamp_index(figure - 1, portrait_count)]; }

const char* first_name(bool female, int index) {
    const int i = clamp_index(index, first_name_count);
    return female ? female_names[i] : male_names[i];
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
    std::snprintf(out, name_question_bytes, "%s ? %s ? %s ?", first_name(female, x), first_name(female, y),
                  first_name(female, z));
}

int name_question_width(const char* utf8) { return text_width(font_medium(), utf8_to_cp850(utf8)); }

void compose_name_question(Rng& rng, bool female, char out[name_question_bytes]) {
    // Short names of either list fit easily, so the drawing ends after a few attempts.
    do {
        draw_name_triple(rng, female, out);
    } while (name_question_width(out) > name_question_max_width);
}
