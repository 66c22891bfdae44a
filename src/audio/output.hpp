// The audio life cycle and the output pump (live playback or audio made for a recording).
#pragma once

#include <cstdint>

int audio_start();            // 0 running; nonzero: silent run (the driver ignores it)
int audio_start_recording();  // as audio_start, then audio only on the recorder's request
void audio_stop();
void audio_pump();
void service_audio();
void audio_render_for_recording(int16_t* out, unsigned count);
int audio_recording_monitored();
unsigned audio_recording_backlog();
unsigned long audio_underrun_count();
