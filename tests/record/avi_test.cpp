// The AVI writer, in memory: the header of an empty recording field by field, chunk
// framing with its pad byte, index growth, the header brought up to date while recording,
// and what the file looks like after each kind of failure (size limit, a full disk with or
// without room for the index, bytes lost in a buffer, seek errors, allocation failures).
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <variant>

#include "platform/display.hpp"
#include "record/format.hpp"
#include "record/recording.hpp"
#include "record_support.hpp"
#include "support/process.hpp"

namespace {

class AviTest : public ::testing::Test {
protected:
    MemorySink mem;
    void SetUp() override {
        allocations_work();
        clear_quit_request();
        recorder_set_limits(0, 0);
        // Each frame reaches the sink as it is recorded, so a test can read it at once; the
        // encoder threads have tests of their own.
        recorder_set_encoder_threads(0);
    }
    void TearDown() override {
        recorder_set_encoder_threads(-1);
        allocations_work();
        recorder_close();
        avi_release();
        clear_quit_request();
    }
    // A bare writer with the header written, for chunk-level tests.
    void begin_file() {
        avi_begin(mem.sink());
        avi_write_headers();
    }
    void expect_chunk(uint32_t index_entry, const char* code, uint32_t flags, uint32_t size) {
        const uint32_t idx1 = avi_movi_base + mem.u32(avi_movi_size_at);
        const uint32_t e = idx1 + 8 + index_entry * 16;
        EXPECT_EQ(mem.fourcc(e), code) << index_entry;
        EXPECT_EQ(mem.u32(e + 4), flags) << index_entry;
        EXPECT_EQ(mem.u32(e + 12), size) << index_entry;
        const uint32_t at = avi_movi_base + mem.u32(e + 8);
        EXPECT_EQ(mem.fourcc(at), code) << "index entry " << index_entry << " points at its chunk";
        EXPECT_EQ(mem.u32(at + 4), size) << index_entry;
    }
};

struct Field {
    uint32_t offset;
    std::variant<const char*, uint32_t> value;
    int bytes = 4;  // 2 or 4 for numbers
};

TEST_F(AviTest, EmptyRecordingHasACompleteHeaderAndIndex) {
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    recorder_close();
    EXPECT_EQ(recorder_status(), RecorderStatus::ok);
    EXPECT_TRUE(mem.closed);
    ASSERT_EQ(mem.length, 334u);
    const Field fields[] = {
        {0, "RIFF"},        {4, 326u},     {8, "AVI "},    {12, "LIST"},       {16, 294u},     {20, "hdrl"},
        {24, "avih"},       {28, 56u},     {32, 14285u},   {36, 44100u},       {40, 0u},       {44, 0x110u},
        {48, 0u},           {52, 0u},      {56, 2u},       {60, 8u},           {64, 320u},     {68, 200u},
        {72, 0u},           {84, 0u},      {88, "LIST"},   {92, 116u},         {96, "strl"},   {100, "strh"},
        {104, 56u},         {108, "vids"}, {112, "ZMBV"},  {116, 0u},          {120, 0u, 2},   {122, 0u, 2},
        {124, 0u},          {128, 1u},     {132, 70u},     {136, 0u},          {140, 0u},      {144, 8u},
        {148, 0xFFFFFFFFu}, {152, 0u},     {156, 0u, 2},   {158, 0u, 2},       {160, 320u, 2}, {162, 200u, 2},
        {164, "strf"},      {168, 40u},    {172, 40u},     {176, 320u},        {180, 200u},    {184, 1u, 2},
        {186, 32u, 2},      {188, "ZMBV"}, {192, 256000u}, {196, 0u},          {208, 0u},      {212, "LIST"},
        {216, 94u},         {220, "strl"}, {224, "strh"},  {228, 56u},         {232, "auds"},  {236, 0u},
        {240, 0u},          {244, 0u, 2},  {246, 0u, 2},   {248, 0u},          {252, 1u},      {256, 22050u},
        {260, 0u},          {264, 0u},     {268, 638u},    {272, 0xFFFFFFFFu}, {276, 2u},      {280, 0u},
        {284, 0u},          {288, "strf"}, {292, 18u},     {296, 1u, 2},       {298, 1u, 2},   {300, 22050u},
        {304, 44100u},      {308, 2u, 2},  {310, 16u, 2},  {312, 0u, 2},       {314, "LIST"},  {318, 4u},
        {322, "movi"},      {326, "idx1"}, {330, 0u},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.offset);
        if (std::holds_alternative<const char*>(f.value))
            EXPECT_EQ(mem.fourcc(f.offset), std::get<const char*>(f.value));
        else if (f.bytes == 2)
            EXPECT_EQ(mem.u16(f.offset), std::get<uint32_t>(f.value));
        else
            EXPECT_EQ(mem.u32(f.offset), std::get<uint32_t>(f.value));
    }
    // A recording stopped before its first frame is an empty film that opens without a
    // complaint (there is nothing in it for a converter to convert).
    const std::string dir = make_temp_dir("pv_avi_");
    save_to_file(mem, dir + "/empty.avi");
    int status = 0;
    const std::string probe =
        run_command("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + dir + "/empty.avi 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe, "zmbv\npcm_s16le\n") << "both streams, and not a word more";
    run_command("rm -rf " + dir);
}

