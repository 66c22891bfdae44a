// TEMPORARY placeholder for scene 7; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene7_driver() { placeholder_driver(7); }
