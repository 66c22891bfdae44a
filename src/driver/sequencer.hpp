// The playlist and the scene sequencer: which scene runs, since when, and what comes next.
#pragma once

#include <cstdint>

#include "scenes/framework.hpp"

constexpr int max_playlist_entries = 256;

// Reads one scene number per line; returns the number of entries (0 when unreadable).
int playlist_load(const char* path, int limit);
int playlist_ignored_lines();
int playlist_entry(int position);

// What decides the sequence: whether a playlist was read, and whether the run is a
// recording (which ends after the last scene unless it has a time limit).
struct SequenceSettings {
    bool playlist_loaded = false;
    bool recording = false;
    bool time_limited = false;
};
void sequence_configure(const SequenceSettings& settings);
int sequence_length();

void start_position(int position);
void scene_start(int scene);
// Runs the current scene's driver once; when the scene finishes, the next one of the
// sequence is started in the same call. Tests pass their own runner in place of the scenes.
using SceneRunner = SceneProgress (*)(int scene);
void run_current_scene(SceneRunner runner = run_scene);

int current_scene();
int current_position();
