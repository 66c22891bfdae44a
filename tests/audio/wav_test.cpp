// The WAV loader on small files built in the test: formats and rates, conversions, chunk
// walking, broken and lying headers, slot and memory failures, and the DOS path mapping.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "audio/wav.hpp"
#include "audio_support.hpp"
#include "platform/paths.hpp"
#include "support/allocation_failures.hpp"

namespace {

// Fixture for the loader tests. A test builds a file's bytes, load() writes them into the
// temporary folder and passes the path to the loader, and the slot is then inspected through
// mixer_sample().
struct WavTest : MixerTest {
    TempDir dir;
    // With the default name, each call writes to the same path, so a loop over cases replaces the
    // previous case's file. A test that needs several files at once has to name them.
    SampleLoad load(const Bytes& bytes, const char* name = "sound.wav") {
        return sample_load(dir.write(name, bytes).c_str());
    }
    // The slot must hold a sound, since its data pointer is read without a check. The frames are
    // copied, so the result stays usable after the slot is released.
    static std::vector<int16_t> frames_of(int slot) {
        const Sample* s = mixer_sample(slot);
        return std::vector<int16_t>(s->data, s->data + s->frames);
    }
};

Bytes raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// Works on its own copy, so a well-formed file can be broken in one byte. Index 3 is the last
// letter of RIFF and index 8 the first of WAVE; the index must lie inside the file.
Bytes patched(Bytes b, size_t index, uint8_t value) {
    b[index] = value;
    return b;
}

struct GoodCase {
    const char* name;
    Bytes file;
    // Source frames per output frame in 16.16 fixed point: 1 << 16 is one to one, and 44.1 kHz on
    // the 22,050 Hz mixer gives 2 << 16.
    uint32_t ratio;
    // The rate the slot must report, which differs from the header when that says 0 Hz.
    uint32_t rate;
    uint32_t bits;
    std::vector<int16_t> frames;
};

TEST_F(WavTest, UsableFilesBecomeMonoSixteenBitFrames) {
    Chunk odd_list = chunk("LIST", raw({1, 2, 3}));  // odd size: a pad byte follows
    Chunk long_fmt = fmt_chunk(1, 1, 22050, 16);
    long_fmt.body.insert(long_fmt.body.end(), {0, 0, 9});  // 19 bytes: extension and pad skipped
    // The claimed size is kept apart from the body, so it has to be raised along with it.
    long_fmt.claimed = 19;
    // Ratios are cut, not rounded: 1 Hz gives 65536 / 22050 = 2.97, stored as 2. An 8-bit value v
    // becomes (v - 128) * 256, so 255 gives 32512. Stereo is averaged after that widening: 0 and
    // 255 become -32768 and 32512, whose mean is -128. Two channels at -32768 sum to -65536, so
    // the sum needs more than 16 bits. In the truncation case a frame takes 4 bytes, so 7 bytes
    // hold one frame, (2 + 4) / 2 = 3, and the last 3 bytes are dropped.
    const GoodCase cases[] = {
        {"44.1 kHz", mono16_wav({1, 2}, 44100), 2u << 16, 44100, 16, {1, 2}},
        {"11.025 kHz", mono16_wav({1, 2}, 11025), 1u << 15, 11025, 16, {1, 2}},
        {"22.05 kHz", mono16_wav({1, 2}, 22050), 1u << 16, 22050, 16, {1, 2}},
        {"0 Hz plays at the output rate", mono16_wav({1, 2}, 0), 1u << 16, 22050, 16, {1, 2}},
        {"8 kHz", mono16_wav({-5}, 8000), 23777, 8000, 16, {-5}},
        {"1 Hz", mono16_wav({7}, 1), 2, 1, 16, {7}},
        {"16-bit stereo averages toward zero",
         riff({fmt_chunk(1, 2, 22050, 16), chunk("data", pcm16({-3, 0, 3, 0, -32768, -32768, 32767, 32767, 5, -6}))}),
         1u << 16,
         22050,
         16,
         {-1, 1, -32768, 32767, 0}},
        {"8-bit mono",
         riff({fmt_chunk(1, 1, 22050, 8), chunk("data", raw({0, 128, 255}))}),
         1u << 16,
         22050,
         8,
         {-32768, 0, 32512}},
        {"8-bit stereo",
         riff({fmt_chunk(1, 2, 11025, 8), chunk("data", raw({0, 255, 129, 128}))}),
         1u << 15,
         11025,
         8,
         {-128, 128}},
        {"odd LIST chunk between fmt and data",
         riff({fmt_chunk(1, 1, 22050, 16), odd_list, chunk("data", pcm16({100, -100}))}),
         1u << 16,
         22050,
         16,
         {100, -100}},
        {"fmt chunk with an odd extension", riff({long_fmt, chunk("data", pcm16({4}))}), 1u << 16, 22050, 16, {4}},
        {"chunks after data are never read",
         riff({fmt_chunk(1, 1, 22050, 16), chunk("data", pcm16({9})), fmt_chunk(3, 5, 1, 7)}),
         1u << 16,
         22050,
         16,
         {9}},
        {"a second fmt chunk replaces the first",
         riff({fmt_chunk(1, 2, 44100, 8), fmt_chunk(1, 1, 22050, 16), chunk("data", pcm16({9}))}),
         1u << 16,
         22050,
         16,
         {9}},
        {"data truncated to whole frames",
         riff({fmt_chunk(1, 2, 22050, 16), chunk("data", raw({2, 0, 4, 0, 1, 2, 3}))}),
         1u << 16,
         22050,
         16,
         {3}},
    };
    for (const GoodCase& c : cases) {
        ASSERT_EQ(load(c.file), loaded_in(0)) << c.name;
        const Sample* s = mixer_sample(0);
        EXPECT_EQ(s->ratio, c.ratio) << c.name;
        EXPECT_EQ(s->source_rate, c.rate) << c.name;
        EXPECT_EQ(s->source_bits, c.bits) << c.name;
        EXPECT_EQ(frames_of(0), c.frames) << c.name;
        // Frees slot 0 for the next case, which would otherwise land in slot 1 and end the test at
        // the assertion above.
        mixer_release_all();
    }
}

TEST_F(WavTest, UnusableFilesAreRejectedWithoutTakingASlot) {
    Chunk short_fmt = fmt_chunk(1, 1, 22050, 16);
    short_fmt.body.resize(14);  // no room for the bits field: it reads as 0
    short_fmt.claimed = 14;
    Chunk huge = chunk("junk", raw({1, 2, 3, 4}));
    // With its pad byte this size comes to 2^32, which is 0 in 32-bit arithmetic. The chunk must
    // still count as reaching past the end of the file, so the data chunk behind it is not found.
    huge.claimed = 0xFFFFFFFF;
    // Order matters as well as content: a data chunk is refused unless a fmt chunk came before it.
    // The 3 bytes of 16-bit stereo are less than one 4-byte frame, so they count as no data at
    // all.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty file", {}},
        {"only RIFF", raw({'R', 'I', 'F', 'F'})},
        {"RIFX", patched(mono16_wav({1}), 3, 'X')},
        {"not WAVE", patched(mono16_wav({1}), 8, 'A')},
        {"no chunks", raw({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})},
        {"data before fmt", riff({chunk("data", pcm16({1, 2})), fmt_chunk(1, 1, 22050, 16)})},
        {"no data chunk", riff({fmt_chunk(1, 1, 22050, 16)})},
        {"no fmt chunk", riff({chunk("data", pcm16({1, 2}))})},
        {"float format", riff({fmt_chunk(3, 1, 22050, 16), chunk("data", pcm16({1, 2}))})},
        {"24 bits", riff({fmt_chunk(1, 1, 22050, 24), chunk("data", raw({1, 2, 3}))})},
        {"4 bits", riff({fmt_chunk(1, 1, 22050, 4), chunk("data", raw({1, 2, 3}))})},
        {"three channels", riff({fmt_chunk(1, 3, 22050, 16), chunk("data", pcm16({1, 2, 3}))})},
        {"no channels", riff({fmt_chunk(1, 0, 22050, 16), chunk("data", pcm16({1, 2, 3}))})},
        {"fmt chunk too short", riff({short_fmt, chunk("data", pcm16({1, 2}))})},
        {"empty data", riff({fmt_chunk(1, 1, 22050, 16), chunk("data", {})})},
        {"3 bytes of 16-bit stereo", riff({fmt_chunk(1, 2, 22050, 16), chunk("data", raw({1, 2, 3}))})},
        {"a chunk that claims 4 GB before data", riff({fmt_chunk(1, 1, 22050, 16), huge, chunk("data", pcm16({1}))})},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(load(bytes), load_failed(AudioError::unusable_file)) << name;
        // Nothing is released between cases, because a rejected file must leave slot 0 empty. A
        // slot taken by mistake would show here.
        EXPECT_EQ(mixer_sample(0)->data, nullptr) << name;
    }
}

