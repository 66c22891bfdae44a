// Playlist grammar and sequencing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/sequencer.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "scenes/scene_table.hpp"
#include "support/fake_device.hpp"
#include "support/process.hpp"

namespace {

// Writes playlists to temporary files, loads them and reads back the accepted entries and the
// count of ignored lines, then drives the sequencer with a stub scene to see which scene runs
// next. The loader keeps the last loaded list as shared state, so entries and ignored lines have
// to be read before another load. A sequencer test loads its list first if it has one, configures
// the sequence, chooses a start position and then calls the stub once per step. The stub's return
// value decides whether the sequencer moves on, and the ran vector holds the resulting order.
std::string write_fixture(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// Reads the first count entries of whichever playlist was loaded last; a count of 0 gives an empty
// vector.
std::vector<int> entries(int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(playlist_entry(i));
    return out;
}

TEST(Playlist, Grammar) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> entries;
        int ignored;
    };
    // The cases load with a scene count of 9, an exclusive bound: 0 to 8 are accepted, while 9 and
    // 10 are ignored. A minus sign is skipped like other text, so "-1" gives scene 1.
    const Case cases[] = {
        {"scattered", "3\n08\nscene 4\n4 # intro\n-1\n", {3, 8, 4, 4, 1}, 0},
        // "1 2" reads as 12, "0009" as 9, "123456" stops at 1234: all rejected.
        {"rejected", "1 2\n0009\n123456\n5\n", {5}, 3},
        // Blank, blank-only and comment lines are neither entries nor ignored; text without a
        // digit is ignored.
        {"blank", "\n   \n\t\t\n  # comment\n\r\nhello\n2\r\n", {2}, 1},
        {"no final newline", "7", {7}, 0},
        // Digits after a "#" do not count.
        {"comment digits", "6#7\n#8\n", {6}, 0},
        {"all rejected", "9\n10\nabc\n", {}, 3},
    };
    // The cases share one process, so a load must also reset the ignored count: "no final newline"
    // expects 0 right after "blank" left 1.
    for (const Case& c : cases) {
        const std::string path = write_fixture("pl_" + std::string(c.name), c.text);
        const int n = playlist_load(path.c_str(), 9);
        EXPECT_EQ(entries(n), c.entries) << c.name;
        EXPECT_EQ(playlist_ignored_lines(), c.ignored) << c.name;
    }
}

TEST(Playlist, LongLinesArriveInPiecesOf127) {
    // 127 characters then a newline: one piece and an empty rest. 129 characters: the first
    // 127 are a piece of their own (here without a digit, so ignored), the last 2 another.
    std::string exact(126, 'x');
    exact = "3" + exact + "\n";
    // If the two pieces were joined, 5 would still be an entry but nothing would be ignored, so
    // the ignored count is what proves the cut.
    std::string longer = std::string(127, 'y') + "z5\n";
    const std::string path = write_fixture("pl_long", exact + longer);
    const int n = playlist_load(path.c_str(), 9);
    EXPECT_EQ(entries(n), (std::vector<int>{3, 5}));
    EXPECT_EQ(playlist_ignored_lines(), 1) << "the 127 y's are a line without a digit";
}

TEST(Playlist, ThreeHundredLinesStopAt256) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(i % 9) + "\n";
    // Reading this line would raise the ignored count to 1.
    text += "nonsense\n";
    const std::string path = write_fixture("pl_300", text);
    EXPECT_EQ(playlist_load(path.c_str(), 9), 256);
    EXPECT_EQ(playlist_ignored_lines(), 0) << "nothing after entry 256 is read";
    EXPECT_EQ(playlist_entry(255), 255 % 9);
    // An index outside the list gives 0, which is also a valid scene number, so callers must rely
    // on the count that playlist_load returned.
    EXPECT_EQ(playlist_entry(256), 0);
    EXPECT_EQ(playlist_entry(-1), 0);
}

TEST(Playlist, MissingFileGivesNothing) {
    EXPECT_EQ(playlist_load("/nonexistent/pl.txt", 9), 0);
    EXPECT_EQ(playlist_ignored_lines(), 0);
}

TEST(Playlist, WhatIsNotARegularFileIsAMissingPlaylistAndReturnsAtOnce) {
    // A FIFO without a writer would block the open; /dev/zero would be read for ever.
    const std::string fifo = ::testing::TempDir() + "pl_fifo";
    // mkfifo fails if the path already exists, for instance after an interrupted run.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo, ::testing::TempDir()}) {
        // The load runs in a child process because a wrong one might not return; exit code 0 means
        // no entries and no ignored lines.
        const int code = run_in_child(
            [&] { return playlist_load(path.c_str(), 9) == 0 && playlist_ignored_lines() == 0 ? 0 : 1; }, 60);
        EXPECT_EQ(code, 0) << path;
    }
    std::remove(fifo.c_str());
}

