// The interval timer on the simulated PC: calibration against the retrace, the lock and its
// fallback, late interrupts, chaining to the system's 18.2 Hz handler, the idle methods,
// and the hand-over of the timer at start and stop.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pc/pc_timer.hpp"
#include "sim_pc.hpp"

namespace {

// The scope comes before sim because sim refers into it. Cases that need another setup install a
// local SimPc and put sim back before they end, since the local one is destroyed with its block.
struct TimerTest : ::testing::Test {
    SimPcScope scope;
    SimPc& sim = scope.sim;
    // Cases that run on a machine of their own leave it behind when they fail half-way.
    void TearDown() override {
        // pc_clock_stop works through the installed machine, so a live one has to be in place
        // first. Some cases have stopped the clock already or never started it, so the stop must
        // also be harmless then.
        pc_io_install(&sim);
        pc_set_retrace_callback(nullptr);
        pc_clock_stop();
    }
    // Waits for the next tick through the idle wait, as the main loop does.
    uint32_t next_tick() {
        // Reading the count before the wait means that a tick arriving in between ends the wait at
        // once instead of costing a whole tick.
        const uint32_t t = pc_tick_counter();
        pc_wait_next_tick(t, true);
        return pc_tick_counter();
    }
};

TEST(RetracePeriod, MedianOfNineIntervalsWithinTheBandAndAgreeing) {
    struct Case {
        uint32_t intervals[9];
        uint32_t period;
    };
    // The function has to order the intervals itself: sorted, the first row runs 17036, 17040,
    // 17041, 17044, 17045, so the fifth is the median. In the second row 17013 and 17077 are
    // exactly 32 away and still count; in the third, 17012 is 33 away and does not. A period of 0
    // means no lock.
    const Case cases[] = {
        // 17045 +- 10: the median.
        {{17040, 17050, 17045, 17036, 17055, 17044, 17046, 17041, 17049}, 17045},
        // Six of nine within 32 counts of the median (32 itself included) lock...
        {{16000, 16000, 17013, 17045, 17045, 17045, 17045, 17077, 18000}, 17045},
        // ...five do not.
        {{16000, 16000, 17012, 17045, 17045, 17045, 17045, 17077, 18000}, 0},
        {{16900, 16900, 17045, 17045, 17045, 17045, 17045, 17200, 17200}, 0},
        // The band: about 92.0 Hz and 60.0 Hz.
        {{12968, 12968, 12968, 12968, 12968, 12968, 12968, 12968, 12968}, 0},
        {{12969, 12969, 12969, 12969, 12969, 12969, 12969, 12969, 12969}, 12969},
        {{19886, 19886, 19886, 19886, 19886, 19886, 19886, 19886, 19886}, 19886},
        {{19887, 19887, 19887, 19887, 19887, 19887, 19887, 19887, 19887}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(retrace_period_of_intervals(c.intervals), c.period) << c.intervals[2];
}

TEST(RetraceRearmLate, CreditsTheRetracesThatWentByAndAimsAtTheNextOne) {
    struct Case {
        uint32_t elapsed;
        uint32_t ticks;
        uint32_t arm;
    };
    // elapsed runs from the moment the one-shot fired, 512 counts ahead of its retrace, so with a
    // period of 17045 the retraces fall at 512, 17557, 34602, 51647 and 68692. At 60000 four have
    // passed and the next shot is due at 68692 - 512 = 68180, which leaves 8180. At 17257 the shot
    // for 17557 is already overdue, so that retrace is credited in advance and the arm is 34602 -
    // 512 - 17257 = 16833. At 400 the arm is 17045 - 512, counted from the retrace itself.
    const Case cases[] = {
        {700, 1, 16345},
        {60000, 4, 8180},
        {17257, 2, 16833},  // the next retrace is too close: aim at the one after
        {400, 1, 16533},    // before the retrace was even due
    };
    for (const Case& c : cases) {
        const RetraceRearm plan = retrace_rearm_late(c.elapsed, 17045);
        EXPECT_EQ(plan.ticks, c.ticks) << c.elapsed;
        EXPECT_EQ(plan.arm, c.arm) << c.elapsed;
    }
}

TEST_F(TimerTest, CalibrationMeasuresTheRetracePeriod) {
    struct Case {
        const char* what;
        RetraceSetup::Kind kind;
        double hz;
        std::vector<uint32_t> intervals;
        uint32_t jitter;
        double expected;  // 0: calibration fails
    };
    // pit_hz / hz turns a rate into timer counts: 70.086 Hz is about 17024.5. 61 Hz gives about
    // 19560, just inside the accepted band; 50 Hz (23864) and 100 Hz (11932) fall outside it.
    const Case cases[] = {
        {"steady 70.086 Hz", RetraceSetup::steady, 70.086, {}, 0, pit_hz / 70.086},
        {"17045 +- 10",
         RetraceSetup::steady,
         70.086,
         {17040, 17050, 17045, 17036, 17055, 17044, 17046, 17041, 17049},
         0,
         17045},
        {"jittery", RetraceSetup::jittery, 70.086, {}, 8, pit_hz / 70.086},
        {"five of nine agree",
         RetraceSetup::steady,
         70.086,
         {17045, 17045, 17045, 17045, 17045, 16900, 16900, 17200, 17200},
         0,
         0},
        {"61 Hz", RetraceSetup::steady, 61.0, {}, 0, pit_hz / 61.0},
        {"50 Hz", RetraceSetup::steady, 50.0, {}, 0, 0},
        {"100 Hz", RetraceSetup::steady, 100.0, {}, 0, 0},
        {"no retrace", RetraceSetup::absent, 70.086, {}, 0, 0},
        {"retrace never ends", RetraceSetup::stuck, 70.086, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SimPc fresh;
        fresh.retrace.kind = c.kind;
        fresh.retrace.intervals = c.intervals;
        fresh.retrace.jitter = c.jitter;
        fresh.retrace.hz = c.hz;
        pc_io_install(&fresh);
        // Channel 2 times the measurement, so it has to be counting before the calibration polls
        // the retrace.
        pit_channel2_start();
        const uint32_t period = calibrate_retrace_period();
        pit_channel2_restore();
        if (c.expected == 0)
            EXPECT_EQ(period, 0u) << c.what;
        else  // the polls see a retrace start up to one poll (four port accesses) late
            EXPECT_NEAR(period, c.expected, 4.0) << c.what;
    }
    pc_io_install(&sim);
}

TEST_F(TimerTest, MeasuringGivesUpAfter40000Counts) {
    // Neither kind has a retrace start to find, since a start is a change from outside the retrace
    // to inside it. The checks on now treat it as time since power-up, so they rely on a new
    // machine's clock beginning near zero.
    for (RetraceSetup::Kind kind : {RetraceSetup::absent, RetraceSetup::stuck}) {
        SimPc fresh;
        fresh.retrace.kind = kind;
        pc_io_install(&fresh);
        pit_channel2_start();
        uint16_t count = 0;
        EXPECT_EQ(measure_retrace_start(&count), 0);
        EXPECT_GT(fresh.now, 40000u);
        EXPECT_LT(fresh.now, 40020u);
    }
    // A channel 2 that never counts cannot time the wait: the poll count ends it.
    SimPc frozen;
    frozen.retrace.kind = RetraceSetup::absent;
    frozen.pit2_frozen = true;
    pc_io_install(&frozen);
    pit_channel2_start();
    uint16_t count = 0;
    EXPECT_EQ(measure_retrace_start(&count), 0);
    pc_io_install(&sim);
}

TEST_F(TimerTest, StartLocksOrRunsFreeAndStopHandsTheTimerBack) {
    sim.port61 = 0x03;  // a beep in progress: the speaker is silenced only while measuring
    const InterruptVector bios_timer = sim.vectors[8];
    pc_clock_start();
    EXPECT_EQ(pc_retrace_locked(), 1);
    EXPECT_NEAR(pc_retrace_period(), pit_hz / 70.086, 4.0);
    EXPECT_EQ(sim.pit[0].mode, 0) << "a one-shot";
    EXPECT_TRUE(sim.is_program_vector(sim.vectors[8]));
    EXPECT_EQ(sim.port61, 0x03);
    EXPECT_TRUE(sim.interrupt_flag);
    pc_clock_stop();
    EXPECT_EQ(sim.vectors[8], bios_timer);
    EXPECT_EQ(sim.pit[0].mode, 3);
    // 65536 counts is the standard rate: pit_hz / 65536 = 18.2065 Hz.
    EXPECT_EQ(sim.pit0_period(), 65536u);
    EXPECT_EQ(pc_retrace_locked(), 0);

    SimPc no_retrace;
    no_retrace.retrace.kind = RetraceSetup::absent;
    pc_io_install(&no_retrace);
    pc_clock_start();
    EXPECT_EQ(pc_retrace_locked(), 0);
    EXPECT_EQ(no_retrace.pit[0].mode, 3);
    EXPECT_EQ(no_retrace.pit0_period(), free_running_period);
    pc_clock_stop();
    EXPECT_EQ(no_retrace.pit0_period(), 65536u);
    pc_io_install(&sim);
}

// Whatever the phase of the system timer against the retrace, the lock counts one tick per
// retrace from the start. With the standard rate's first interrupt at 30000 counts, its
// third comes while the start measures its last retrace with interrupts off.
TEST_F(TimerTest, LockedTicksFollowTheRetraceFromTheStart) {
    // phase is the time of the system timer's first interrupt; the next ones follow 65536 counts
    // apart. For 30000 the third comes at 30000 + 2 * 65536 = 161072, about 9.5 retrace periods
    // in.
    for (uint64_t phase : {65536u, 10000u, 30000u, 50000u}) {
        SimPc fresh;
        fresh.pit[0].next_edge = phase;
        pc_io_install(&fresh);
        pc_clock_start();
        ASSERT_EQ(pc_retrace_locked(), 1) << phase;
        const uint64_t started = fresh.now;
        const uint32_t base = pc_tick_counter();
        for (int i = 0; i < 140; ++i) {
            const uint32_t t = next_tick();
            ASSERT_EQ(t - base, fresh.retrace_count_between(started, fresh.now)) << "system timer phase " << phase;
            // The one-shot fires ahead of the retrace, yet the tick may be counted only once the
            // retrace has begun. 200 counts are about 168 microseconds.
            ASSERT_LT(fresh.now - fresh.retrace_start(fresh.retrace_index_at(fresh.now)), 200u)
                << "the tick comes right after the retrace began";
        }
        pc_clock_stop();
    }
    pc_io_install(&sim);
}

TEST_F(TimerTest, OneShotFiresJustBeforeEachRetraceEvenWhenItJitters) {
    sim.retrace.kind = RetraceSetup::jittery;
    sim.retrace.jitter = 12;
    pc_clock_start();
    ASSERT_EQ(pc_retrace_locked(), 1);
    // Fires logged up to here can come from the standard rate, which is not aimed at a retrace, so
    // the loop below skips them.
    const size_t fires_before = sim.timer_fires.size();
    const uint64_t started = sim.now;
    const uint32_t base = pc_tick_counter();
    sim.run(2 * pit_hz);
    EXPECT_EQ(pc_tick_counter() - base, sim.retrace_count_between(started, sim.now));
    for (size_t i = fires_before; i < sim.timer_fires.size(); ++i) {
        const uint64_t fire = sim.timer_fires[i];
        // The index at the fire belongs to the retrace before it, so the target is the one after.
        // The lead of 512 counts is about 429 microseconds.
        const uint64_t retrace = sim.retrace_start(sim.retrace_index_at(fire) + 1);
        EXPECT_NEAR(static_cast<double>(retrace - fire), 512.0, 40.0) << "fire " << i;
    }
}

TEST_F(TimerTest, LateInterruptsCreditEveryRetraceAndResynchronise) {
    for (uint64_t late : {700u, 17257u, 60000u}) {
        SimPc fresh;
        pc_io_install(&fresh);
        pc_clock_start();
        ASSERT_EQ(pc_retrace_locked(), 1);
        const uint64_t started = fresh.now;
        const uint32_t base = pc_tick_counter();
        fresh.run(pit_hz / 2);
        // Interrupts off from before the next one-shot until `late` counts after it fired.
        const uint64_t fire = fresh.pit[0].next_edge;
        // The interrupt stays pending through the hold and is delivered `late` counts after the
        // fire. The three values are also rows of the rearm test above.
        fresh.hold_interrupts(fire - fresh.now + late);
        const uint32_t credited = pc_tick_counter() - base;
        const uint32_t passed = fresh.retrace_count_between(started, fresh.now);
        // One tick too many is allowed for the moment: at 17257 the coming retrace, under 300
        // counts away, is credited before it begins. After 70 more ticks the counts must agree
        // exactly.
        EXPECT_TRUE(credited == passed || credited == passed + 1) << late << ": " << credited << " vs " << passed;
        for (int i = 0; i < 70; ++i) next_tick();
        EXPECT_EQ(pc_tick_counter() - base, fresh.retrace_count_between(started, fresh.now)) << late;
        const uint64_t next_fire = fresh.pit[0].next_edge;
        const uint64_t next_retrace = fresh.retrace_start(fresh.retrace_index_at(next_fire) + 1);
        EXPECT_NEAR(static_cast<double>(next_retrace - next_fire), 512.0, 16.0) << late << ": locked again";
        pc_clock_stop();
    }
    pc_io_install(&sim);
}

TEST_F(TimerTest, PreviousHandlerKeepsItsOwnRate) {
    for (RetraceSetup::Kind kind : {RetraceSetup::steady, RetraceSetup::absent}) {
        SimPc fresh;
        fresh.retrace.kind = kind;
        pc_io_install(&fresh);
        pc_clock_start();
        const uint32_t bios = fresh.bios_timer_ticks;
        const uint32_t base = pc_tick_counter();
        fresh.run(5 * pit_hz);
        // The program's handler runs about 70 times a second but may pass on only about one call
        // in 3.85 (65536 / 17024.5). Passing on all of them would give some 350 here instead of
        // 91.
        EXPECT_NEAR(fresh.bios_timer_ticks - bios, 5 * 18.2065, 1.5) << kind;
        EXPECT_NEAR(pc_tick_counter() - base, kind == RetraceSetup::steady ? 5 * 70.086 : 5 * 70.0, 1.01) << kind;
        EXPECT_EQ(fresh.pic[0].isr, 0) << "every interrupt was acknowledged";
        pc_clock_stop();
        const uint32_t after = fresh.bios_timer_ticks;
        fresh.run(pit_hz);
        EXPECT_NEAR(fresh.bios_timer_ticks - after, 18.2065, 1.5) << "the standard rate is back";
    }
    pc_io_install(&sim);
}

// The callback takes no argument, so its machine and its results go through these globals. They
// have to be set for the current machine before the callback is installed.
int callback_calls = 0;
uint64_t callback_worst = 0;
SimPc* callback_sim = nullptr;
void note_callback() {
    ++callback_calls;
    const uint64_t since =
        callback_sim->now - callback_sim->retrace_start(callback_sim->retrace_index_at(callback_sim->now));
    callback_worst = std::max(callback_worst, since);
}

TEST_F(TimerTest, RetraceCallbackRunsRightAfterEachRetraceOnlyWhenLocked) {
    for (RetraceSetup::Kind kind : {RetraceSetup::steady, RetraceSetup::absent}) {
        SimPc fresh;
        fresh.retrace.kind = kind;
        pc_io_install(&fresh);
        callback_sim = &fresh;
        callback_calls = 0;
        callback_worst = 0;
        pc_clock_start();
        pc_set_retrace_callback(note_callback);
        fresh.run(pit_hz);
        if (kind == RetraceSetup::steady) {
            EXPECT_NEAR(callback_calls, 70, 1);
            EXPECT_LT(callback_worst, 100u);
        } else {
            EXPECT_EQ(callback_calls, 0);
        }
        // note_callback reads the machine through callback_sim, so it is taken out while fresh
        // still exists.
        pc_set_retrace_callback(nullptr);
        pc_clock_stop();
    }
    pc_io_install(&sim);
}

TEST_F(TimerTest, IdleWaitHaltsGivesUpItsSliceOrSpins) {
    struct Case {
        int privilege;
        bool idle;
        int method;
    };
    // HLT is a privileged instruction, so at privilege 3 the wait has to give up its time slice
    // instead. The last case expects -1 although the one before it ended with 2, so the method
    // must not carry over from one run of the clock to the next.
    const Case cases[] = {{0, true, 1}, {3, true, 2}, {0, false, -1}};
    for (const Case& c : cases) {
        SimPc fresh;
        fresh.privilege = c.privilege;
        pc_io_install(&fresh);
        pc_clock_start();
        const uint32_t t = pc_tick_counter();
        pc_wait_next_tick(t, c.idle);
        EXPECT_EQ(pc_tick_counter(), t + 1);
        EXPECT_EQ(pc_idle_method(), c.method);
        EXPECT_EQ(fresh.halts > 0, c.method == 1);
        EXPECT_EQ(fresh.slices > 0, c.method == 2);
        // A count that already moved returns at once.
        const uint32_t halts = fresh.halts, slices = fresh.slices, pauses = fresh.pauses;
        // t is now one tick old. A wait that idled here would cost a main loop that has fallen
        // behind yet another tick.
        pc_wait_next_tick(t, c.idle);
        EXPECT_EQ(fresh.halts, halts);
        EXPECT_EQ(fresh.slices, slices);
        EXPECT_EQ(fresh.pauses, pauses);
        pc_clock_stop();
    }
    pc_io_install(&sim);
}

}  // namespace
