// Scene 6, the genealogy: what the tests reach beyond the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/random.hpp"

// Places 1..1023 in heap order: the parents of n are 2n and 2n + 1, its child n / 2.
constexpr int tree_places = 1023;
constexpr int tree_generations = 10;

enum PlaceState : uint8_t { place_not_drawn = 0, place_found = 1, place_lost = 2 };

// Index 0 is unused in every array.
struct FamilyTree {
    uint8_t generation[tree_places + 1];   // floor(log2 n)
    uint8_t place_state[tree_places + 1];  // PlaceState
    int16_t place_x8[tree_places + 1];     // position at zoom 1, in 1/8 pixel
    int16_t place_y8[tree_places + 1];
    uint16_t place_tick[tree_places + 1];  // the tick from which the place is shown
    int found_count;                       // found places other than the descendant
};

// Builds the whole tree, drawing from rng place by place in increasing order: for a place
// of generation 4 or more whose child was found, first the loss test, then for every place
// whose child was found (and the descendant) the jitter of its angle. Places above a lost
// or undrawn one draw nothing.
void build_family_tree(FamilyTree& tree, Rng& rng);
// The tree of the current run of the scene.
const FamilyTree& family_tree();

// 3.0 until tick 70, easing (cubic in-out) to 1.0 at tick 2015; 16.16.
int32_t view_zoom(uint32_t e);
// Place n on screen: the fan scaled by zoom about its centre (160, 183).
void place_on_screen(const FamilyTree& tree, int n, int32_t zoom, int* x, int* y);

// Caption of generation g (1..9): "2 parents", "4 grands-parents", "8 arrière-grands-parents",
// then "<2^g> places, <g>e génération"; UTF-8.
void generation_caption(int g, char* out, size_t size);
// "<found> ancêtres retrouvés sur 1022.\nPas un seul visage."; UTF-8.
void found_caption(int found, char* out, size_t size);

// The links growing toward the places shown by tick e, then the places themselves: found
// ones as twinkling ovals (single pixels when small), lost ones as question marks.
void draw_family_tree(const FamilyTree& tree, uint32_t e, int32_t zoom);
