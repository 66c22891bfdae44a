// The words of the scenes: every fixed text they show (UTF-8 with French accents, turned
// into code page 850 as the scenes lay them out), with the font context and the place each
// is shown in. The scenes draw them from here; the text tests and the font sheets read the
// same table, so that what they check is what the demo shows. Texts the scenes put
// together at run time (the guessed names, the genealogy's counts, the build line) are
// made by the scenes' own functions; their words and formats are here.
#pragma once

#include <cstdint>

#include "platform/device.hpp"

// The font context a text is drawn through.
enum SceneFont {
    scene_font_small,      // 8x8, line gap 3
    scene_font_medium,     // 8x16, spacing 1
    scene_font_large,      // 16x16, spacing 2
    scene_font_title,      // 8x16 at scale 512, spacing 4
    scene_font_countdown,  // 16x16 at scale 1280, spacing 0
};

// Where and how a text is shown. Layouts are centred in the band x..x + width; a width of 0
// is one line drawn with draw_text_centered at y. capacity is the glyphs the scene's layout
// has room for.
struct ScenePlace {
    SceneFont font;
    int x;
    int y;
    int width;
    int capacity;
};

struct SceneText {
    int scene;
    const char* utf8;
    ScenePlace place;
};

// A group of texts shown in one place, one at a time.
struct SceneTextGroup {
    int scene;
    const char* const* texts;  // count texts, null entries skipped
    int count;
    ScenePlace place;
};

// Scene 0: the leader's title card and the countdown digits, 8 down to 2.
inline constexpr SceneText leader_title_text{0, "PALIMOREVANS", {scene_font_small, 0, 96, 0, 0}};
inline constexpr const char* leader_digits[7] = {"8", "7", "6", "5", "4", "3", "2"};
inline constexpr ScenePlace leader_digit_place{scene_font_countdown, 0, 60, 0, 0};

// Scene 1: the title.
inline constexpr SceneText title_text{1, "PALIMOREVANS", {scene_font_title, 0, 138, screen_width, 32}};

// Scene 2: the photographer's two lines, typed one after the other in the same place.
inline constexpr SceneText posing_first_line{2, "Ne bougez plus.", {scene_font_medium, 0, 170, screen_width, 40}};
inline constexpr SceneText posing_second_line{2, "Regardez l'objectif.", {scene_font_medium, 0, 170, screen_width, 40}};

// Scene 3: the caption under the tray.
inline constexpr SceneText tray_caption{
    3, "Les visages ne viennent pas.", {scene_font_medium, 0, 178, screen_width, 48}};

