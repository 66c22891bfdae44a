// TEMPORARY placeholder for scene 0; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene0_driver() { placeholder_driver(0); }
