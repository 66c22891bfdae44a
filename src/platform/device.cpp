// Which device is in use: the platform's device by default (SDL2 on the desktop, the
// browser's in the web build), the null device once it could not show a picture, or
// whatever a test installed.
#include "platform/device.hpp"

namespace {
Device* installed = nullptr;
}  // namespace

Device& device() { return installed ? *installed : platform_device(); }

void device_install(Device* replacement) { installed = replacement; }
