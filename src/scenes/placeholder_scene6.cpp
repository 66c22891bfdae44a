// TEMPORARY placeholder for scene 6; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene6_driver() { placeholder_driver(6); }
