// Every text the scenes show, with the font context and the place each is shown in.
// Shared by the text tests and tools/fonts/font_sheets (which draws them into a picture).
#pragma once

enum SceneFont {
    scene_font_small,      // 8x8, line gap 3
    scene_font_medium,     // 8x16, spacing 1
    scene_font_large,      // 16x16, spacing 2
    scene_font_title,      // 8x16 at scale 512, spacing 4
    scene_font_countdown,  // 16x16 at scale 1280, spacing 0
};

struct SceneText {
    int scene;
    const char* utf8;
    SceneFont font;
    int x;
    int y;
    int width;     // 0: one line drawn with draw_text_centered at y
    int capacity;  // glyphs the scene's layout has room for
};

// Layouts are centred; the width is the band they are laid out in.
inline constexpr SceneText scene_texts[] = {
    {0, "PALIMOREVANS", scene_font_small, 0, 96, 0, 0},
    {0, "8", scene_font_countdown, 0, 60, 0, 0},
    {0, "7", scene_font_countdown, 0, 60, 0, 0},
    {0, "6", scene_font_countdown, 0, 60, 0, 0},
    {0, "5", scene_font_countdown, 0, 60, 0, 0},
    {0, "4", scene_font_countdown, 0, 60, 0, 0},
    {0, "3", scene_font_countdown, 0, 60, 0, 0},
    {0, "2", scene_font_countdown, 0, 60, 0, 0},
    {1, "PALIMOREVANS", scene_font_title, 0, 138, 320, 32},
    {2, "Ne bougez plus.", scene_font_medium, 0, 170, 320, 40},
    {2, "Regardez l'objectif.", scene_font_medium, 0, 170, 320, 40},
    {3, "Les visages ne viennent pas.", scene_font_medium, 0, 178, 320, 48},
    {4, "Qui étaient-ils ?", scene_font_medium, 0, 92, 320, 32},
    // Who each person of the photograph is.
    {4, "le jeune homme du fond", scene_font_small, 60, 147, 200, 64},
    {4, "la jeune femme du fond", scene_font_small, 60, 147, 200, 64},
    {4, "l'homme à la chemise rayée", scene_font_small, 60, 147, 200, 64},
    {4, "la femme de gauche", scene_font_small, 60, 147, 200, 64},
    {4, "le garçon à la cravate", scene_font_small, 60, 147, 200, 64},
    {4, "le petit, sur les genoux", scene_font_small, 60, 147, 200, 64},
    {4, "la grand-mère, au centre", scene_font_small, 60, 147, 200, 64},
    {4, "la fillette au ruban", scene_font_small, 60, 147, 200, 64},
    // What is remembered of them, masculine forms then the feminine ones that differ.
    {4, "Quelqu'un se souvient d'un rire, pas du visage.", scene_font_small, 48, 180, 224, 80},
    {4, "Son nom, au dos, au crayon.\nEffacé aussi.", scene_font_small, 48, 180, 224, 80},
    {4, "Personne n'a gardé sa voix, ni sa façon de marcher.", scene_font_small, 48, 180, 224, 80},
    {4, "On l'appelait autrement.\nMais comment ?", scene_font_small, 48, 180, 224, 80},
    {4, "Venait chaque dimanche.\nPuis plus du tout.", scene_font_small, 48, 180, 224, 80},
    {4, "Aurait tenu une épicerie, vers Lyon, après la guerre.", scene_font_small, 48, 180, 224, 80},
    {4, "La seule photo.\nIl n'y en a jamais eu d'autre.", scene_font_small, 48, 180, 224, 80},
    {4, "Un cousin, ou un voisin ?\nCeux qui savaient sont partis.", scene_font_small, 48, 180, 224, 80},
    {4, "Avait peur de l'eau, paraît-il.\nOn ne sait plus pourquoi.", scene_font_small, 48, 180, 224, 80},
    {4, "Parti en 1962, ou revenu ?\nLes lettres se contredisent.", scene_font_small, 48, 180, 224, 80},
    {4, "Ressemblait, dit-on, à quelqu'un qu'on n'a jamais vu.", scene_font_small, 48, 180, 224, 80},
    {4, "Autrefois, tout le monde savait.\nPlus personne.", scene_font_small, 48, 180, 224, 80},
    {4, "Il existait une lettre de lui.\nElle est perdue depuis.", scene_font_small, 48, 180, 224, 80},
    {4, "Chantait faux, et souvent.\nC'est tout ce qui reste.", scene_font_small, 48, 180, 224, 80},
    {4, "On dit que tu as son regard.\nMais lequel ?", scene_font_small, 48, 180, 224, 80},
    {4, "Une date au crayon, peut-être 1958, effacée elle aussi.", scene_font_small, 48, 180, 224, 80},
    {4, "Il est devenu grand.\nPuis on l'a perdu de vue.", scene_font_small, 48, 180, 224, 80},
    {4, "Ne tenait pas en place, dit-on.\nSauf ce jour-là.", scene_font_small, 48, 180, 224, 80},
    {4, "Une cousine, ou une voisine ?\nCeux qui savaient sont partis.", scene_font_small, 48, 180, 224, 80},
    {4, "Partie en 1962, ou revenue ?\nLes lettres se contredisent.", scene_font_small, 48, 180, 224, 80},
    {4, "Il existait une lettre d'elle.\nElle est perdue depuis.", scene_font_small, 48, 180, 224, 80},
    {4, "Elle est devenue grande.\nPuis on l'a perdue de vue.", scene_font_small, 48, 180, 224, 80},
    // Guessed names, three per question, each question at most 200 pixels wide as the scene
    // wants it. Every first name appears but Marguerite: no question holding it is narrow
    // enough, so the scene never shows it (it is checked on its own with the other names).
    {4, "Marcel ? Maurice ? Lucien ?", scene_font_medium, 60, 157, 200, 80},
    {4, "René ? Émile ? André ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Georges ? Henri ? Roger ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Albert ? Gaston ? Raymond ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Fernand ? Louis ? Gilbert ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Armand ? Léon ? Robert ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Jules ? Edmond ? Émile ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Madeleine ? Renée ? Gisèle ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Germaine ? Simone ? Denise ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Lucienne ? Hélène ? Yvonne ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Paulette ? Marthe ? Hélène ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Suzanne ? Jeanne ? Renée ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Josette ? Colette ? Gisèle ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Solange ? Andrée ? Berthe ?", scene_font_medium, 60, 157, 200, 80},
    {4, "Odette ? Simone ? Yvonne ?", scene_font_medium, 60, 157, 200, 80},
    {6, "2 parents", scene_font_small, 0, 8, 320, 96},
    {6, "4 grands-parents", scene_font_small, 0, 8, 320, 96},
    {6, "8 arrière-grands-parents", scene_font_small, 0, 8, 320, 96},
    {6, "16 places, 4e génération", scene_font_small, 0, 8, 320, 96},
    {6, "512 places, 9e génération", scene_font_small, 0, 8, 320, 96},
    {6, "?", scene_font_small, 0, 8, 320, 96},
    {6, "1022 ancêtres retrouvés sur 1022.\nPas un seul visage.", scene_font_medium, 10, 2, 300, 96},
    {6, "0 ancêtres retrouvés sur 1022.\nPas un seul visage.", scene_font_medium, 10, 2, 300, 96},
    {8, "Un après-midi, ils ont posé.", scene_font_medium, 0, 100, 320, 96},
    {8, "Ils ne savaient pas qu'on les regarderait.", scene_font_medium, 0, 120, 320, 96},
    {8, "Les noms sont partis avant les visages.", scene_font_medium, 0, 140, 320, 96},
    {8, "PALIMOREVANS", scene_font_title, 0, 94, 320, 96},
    {8, "Ondravelise", scene_font_medium, 0, 136, 320, 96},
    {8, "05/03/2027 - 09:07", scene_font_small, 0, 176, 320, 96},
};

// The forty first names, each of which must be shown with its accents.
inline constexpr const char* scene_first_names[] = {
    "Marcel",     "Maurice",  "Lucien",  "René",   "Georges", "Henri",   "Roger",    "Albert",    "Gaston", "Émile",
    "Raymond",    "Fernand",  "Louis",   "André",  "Gilbert", "Armand",  "Léon",     "Robert",    "Jules",  "Edmond",
    "Marguerite", "Germaine", "Simone",  "Odette", "Yvonne",  "Suzanne", "Lucienne", "Madeleine", "Jeanne", "Paulette",
    "Renée",      "Denise",   "Colette", "Hélène", "Marthe",  "Josette", "Gisèle",   "Andrée",    "Berthe", "Solange",
};