// Scene 4: the question, then under each portrait who the person is, the guessed names and
// what is remembered of them.
inline constexpr SceneText portrait_question{4, "Qui étaient-ils ?", {scene_font_medium, 0, 92, screen_width, 32}};
// Figure number - 1 -> who the person is, as the family would describe them.
inline constexpr const char* portrait_descriptions[8] = {
    "le jeune homme du fond", "la jeune femme du fond",   "l'homme à la chemise rayée", "la femme de gauche",
    "le garçon à la cravate", "le petit, sur les genoux", "la grand-mère, au centre",   "la fillette au ruban",
};
inline constexpr ScenePlace portrait_description_place{scene_font_small, 60, 147, 200, 64};
// Index -> first name, men then women; names given in the first half of the century.
inline constexpr const char* male_first_names[20] = {
    "Marcel",  "Maurice", "Lucien", "René",  "Georges", "Henri",  "Roger", "Albert", "Gaston", "Émile",
    "Raymond", "Fernand", "Louis",  "André", "Gilbert", "Armand", "Léon",  "Robert", "Jules",  "Edmond",
};
inline constexpr const char* female_first_names[20] = {
    "Marguerite", "Germaine", "Simone",  "Odette", "Yvonne", "Suzanne", "Lucienne", "Madeleine", "Jeanne", "Paulette",
    "Renée",      "Denise",   "Colette", "Hélène", "Marthe", "Josette", "Gisèle",   "Andrée",    "Berthe", "Solange",
};
// Three guessed names on one line, "x ? y ? z ?".
inline constexpr const char* name_question_format = "%s ? %s ? %s ?";
inline constexpr ScenePlace name_question_place{scene_font_medium, 60, 157, 200, 80};
// Caption number -> its masculine form, then its feminine form (null where the text is the
// same for both); a line feed breaks the line.
inline constexpr const char* caption_masculine[18] = {
    "Quelqu'un se souvient d'un rire, pas du visage.",
    "Son nom, au dos, au crayon.\nEffacé aussi.",
    "Personne n'a gardé sa voix, ni sa façon de marcher.",
    "On l'appelait autrement.\nMais comment ?",
    "Venait chaque dimanche.\nPuis plus du tout.",
    "Aurait tenu une épicerie, vers Lyon, après la guerre.",
    "La seule photo.\nIl n'y en a jamais eu d'autre.",
    "Un cousin, ou un voisin ?\nCeux qui savaient sont partis.",
    "Avait peur de l'eau, paraît-il.\nOn ne sait plus pourquoi.",
    "Parti en 1962, ou revenu ?\nLes lettres se contredisent.",
    "Ressemblait, dit-on, à quelqu'un qu'on n'a jamais vu.",
    "Autrefois, tout le monde savait.\nPlus personne.",
    "Il existait une lettre de lui.\nElle est perdue depuis.",
    "Chantait faux, et souvent.\nC'est tout ce qui reste.",
    "On dit que tu as son regard.\nMais lequel ?",
    "Une date au crayon, peut-être 1958, effacée elle aussi.",
    "Il est devenu grand.\nPuis on l'a perdu de vue.",
    "Ne tenait pas en place, dit-on.\nSauf ce jour-là.",
};
inline constexpr const char* caption_feminine[18] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Une cousine, ou une voisine ?\nCeux qui savaient sont partis.",
    nullptr,
    "Partie en 1962, ou revenue ?\nLes lettres se contredisent.",
    nullptr,
    nullptr,
    "Il existait une lettre d'elle.\nElle est perdue depuis.",
    nullptr,
    nullptr,
    nullptr,
    "Elle est devenue grande.\nPuis on l'a perdue de vue.",
    nullptr,
};
inline constexpr ScenePlace portrait_caption_place{scene_font_small, 48, 180, 224, 80};

// Scene 6: the caption of each generation (the first three by name, the others counted),
// then the count of the ancestors found.
inline constexpr const char* generation_named[3] = {"2 parents", "4 grands-parents", "8 arrière-grands-parents"};
inline constexpr const char* generation_format = "%d places, %de génération";
inline constexpr ScenePlace generation_place{scene_font_small, 0, 8, screen_width, 96};
inline constexpr const char* found_format = "%d ancêtres retrouvés sur 1022.\nPas un seul visage.";
inline constexpr ScenePlace found_place{scene_font_medium, 10, 2, 300, 96};

// Scene 8: the closing lines, the title and the author, each on its own row; the build line
// (made from the build's date) comes last.
inline constexpr SceneText credit_texts[5] = {
    {8, "Un après-midi, ils ont posé.", {scene_font_medium, 0, 100, screen_width, 96}},
    {8, "Ils ne savaient pas qu'on les regarderait.", {scene_font_medium, 0, 120, screen_width, 96}},
    {8, "Les noms sont partis avant les visages.", {scene_font_medium, 0, 140, screen_width, 96}},
    {8, "PALIMOREVANS", {scene_font_title, 0, 94, screen_width, 96}},
    {8, "Ondravelise", {scene_font_medium, 0, 136, screen_width, 96}},
};
inline constexpr ScenePlace build_line_place{scene_font_small, 0, 176, screen_width, 96};

// Every fixed text above, one group per place, in scene order.
inline constexpr SceneText single_scene_texts[] = {
    leader_title_text, title_text,      posing_first_line, posing_second_line, tray_caption,    portrait_question,
    credit_texts[0],   credit_texts[1], credit_texts[2],   credit_texts[3],    credit_texts[4],
};
inline constexpr SceneTextGroup scene_text_groups[] = {
    {0, leader_digits, 7, leader_digit_place},          {4, portrait_descriptions, 8, portrait_description_place},
    {4, caption_masculine, 18, portrait_caption_place}, {4, caption_feminine, 18, portrait_caption_place},
    {6, generation_named, 3, generation_place},
};

// Calls f(const SceneText&) for every fixed text, the single ones first, then the groups'.
template <typename F>
void for_each_scene_text(F f) {
    for (const SceneText& t : single_scene_texts) f(t);
    for (const SceneTextGroup& g : scene_text_groups)
        for (int i = 0; i < g.count; ++i)
            if (g.texts[i]) f(SceneText{g.scene, g.texts[i], g.place});
}
