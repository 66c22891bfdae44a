// TEMPORARY stand-in until the recorder lands: opening a recording fails as if the file
// could not be created, so /REC runs end at once with that status in the report.
#include "record/recording.hpp"

namespace {
int status = recorder_ok;
}  // namespace

void recorder_set_limits(uint32_t, uint32_t) {}
int recorder_open(const char*, uint32_t) {
    status = recorder_cannot_create;
    return status;
}
void recorder_frame() {}
void recorder_close() {}
int recorder_status() { return status; }
unsigned long recorder_frame_count() { return 0; }
