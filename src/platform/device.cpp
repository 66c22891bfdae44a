// Which device is in use: the SDL device by default, the null device once SDL could not
// show a picture, or whatever a test installed.
#include "platform/device.hpp"

#include "platform/sdl/sdl_device.hpp"

namespace {
Device* installed = nullptr;
}  // namespace

Device& device() { return installed ? *installed : sdl_device(); }

void device_install(Device* replacement) { installed = replacement; }
