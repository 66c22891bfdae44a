// The nine scene drivers of the scene table, one per scene, each called once per pass of
// the main loop while its scene is current.
#pragma once

#include <cstdint>

void scene0_driver();
void scene1_driver();
void scene2_driver();
void scene3_driver();
void scene4_driver();
void scene5_driver();
void scene6_driver();
void scene7_driver();
void scene8_driver();

// Length of each scene in ticks (70 a second); 28385 ticks in all.
constexpr uint32_t scene_duration_ticks[9] = {735, 1190, 3640, 3220, 6580, 3500, 3640, 3500, 2380};