TEST_F(WavTest, DataCutShortLoadsWithASilentTail) {
    std::vector<int16_t> present(200);
    for (size_t i = 0; i < present.size(); ++i) present[i] = static_cast<int16_t>(i + 1);
    Chunk data = chunk("data", pcm16(present));
    // 600 bytes claimed, 400 present. The second block asks for 128 frames and gets 72, and those
    // 72 are discarded too, so frames 128 to 199 are silent although the file holds them.
    data.claimed = 300 * 2;
    ASSERT_EQ(load(riff({fmt_chunk(1, 1, 22050, 16), data})), loaded_in(0));
    const std::vector<int16_t> frames = frames_of(0);
    ASSERT_EQ(frames.size(), 300u);
    // The first block of 128 frames arrived whole; the block that came up short and all after
    // it are silence.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(frames[i], i + 1);
    for (int i = 128; i < 300; ++i) ASSERT_EQ(frames[i], 0) << i;
}

TEST_F(WavTest, LyingDataSizeCannotAskForMemoryOutOfProportionToTheFile) {
    struct Case {
        const char* name;
        uint32_t bits;
        size_t present_bytes;
        uint32_t expected_frames;
    };
    // The silent tail is at most 64 KiB of data, or as much again as the file holds.
    const Case cases[] = {
        {"tiny 16-bit file claiming 4 GB", 16, 8, (8 + 65536) / 2},
        {"tiny 8-bit file claiming 4 GB", 8, 3, 3 + 65536},
        {"header only", 16, 0, 65536 / 2},
        {"larger file claiming 4 GB", 8, 70000, 140000},
    };
    for (const Case& c : cases) {
        Chunk data = chunk("data", Bytes(c.present_bytes, 0x80));
        data.claimed = 0xFFFFFFF0;
        // Without a pad byte the file ends exactly at the present bytes, which the odd 3-byte case
        // needs for its count of 3 + 65536.
        data.pad = false;
        ASSERT_EQ(load(riff({fmt_chunk(1, 1, 22050, c.bits), data})), loaded_in(0)) << c.name;
        EXPECT_EQ(mixer_sample(0)->frames, c.expected_frames) << c.name;
        mixer_release_all();
    }
}

