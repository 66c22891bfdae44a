// make_sounds: writes the demo's seventeen sound files into a folder, as 22,050 Hz
// mono 16-bit WAV. Run by the build; the same build always writes the same bytes.
//   make_sounds <folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sound_set.hpp"
#include "wav_file.hpp"

namespace {

// id order; levels: RMS dBFS for loops, peak dBFS for one-shots.
constexpr SoundRecipe kRecipes[] = {
    {"SOUFFLE", true, -23.0, make_souffle}, {"PROJO", true, -22.0, make_projo},   {"NAPPE1", true, -18.0, make_nappe1},
    {"NAPPE2", true, -18.0, make_nappe2},   {"VENT", true, -20.0, make_vent},     {"FEU", true, -21.0, make_feu},
    {"MURMURE", true, -22.0, make_murmure}, {"BOITE", false, -6.0, make_boite},   {"PIANO", false, -5.0, make_piano},
    {"VERRE", false, -6.0, make_verre},     {"CLOCHE", false, -5.0, make_cloche}, {"DECLIC", false, -5.0, make_declic},
    {"FLASH", false, -5.0, make_flash},     {"GOUTTE", false, -6.0, make_goutte}, {"BIP", false, -12.0, make_bip},
    {"COEUR", false, -4.0, make_coeur},     {"FRAPPE", false, -6.0, make_frappe},
};

// Loud parts of a loop never come closer to full scale than this.
constexpr double kLoopPeakCeiling = -1.5;

}  // namespace

const SoundRecipe* sound_recipes(int* count) {
    *count = int(sizeof kRecipes / sizeof kRecipes[0]);
    return kRecipes;
}

Signal finish_sound(const SoundRecipe& recipe, Signal s) {
    if (recipe.loop) {
        remove_mean(s);
        rotate_to_zero_crossing(s, samples_for(0.01));
        scale_to_rms(s, recipe.level_db, kLoopPeakCeiling);
    } else {
        Biquad dc;
        dc.highpass(18.0, 0.7);
        filter_in_place(s, dc);
        fade_in(s, 0.001);
        fade_out(s, 0.005);
        scale_to_peak(s, recipe.level_db);
    }
    return s;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <folder>\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int count = 0;
    const SoundRecipe* recipes = sound_recipes(&count);
    for (int i = 0; i < count; ++i) {
        Signal s = finish_sound(recipes[i], recipes[i].make());
        std::string path = (folder / (std::string(recipes[i].name) + ".WAV")).string();
        if (!write_wav_mono16(path, to_pcm16(s), kSampleRate)) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
