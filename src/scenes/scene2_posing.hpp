// Scene 2, the posing: what the tests reach beyond the driver.
#pragma once

#include <cstdint>

#include "gfx/grading.hpp"

// Figure numbers in the order in which they come into view.
inline constexpr int appearance_table[8] = {7, 3, 4, 6, 8, 5, 1, 2};

// The picture with the figures that have come into view by tick e, each new one growing in
// through the grain texture; needs the images the scene fetches when it starts.
void compose_photo(uint32_t e);
// The back buffer scaled vertically about row 100 by scale (16.16, -65536..65536): -65536
// turns it upside down, 65536 leaves it alone; rows with no source get colour 2.
void flip_rows(int32_t scale);
// The ground glass's dotted thirds, corner strokes and centre cross.
void draw_viewfinder();
// The scene's grading at tick e before the flicker: the fade in, the flash with its haze
// and the turn to sepia, the warm pulse and the fade to black.
void posing_grading(uint32_t e, GradingParams& grading);