// The palette form's file is laid out as the default one: only the depth and the picture
// size of the video format differ (its palette is in the stream, not after the format).
TEST_F(AviTest, PaletteFormHeaderDiffersInDepthAndPictureSizeOnly) {
    MemorySink rgb;
    ASSERT_EQ(recorder_open_sink(rgb.sink(), 1), RecorderStatus::ok);
    recorder_close();
    ASSERT_EQ(recorder_open_sink(mem.sink(), 3), RecorderStatus::ok);
    recorder_close();
    EXPECT_EQ(recorder_status(), RecorderStatus::ok);
    ASSERT_EQ(mem.length, rgb.length);
    EXPECT_EQ(mem.u16(186), 8u);
    EXPECT_EQ(mem.u32(192), 64000u);
    for (uint32_t at : {186u, 192u, 193u, 194u}) rgb.set(at, mem.at(at));
    EXPECT_TRUE(mem.contents() == rgb.contents());
}

TEST_F(AviTest, OddVideoChunkIsPaddedAndIndexedWithItsOwnSize) {
    begin_file();
    avi_write_video_chunk("abcde", 5, true);
    const uint8_t audio[3] = {1, 2, 3};
    avi_write_chunk_indexed("01wb", audio, 3, avi_index_keyframe);
    avi_write_video_chunk("xy", 2, false);
    avi_finish(0, 0);

    EXPECT_EQ(mem.fourcc(326), "00dc");
    EXPECT_EQ(mem.u32(330), 5u);
    EXPECT_EQ(mem.bytes(334, 6), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
    EXPECT_EQ(mem.fourcc(340), "01wb") << "the next chunk starts at an even offset";
    expect_chunk(0, "00dc", avi_index_keyframe, 5);
    expect_chunk(1, "01wb", avi_index_keyframe, 3);
    expect_chunk(2, "00dc", 0, 2);
    const uint32_t idx1 = avi_movi_base + mem.u32(avi_movi_size_at);
    EXPECT_EQ(mem.u32(idx1 + 8 + 8), 4u) << "the first chunk follows the movi code";
    EXPECT_EQ(mem.u32(idx1 + 4), 48u);
    EXPECT_EQ(mem.u32(60), 5u + 8) << "the largest chunk of either stream";
    EXPECT_EQ(mem.u32(144), 5u + 8);
}

TEST_F(AviTest, IndexGrowsPast4096EntriesWithoutLoss) {
    begin_file();
    const std::vector<uint8_t> audio(rec_audio_chunk_bytes);
    for (int frame = 0; frame < 2049; ++frame) {
        const uint8_t number[2] = {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8)};
        avi_write_video_chunk(number, 2, frame % 300 == 0);
        avi_write_chunk_indexed("01wb", audio.data(), rec_audio_chunk_bytes, avi_index_keyframe);
    }
    ASSERT_EQ(avi_finish(0, 0).status, RecorderStatus::ok);
    for (uint32_t i : {0u, 1u, 4095u, 4096u, 4097u}) {
        const bool video = i % 2 == 0;
        expect_chunk(i, video ? "00dc" : "01wb", video && (i / 2) % 300 ? 0 : avi_index_keyframe,
                     video ? 2 : rec_audio_chunk_bytes);
    }
    const uint32_t idx1 = avi_movi_base + mem.u32(avi_movi_size_at);
    EXPECT_EQ(mem.u32(idx1 + 4), 4098u * 16);
    EXPECT_EQ(idx1 + 8 + 4098 * 16, mem.length);
    EXPECT_EQ(mem.u32(4), mem.length - 8);
}