// The hook is a plain function pointer without an argument, so its count has to live outside the
// test.
int hook_calls = 0;
void count_hook() { ++hook_calls; }

TEST_F(WavTest, ProgressHookRunsAfterEveryFullBlockOf128Frames) {
    struct Case {
        uint32_t frames_present;
        uint32_t frames_claimed;
        int calls;
    };
    // A block is full when every frame asked of it arrives, so a shorter last block counts: 300
    // frames load as 128, 128 and 44, three calls. With 200 of 300 present the second block comes
    // up short, and neither it nor anything after it calls the hook.
    const Case cases[] = {{300, 300, 3}, {128, 128, 1}, {1, 1, 1}, {200, 300, 1}};
    set_load_progress_hook(count_hook);
    for (const Case& c : cases) {
        Chunk data = chunk("data", pcm16(std::vector<int16_t>(c.frames_present, 1)));
        data.claimed = c.frames_claimed * 2;
        hook_calls = 0;
        ASSERT_EQ(load(riff({fmt_chunk(1, 1, 22050, 16), data})), loaded_in(0));
        EXPECT_EQ(hook_calls, c.calls) << c.frames_present << " of " << c.frames_claimed;
        mixer_release_all();
    }
    // The hook is global and would otherwise go on counting in loads made by later tests.
    set_load_progress_hook(nullptr);
}

TEST_F(WavTest, FailuresBeforeAndAroundTheFile) {
    const std::string good = dir.write("good.wav", mono16_wav({1, 2, 3}));
    EXPECT_EQ(sample_load((dir.path + "/missing.wav").c_str()), load_failed(AudioError::cannot_open));
    // The file used here is a good one, so the switched-off audio is the sole cause of the error.
    set_audio_on(0);
    EXPECT_EQ(sample_load(good.c_str()), load_failed(AudioError::off));
    set_audio_on(1);

    nothrow_allocations_fail_after(0);  // the loader's only allocation
    const SampleLoad no_memory = sample_load(good.c_str());
    // Allocation is restored before anything is checked, so only the load itself runs under the
    // forced failure.
    allocations_work();
    EXPECT_EQ(no_memory, load_failed(AudioError::no_memory));
    EXPECT_EQ(mixer_sample(0)->data, nullptr);

    // Slots are handed out from the lowest free one upward. Starting at 0 also shows that none of
    // the failed loads above kept a slot.
    for (int i = 0; i < sample_slot_count; ++i) ASSERT_EQ(sample_load(good.c_str()), loaded_in(i));
    // With every slot taken the file system is not even asked: a missing file is reported as
    // the lack of a slot.
    EXPECT_EQ(sample_load((dir.path + "/missing.wav").c_str()), load_failed(AudioError::no_free_slot));
    EXPECT_EQ(sample_load(good.c_str()), load_failed(AudioError::no_free_slot));
}

