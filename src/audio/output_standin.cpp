// TEMPORARY stand-in for the output pump until the audio engine lands: audio is off, as on a
// machine without a sound card, and recordings get silence.
#include <cstring>

#include "audio/output.hpp"

int audio_start() { return 1; }
int audio_start_recording() { return 1; }
void audio_stop() {}
void audio_pump() {}
void service_audio() { audio_pump(); }
void audio_render_for_recording(int16_t* out, unsigned count) {
    if (out) std::memset(out, 0, count * sizeof *out);
}
int audio_recording_monitored() { return 0; }
unsigned audio_recording_backlog() { return 0; }
unsigned long audio_underrun_count() { return 0; }
