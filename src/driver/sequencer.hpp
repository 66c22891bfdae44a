// The playlist and the scene sequencer: which scene runs, since when, and what comes next.
#pragma once

#include <cstdint>

using SceneDriver = void (*)();
using EndOfSceneCallback = void (*)(int scene);

constexpr int max_playlist_entries = 256;

// Reads one scene number per line; returns the number of entries (0 when unreadable).
int playlist_load(const char* path, int limit);
int playlist_ignored_lines();
int playlist_entry(int position);
void set_playlist_loaded(int loaded);
int sequence_length();

int scene_count();
void start_position(int position);
void scene_start(int scene);
void run_current_scene();
void scene_finished();
void set_end_of_scene_callback(EndOfSceneCallback callback);
void advance_sequence(int scene);

int current_scene();
int current_position();
// The tick at which the current scene started (scenes may move it, see the scene framework).
extern uint32_t scene_start_tick;

// The driver's flags that decide what happens after the last scene of a recording.
void set_run_flags(int recording, int time_limited);

// Tests replace the scene drivers; nullptr restores the demo's own table.
void set_scene_table_for_tests(const SceneDriver* table);
