// The installed machine of the PC back end.
#include "platform/pc/pc_io.hpp"

namespace {
PcIo* installed_io = nullptr;
}  // namespace

void pc_io_install(PcIo* io) { installed_io = io; }

PcIo* pc_io() { return installed_io; }
