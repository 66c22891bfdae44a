// DEMO.EXE's back end: the PC device and the Sound Blaster output of src/platform/pc/ on
// the machine itself, installed before anything asks for them.
#include "platform/device.hpp"
#include "platform/dos/dos_io.hpp"
#include "platform/pc/pc_device.hpp"

namespace {
void install_machine() {
    if (!pc_io()) pc_io_install(&dos_pc_io());
}
}  // namespace

Device& platform_device() {
    install_machine();
    return pc_device();
}

AudioOutput& platform_audio_output() {
    install_machine();
    return pc_audio_output();
}
