// Recordings made by the whole program, judged by ffprobe and ffmpeg: the header fields,
// a silent decode, frame and sample counts, the fade to black, frames identical to what
// the program presented, byte-identical runs, the palette form decoding to the default
// form's pictures, failures, and an interrupted recording.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "platform/device.hpp"
#include "platform/display.hpp"
#include "record/format.hpp"
#include "record/recording.hpp"
#include "record_support.hpp"
#include "support/fnv1a.hpp"
#include "support/process.hpp"
#include "support/recording_fixture.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string binary = PALIMOREVANS_BINARY;

// The length test comes first because the subtraction is unsigned: with a shorter s it would wrap,
// and compare would throw for a start position beyond the end.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads four bytes through le32. The caller must know that at + 4 lies within the file, since the
// iterators are not checked.
uint32_t file_u32(const std::string& file, size_t at) {
    const Bytes b(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
    return le32(b, 0);
}

// The data of every chunk with this code, in file order.
std::vector<std::string> chunks_of(const std::string& file, const std::string& code) {
    std::vector<std::string> out;
    // The walk starts just after the fixed-size header and stops at the first chunk that is
    // neither video nor audio, or when fewer than eight bytes remain for a chunk's code and size.
    size_t at = avi_header_bytes;
    while (at + 8 <= file.size()) {
        const std::string here = file.substr(at, 4);
        if (here != avi_video_chunk && here != avi_audio_chunk) break;
        const uint32_t size = file_u32(file, at + 4);
        if (here == code) out.push_back(file.substr(at + 8, size));
        // RIFF chunks start on even offsets, so odd data is followed by a pad byte that its size
        // does not count: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return out;
}

// Gives each test its own temporary directory, so recordings from different tests cannot collide.
// A fatal failure in SetUp keeps the test body from running with an empty path.
class RecordedRun : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir("pv_rec_e2e_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { run_command("rm -rf " + dir); }
};

TEST_F(RecordedRun, TenSecondsDecodeToSevenHundredFramesFadingToBlack) {
    const ProgramRun run = run_program(dir, {"/REC", "out.avi", "/TIME", "10", "/FAST", "/SEED", "1"});
    EXPECT_EQ(run.exit_code, 0);
    // SDL's dummy sound driver is there, but a /FAST recording leaves it closed: no underruns.
    EXPECT_EQ(run.out.rfind("Trous de son (sous-alimentations) : 0\n", 0), 0u) << run.out;
    EXPECT_TRUE(ends_with(run.out, "Enregistrement out.avi : termine\n700 images, 10,00 s\n")) << run.out;

    const std::string path = dir + "/out.avi";
    const std::string file = read_file(path);
    // Fatal, because the field reads below go up to offset 268 + 4 and would run past the end of a
    // shorter file.
    ASSERT_GT(file.size(), 334u);
    struct Field {
        size_t at;
        uint32_t want;
        const char* what;
    };
    // The RIFF size leaves out the first eight bytes. Ten seconds at 22050 Hz make 220500 samples,
    // or 315 for each of the 700 frames; at two bytes a sample that is 630, and the chunk's
    // eight-byte header brings it to 638.
    for (const Field f :
         {Field{4, static_cast<uint32_t>(file.size() - 8), "RIFF size"}, Field{48, 700, "frames in the main header"},
          Field{140, 700, "video stream length"}, Field{264, 220500, "audio stream length"},
          Field{268, 638, "audio buffer size: one tick's chunk"}})
        EXPECT_EQ(file_u32(file, f.at), f.want) << f.what;

    int status = 0;
    const std::string probe = run_command(
        "ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,nb_frames,sample_rate,channels "
        "-of default=nw=1 " +
            path,
        &status);
    EXPECT_EQ(status, 0);
    // Lines are looked up one by one, so the order of the streams does not matter. The trailing
    // newline makes the whole value count: "channels=1" would also be found in "channels=10". For
    // the PCM stream, nb_frames counts samples.
    for (const char* line :
         {"codec_name=zmbv\n", "width=320\n", "height=200\n", "r_frame_rate=70/1\n", "nb_frames=700\n",
          "codec_name=pcm_s16le\n", "sample_rate=22050\n", "channels=1\n", "nb_frames=220500\n"})
        EXPECT_NE(probe.find(line), std::string::npos) << line << "in:\n" << probe;

    EXPECT_EQ(ffmpeg_complaints(path), "");

    Bytes last;
    // Each call overwrites the previous picture, so the final one is left for the comparison with
    // all zeros, which covers the fourth byte of each pixel too.
    const long frames = for_each_decoded_frame(path, "bgr0", [&](long, const Bytes& f) { last = f; });
    EXPECT_EQ(frames, 700);
    EXPECT_EQ(last, Bytes(rec_image_bytes, 0)) << "the last frame has faded to black";

    EXPECT_EQ(decoded_audio(path).size(), 220500u * 2);
}

// The program run inside a child of this test, so that the frames it presents can be
// seen: each present is stored with the number of frames recorded before it.
TEST_F(RecordedRun, DecodedFramesAreWhatTheProgramPresented) {
    const std::string captures_path = dir + "/captures.bin";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set after the fork, so the parent's environment stays as it was, and before run_demo, so
        // that the program sees it.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Codes 98 and 99 tell a setup failure apart from the program's own result. The child
        // leaves through _exit, so it neither flushes stdio buffers copied from the parent nor
        // runs its exit handlers.
        if (chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(99);
        FILE* captures = std::fopen(captures_path.c_str(), "wb");
        if (!captures) _exit(98);
        clear_quit_request();
        device_install(&null_device());
        // Must be in place before run_demo, or the first presents would be missed. The count of
        // frames already recorded is also the index of the next one, so k names the frame this
        // present leads to.
        null_device_set_capture([captures](const uint8_t* pixels, const uint8_t* rgb) {
            const uint32_t k = static_cast<uint32_t>(recorder_frame_count());
            std::fwrite(&k, 4, 1, captures);
            std::fwrite(pixels, 1, screen_bytes, captures);
            std::fwrite(rgb, 1, palette_bytes, captures);
        });
        const char* argv[] = {"palimorevans", "/REC", "film.avi", "/TIME", "10", "/FAST", "/SEED", "1"};
        const int code = run_demo(8, argv);
        // _exit does not flush stdio, so without this close the last records could be lost.
        std::fclose(captures);
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this is checked before WEXITSTATUS is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The last present before each recorded frame, as the viewer must see it.
    const std::string captures = read_file(captures_path);
    const size_t record = 4 + screen_bytes + palette_bytes;
    ASSERT_EQ(captures.size() % record, 0u);
    // Maps a frame index to the hash of its expected picture. Several presents can carry the same
    // k, and each replaces the one before: of three presents made with 5 frames recorded, only the
    // third is kept for frame 5.
    std::map<uint32_t, uint64_t> expected;
    for (size_t at = 0; at < captures.size(); at += record) {
        const uint32_t k =
            le32(Bytes(captures.begin() + static_cast<long>(at), captures.begin() + static_cast<long>(at) + 4), 0);
        const auto* pixels = reinterpret_cast<const uint8_t*>(captures.data() + at + 4);
        const auto* rgb = pixels + screen_bytes;
        // The fade covers the last 210 frames, three seconds. Frame 489 still has the full 256,
        // frame 490 gets 209 * 256 / 210 = 254, and frame 699 gets 0. The subtraction is unsigned,
        // so k has to stay below 700.
        const uint32_t level = k + 210 >= 700 ? (699 - k) * 256 / 210 : 256;
        const Bytes image = viewed_picture(pixels, rgb, level);
        expected[k] = fnv1a(image.data(), image.size());
    }
    ASSERT_TRUE(expected.count(0)) << "the first recorded frame was presented";
    EXPECT_GT(expected.size(), 150u);

    long compared = 0;
    const long frames = for_each_decoded_frame(dir + "/film.avi", "bgr0", [&](long n, const Bytes& f) {
        const auto e = expected.find(static_cast<uint32_t>(n));
        // No present came between this frame and the one before it, so there is nothing to compare
        // it with.
        if (e == expected.end()) return;
        ++compared;
        EXPECT_EQ(fnv1a(f.data(), f.size()), e->second) << "frame " << n;
    });
    EXPECT_EQ(frames, 700);
    // Every stored present must have met its decoded frame; one made after the last recorded frame
    // would have no partner and fail here.
    EXPECT_EQ(compared, static_cast<long>(expected.size()));
}

TEST_F(RecordedRun, SameSeedGivesTheSameBytes) {
    for (const char* name : {"a.avi", "b.avi"}) {
        const ProgramRun run = run_program(dir, {"/REC", name, "/TIME", "2", "/FAST", "/SEED", "1"});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(ends_with(run.out, " : termine\n140 images, 2,00 s\n")) << run.out;
    }
    const std::string a = read_file(dir + "/a.avi");
    // The sound alone takes 638 bytes a frame, so this keeps two empty or truncated files from
    // passing as equal.
    EXPECT_GT(a.size(), 140u * 638);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(a == read_file(dir + "/b.avi")) << "two recordings with the same seed differ";
}

// Twelve seconds hold three key frames, the end of scene 0 and the start of scene 1, and a
// three-second fade across them, where the colours change every frame and often nothing else.
TEST_F(RecordedRun, PaletteFormDecodesToThePicturesAndSoundOfTheDefaultForm) {
    for (const bool pal8 : {false, true}) {
        std::vector<std::string> args{"/REC", pal8 ? "pal8.avi" : "rgb.avi", "/TIME", "12", "/FAST", "/SEED", "1"};
        if (pal8) args.push_back("/PAL8");
        const ProgramRun run = run_program(dir, args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(ends_with(run.out, " : termine\n840 images, 12,00 s\n")) << run.out;
    }
    EXPECT_EQ(ffmpeg_video_frames(dir + "/pal8.avi"), 840) << "every frame decodes without a word from ffmpeg";

    // rgb24, not bgr0: the fourth byte of bgr0 is padding, which ffmpeg fills differently
    // from a palette picture.
    const auto frame_md5s = [&](const std::string& name) {
        int status = 0;
        // framemd5 writes one line per decoded frame with its hash, so comparing the two texts
        // compares all the pictures without holding them in memory.
        const std::string md5s = run_command(
            "ffmpeg -v error -i " + dir + "/" + name + " -map 0:v -pix_fmt rgb24 -f framemd5 - 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << name;
        return md5s;
    };
    const std::string rgb_md5s = frame_md5s("rgb.avi");
    EXPECT_EQ(std::count(rgb_md5s.begin(), rgb_md5s.end(), '\n'), 840 + 10) << "10 comment lines, then the frames";
    EXPECT_TRUE(frame_md5s("pal8.avi") == rgb_md5s) << "the two forms decode to different pictures";

    const std::string rgb = read_file(dir + "/rgb.avi");
    const std::string pal8 = read_file(dir + "/pal8.avi");
    const std::vector<std::string> sound = chunks_of(pal8, avi_audio_chunk);
    EXPECT_EQ(sound.size(), 840u);
    EXPECT_TRUE(sound == chunks_of(rgb, avi_audio_chunk)) << "the sound differs";
    EXPECT_LT(pal8.size(), rgb.size() / 2);
}

TEST_F(RecordedRun, FailuresAreReportedWithExitCode1) {
    // Opening /dev/full succeeds but every write to it fails with "no space left", so this case
    // gets past file creation and reaches the write error, while the missing directory fails at
    // creation.
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.avi").c_str()), 0);
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"no/such/dir/x.avi", "impossible de creer le fichier"},
        {"full.avi", "erreur d'ecriture (disque plein ?)"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(dir, {"/REC", c.path, "/TIME", "2", "/FAST"});
        EXPECT_EQ(run.exit_code, 1) << c.path;
        EXPECT_TRUE(
            ends_with(run.out, std::string("Enregistrement ") + c.path + " : " + c.message + "\n0 images, 0,00 s\n"))
            << run.out;
    }
}

TEST_F(RecordedRun, InterruptedRecordingIsStillACompleteFile) {
    // Without /TIME and /FAST the program records in real time until the signal arrives, and must
    // then still exit with 0 and report "termine".
    ChildProcess child;
    ASSERT_TRUE(child.start({binary, "/REC", "live.avi", "/SEED", "1"}, headless_env(), dir, dir + "/stdout.txt",
                            dir + "/stderr.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(child.running()) << "a paced recording runs in real time";
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(30), 0);
    const std::string out = read_file(dir + "/stdout.txt");
    const long frames = reported_frames(out, "live.avi", "termine");
    ASSERT_GE(frames, 0) << out;
    // Paced on real ticks: about 70 frames a second, never much faster.
    EXPECT_GT(frames, 35);
    // 1.2 seconds at 70 frames a second is about 84 frames; the bounds leave room for a slow start
    // and a late stop.
    EXPECT_LT(frames, 200);

    const std::string path = dir + "/live.avi";
    const std::string file = read_file(path);
    EXPECT_EQ(file_u32(file, 4), file.size() - 8);
    EXPECT_EQ(file_u32(file, 48), static_cast<uint32_t>(frames));
    // 22050 / 70 = 315 samples per frame, so sound and picture must end together wherever the
    // signal fell.
    EXPECT_EQ(file_u32(file, 264), static_cast<uint32_t>(frames) * 315);
    EXPECT_EQ(for_each_decoded_frame(path, "bgr0", [](long, const Bytes&) {}), frames);
}

}  // namespace
