// TEMPORARY placeholder for scene 4; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene4_driver() { placeholder_driver(4); }