TEST(Playlist, ReadingStopsAfterOneMebibyte) {
    // 1.5 MiB of two-byte lines without a digit: only those within the first MiB count.
    std::string text;
    for (int i = 0; i < 3 * 262144; ++i) text += "x\n";
    const std::string path = write_fixture("pl_huge", text);
    EXPECT_EQ(playlist_load(path.c_str(), 9), 0);
    // Two bytes a line: 1048576 / 2 = 524288 of the 786432 lines lie within the limit.
    EXPECT_EQ(playlist_ignored_lines(), 524288);
    // A line that starts just inside the first MiB is cut at its end: its number, past the
    // MiB, is not read.
    const std::string head = "2\n";
    std::string filler;
    while (head.size() + filler.size() + 2 <= (1u << 20) - 1) filler += "#\n";
    // The head and the two-byte lines end at 1048574 bytes, so one more byte is added here and
    // turned into a newline below. That leaves one byte of the first MiB for the blank of " 3",
    // which then counts as a blank line and not as an ignored one.
    filler.append((1u << 20) - 1 - head.size() - filler.size(), '#');
    filler.back() = '\n';
    const std::string cut = write_fixture("pl_cut", head + filler + " 3\n");
    ASSERT_EQ(head.size() + filler.size(), (1u << 20) - 1);
    EXPECT_EQ(playlist_load(cut.c_str(), 9), 1);
    EXPECT_EQ(entries(1), std::vector<int>{2});
    EXPECT_EQ(playlist_ignored_lines(), 0);
}

// Scenes for the sequencer tests: each call records which scene ran and, when asked, finishes.
std::vector<int> ran;
bool finish_each_call = true;
// The call is recorded before the result is chosen, so an empty ran vector means that no scene was
// called.
SceneProgress test_scene(int scene) {
    ran.push_back(scene);
    return finish_each_call ? SceneProgress::finished : SceneProgress::running;
}
void run_test_scene() { run_current_scene(test_scene); }

// Clock, quit request and sequence outlive a test, so they are reset on both sides of it. The
// device scope is a member, so it is constructed before SetUp and destroyed after TearDown, and
// the clock is started and stopped within it.
struct SequencerFixture : ::testing::Test {
    FakeDeviceScope scope;
    void SetUp() override {
        ran.clear();
        finish_each_call = true;
        clear_quit_request();
        frame_clock_stop();
        frame_clock_start();
    }
    void TearDown() override {
        sequence_configure({});
        clear_quit_request();
        frame_clock_stop();
    }
};

TEST_F(SequencerFixture, DefaultOrderLoopsForEver) {
    sequence_configure({});
    start_position(0);
    // Two steps more than there are scenes show the wrap to scenes 0 and 1, with no quit request.
    for (int i = 0; i < scene_count + 2; ++i) run_test_scene();
    std::vector<int> every_scene_then_again;
    for (int scene = 0; scene < scene_count; ++scene) every_scene_then_again.push_back(scene);
    every_scene_then_again.insert(every_scene_then_again.end(), {0, 1});
    EXPECT_EQ(ran, every_scene_then_again);
    EXPECT_EQ(quit_requested(), 0);
}

TEST_F(SequencerFixture, OneEntryPlaylistStartsItsSceneAgain) {
    const std::string path = write_fixture("pl_one", "5\n");
    sequence_configure({.playlist_loaded = playlist_load(path.c_str(), 9) > 0});
    start_position(0);
    for (int i = 0; i < 3; ++i) run_test_scene();
    EXPECT_EQ(ran, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(current_scene(), 5);
    // The position is an index into the playlist and the scene is the entry found there: position
    // 0 holds scene 5, and the step after the last position returns to 0.
    EXPECT_EQ(current_position(), 0);
}

TEST_F(SequencerFixture, ASceneThatHasNotFinishedStaysCurrent) {
    finish_each_call = false;
    sequence_configure({});
    // Without a playlist, position 3 is scene 3.
    start_position(3);
    for (int i = 0; i < 3; ++i) run_test_scene();
    EXPECT_EQ(ran, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(current_position(), 3);
}

TEST_F(SequencerFixture, RecordingWithoutLimitEndsAfterTheLastScene) {
    const std::string path = write_fixture("pl_two", "2\n7\n");
    sequence_configure({.playlist_loaded = playlist_load(path.c_str(), 9) > 0, .recording = true});
    start_position(0);
    run_test_scene();
    EXPECT_EQ(quit_requested(), 0);
    run_test_scene();
    // Finishing the second of two entries requests the quit instead of wrapping to scene 2.
    EXPECT_EQ(quit_requested(), 1);
    EXPECT_EQ(current_scene(), 7) << "the last scene stays current";
}

TEST_F(SequencerFixture, RecordingWithLimitWraps) {
    const std::string path = write_fixture("pl_two_b", "2\n7\n");
    sequence_configure(
        {.playlist_loaded = playlist_load(path.c_str(), 9) > 0, .recording = true, .time_limited = true});
    start_position(0);
    run_test_scene();
    run_test_scene();
    // With a time limit, the end of the list does not end the recording: after 2 and 7 the
    // sequence is back at 2.
    EXPECT_EQ(quit_requested(), 0);
    EXPECT_EQ(current_scene(), 2);
}

TEST_F(SequencerFixture, InvalidCurrentSceneDrawsNothing) {
    // -1 and scene_count lie just outside the valid range on either side; the stub must not be
    // called for them.
    scene_start(-1);
    run_test_scene();
    scene_start(scene_count);
    run_test_scene();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
