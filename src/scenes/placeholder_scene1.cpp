// TEMPORARY placeholder for scene 1; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene1_driver() { placeholder_driver(1); }