TEST_F(AviTest, SizeLimitClosesWithACompleteIndexAndHeader) {
    mem.discard_from = 1 << 20;
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    for (int i = 0; i < 3; ++i) recorder_frame();
    uint32_t entries = 3 * 2;  // a video and a sound chunk per frame
    // Filler instead of 1.9 GB of frames: the sink only counts these bytes.
    const std::vector<uint8_t> filler(64u << 20);
    for (; avi_position() <= recorder_size_limit_bytes; ++entries)
        avi_write_chunk_indexed("JUNK", filler.data(), static_cast<uint32_t>(filler.size()), 0);
    const uint32_t end_of_data = avi_position();
    EXPECT_EQ(quit_requested(), 0);
    recorder_frame();
    EXPECT_EQ(recorder_status(), RecorderStatus::size_limit);
    EXPECT_EQ(quit_requested(), 1);
    EXPECT_FALSE(recorder_active());
    EXPECT_EQ(recorder_frame_count(), 3u);
    // Nothing of the fourth frame was written; the index and header are all there.
    EXPECT_EQ(mem.fourcc(end_of_data), "idx1");
    EXPECT_EQ(mem.u32(end_of_data + 4), entries * 16);
    EXPECT_EQ(mem.length, end_of_data + 8 + entries * 16);
    EXPECT_LT(mem.length, 0x80000000u);
    EXPECT_EQ(mem.u32(4), mem.length - 8);
    EXPECT_EQ(mem.u32(avi_movi_size_at), end_of_data - avi_movi_base);
    EXPECT_EQ(mem.u32(48), 3u);
    EXPECT_EQ(mem.u32(264), 3u * 315);
    expect_chunk(0, "00dc", avi_index_keyframe, mem.u32(330));
    expect_chunk(entries - 1, "JUNK", 0, 64u << 20);
}

// ---- A full disk, a lost buffer, a failed seek ----------------------------------------

// Where each frame of a recording ends: after its sound chunk.
std::vector<uint32_t> frame_ends(const MemorySink& m) {
    std::vector<uint32_t> ends;
    uint32_t at = avi_header_bytes;
    while (at + 8 <= m.length) {
        const std::string code = m.fourcc(at);
        if (code != avi_video_chunk && code != avi_audio_chunk) break;
        const uint32_t size = m.u32(at + 4);
        at += 8 + size + (size & 1);
        if (code == avi_audio_chunk) ends.push_back(at);
    }
    return ends;
}

// Records up to `frames` frames, each with a patch of noise of its own (the same for the
// same frame number), so that frames differ in size; stops when the recording closes.
void record_varied_frames(int frames) {
    for (int k = 0; k < frames && recorder_active(); ++k) {
        std::mt19937 rng(static_cast<uint32_t>(recorder_frame_count()));
        for (int y = 40; y < 100; ++y)
            for (int x = 100; x < 180; ++x) back_buffer()[y * screen_width + x] = static_cast<uint8_t>(rng());
        recorder_capture();
        recorder_frame();
    }
}

