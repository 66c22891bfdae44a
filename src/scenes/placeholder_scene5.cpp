// TEMPORARY placeholder for scene 5; deleted when the real scene lands.
#include "scenes/placeholder_scenes.hpp"
#include "scenes/scene_drivers.hpp"

void scene5_driver() { placeholder_driver(5); }
