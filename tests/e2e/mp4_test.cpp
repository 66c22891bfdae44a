// The shareable copy (scripts/make-mp4, run by `make mp4`) of a short recording, judged by
// ffprobe and ffmpeg: H.264 in yuv420p at 1440x1080 with square pixels, 70 frames a second,
// every frame and the length kept, AAC sound, the index in front of the data, and a
// picture that is the recording's own, whole and in its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

// Runs a program in `dir`; its standard output, or "" with *ok false when it failed.
std::string output_of(const std::vector<std::string>& argv, const std::string& dir, bool* ok) {
    ChildProcess child;
    *ok = child.start(argv, {}, dir, dir + "/child.out", dir + "/child.err") && child.wait(300) == 0;
    return *ok ? read_file(dir + "/child.out") : read_file(dir + "/child.err");
}

// "key=value" lines of one ffprobe section.
std::map<std::string, std::string> probe(const std::string& file, const char* stream, const std::string& dir) {
    bool ok = false;
    const std::string text = output_of({"/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,"
                                        "display_aspect_ratio,r_frame_rate,avg_frame_rate,nb_frames,duration,"
                                        "sample_rate,channels,color_space",
                                        "-of", "default=nw=1", file},
                                       dir, &ok);
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (ok && at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return fields;
}

// The top-level boxes of an MP4 file in order ("ftyp", "moov", ...).
std::vector<std::string> top_level_boxes(const std::string& file) {
    std::vector<std::string> boxes;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(file[at + i])); };
        uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (size_t i = 8; i < 16; ++i) size = size << 8 | byte(i);
        }
        boxes.push_back(file.substr(at + 4, 4));
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// One frame as 320x200 RGB: the recording's as it is, the copy's shrunk back by area.
std::string frame_rgb(const std::string& file, int index, const std::string& dir) {
    bool ok = false;
    const std::string out = output_of({"/usr/bin/ffmpeg", "-v", "error", "-i", file, "-vf",
                                       "select=eq(n\\," + std::to_string(index) + "),scale=320:200:flags=area",
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                      dir, &ok);
    return ok ? out : "";
}

TEST(Mp4, ShortRecordingConvertsWithTheExpectedFields) {
    const std::string dir = make_temp_dir("pv_mp4_");
    ASSERT_FALSE(dir.empty());
    ChildProcess record;
    // Three seconds of the leader: the title card, the first digits, the projector and knocks.
    ASSERT_TRUE(record.start({PALIMOREVANS_BINARY, "/REC", "short.avi", "/TIME", "3", "/FAST", "/SEED", "1"},
                             headless_env(), dir, dir + "/rec.out", dir + "/rec.err"));
    ASSERT_EQ(record.wait(120), 0) << read_file(dir + "/rec.out");

    bool ok = false;
    const std::string script = std::string(PALIMOREVANS_SOURCE_DIR) + "/scripts/make-mp4";
    const std::string said = output_of({"/bin/bash", script, "short.avi", "short.mp4"}, dir, &ok);
    ASSERT_TRUE(ok) << said;
    EXPECT_FALSE(std::filesystem::exists(dir + "/short.mp4.part")) << "the partial file was renamed";
    const std::string mp4 = dir + "/short.mp4";

    const struct {
        const char* stream;
        std::map<std::string, std::string> fields;
    } expected[] = {
        {"v",
         {{"codec_name", "h264"},
          {"pix_fmt", "yuv420p"},
          {"width", "1440"},
          {"height", "1080"},
          {"sample_aspect_ratio", "1:1"},
          {"display_aspect_ratio", "4:3"},
          {"r_frame_rate", "70/1"},
          {"avg_frame_rate", "70/1"},
          {"nb_frames", "210"},
          {"color_space", "bt709"}}},
        {"a", {{"codec_name", "aac"}, {"sample_rate", "22050"}, {"channels", "1"}}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.stream);
        std::map<std::string, std::string> got = probe(mp4, e.stream, dir);
        for (const auto& [key, value] : e.fields) EXPECT_EQ(got[key], value) << key;
        // Both last as long as the recording: 210 frames, 3 s of sound (AAC's last block
        // may run over by less than one block of 1024 samples).
        EXPECT_NEAR(std::atof(got["duration"].c_str()), 3.0, e.stream[0] == 'v' ? 0.001 : 1024.0 / 22050) << "duration";
    }

    const std::vector<std::string> boxes = top_level_boxes(read_file(mp4));
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "the index comes first, so playback starts at once";

    // Shrunk back to 320x200, a frame of the copy is the recording's frame: nothing
    // cropped, padded, shifted or tinted, and the frames in their order.
    for (int index : {30, 120, 180}) {
        const std::string original = frame_rgb(dir + "/short.avi", index, dir);
        const std::string copy = frame_rgb(mp4, index, dir);
        ASSERT_EQ(original.size(), 320u * 200 * 3);
        ASSERT_EQ(copy.size(), original.size());
        double difference = 0;
        for (size_t i = 0; i < original.size(); ++i)
            difference += std::abs(static_cast<int>(static_cast<uint8_t>(original[i])) -
                                   static_cast<int>(static_cast<uint8_t>(copy[i])));
        EXPECT_LT(difference / static_cast<double>(original.size()), 3.5) << "frame " << index;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