TEST_F(AviTest, WriteErrorLeavesAPlayableFileOfTheWholeFrames) {
    ASSERT_TRUE(back_buffer_alloc());
    // Where the frames end when nothing fails.
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    record_varied_frames(20);
    recorder_close();
    const std::vector<uint32_t> ends = frame_ends(mem);
    ASSERT_EQ(ends.size(), 20u);
    const auto index_bytes = [](uint32_t frames) { return 8 + frames * 2 * avi_index_entry_bytes; };

    const struct {
        const char* name;
        uint32_t capacity;  // the disk is full past this length
        uint32_t lost;      // bytes at the end that a buffer never wrote out
        uint32_t frames;    // whole frames in the file
        bool indexed;
    } cases[] = {
        // The frame that does not fit is cut off; the space it took holds the index.
        {"the disk fills in the 13th frame", ends[11] + index_bytes(12) + 40, 0, 12, true},
        {"no room left for the index", ends[11] + 10, 0, 12, false},
        // What reached the disk ends inside the 11th frame: the 11th and 12th are dropped.
        {"the last frames never left a buffer", ends[11] + 10, ends[11] + 10 - (ends[9] + 1), 10, true},
    };
    const std::string dir = make_temp_dir("pv_avi_");
    // With encoder threads the failure is seen a few frames later, when the frame that does
    // not fit comes to be written; the file must be the same.
    for (const int threads : {0, 2})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(threads);
            recorder_set_encoder_threads(threads);
            mem = MemorySink{};
            mem.capacity = c.capacity;
            clear_quit_request();
            ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
            int written = 0;
            // Frames after the 13th are dropped; with threads, the recording goes on until the
            // writer thread has met the failure, a few blocks of the file later.
            while (recorder_active() && written < 1000) {
                if (written == 12) mem.lost_in_buffer = c.lost;
                record_varied_frames(1);
                ++written;
            }
            if (threads == 0)
                EXPECT_EQ(written, 13) << "the 13th frame does not fit";
            else
                EXPECT_GE(written, 13);
            EXPECT_EQ(recorder_status(), RecorderStatus::write_error);
            EXPECT_EQ(quit_requested(), 1);
            EXPECT_TRUE(mem.discarded) << "nothing buffered may reach the file after the repair";
            EXPECT_TRUE(mem.closed);
            EXPECT_FALSE(recorder_holds_buffers());
            EXPECT_EQ(recorder_frame_count(), c.frames) << "the report counts the frames in the file";

            const uint32_t movi_end = ends[c.frames - 1];
            EXPECT_EQ(mem.length, movi_end + (c.indexed ? index_bytes(c.frames) : 0));
            EXPECT_EQ(mem.u32(4), mem.length - 8);
            EXPECT_EQ(mem.u32(avi_movi_size_at), movi_end - avi_movi_base);
            EXPECT_EQ(mem.u32(48), c.frames);
            EXPECT_EQ(mem.u32(140), c.frames);
            EXPECT_EQ(mem.u32(264), c.frames * rec_samples_per_frame);
            EXPECT_EQ(mem.u32(avi_main_flags_at), c.indexed ? avi_main_flags : avi_flag_interleaved)
                << "a file without an index says so";
            if (c.indexed) {
                EXPECT_EQ(mem.fourcc(movi_end), "idx1");
                EXPECT_EQ(mem.u32(movi_end + 4), c.frames * 2 * avi_index_entry_bytes);
                expect_chunk(c.frames * 2 - 1, avi_audio_chunk, avi_index_keyframe, rec_audio_chunk_bytes);
            }
            save_to_file(mem, dir + "/cut.avi");
            EXPECT_EQ(ffmpeg_video_frames(dir + "/cut.avi"), static_cast<long>(c.frames));
        }
    run_command("rm -rf " + dir);
    back_buffer_free();
}

TEST_F(AviTest, SinkThatStopsSeekingEndsTheRecordingAtTheNextHeaderPatch) {
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    recorder_frame();
    recorder_frame();
    mem.fail_seek = true;  // chunks are written whole, so only the header patch needs a seek
    uint32_t frames = 2;
    while (recorder_active() && frames < 2 * avi_progress_patch_frames) {
        recorder_frame();
        ++frames;
    }
    EXPECT_EQ(frames, avi_progress_patch_frames) << "the first header patch fails";
    EXPECT_FALSE(recorder_active());
    EXPECT_EQ(recorder_status(), RecorderStatus::write_error);
    EXPECT_EQ(quit_requested(), 1);
    EXPECT_TRUE(mem.closed);
    EXPECT_FALSE(recorder_holds_buffers());
    EXPECT_EQ(recorder_frame_count(), avi_progress_patch_frames);
}

TEST_F(AviTest, OutputThatCannotSeekIsRefusedBeforeAnythingIsWritten) {
    mem.fail_seek = true;
    EXPECT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::write_error);
    EXPECT_TRUE(recorder_output_cannot_seek());
    EXPECT_EQ(mem.length, 0u);
    EXPECT_TRUE(mem.closed);
    mem = MemorySink{};
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    EXPECT_FALSE(recorder_output_cannot_seek());
}

// ---- The header while recording ---------------------------------------------------------

