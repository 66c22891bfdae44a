// Playlist file grammar and sequencing.
//
// A playlist line is read in pieces of at most 127 characters (a longer line counts as
// several lines); leading blanks are skipped; blank lines and "#" comments are neither
// entries nor ignored lines. Every digit up to the end or a "#" joins one number, whatever
// stands between the digits, and the scan stops once the number passes 999.
#include "driver/sequencer.hpp"

#include <cstdio>

#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/scene_drivers.hpp"

uint32_t scene_start_tick = 0;

namespace {

constexpr int number_of_scenes = 9;
constexpr int8_t default_scene_order[number_of_scenes] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr SceneDriver demo_scene_table[number_of_scenes] = {
    scene0_driver, scene1_driver, scene2_driver, scene3_driver, scene4_driver,
    scene5_driver, scene6_driver, scene7_driver, scene8_driver,
};

struct Playlist {
    int8_t entries[max_playlist_entries];
    int count;
};

Playlist playlist{};
int ignored_lines = 0;
int playlist_loaded = 0;
int position_now = 0;
int8_t scene_now = 0;
EndOfSceneCallback end_of_scene = nullptr;
int run_recording = 0;
int run_time_limited = 0;
const SceneDriver* scene_table = demo_scene_table;

enum class LineKind { blank, accepted, rejected };

LineKind read_line(const char* line, int limit, int& number) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') return LineKind::blank;
    number = 0;
    bool had_digit = false;
    for (; *p != '\0' && *p != '\n' && *p != '#'; ++p) {
        if (*p < '0' || *p > '9') continue;
        number = number * 10 + (*p - '0');
        had_digit = true;
        if (number > 999) break;
    }
    return had_digit && number < limit && number < 100 ? LineKind::accepted : LineKind::rejected;
}

}  // namespace

int playlist_load(const char* path, int limit) {
    playlist.count = 0;
    ignored_lines = 0;
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    char line[128];
    while (std::fgets(line, sizeof line, file)) {
        int number = 0;
        switch (read_line(line, limit, number)) {
        case LineKind::blank:
            break;
        case LineKind::rejected:
            ++ignored_lines;
            break;
        case LineKind::accepted:
            if (playlist.count == max_playlist_entries) {
                std::fclose(file);
                return max_playlist_entries;
            }
            playlist.entries[playlist.count++] = static_cast<int8_t>(number);
            break;
        }
    }
    std::fclose(file);
    return playlist.count;
}

int playlist_ignored_lines() { return ignored_lines; }

int playlist_entry(int position) {
    if (position < 0 || position >= playlist.count) return 0;
    return playlist.entries[position];
}

void set_playlist_loaded(int loaded) { playlist_loaded = loaded; }

int sequence_length() { return playlist_loaded ? playlist.count : number_of_scenes; }

int scene_count() { return number_of_scenes; }

void start_position(int position) {
    position_now = position;
    int scene = 0;
    if (playlist_loaded)
        scene = playlist_entry(position);
    else if (position >= 0 && position < number_of_scenes)
        scene = default_scene_order[position];
    scene_start(scene);
}

void scene_start(int scene) {
    scene_now = static_cast<int8_t>(scene);
    scene_start_tick = ticks_now();
}

void run_current_scene() {
    const auto index = static_cast<unsigned>(static_cast<int>(scene_now));
    if (index < static_cast<unsigned>(number_of_scenes) && scene_table[index]) scene_table[index]();
}

void scene_finished() {
    if (end_of_scene) end_of_scene(scene_now);
}

void set_end_of_scene_callback(EndOfSceneCallback callback) { end_of_scene = callback; }

void advance_sequence(int) {
    const int next = position_now + 1;
    if (next < sequence_length()) {
        start_position(next);
    } else if (run_recording && !run_time_limited) {
        // A recording without a time limit ends after one pass through the sequence.
        quit_requested.store(1);
    } else {
        start_position(0);
    }
}

int current_scene() { return scene_now; }
int current_position() { return position_now; }

void set_run_flags(int recording, int time_limited) {
    run_recording = recording;
    run_time_limited = time_limited;
}

void set_scene_table_for_tests(const SceneDriver* table) { scene_table = table ? table : demo_scene_table; }
