// Recording control: /REC records the run frame by frame into an AVI file.
//
// While a recording is open the frame clock is frozen and steps one tick per recorded
// frame, so the demo's timing is the same as live however long a frame takes to encode.
// Each main-loop pass encodes the last presented frame (ZMBV), writes 315 samples of
// sound, fades both out before a time limit, and paces itself against real time unless
// told not to. The status and the frame count outlive the recording for the run report.
#pragma once

#include <cstdint>

#include "record/status.hpp"

struct ByteSink;

// Recording length and fade-out in frames (0 = no limit); the fade never exceeds a limit.
void recorder_set_limits(uint32_t limit_frames, uint32_t fade_frames);
// Opens a recording into a new file; flags bit 0 = no real-time pacing, bit 1 = the video
// in ZMBV's 8-bit palette form (zmbv_palette.hpp) instead of 32-bit pixels. Opening while a
// recording is open changes nothing and succeeds.
RecorderStatus recorder_open(const char* file_name, uint32_t flags);
// The same into any byte sink (the sink is closed with the recording).
RecorderStatus recorder_open_sink(const ByteSink& sink, uint32_t flags);
// The post-present hook: keeps the presented frame and its palette.
void recorder_capture();
// Records one frame; the main loop calls it once per pass.
void recorder_frame();
void recorder_close();
// From a crash handler: finishes the open recording's file, or the one being closed, from
// what reached the storage (the whole frames there, their index and header) with plain
// system calls, freeing nothing; the frames still queued for the encoders are lost. Returns
// the frames in the file (of the last recording, when none is open or closing).
unsigned long recorder_finish_in_crash();
bool recorder_active();
// True while any buffer of the recording is held: from its open until it closes or fails.
bool recorder_holds_buffers();
// The status of the recording open now, or of the last one.
RecorderStatus recorder_status();
// Frames recorded; once closed, the frames the file holds (fewer after a write error).
unsigned long recorder_frame_count();
// The open was refused because the output cannot seek (a pipe or a terminal): the header is
// completed by seeking back.
bool recorder_output_cannot_seek();

// How many threads encode the video beside the recording thread, for the next recordings:
// 0 encodes every frame on the recording thread, -1 (the default) one per processor. The
// file is the same either way.
void recorder_set_encoder_threads(int threads);

// Above this file position the next frame ends the recording (size_limit).
constexpr uint32_t recorder_size_limit_bytes = 1900000000u;

// The picture's brightness for frame number frame (0..256) and the sound's gain for
// sample number s (0..65,536), following the limit and fade set for the recording.
uint32_t recorder_fade_level(uint32_t frame);
uint32_t audio_gain(uint32_t s);
