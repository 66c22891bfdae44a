// TEMPORARY placeholder for scene 2; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene2_driver() { placeholder_driver(2); }
