// Recording control: /REC records the run frame by frame into an AVI file.
#pragma once

#include <cstdint>

// Recorder status codes; only the first error counts.
enum RecorderStatus : int {
    recorder_ok = 0,
    recorder_cannot_create = 1,
    recorder_out_of_memory = 2,
    recorder_write_error = 3,
    recorder_size_limit = 4,
};

void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames);
int recorder_open(const char* file_name, uint32_t flags);
void recorder_frame();
void recorder_close();
int recorder_status();
unsigned long recorder_frame_count();
