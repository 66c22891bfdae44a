// TEMPORARY placeholder for scene 3; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene3_driver() { placeholder_driver(3); }