TEST_F(AviTest, HeaderIsBroughtUpToDateEveryTwoSecondsOfRecording) {
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    for (uint32_t i = 0; i + 1 < avi_progress_patch_frames; ++i) recorder_frame();
    const std::vector<uint8_t> before = mem.contents();
    EXPECT_EQ(mem.u32(48), 0u) << "not before two seconds";
    recorder_frame();
    const std::vector<uint8_t> patched = mem.contents();
    const uint32_t frames = avi_progress_patch_frames;
    EXPECT_EQ(mem.u32(4), mem.length - 8);
    EXPECT_EQ(mem.u32(avi_movi_size_at), mem.length - avi_movi_base);
    EXPECT_EQ(mem.u32(48), frames);
    EXPECT_EQ(mem.u32(140), frames);
    EXPECT_EQ(mem.u32(264), frames * rec_samples_per_frame);
    std::set<uint32_t> progress_fields;
    for (const uint32_t at : {4u, 48u, 140u, 264u, avi_movi_size_at})
        for (uint32_t b = 0; b < 4; ++b) progress_fields.insert(at + b);
    for (uint32_t i = 0; i < before.size(); ++i) {
        if (!progress_fields.count(i)) {
            ASSERT_EQ(patched[i], before[i]) << "the patch touched byte " << i;
        }
    }

    // A program killed a little later leaves a file that plays at least that far.
    for (int i = 0; i < 30; ++i) recorder_frame();
    const std::string dir = make_temp_dir("pv_avi_");
    save_to_file(mem, dir + "/killed.avi");
    EXPECT_GE(ffmpeg_video_frames(dir + "/killed.avi"), static_cast<long>(frames));
    run_command("rm -rf " + dir);

    // The patch touches only fields that the close writes anyway: a finished file does not
    // depend on when or how often its header was patched.
    recorder_close();
    std::set<uint32_t> closing_fields;
    for (const uint32_t at : {4u, 36u, 48u, 60u, 140u, 144u, 264u, 268u, avi_movi_size_at})
        for (uint32_t b = 0; b < 4; ++b) closing_fields.insert(at + b);
    for (uint32_t i = 0; i < patched.size(); ++i) {
        if (!closing_fields.count(i)) {
            ASSERT_EQ(mem.at(i), patched[i]) << "byte " << i;
        }
    }
}

TEST_F(AviTest, HeaderThatCannotBeWrittenFailsTheOpen) {
    mem.capacity = 100;
    EXPECT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::write_error);
    EXPECT_FALSE(recorder_active());
    EXPECT_TRUE(mem.closed);
    EXPECT_FALSE(recorder_holds_buffers());
    recorder_frame();  // nothing is active: nothing happens
    EXPECT_EQ(mem.length, 100u);
}

TEST_F(AviTest, AllocationFailureAtOpenCreatesNothing) {
    const std::string dir = make_temp_dir("pv_rec_");
    const std::string path = dir + "/x.avi";
    // The palette form has its reference frame instead of the 32-bit images.
    const struct {
        uint32_t flags;
        int allocations;
    } forms[] = {{1, 7}, {3, 4}};
    for (const auto& form : forms) {
        for (int succeed = 0; succeed < form.allocations; ++succeed) {
            SCOPED_TRACE(testing::Message() << "flags " << form.flags << ", " << succeed << " allocations");
            nothrow_allocations_fail_after(succeed);
            EXPECT_EQ(recorder_open(path.c_str(), form.flags), RecorderStatus::out_of_memory);
            allocations_work();
            EXPECT_EQ(recorder_status(), RecorderStatus::out_of_memory);
            EXPECT_FALSE(recorder_active());
            EXPECT_FALSE(recorder_holds_buffers());
            EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is created";
        }
        // The same open works once memory is there.
        EXPECT_EQ(recorder_open(path.c_str(), form.flags), RecorderStatus::ok);
        EXPECT_TRUE(recorder_holds_buffers());
        recorder_close();
        EXPECT_FALSE(recorder_holds_buffers());
        EXPECT_EQ(recorder_status(), RecorderStatus::ok);
        EXPECT_EQ(read_file(path).size(), 334u);
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

TEST_F(AviTest, IndexThatCannotGrowEndsTheRecordingWithTheEntriesGathered) {
    ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
    for (int i = 0; i < 2048; ++i) recorder_frame();  // 4096 index entries: the index is full
    ASSERT_TRUE(recorder_active());
    nothrow_allocations_fail_after(0);
    recorder_frame();
    allocations_work();
    EXPECT_EQ(recorder_status(), RecorderStatus::out_of_memory);
    EXPECT_FALSE(recorder_active());
    EXPECT_EQ(quit_requested(), 1);
    const uint32_t idx1 = avi_movi_base + mem.u32(avi_movi_size_at);
    EXPECT_EQ(mem.fourcc(idx1), "idx1");
    EXPECT_EQ(mem.u32(idx1 + 4), 4096u * 16);
    EXPECT_EQ(mem.u32(4), mem.length - 8);
    expect_chunk(4095, "01wb", avi_index_keyframe, rec_audio_chunk_bytes);
}

}  // namespace
