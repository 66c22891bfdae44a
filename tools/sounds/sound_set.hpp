// The seventeen sounds of the demo, in sound-id order, each with the recipe that
// makes it and the level it is finished to. Levels are balanced for the volumes
// the scenes play them at: loops by RMS (they sit under everything), one-shots by
// peak (they ride on top).
#pragma once

#include "dsp.hpp"

// Loops: several seconds that join their end to their start.
Signal make_souffle();  // a slow breath, in and out
Signal make_projo();    // a running film projector
Signal make_nappe1();   // a warm pad on A minor
Signal make_nappe2();   // a darker choir pad on A minor
Signal make_vent();     // wind with gusts
Signal make_feu();      // a fire: roar and crackles
Signal make_murmure();  // distant babbling voices

// One-shots.
Signal make_boite();   // music box tine, A5
Signal make_piano();   // soft piano note, A4
Signal make_verre();   // struck glass, A6
Signal make_cloche();  // bell, strike note A4
Signal make_declic();  // camera shutter
Signal make_flash();   // an old flash going off
Signal make_goutte();  // a water drop
Signal make_bip();     // the leader's 1 kHz beep
Signal make_coeur();   // a heartbeat
Signal make_frappe();  // a wooden knock

struct SoundRecipe {
    const char* name;  // file name without the .WAV extension
    bool loop;
    double level_db;  // RMS in dBFS for loops, peak in dBFS for one-shots
    Signal (*make)();
};

// The recipes in sound-id order (0 SOUFFLE .. 16 FRAPPE).
const SoundRecipe* sound_recipes(int* count);

// DC, edges and level: what every file gets after its recipe.
Signal finish_sound(const SoundRecipe& recipe, Signal raw);
