// The AVI writer, in memory: the header of an empty recording field by field, chunk
// framing with its pad byte, index growth, and what the file looks like after each kind
// of failure (size limit, write and seek errors, allocation failures).
#include <gtest/gtest.h>

#include <unistd.h>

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
    }
    void TearDown() override {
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
}

TEST_F(AviTest, OddVideoChunkIsPaddedAndIndexedWithItsOwnSize) {
    begin_file();
    const AviChunkMark mark = avi_open_video_chunk();
    avi_write_bytes("abcde", 5);
    avi_close_video_chunk(mark, true);
    const uint8_t audio[3] = {1, 2, 3};
    avi_write_chunk_indexed("01wb", audio, 3, avi_index_keyframe);
    const AviChunkMark delta = avi_open_video_chunk();
    avi_write_bytes("xy", 2);
    avi_close_video_chunk(delta, false);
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
        const AviChunkMark mark = avi_open_video_chunk();
        avi_write_u16(static_cast<uint16_t>(frame));
        avi_close_video_chunk(mark, frame % 300 == 0);
        avi_write_chunk_indexed("01wb", audio.data(), rec_audio_chunk_bytes, avi_index_keyframe);
    }
    ASSERT_EQ(avi_finish(0, 0), RecorderStatus::ok);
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

TEST_F(AviTest, WriteAndSeekErrorsEndTheRecordingWithoutIndex) {
    const struct {
        const char* name;
        uint32_t capacity;
        int fail_seek_after_frames;  // -1: seeks work
    } cases[] = {
        {"disk full after a few frames", 9000, -1},
        {"seek fails while framing a video chunk", 0xFFFFFFFFu, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mem = MemorySink{};
        mem.capacity = c.capacity;
        clear_quit_request();
        ASSERT_EQ(recorder_open_sink(mem.sink(), 1), RecorderStatus::ok);
        int frames = 0;
        while (recorder_active() && frames < 100) {
            if (frames == c.fail_seek_after_frames) mem.fail_seek = true;
            recorder_frame();
            ++frames;
        }
        EXPECT_LT(frames, 100);
        EXPECT_EQ(recorder_status(), RecorderStatus::write_error);
        EXPECT_EQ(quit_requested(), 1);
        EXPECT_TRUE(mem.closed);
        EXPECT_FALSE(recorder_holds_buffers()) << "buffers are released";
        EXPECT_EQ(mem.u32(4), 0u) << "no RIFF size";
        EXPECT_EQ(mem.u32(48), 0u) << "no frame count";
        if (c.fail_seek_after_frames < 0) {
            EXPECT_EQ(mem.length, c.capacity);
        }
        const std::vector<uint8_t> all = mem.contents();
        const std::string file(all.begin(), all.end());
        EXPECT_EQ(file.find("idx1"), std::string::npos);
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
    for (int succeed = 0; succeed < 7; ++succeed) {
        SCOPED_TRACE(succeed);
        nothrow_allocations_fail_after(succeed);
        EXPECT_EQ(recorder_open(path.c_str(), 1), RecorderStatus::out_of_memory);
        allocations_work();
        EXPECT_EQ(recorder_status(), RecorderStatus::out_of_memory);
        EXPECT_FALSE(recorder_active());
        EXPECT_FALSE(recorder_holds_buffers());
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is created";
    }
    // The same open works once memory is there.
    EXPECT_EQ(recorder_open(path.c_str(), 1), RecorderStatus::ok);
    recorder_close();
    EXPECT_EQ(recorder_status(), RecorderStatus::ok);
    EXPECT_EQ(read_file(path).size(), 334u);
    unlink(path.c_str());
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
