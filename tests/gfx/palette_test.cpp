// The palette shadow: only changed spans are sent, directly when the clock runs free and
// merged at the retrace when it is locked.
#include <gtest/gtest.h>

#include "gfx/palette.hpp"
#include "platform/frame_clock.hpp"
#include "support/fake_device.hpp"

namespace {

// Sends palettes to set_palette on a fake device and checks which entry spans reach fake.writes.
// The shadow starts equal to the fake DAC, so a test controls a span purely by the bytes it
// changes. The locked tests also start the frame clock, and moving fake.now before tick_counter
// brings on the retrace.
struct PaletteFixture : ::testing::Test {
    // Declared before fake, which refers into it: members are initialised in declaration order.
    FakeDeviceScope scope;
    FakeDevice& fake = scope.fake;
    Palette base{};
    void SetUp() override {
        frame_clock_stop();
        for (int i = 0; i < 768; ++i) fake.dac[i] = static_cast<uint8_t>(i % 64);
        read_hardware_palette(nullptr);
        base = current_palette();
        // Cleared last, so only writes made by the test body are counted.
        fake.writes.clear();
    }
    void TearDown() override {
        set_retrace_callback(nullptr);
        frame_clock_stop();
        fake.locked = false;
    }
};

TEST_F(PaletteFixture, ReadsTheDisplayIntoTheShadowAndTheBuffer) {
    uint8_t copy[768] = {};
    read_hardware_palette(copy);
    EXPECT_EQ(copy[767], 767 % 64);
    EXPECT_EQ(current_palette()[100], 100 % 64);
}

TEST_F(PaletteFixture, SendsOnlyTheChangedSpanOfWholeEntries) {
    struct Case {
        std::vector<int> changed_bytes;
        int first_entry;
        int entries;
    };
    const Case cases[] = {
        {{}, -1, 0},         // nothing changed: nothing sent
        {{31}, 10, 1},       // green of entry 10 alone
        {{0, 767}, 0, 256},  // entries 0 and 255: the whole table
        {{29, 30}, 9, 2},    // blue of entry 9 and red of entry 10
    };
    for (const Case& c : cases) {
        fake.writes.clear();
        Palette next = current_palette();
        // Flipping bit 5 changes any value and keeps it within 0..63: byte 31 goes from 31 to 63.
        // Byte / 3 is the entry, so 31 belongs to entry 10.
        for (int byte : c.changed_bytes) next[byte] ^= 0x20;
        set_palette(next);
        if (c.entries == 0) {
            EXPECT_TRUE(fake.writes.empty());
            continue;
        }
        ASSERT_EQ(fake.writes.size(), 1u);
        EXPECT_EQ(fake.writes[0].first, c.first_entry);
        EXPECT_EQ(fake.writes[0].count, c.entries);
        EXPECT_EQ(current_palette(), next);
    }
}

TEST_F(PaletteFixture, SameTwiceSendsNothingTheSecondTime) {
    Palette next = base;
    // The base holds 300 % 64 = 44 here, so 1 is a real change.
    next[300] = 1;
    set_palette(next);
    set_palette(next);
    EXPECT_EQ(fake.writes.size(), 1u);
}

TEST_F(PaletteFixture, LockedChangesMergeUntilTheRetrace) {
    fake.locked = true;
    frame_clock_start();
    set_retrace_callback(upload_pending_palette);
    Palette next = base;
    next[5 * 3] = 63;
    set_palette(next);
    next[200 * 3 + 2] = 62;
    next[5 * 3] = 61;  // the newest value wins
    set_palette(next);
    EXPECT_TRUE(fake.writes.empty()) << "nothing is sent before the retrace";
    // 1000000000 / 70 truncates to 14285714; the extra 1 steps past the full period.
    fake.now += 1000000000ull / 70 + 1;
    tick_counter();  // the retrace: the callback sends the pending span
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0].first, 5);
    // One span covers both changes and everything between: 200 - 5 + 1 = 196 entries.
    EXPECT_EQ(fake.writes[0].count, 196);
    EXPECT_EQ(fake.dac[5 * 3], 61);
    EXPECT_EQ(fake.dac[200 * 3 + 2], 62);
    upload_pending_palette();
    EXPECT_EQ(fake.writes.size(), 1u) << "a sent span is not sent again";
}

// With no callback to flush a pending span, waiting would lose the change.
TEST_F(PaletteFixture, LockedWithoutTheUploadCallbackSendsAtOnce) {
    fake.locked = true;
    frame_clock_start();
    Palette next = base;
    next[3] = 9;
    set_palette(next);
    EXPECT_EQ(fake.writes.size(), 1u);
}

}  // namespace
