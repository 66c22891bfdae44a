// The Sound Blaster on the simulated PC: the BLASTER setting, the DSP's reset and version,
// bounded waits on a silent card, the DMA buffer's placement, the interrupt line on either
// controller, and playback on the 16-bit and the 8-bit channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/pc/sound_blaster.hpp"
#include "sim_pc.hpp"

namespace {

// Gives each test a simulated machine and undoes what the test set up in the sound code, whose
// functions are free functions and keep their settings between calls. A test may install a machine
// of its own for a while; `sim` has to be put back before that one goes out of scope.
struct SbTest : ::testing::Test {
    SimPcScope scope;
    SimPc& sim = scope.sim;
    void TearDown() override {
        // A failed ASSERT can leave a test while a local machine is installed, so `sim` is
        // installed again before the calls below touch any port. Playback stops first and the
        // buffer goes last, so the card is not left reading memory that was given back.
        pc_io_install(&sim);
        sb_stop_playback();
        sb_remove_irq();
        dma_buffer_free();
    }
    // A card configured as BLASTER says, and reset as the output starts it.
    static void bring_up(SimPc& machine, const char* blaster) {
        // The machine must already be installed, since the reset reaches it through the port
        // interface. A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(sb_parse_blaster(blaster), 0) << blaster;
        const SbConfig config = sb_config();
        machine.card.base = static_cast<uint16_t>(config.port);
        machine.card.irq = config.irq;
        machine.card.dma8 = config.dma8;
        machine.card.dma16 = config.dma16;
        ASSERT_EQ(sb_dsp_reset(), 0);
    }
    // Writes a ring whose every byte says where it is, starts playback of it.
    uint32_t play(uint32_t ring_bytes, uint32_t block_bytes, int use16) {
        const uint32_t address = dma_buffer_alloc(ring_bytes, nullptr);
        EXPECT_NE(address, 0u);
        // Seven is odd, so the 256 bytes of one stretch all differ, and i / 256 shifts each
        // following stretch by one: byte 0 holds 0, byte 1 holds 7, byte 256 holds 1. A sample
        // fetched from the wrong place therefore shows.
        for (uint32_t i = 0; i < ring_bytes; ++i) sim.linear(address)[i] = static_cast<uint8_t>(i * 7 + i / 256);
        sb_set_rate(22050);
        // The handler goes in before playback starts, so that the first finished block already
        // finds it.
        sb_install_irq(sb_irq_handler);
        sb_start_playback(address, ring_bytes, block_bytes, use16);
        return address;
    }
};

// Covers case, order, missing blanks, unknown letters and refusals. A bad 16-bit channel is merely
// dropped and leaves -1, while a bad line or 8-bit channel makes the whole setting fail with 1.
TEST(Blaster, SettingsAreReadLetterByLetter) {
    struct Case {
        const char* value;
        int result;
        int port, irq, dma8, dma16, irq_high;
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", 0, 0x220, 5, 1, 5, 0},
        {"a220 i5 d1", 0, 0x220, 5, 1, -1, 0},
        {"A220 I5 D1 H3", 0, 0x220, 5, 1, -1, 0},  // not a 16-bit channel: 8-bit output
        {"A220I7D1", 0, 0x220, 7, 1, -1, 0},
        {"T6 A240 P330 I10 D3 H7", 0, 0x240, 10, 3, 7, 1},
        {"A220 I5 D1 H", 0, 0x220, 5, 1, -1, 0},
        {"A220 D1", 1, 0x220, -1, 1, -1, 0},      // no line
        {"A220 I16 D1", 1, 0x220, 16, 1, -1, 0},  // no such line
        {"A220 I5 D4", 1, 0x220, 5, 4, -1, 0},    // not an 8-bit channel
        {"A220D1", 1, 0x220D, -1, -1, -1, 0},     // the D is a fourth digit of the port
        {"I5 D1", 1, 0, 5, 1, -1, 0},
        {"", 1, 0, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sb_parse_blaster(c.value), c.result) << c.value;
        const SbConfig config = sb_config();
        EXPECT_EQ(config.port, c.port) << c.value;
        EXPECT_EQ(config.irq, c.irq) << c.value;
        EXPECT_EQ(config.dma8, c.dma8) << c.value;
        EXPECT_EQ(config.dma16, c.dma16) << c.value;
        EXPECT_EQ(config.irq_high, c.irq_high) << c.value;
    }
    EXPECT_EQ(sb_parse_blaster(nullptr), 1);
}

TEST(Blaster, ComesFromTheEnvironment) {
    setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
    EXPECT_EQ(sb_read_config(), 0);
    EXPECT_EQ(sb_config().dma16, 5);
    // Removed again so that later tests do not inherit it; a missing variable must report 1.
    unsetenv("BLASTER");
    EXPECT_EQ(sb_read_config(), 1);
}

// The silent card is set up as a 4.13 but must report neither a DSP 4 nor 16-bit output, because
// no version could be read from it.
TEST_F(SbTest, ResetAnswersAndVersions) {
    struct Case {
        const char* what;
        bool present, answers;
        uint8_t major, minor;
        int result, dsp4, has16;
    };
    const Case cases[] = {
        {"4.13", true, true, 4, 13, 0, 1, 1},
        {"3.02", true, true, 3, 2, 0, 0, 0},
        {"silent", true, false, 4, 13, 2, 0, 0},
        {"no card", false, false, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        fresh.card.present = c.present;
        fresh.card.answers_reset = c.answers;
        fresh.card.major = c.major;
        fresh.card.minor = c.minor;
        pc_io_install(&fresh);
        ASSERT_EQ(sb_parse_blaster("A220 I5 D1 H5"), 0);
        EXPECT_EQ(sb_dsp_reset(), c.result) << c.what;
        EXPECT_EQ(sb_is_dsp4(), c.dsp4) << c.what;
        EXPECT_EQ(sb_has_16bit(), c.has16) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(sb_config().dsp_major, c.major);
            EXPECT_EQ(sb_config().dsp_minor, c.minor);
        }
        // However the card behaves, the reset takes at most one bounded wait for data.
        EXPECT_LT(fresh.now, 70000u) << c.what;
    }
    // The last local machine is gone by now, so the fixture's own has to be installed before the
    // next port access.
    pc_io_install(&sim);
    ASSERT_EQ(sb_parse_blaster("A220 I5 D1 H3"), 0);
    ASSERT_EQ(sb_dsp_reset(), 0);
    EXPECT_EQ(sb_has_16bit(), 0) << "a DSP 4 without a 16-bit channel plays 8-bit";
}

// The log must open with a 1 to the reset port (base + 6), 32 reads of that port as the delay,
// then a 0: entries 0, 1 to 32 and 33, hence at least 34. At one count per read the pulse lasts
// about 27 microseconds.
TEST_F(SbTest, ResetPulseAndVersionQuery) {
    ASSERT_EQ(sb_parse_blaster("A220 I5 D1 H5"), 0);
    sim.log_ports = true;
    ASSERT_EQ(sb_dsp_reset(), 0);
    ASSERT_GE(sim.port_log.size(), 34u);
    EXPECT_TRUE(sim.port_log[0].write && sim.port_log[0].port == 0x226 && sim.port_log[0].value == 1);
    for (int i = 1; i <= 32; ++i) EXPECT_TRUE(!sim.port_log[i].write && sim.port_log[i].port == 0x226);
    EXPECT_TRUE(sim.port_log[33].write && sim.port_log[33].port == 0x226 && sim.port_log[33].value == 0);
    EXPECT_EQ(sim.dsp.written, std::vector<uint8_t>{0xE1});
}

TEST_F(SbTest, ADspThatIsNeverReadyStillGetsTheByteAfterItsPolls) {
    ASSERT_EQ(sb_parse_blaster("A220 I5 D1 H5"), 0);
    sim.card.write_never_ready = true;
    // The timer's first edge falls at count 65536, exactly when the write ends. Unmasked, the BIOS
    // handler would run and its end of interrupt would add a count, giving 65537.
    sim.pic[0].imr = 0xFF;  // no system timer interrupt in the count of time
    sb_dsp_write(0x41);
    EXPECT_EQ(sim.dsp.written, std::vector<uint8_t>{0x41});
    EXPECT_EQ(sim.now, 65536u) << "65,535 busy polls and the write, one count each";
}

TEST_F(SbTest, VolumesAndRate) {
    bring_up(sim, "A220 I5 D1 H5");
    // Drops the version query that the reset left in the record.
    sim.dsp.written.clear();
    sb_set_volumes();
    sb_set_rate(22050);
    EXPECT_EQ(sim.dsp.mixer[0x22], 0xFF);
    EXPECT_EQ(sim.dsp.mixer[0x04], 0xFF);
    // The rate goes out high byte first: 0x5622 is 22050. The mixer writes use other ports and so
    // do not appear here.
    EXPECT_EQ(sim.dsp.written, (std::vector<uint8_t>{0x41, 0x56, 0x22}));
    EXPECT_EQ(sim.dsp.rate, 22050u);
}

// The buffer code asks for twice the ring, 2048 paragraphs for 16384 bytes, so that one half
// always lies within a 64 KiB page. From 0x1E000 the first half would end at 0x22000, so the
// second half is used. A ring over 32768 bytes would need more than 64 KiB and is refused.
TEST_F(SbTest, DmaBufferNeverCrossesA64KiBPage) {
    struct Case {
        uint16_t segment;
        uint32_t bytes;
        uint32_t address;  // 0: refused
        uint16_t paragraphs;
    };
    const Case cases[] = {
        {0x1000, 16384, 0x10000, 2048}, {0x1E00, 16384, 0x22000, 2048},  // the first half would run over 0x20000
        {0x1C00, 16384, 0x1C000, 2048},                                  // ends on the last byte of its page
        {0x1F00, 8192, 0x21000, 1024},  {0x1000, 32768, 0x10000, 4096}, {0x1000, 32769, 0, 0}, {0x1000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        fresh.dos_next_segment = c.segment;
        pc_io_install(&fresh);
        uint32_t base = 0;
        EXPECT_EQ(dma_buffer_alloc(c.bytes, &base), c.address) << c.segment << " " << c.bytes;
        if (c.address) {
            ASSERT_EQ(fresh.dos_blocks.size(), 1u);
            EXPECT_EQ(fresh.dos_blocks[0].paragraphs, c.paragraphs);
            // The second output is the start of the whole block, not of the ring: 0x1E000 where
            // the ring is at 0x22000.
            EXPECT_EQ(base, c.segment * 16u);
            dma_buffer_free();
            EXPECT_FALSE(fresh.dos_blocks[0].live);
        } else {
            // For 32769 bytes the simulated DOS would have had room, so an empty list shows that
            // the refusal came before it was asked.
            EXPECT_TRUE(fresh.dos_blocks.empty());
        }
        // The simulated dos_free throws on a block that is no longer live, so a second release
        // would fail the test.
        dma_buffer_free();  // nothing left to free: no second release
    }
    pc_io_install(&sim);
    sim.dos_short = true;
    EXPECT_EQ(dma_buffer_alloc(16384, nullptr), 0u);
}

TEST_F(SbTest, InterruptLineOnEitherController) {
    struct Case {
        const char* blaster;
        int vector;
        uint16_t mask_port;
        int bit;
        bool wide;
        bool high;  // end of interrupt to both controllers
    };
    const Case cases[] = {
        {"A220 I5 D1 H5", 0x0D, 0x21, 5, true, false},
        {"A220 I10 D1 H5", 0x72, 0xA1, 2, true, true},
        {"A220 I10 D1", 0x72, 0xA1, 2, false, true},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        pc_io_install(&fresh);
        bring_up(fresh, c.blaster);
        const InterruptVector before = fresh.vectors[c.vector];
        const uint8_t master_before = fresh.pic[0].imr;
        // The handler's count runs on from test to test, so only the difference is compared.
        const uint32_t counted = sb_irq_count();
        // Every 16 frames an interrupt.
        const uint32_t address = dma_buffer_alloc(64, nullptr);
        sb_set_rate(22050);
        sb_install_irq(sb_irq_handler);
        EXPECT_TRUE(fresh.is_program_vector(fresh.vectors[c.vector])) << c.blaster;
        EXPECT_EQ((fresh.in8(c.mask_port) >> c.bit) & 1, 0) << c.blaster;
        if (c.mask_port == 0xA1) {
            EXPECT_EQ(fresh.pic[0].imr & 0x04, 0) << "the cascade is opened";
        }
        // Both block sizes hold 16 frames: 32 bytes at two bytes each, or 16 bytes at one.
        sb_start_playback(address, 64, c.wide ? 32 : 16, c.wide ? 1 : 0);
        // Cleared here, with the tick count noted next, so that the sums below cover only the
        // playback.
        fresh.eois.clear();
        const uint32_t system_ticks = fresh.bios_timer_ticks;
        fresh.run(pit_hz / 10);
        EXPECT_NEAR(fresh.dsp.interrupts, 22050 / 10 / 16, 1) << c.blaster;
        EXPECT_EQ(sb_irq_count() - counted, fresh.dsp.interrupts) << c.blaster << ": each acknowledged";
        EXPECT_EQ(fresh.pic[0].isr | fresh.pic[1].isr, 0) << c.blaster;
        uint32_t master_eois = 0, slave_eois = 0;
        for (const SimPc::EoiRecord& e : fresh.eois) (e.port == 0xA0 ? slave_eois : master_eois) += 1;
        EXPECT_EQ(slave_eois, c.high ? fresh.dsp.interrupts : 0u) << c.blaster;
        // The system timer runs on during the tenth of a second, and the BIOS handler sends one
        // end of interrupt to the first controller per tick, which has to be added to the card's
        // share.
        EXPECT_EQ(master_eois, fresh.dsp.interrupts + fresh.bios_timer_ticks - system_ticks) << c.blaster;
        sb_stop_playback();
        sb_remove_irq();
        EXPECT_EQ(fresh.vectors[c.vector], before) << c.blaster;
        EXPECT_EQ((fresh.in8(c.mask_port) >> c.bit) & 1, 1) << c.blaster;
        if (c.mask_port == 0xA1) {
            EXPECT_EQ(fresh.pic[0].imr, master_before & ~0x04) << "the cascade stays open";
        }
        sb_remove_irq();  // a second removal changes nothing
        EXPECT_EQ(fresh.vectors[c.vector], before) << c.blaster;
        // Given back while the machine that allocated it is still installed.
        dma_buffer_free();
    }
    pc_io_install(&sim);
}

TEST_F(SbTest, SixteenBitPlaybackOnChannel5) {
    bring_up(sim, "A220 I5 D1 H5 T6");
    const uint32_t counted = sb_irq_count();
    sim.dos_next_segment = 0x1E00;  // the ring goes to the block's second half
    sim.dsp.written.clear();
    const uint32_t address = play(16384, 4096, 1);
    ASSERT_EQ(address, 0x22000u);
    const DmaChannel& c = sim.dma[5];
    // Channel 5 is channel 1 of the second controller, so its mode byte equals that of the 8-bit
    // test on channel 1.
    EXPECT_EQ(c.mode, 0x59);
    // Channels 5 to 7 count 16-bit units, less one: 16384 / 2 - 1 = 8191. The address is halved
    // likewise, 0x22000 to 0x11000, of which the low 16 bits are 0x1000.
    EXPECT_EQ(c.base_count, 8191);
    EXPECT_EQ(c.base_address, (0x22000 >> 1) & 0xFFFF);
    EXPECT_EQ(c.page, 0x02);
    EXPECT_FALSE(c.masked);
    // The block length ends the command, low byte first and less one: 0x07FF is 2047, for 2048
    // frames in 4096 bytes.
    EXPECT_EQ(sim.dsp.written, (std::vector<uint8_t>{0x41, 0x56, 0x22, 0xB6, 0x10, 0xFF, 0x07}));

    uint32_t highest = 0;
    for (int i = 0; i < 3000; ++i) {
        // A frame lasts about 54 counts, so each step plays about eight, and the loop takes the
        // 8192-frame ring round three times.
        sim.run(443);
        const uint32_t offset = sb_play_offset();
        ASSERT_EQ(offset % 2, 0u);
        ASSERT_LE(offset, 16382u);
        highest = std::max(highest, offset);
        // The count may have moved by one transfer since it was read.
        const uint32_t now_at = sim.dma_offset_bytes(5);
        // The modulo covers the wrap, where an offset of 16382 is followed by 0.
        ASSERT_TRUE(offset == now_at || (offset + 2) % 16384 == now_at) << offset << " vs " << now_at;
    }
    EXPECT_GT(highest, 16000u);
    ASSERT_GT(sim.dsp.played.size(), 8192u * 3);
    for (size_t i = 0; i < sim.dsp.played.size(); ++i) {
        // Two ring bytes make one sample, low byte first: frame 0 is made of 0 and 7, which gives
        // 0x0700. The index wraps after 8192 frames.
        const uint32_t at = static_cast<uint32_t>(i % 8192) * 2;
        const auto expected =
            static_cast<int16_t>(((at * 7 + at / 256) & 0xFF) | (((at + 1) * 7 + (at + 1) / 256) & 0xFF) << 8);
        ASSERT_EQ(sim.dsp.played[i], expected) << "frame " << i;
    }
    // Rounded down, because an unfinished block has raised no interrupt yet.
    EXPECT_EQ(sim.dsp.interrupts, sim.dsp.played.size() / 2048);
    EXPECT_EQ(sb_irq_count() - counted, sim.dsp.interrupts);

    sim.dsp.written.clear();
    sb_stop_playback();
    EXPECT_EQ(sim.dsp.written.front(), 0xD5);
    EXPECT_TRUE(sim.dma[5].masked);
    EXPECT_EQ(sb_play_offset(), 0u);
    // About 2205 more frames would be played in the following tenth of a second if the stop had
    // not worked.
    const size_t played = sim.dsp.played.size();
    sim.run(pit_hz / 10);
    EXPECT_EQ(sim.dsp.played.size(), played) << "the card is quiet";
}

TEST_F(SbTest, EightBitPlaybackOnChannel1) {
    bring_up(sim, "a220 i5 d1");
    sim.dsp.written.clear();
    const uint32_t address = play(8192, 2048, 0);
    const DmaChannel& c = sim.dma[1];
    EXPECT_EQ(c.mode, 0x59);
    // One byte per transfer here, so 8192 bytes give the same 8191 as the 16-bit ring of twice the
    // size, and the address below is not halved.
    EXPECT_EQ(c.base_count, 8191);
    EXPECT_EQ(c.base_address, address & 0xFFFF);
    EXPECT_EQ(c.page, address >> 16);
    EXPECT_EQ(sim.dsp.written, (std::vector<uint8_t>{0x41, 0x56, 0x22, 0xC6, 0x00, 0xFF, 0x07}));
    sim.run(pit_hz);
    ASSERT_NEAR(sim.dsp.played.size(), 22050, 1);
    for (size_t i = 0; i < sim.dsp.played.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>(i % 8192);
        ASSERT_EQ(sim.dsp.played[i], static_cast<int32_t>((at * 7 + at / 256) & 0xFF)) << "frame " << i;
    }
    // Ten full blocks, 20480 frames, fit into the second.
    EXPECT_EQ(sim.dsp.interrupts, 22050u / 2048);
    const uint32_t offset = sb_play_offset();
    EXPECT_TRUE(offset == sim.dma_offset_bytes(1) || (offset + 1) % 8192 == sim.dma_offset_bytes(1));
    sim.dsp.written.clear();
    sb_stop_playback();
    EXPECT_EQ(sim.dsp.written.front(), 0xD0);
    EXPECT_TRUE(sim.dma[1].masked);
}

// The offset comes from the units left: a count of 0 means the last frame, at 16382. A count of
// 8192 is more than the ring's 8191, and the answer is then the ring's length, which no valid
// position can equal.
TEST_F(SbTest, ACountBeyondTheRingIsUnreadable) {
    bring_up(sim, "A220 I5 D1 H5");
    play(16384, 4096, 1);
    sim.dma[5].masked = true;  // hold the count still
    sim.dma[5].count = 8192;
    EXPECT_EQ(sb_play_offset(), 16384u);
    sim.dma[5].count = 0;
    EXPECT_EQ(sb_play_offset(), 16382u);
}

}  // namespace
