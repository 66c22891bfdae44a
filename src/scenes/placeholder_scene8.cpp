// TEMPORARY placeholder for scene 8; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene8_driver() { placeholder_driver(8); }