TEST_F(WavTest, RatioFollowsTheMixerRateSetAtStart) {
    mixer_init(11025);
    // Loading needs audio switched on; otherwise it would end with AudioError::off before any
    // ratio is worked out.
    set_audio_on(1);
    ASSERT_EQ(load(mono16_wav({1}, 44100)), loaded_in(0));
    EXPECT_EQ(mixer_sample(0)->ratio, 4u << 16);
    mixer_release_all();
    // A header rate of 0 takes the mixer's current rate, here 11,025, not a fixed 22,050, so the
    // ratio is again one to one.
    ASSERT_EQ(load(mono16_wav({1}, 0)), loaded_in(0));
    EXPECT_EQ(mixer_sample(0)->source_rate, 11025u);
    EXPECT_EQ(mixer_sample(0)->ratio, 1u << 16);
}

// Runs a test body from another working directory and comes back.
struct WorkingDirectory {
    // Stays empty if the current folder could not be read; the destructor then has nowhere to
    // return to and leaves the folder as it is.
    std::string saved;
    explicit WorkingDirectory(const std::string& path) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) saved = buf;
        // A constructor or destructor cannot use the ASSERT macros, which return from the
        // function, so a failed change is recorded and the test goes on.
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~WorkingDirectory() {
        if (!saved.empty()) {
            EXPECT_EQ(chdir(saved.c_str()), 0);
        }
    }
};

TEST_F(WavTest, DosPathsAreMatchedWithoutRegardToCase) {
    // The different first frames, 11 and 22, tell which of the two files a path opened.
    dir.write("Audios/souffle.wav", mono16_wav({11}));
    dir.write("Audios/Piano.Wav", mono16_wav({22}));
    // The paths below are relative, so they resolve only from inside the temporary folder.
    WorkingDirectory here(dir.path);
    struct Case {
        const char* path;
        int16_t first_frame;  // 0: not found
    };
    // Besides letter case, the cases cover both kinds of separator, a doubled separator and a
    // leading dot folder. Names must still match in full: "audio" does not find "Audios".
    const Case cases[] = {
        {"audios\\SOUFFLE.WAV", 11},      {"AUDIOS\\piano.wav", 22}, {"audios/PIANO.WAV", 22},
        {".\\audios\\\\souffle.WAV", 11}, {"audios\\NAPPE1.WAV", 0}, {"audio\\SOUFFLE.WAV", 0},
    };
    for (const Case& c : cases) {
        const SampleLoad loaded = sample_load(c.path);
        if (c.first_frame == 0) {
            EXPECT_EQ(loaded, load_failed(AudioError::cannot_open)) << c.path;
            // A failed load took no slot, so there is nothing to release before the next case.
            continue;
        }
        ASSERT_EQ(loaded, loaded_in(0)) << c.path;
        EXPECT_EQ(mixer_sample(0)->data[0], c.first_frame) << c.path;
        mixer_release_all();
    }
}

TEST_F(WavTest, DataFilesAreAlsoFoundBesideTheExecutable) {
    const std::string exe_dir = executable_dir();
    ASSERT_FALSE(exe_dir.empty());
    // The process id keeps test processes running at the same time from sharing, and deleting,
    // each other's folder.
    const std::string folder = "pv_audio_beside_" + std::to_string(getpid());
    TempDir elsewhere;  // a working directory without that folder
    {
        std::error_code ec;
        // The error code form does not throw; if the folder could not be made, opening the file
        // below fails and ends the test.
        std::filesystem::create_directories(exe_dir + "/" + folder, ec);
        std::FILE* f = std::fopen((exe_dir + "/" + folder + "/cloche.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes b = mono16_wav({33});
        std::fwrite(b.data(), 1, b.size(), f);
        // Closing writes out the buffered bytes, which must be on disk before the loader opens the
        // file.
        std::fclose(f);
    }
    {
        WorkingDirectory here(elsewhere.path);
        // The stored name is lower case, so the search beside the executable must also translate
        // the backslash and ignore case.
        const std::string dos = std::string(folder) + "\\CLOCHE.WAV";
        const SampleLoad loaded = sample_load(dos.c_str());
        // A failure here must not leave the test, or the folder beside the executable would not be
        // removed. The condition below keeps the frame from being read out of an empty slot.
        EXPECT_EQ(loaded, loaded_in(0));
        if (loaded == loaded_in(0)) {
            EXPECT_EQ(mixer_sample(0)->data[0], 33);
        }
    }
    std::error_code ec;
    // This folder lies outside any TempDir, so it is deleted by hand, after the working directory
    // has been restored.
    std::filesystem::remove_all(exe_dir + "/" + folder, ec);
}

}  // namespace
