// The program's own frame clock, palette, presentation and audio pump on the PC back end,
// run on the simulated PC through the device interface for a few simulated seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "gfx/palette.hpp"
#include "platform/display.hpp"
#include "platform/frame_clock.hpp"
#include "platform/pc/pc_device.hpp"
#include "platform/pc/pc_timer.hpp"
#include "platform/pc/sound_blaster.hpp"
#include "sim_pc.hpp"

namespace {

// Runs the program's clock, palette, presentation and sound code on the PC back end while a
// simulated machine answers the port accesses. A test starts everything through start_up, then
// drives main-loop passes that burn simulated time, change colours, present and pump audio.
// Afterwards it compares the program's own counters with the machine's records of retraces, DAC
// writes and played samples. The constant sound level makes any gap in playback visible as a
// different value.
constexpr int16_t level = 1000;  // the value of the constant test loop

struct PcRun : ::testing::Test {
    SimPcScope scope;
    SimPc& sim = scope.sim;

    void SetUp() override {
        device_install(&pc_device());
        audio_output_install(&pc_audio_output());
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        frame_clock_stop();
        set_recording_clock(0);
        set_idle_enabled(1);
        ASSERT_EQ(back_buffer_alloc(), 1);
    }
    void TearDown() override {
        // Some tests install a machine that lives only inside their loop. The fixture's own
        // machine goes back first, so that the stop calls below reach one that still exists.
        pc_io_install(&sim);
        audio_stop();
        set_pre_present_hook(nullptr);
        set_retrace_callback(nullptr);
        frame_clock_stop();
        set_video_mode(3);
        back_buffer_free();
        device_install(nullptr);
        audio_output_install(nullptr);
        unsetenv("BLASTER");
    }
    // Start-up in the order main uses.
    void start_up() {
        // The palette is read after the mode is set, so that the program's copy starts from the
        // colours the DAC holds in that mode. The retrace callback follows the clock start, and
        // the pump is hooked in once audio has been started.
        set_video_mode(0x13);
        read_hardware_palette(nullptr);
        frame_clock_start();
        set_retrace_callback(upload_pending_palette);
        audio_start();
        set_pre_present_hook(audio_pump);
    }
    // A looping sound holding `level` at every frame, in slot 0 at the output rate.
    static void play_constant_loop() {
        Sample* s = mixer_sample(0);
        s->data = new int16_t[500];
        std::fill(s->data, s->data + 500, level);
        s->frames = 500;
        s->ratio = 0x10000;
        s->source_rate = 22050;
        s->source_bits = 16;
        ASSERT_EQ(sample_play(0, voice_loop, 256, 256), AudioError::none);
    }
    // One pass of the main loop with some work and a palette change on the way. Returns how
    // many frames the card had moved past the pump's play position when the pump was done.
    static uint32_t pass(SimPc& machine, int frame, uint64_t work) {
        // Taken before the work, so that work running past a tick is noticed at the end of the
        // pass and no further tick is waited for.
        const uint32_t t = ticks_now();
        machine.run(work);
        Palette p = current_palette();
        // Changes the green level of entries 0 to 249 in turn: frame 251 gives entry 1, index 4.
        // Entry 255 is left to the second change, so the two never touch the same colour.
        p[(frame % 250) * 3 + 1] = static_cast<uint8_t>(frame & 0x3F);
        set_palette(p);
        p[255 * 3] = static_cast<uint8_t>((frame * 5) & 0x3F);
        set_palette(p);
        // The fill value follows the frame number, so comparing video memory with the back buffer
        // at the end shows that the latest frame was copied.
        std::memset(back_buffer(), frame & 0xFF, screen_bytes);
        present_frame();
        audio_pump();
        uint32_t gap = 0;
        if (audio_on()) {
            const RingState ring = ring_state();
            const uint32_t frame_bytes = static_cast<uint32_t>(ring.out_bits / 8);
            const int channel = ring.out_bits == 16 ? sb_config().dma16 : sb_config().dma8;
            const uint32_t card_at = machine.dma_offset_bytes(channel) / frame_bytes;
            // Adding ring_frames before subtracting keeps the unsigned result right when the card
            // has wrapped and the pump has not: card_at 3 and play_pos ring_frames - 1 give 4.
            gap = (card_at + ring_frames - ring.play_pos) % ring_frames;
        }
        if (tick_counter() == t) wait_next_tick(t);
        return gap;
    }
};

TEST_F(PcRun, ClockPaletteAndSoundRunTogetherForSeconds) {
    struct Case {
        const char* blaster;
        int irq;
        int channel;
        // The 16-bit ring holds the level itself. The 8-bit ring holds unsigned samples, so 1000
        // becomes (1000 + 32768) >> 8 = 131.
        int32_t played_level;  // as the card reads it from the ring
    };
    const Case cases[] = {
        {"A220 I5 D1 H5 T6", 5, 5, level},
        {"A220 I7 D3", 7, 3, (level + 32768) >> 8},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        // The simulated card has to be wired as the BLASTER string says. For the 16-bit case the
        // 8-bit channel stays at 1, matching D1 in that string.
        fresh.card.irq = c.irq;
        fresh.card.dma8 = c.channel < 4 ? c.channel : 1;
        pc_io_install(&fresh);
        setenv("BLASTER", c.blaster, 1);
        start_up();
        ASSERT_EQ(fresh.video_mode, 0x13);
        EXPECT_EQ(std::memcmp(current_palette().data(), fresh.dac, 768), 0) << "the start-up palette was read";
        ASSERT_EQ(is_retrace_locked(), 1) << c.blaster;
        ASSERT_EQ(audio_on(), 1) << c.blaster;
        EXPECT_EQ(ring_state().out_bits, c.channel >= 4 ? 16 : 8);
        play_constant_loop();

        const uint64_t started = fresh.now;
        // The starting values are taken after start-up, so the differences below leave out
        // whatever start-up itself caused.
        const uint32_t base = tick_counter();
        const uint32_t system_ticks = fresh.bios_timer_ticks;
        const uint32_t irqs = sb_irq_count();
        const size_t dac_writes_before = fresh.dac_writes.size();
        uint32_t worst_position_gap = 0;
        for (unsigned frame = 0; frame < 3 * ticks_per_second; ++frame) {
            // Work of 4 to 24 ms; now and then interrupts are held off for 30 ms.
            if (frame % 50 == 25) fresh.hold_interrupts(36000);
            // The multiplication scatters the work: frame 1 gets 12919 timer counts and frame 3
            // gets 28757. A tick lasts about 17045 counts, so some passes wait and others overrun.
            const uint32_t gap = pass(fresh, frame, 5000 + static_cast<uint64_t>(frame * 7919 % 24000));
            // The pump's play position is the DMA controller's count, read moments before.
            worst_position_gap = std::max(worst_position_gap, gap);
        }
        const double seconds = static_cast<double>(fresh.now - started) / pit_hz;
        EXPECT_GT(seconds, 2.9);

        // Time: one tick per retrace through the late interrupts, the system's own rate kept.
        wait_next_tick(tick_counter());
        // The wait above ends on a freshly counted tick, so a retrace whose interrupt is still
        // held off does not upset the comparison.
        EXPECT_EQ(tick_counter() - base, fresh.retrace_count_between(started, fresh.now)) << c.blaster;
        // 18.2065 per second is the timer's input clock divided by 65536, the rate of the system
        // clock; three seconds give about 55 ticks.
        EXPECT_NEAR(fresh.bios_timer_ticks - system_ticks, seconds * 18.2065, 1.5) << c.blaster;
        EXPECT_GT(fresh.halts, 0u) << "the idle wait halts";

        // Palette: every colour written inside the vertical blank, the newest values shown.
        for (size_t i = dac_writes_before; i < fresh.dac_writes.size(); ++i)
            ASSERT_TRUE(fresh.in_blank(fresh.dac_writes[i].time))
                << "DAC write " << i << " at " << fresh.dac_writes[i].time;
        EXPECT_GT(fresh.dac_writes.size() - dac_writes_before, 210u * 2);
        EXPECT_EQ(std::memcmp(current_palette().data(), fresh.dac, 768), 0) << c.blaster;
        EXPECT_EQ(std::memcmp(fresh.linear(0xA0000), back_buffer(), screen_bytes), 0);

        // Sound: the ring played without a gap once the first mixed frame came round.
        EXPECT_EQ(audio_underrun_count(), 0ul) << c.blaster;
        EXPECT_LE(worst_position_gap, 2u) << c.blaster;
        const std::vector<int32_t>& played = fresh.dsp.played;
        // The card may play other values before the first mixed frame comes round. From the first
        // match on, each sample must have the expected level, so the count has to equal the
        // distance to the end.
        const auto first = std::find(played.begin(), played.end(), c.played_level);
        ASSERT_NE(first, played.end()) << c.blaster;
        // 4000 samples are about 0.18 seconds at 22050 per second.
        EXPECT_LT(first - played.begin(), 4000) << c.blaster;
        EXPECT_EQ(std::count(first, played.end(), c.played_level), played.end() - first) << c.blaster;
        EXPECT_NEAR(static_cast<double>(played.size()), seconds * 22050, 22050 * 0.2) << c.blaster;
        EXPECT_EQ(sb_irq_count() - irqs, fresh.dsp.interrupts) << c.blaster;
        // The integer division leaves out the block still under way: 66150 samples make 32 full
        // blocks of 2048.
        EXPECT_EQ(fresh.dsp.interrupts, played.size() / 2048) << c.blaster;

        audio_stop();
        // The channel has to be masked once its memory is given back, or the card would go on
        // reading a block that may be reused.
        EXPECT_TRUE(fresh.dma[c.channel].masked) << c.blaster;
        EXPECT_FALSE(fresh.dos_blocks.back().live) << c.blaster;
        set_pre_present_hook(nullptr);
        set_retrace_callback(nullptr);
        frame_clock_stop();
        // 65536 is the full period of the system timer, so the faster rate must not outlive the
        // clock.
        EXPECT_EQ(fresh.pit0_period(), 65536u);
        set_video_mode(3);
        EXPECT_EQ(fresh.video_mode, 3);
    }
}

TEST_F(PcRun, TwoChangesInOneFrameGoOutAsOneSpanAtTheRetrace) {
    start_up();
    ASSERT_EQ(is_retrace_locked(), 1);
    Palette p = current_palette();
    p[5 * 3] = 1;
    set_palette(p);
    p[200 * 3 + 2] = 2;
    p[5 * 3] = 3;
    set_palette(p);
    EXPECT_NE(sim.dac[5 * 3], 3) << "nothing is sent before the retrace";
    const size_t before = sim.dac_writes.size();
    wait_next_tick(tick_counter());
    // One index write, then three levels for each of the entries 5 to 200, which is 196 entries
    // and 589 writes. The unchanged entries between are sent too, since the DAC steps its index by
    // itself.
    ASSERT_EQ(sim.dac_writes.size() - before, 1 + 196u * 3);
    EXPECT_EQ(sim.dac_writes[before].port, 0x3C8);
    EXPECT_EQ(sim.dac_writes[before].value, 5);
    // Entry 5 was set to 1 and then to 3 within the same tick; only the later value may arrive.
    EXPECT_EQ(sim.dac[5 * 3], 3);
    EXPECT_EQ(sim.dac[200 * 3 + 2], 2);
    EXPECT_TRUE(sim.in_blank(sim.dac_writes.back().time));
}

TEST_F(PcRun, WithoutARetraceTheClockRunsFreeAndColoursGoOutAtOnce) {
    // Set before start_up, because the clock settles at its start whether it is locked to the
    // retrace.
    sim.retrace.kind = RetraceSetup::absent;
    start_up();
    ASSERT_EQ(is_retrace_locked(), 0);
    const uint64_t started = sim.now;
    const uint32_t base = tick_counter();
    for (unsigned frame = 0; frame < ticks_per_second; ++frame) {
        Palette p = current_palette();
        p[frame * 3] = 63;
        set_palette(p);
        // With no retrace to wait for, the colour must be in the DAC as soon as set_palette
        // returns.
        EXPECT_EQ(sim.dac[frame * 3], 63) << frame;
        pass(sim, frame, 3000);
    }
    const double seconds = static_cast<double>(sim.now - started) / pit_hz;
    EXPECT_NEAR(tick_counter() - base, seconds * ticks_per_second, 1.0);
    EXPECT_EQ(audio_underrun_count(), 0ul);
}

TEST_F(PcRun, AudioThatCannotStartLeavesTheMachineAsItWas) {
    struct Case {
        const char* what;
        const char* blaster;  // null: unset
        bool answers;
        uint8_t major;
        bool memory;
        AudioStart result;
    };
    const Case cases[] = {
        {"no BLASTER", nullptr, true, 4, true, AudioStart::no_device},
        {"silent DSP", "A220 I5 D1 H5", false, 4, true, AudioStart::no_device},
        {"DSP 3.02", "A220 I5 D1 H5", true, 3, true, AudioStart::no_device},
        {"no conventional memory", "A220 I5 D1 H5", true, 4, false, AudioStart::no_memory},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        // Each case spoils one condition and leaves the others good, so the result can be put down
        // to that condition.
        fresh.card.answers_reset = c.answers;
        fresh.card.major = c.major;
        fresh.dos_short = !c.memory;
        pc_io_install(&fresh);
        if (c.blaster)
            setenv("BLASTER", c.blaster, 1);
        else
            unsetenv("BLASTER");
        // Vector 0x0D belongs to IRQ 5, the line named in the BLASTER strings. It and the mask are
        // saved to show that a failed start leaves no handler and no enabled line behind.
        const InterruptVector vector = fresh.vectors[0x0D];
        const uint8_t mask = fresh.pic[0].imr;
        EXPECT_EQ(audio_start(), c.result) << c.what;
        EXPECT_EQ(audio_on(), 0) << c.what;
        EXPECT_EQ(fresh.vectors[0x0D], vector) << c.what;
        EXPECT_EQ(fresh.pic[0].imr, mask) << c.what;
        EXPECT_TRUE(fresh.dos_blocks.empty()) << c.what;
        EXPECT_FALSE(fresh.dsp.active) << c.what;
        // 140000 timer counts are about 117 ms.
        EXPECT_LT(fresh.now, 140000u) << c.what << ": a silent card costs two bounded waits at most";
        // Both are called with no sound running, as a main loop that carries on after a failed
        // start would do.
        audio_pump();
        audio_stop();
    }
}

}  // namespace

namespace {

// /STATS on the PC: the share of the time spent waiting is read off the one-shot's count
// when a wait begins, so a main flow that works a quarter of every tick waits three quarters.
TEST_F(PcRun, StatsTellTheLockAndTheShareOfEachTickSpentWaiting) {
    start_up();
    ASSERT_EQ(is_retrace_locked(), 1);
    frame_clock_measure_waits();
    const uint32_t period = pc_retrace_period();
    for (int k = 0; k < 140; ++k) {
        const uint32_t t = tick_counter();
        sim.run(period / 4);
        wait_next_tick(t);
    }
    const ClockReport report = frame_clock_report();
    EXPECT_TRUE(report.locked);
    EXPECT_EQ(report.retrace_centihertz, 1193182u * 100 / period);
    EXPECT_GE(report.ticks, 140u);
    EXPECT_NEAR(report.waited_permille, 750, 25);
}

}  // namespace
