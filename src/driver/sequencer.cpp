// Playlist file grammar and sequencing.
//
// A playlist line is read in pieces of at most 127 characters (a longer line counts as
// several lines); leading blanks are skipped; blank lines and "#" comments are neither
// entries nor ignored lines. Every digit up to the end or a "#" joins one number, whatever
// stands between the digits, and the scan stops once the number passes 999.
//
// Only a regular file is read, and only its first MiB: a FIFO, a device or a directory is
// a missing playlist (a FIFO would block, /dev/zero never ends), and no playlist needs more.
#include "driver/sequencer.hpp"

#include <cstdio>

#include "platform/display.hpp"
#include "platform/paths.hpp"

namespace {

constexpr long playlist_max_bytes = 1 << 20;

struct Playlist {
    int8_t entries[max_playlist_entries];
    int count;
};

struct SequencerState {
    Playlist playlist{};
    int ignored_lines = 0;
    SequenceSettings settings;
    int position_now = 0;
    int8_t scene_now = 0;
};
SequencerState sequencer;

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

// fgets, which also counts the bytes it took (a NUL byte included): a piece of at most 127
// characters, or up to and including a line feed, and never past the first MiB (a line that
// starts inside it is cut there). False at the end of what is read.
bool read_piece(std::FILE* file, char (&line)[128], long& consumed) {
    const long left = playlist_max_bytes - consumed;
    const size_t most = left < static_cast<long>(sizeof line - 1) ? static_cast<size_t>(left) : sizeof line - 1;
    size_t n = 0;
    int c = 0;
    while (n < most && (c = std::getc(file)) != EOF) {
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    consumed += static_cast<long>(n);
    return n > 0;
}

}  // namespace

int playlist_load(const char* path, int limit) {
    sequencer.playlist.count = 0;
    sequencer.ignored_lines = 0;
    std::FILE* file = open_regular_file(path, "r");
    if (!file) return 0;
    char line[128];
    long consumed = 0;
    while (consumed < playlist_max_bytes && read_piece(file, line, consumed)) {
        int number = 0;
        switch (read_line(line, limit, number)) {
        case LineKind::blank: break;
        case LineKind::rejected: ++sequencer.ignored_lines; break;
        case LineKind::accepted:
            if (sequencer.playlist.count == max_playlist_entries) {
                std::fclose(file);
                return max_playlist_entries;
            }
            sequencer.playlist.entries[sequencer.playlist.count++] = static_cast<int8_t>(number);
            break;
        }
    }
    std::fclose(file);
    return sequencer.playlist.count;
}

int playlist_ignored_lines() { return sequencer.ignored_lines; }

int playlist_entry(int position) {
    if (position < 0 || position >= sequencer.playlist.count) return 0;
    return sequencer.playlist.entries[position];
}

void sequence_configure(const SequenceSettings& settings) { sequencer.settings = settings; }

int sequence_length() { return sequencer.settings.playlist_loaded ? sequencer.playlist.count : scene_count; }

void start_position(int position) {
    sequencer.position_now = position;
    int scene = 0;
    if (sequencer.settings.playlist_loaded)
        scene = playlist_entry(position);
    else if (position >= 0 && position < scene_count)
        scene = position;  // without a playlist the scenes play in table order
    scene_start(scene);
}

void scene_start(int scene) { sequencer.scene_now = static_cast<int8_t>(scene); }

namespace {

void advance_sequence() {
    const int next = sequencer.position_now + 1;
    if (next < sequence_length()) {
        start_position(next);
    } else if (sequencer.settings.recording && !sequencer.settings.time_limited) {
        // A recording without a time limit ends after one pass through the sequence.
        request_quit();
    } else {
        start_position(0);
    }
}

}  // namespace

void run_current_scene(SceneRunner runner) {
    const auto index = static_cast<unsigned>(static_cast<int>(sequencer.scene_now));
    if (index >= static_cast<unsigned>(scene_count)) return;
    if (runner(static_cast<int>(index)) == SceneProgress::finished) advance_sequence();
}

int current_scene() { return sequencer.scene_now; }
int current_position() { return sequencer.position_now; }
