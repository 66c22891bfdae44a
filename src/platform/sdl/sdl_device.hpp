// The SDL2 back end of the device layer (window, keys, monotonic clock).
#pragma once

#include "platform/device.hpp"

Device& sdl_device();
