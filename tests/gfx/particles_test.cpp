// Particle physics, removal order and drawing.
#include "gfx/particles.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display.hpp"
#include "support/allocation_failures.hpp"

namespace {

// Positions and velocities are 16.16 fixed point, so one is a whole pixel, one / 2 is half a pixel
// and 0x100 is 1/256 of a pixel.
constexpr int32_t one = 0x10000;

// Gives each test an empty pool of 8 slots. FullPoolAndFailedAllocationRefuseParticles counts on
// exactly that capacity.
struct Particles : ::testing::Test {
    ParticleSystem ps{};
    // particles_init reports success as 0 and failure as 1, the reverse of back_buffer_alloc,
    // which returns 1 when it worked.
    void SetUp() override { ASSERT_EQ(particles_init(&ps, 8), 0); }
    void TearDown() override { particles_free(&ps); }
};

// A fresh system lets its particles fly: no drag, no floor and no wrap, and a particle
// dies only once a step takes it more than 32 pixels off the screen on any side.
TEST_F(Particles, AFreshSystemLetsParticlesFlyUntilTheyAreFarOffTheScreen) {
    struct Case {
        int32_t x, y, vx, vy;  // pixels, pixels per step
        bool alive;            // after one step
    };
    // The box reaches from -32 up to but not including 352 across, and from -32 up to but not
    // including 232 down. Moving right from 350 gives 351, still inside, while 351 becomes 352 and
    // is out. On the low side -32 itself still counts as inside and -33 does not.
    const Case cases[] = {
        {350, 100, 1, 0, true},  {351, 100, 1, 0, false},   // right
        {-31, 100, -1, 0, true}, {-32, 100, -1, 0, false},  // left
        {100, 230, 0, 1, true},  {100, 231, 0, 1, false},   // bottom
        {100, -31, 0, -1, true}, {100, -32, 0, -1, false},  // top
    };
    for (const Case& c : cases) {
        ParticleSystem sys{};
        ASSERT_EQ(particles_init(&sys, 1), 0);
        // A life of 0 sets no age limit, so only the position can end this particle.
        particle_add(&sys, c.x * one, c.y * one, c.vx * one, c.vy * one, 0, 1, 0);
        particles_update(&sys, 1);
        EXPECT_EQ(sys.count == 1, c.alive) << c.x << ", " << c.y;
        particles_free(&sys);
    }

    // Through the bottom row and on, at the same speed.
    particle_add(&ps, 100 * one, 190 * one, one, 4 * one, 0, 1, 0);
    // Five steps of 4 pixels take y from 190 to 210, below the last screen row but short of 232.
    // The unchanged velocity shows that no drag acts.
    particles_update(&ps, 5);
    ASSERT_EQ(ps.count, 1);
    EXPECT_EQ(ps.particles[0].x, 105 * one);
    EXPECT_EQ(ps.particles[0].y, 210 * one);
    EXPECT_EQ(ps.particles[0].vx, one);
    EXPECT_EQ(ps.particles[0].vy, 4 * one);
}

TEST_F(Particles, AddClampsAndFillsTheRest) {
    // Life and colour span are clamped to their fields (-4 becomes 0, 200 becomes 127), but the
    // colour wraps: 300 keeps its low byte, 44.
    Particle* p = particle_add(&ps, 5 * one, 6 * one, 7, 8, -4, 300, 200);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->life, 0);
    EXPECT_EQ(p->colour, 300 & 0xFF);
    EXPECT_EQ(p->colour_span, 127);
    EXPECT_EQ(p->age, 0);
    EXPECT_EQ(p->delay, 0);
    EXPECT_EQ(p->size, 1);
    EXPECT_EQ(particle_add(&ps, 0, 0, 0, 0, 0, 0, -500)->colour_span, -128);
    // A life beyond the 16-bit field is kept as long as the field allows, not wrapped.
    EXPECT_EQ(particle_add(&ps, 0, 0, 0, 0, 70000, 0, 0)->life, 65535);
}

TEST_F(Particles, FullPoolAndFailedAllocationRefuseParticles) {
    for (int i = 0; i < 8; ++i) ASSERT_NE(particle_add(&ps, 0, 0, 0, 0, 0, 1, 0), nullptr);
    // A full pool neither grows nor recycles a slot. The ninth add returns null, so a caller that
    // sets size or delay through the result must know there is room.
    EXPECT_EQ(particle_add(&ps, 0, 0, 0, 0, 0, 1, 0), nullptr);
    EXPECT_EQ(ps.count, 8);

    ParticleSystem failed{};
    // The failure stays switched on until allocations_work, so that call has to come before
    // anything else needs nothrow memory.
    nothrow_allocations_fail_after(0);
    EXPECT_EQ(particles_init(&failed, 100), 1);
    allocations_work();
    EXPECT_EQ(failed.capacity, 0);
    EXPECT_EQ(particle_add(&failed, 0, 0, 0, 0, 0, 1, 0), nullptr);
    // The result is the number of steps asked for, not the number of living particles: 3 comes
    // back from an empty pool. Update, draw and free must all accept a system whose init failed.
    EXPECT_EQ(particles_update(&failed, 3), 3);
    particles_draw(&failed);
    particles_free(&failed);
}

TEST_F(Particles, LifeThreeDiesAtTheFourthStep) {
    particle_add(&ps, 100 * one, 100 * one, 0, 0, 3, 1, 0);
    // A particle dies when its age passes its life, not when it reaches it. After three steps age
    // 3 equals life 3 and it stays; the fourth step would make it 4.
    for (int age = 1; age <= 3; ++age) {
        EXPECT_EQ(particles_update(&ps, 1), 1);
        ASSERT_EQ(ps.count, 1);
        EXPECT_EQ(ps.particles[0].age, age);
    }
    particles_update(&ps, 1);
    EXPECT_EQ(ps.count, 0);
}

TEST_F(Particles, DelayHoldsTheParticleBeforeItAges) {
    Particle* p = particle_add(&ps, 100 * one, 100 * one, one, 0, 10, 1, 0);
    // particle_add has no parameter for delay or size, so they are set through the pointer it
    // returns, before the next update. Each of the next five steps only takes one off the delay;
    // the sixth is the first that moves and ages the particle.
    p->delay = 5;
    particles_update(&ps, 5);
    EXPECT_EQ(ps.particles[0].x, 100 * one);
    EXPECT_EQ(ps.particles[0].age, 0);
    EXPECT_EQ(ps.particles[0].delay, 0);
    particles_update(&ps, 1);
    EXPECT_EQ(ps.particles[0].x, 101 * one);
    EXPECT_EQ(ps.particles[0].age, 1);
}

TEST_F(Particles, ForcesAddBeforeTheMove) {
    // Wind acts on vx, and gravity and lift add up on vy: 0x2000 - 0x1000 = 0x1000 per step. vy is
    // 0x1000 in the first step and 0x2000 in the second, so y gains 0x3000. Moving before adding
    // the forces would give only 0x1000.
    ps.wind = 0x100;
    ps.gravity = 0x2000;
    ps.lift = -0x1000;
    particle_add(&ps, 10 * one, 10 * one, 0, 0, 0, 1, 0);
    particles_update(&ps, 2);
    const Particle& p = ps.particles[0];
    EXPECT_EQ(p.vx, 0x200);
    EXPECT_EQ(p.vy, 0x2000);
    EXPECT_EQ(p.x, 10 * one + 0x100 + 0x200);
    EXPECT_EQ(p.y, 10 * one + 0x1000 + 0x2000);
}

TEST_F(Particles, JitterDrawsVxThenVyFromTheSystemRng) {
    ps.jitter = 0x800;
    particle_add(&ps, 10 * one, 10 * one, 0, 0, 0, 1, 0);
    Rng expected;
    // A fresh system's generator is seeded with 1, so a second one with that seed predicts the
    // kicks. The x kick must be drawn first, or the two values change places.
    rng_seed(expected, 1);
    const int32_t kick_x = rng_range(expected, -0x800, 0x800);
    const int32_t kick_y = rng_range(expected, -0x800, 0x800);
    particles_update(&ps, 1);
    EXPECT_EQ(ps.particles[0].vx, kick_x);
    EXPECT_EQ(ps.particles[0].vy, kick_y);
    // Equal next values show that the step drew exactly two numbers for the one particle.
    EXPECT_EQ(rng_next(ps.rng), rng_next(expected));
}

TEST_F(Particles, NegativeJitterIsASteadyPushWithoutDrawing) {
    ps.jitter = -0x300;
    particle_add(&ps, 10 * one, 10 * one, 0, 0, 0, 1, 0);
    // Each step adds 0x300, the jitter without its sign, to both velocities, which makes 0x600
    // after two. The generator must stay where it was, so later random draws are not shifted.
    particles_update(&ps, 2);
    EXPECT_EQ(ps.particles[0].vx, 0x600);
    EXPECT_EQ(ps.particles[0].vy, 0x600);
    Rng untouched;
    rng_seed(untouched, 1);
    EXPECT_EQ(rng_next(ps.rng), rng_next(untouched));
}

TEST_F(Particles, DampingSplitsTheVelocityIntoBytes) {
    struct Case {
        int32_t v;
        int damping;
        int32_t expected;
    };
    // The high part of v and its low byte are scaled separately, which amounts to v * damping /
    // 256 rounded down. Rounding down means that a small negative speed need not die away: -1 at
    // damping 128 remains -1.
    const Case cases[] = {
        {one, 128, one / 2}, {-one, 128, -one / 2}, {0x1FF, 128, 0xFF},  // 1 * 128 + (0xFF * 128 >> 8)
        {-1, 128, -1},                                                   // -1 * 128 + (0xFF * 128 >> 8) = -128 + 127
        {-0x101, 200, -201},                                             // -2 * 200 + (0xFF * 200 >> 8) = -400 + 199
        {3 * one, 0, 0},
    };
    for (const Case& c : cases) {
        ParticleSystem sys{};
        ASSERT_EQ(particles_init(&sys, 1), 0);
        sys.damping = c.damping;
        particle_add(&sys, 100 * one, 100 * one, c.v, 0, 0, 1, 0);
        particles_update(&sys, 1);
        EXPECT_EQ(sys.particles[0].vx, c.expected) << c.v << " x " << c.damping;
        // The position advances by the damped speed, so damping comes before the move.
        EXPECT_EQ(sys.particles[0].x, 100 * one + c.expected);
        particles_free(&sys);
    }
}

TEST_F(Particles, FloorBouncesAndSlowsTheSideways) {
    ps.floor_y = 180;
    ps.bounce = 128;
    // The move takes y from 178 to 182, past the floor, so y is put back on 180. vy turns round
    // and is scaled by 128 / 256, from 4 to -2, and vx keeps three quarters.
    particle_add(&ps, 50 * one, 178 * one, one, 4 * one, 0, 1, 0);
    particles_update(&ps, 1);
    const Particle& p = ps.particles[0];
    EXPECT_EQ(p.y, 180 * one);
    EXPECT_EQ(p.vy, -2 * one);
    EXPECT_EQ(p.vx, one * 192 / 256);
    EXPECT_EQ(p.x, 51 * one);  // moved before the bounce

    // Rising through the floor row, or resting on it, is not a bounce.
    particle_add(&ps, 50 * one, 185 * one, 0, -one, 0, 1, 0);
    particles_update(&ps, 1);
    EXPECT_EQ(ps.particles[1].y, 184 * one);
    EXPECT_EQ(ps.particles[1].vy, -one);
}

TEST_F(Particles, LeavingTheBoxKillsOrWraps) {
    particle_add(&ps, 351 * one + one / 2, 0, one, 0, 0, 1, 0);
    particles_update(&ps, 1);
    EXPECT_EQ(ps.count, 0);

    // Wrapping shifts a particle by the size of the box, 384 across and 264 down, and keeps the
    // part beyond the edge: 352.5 becomes -31.5 and -35 becomes 229.
    particles_set_bounds(&ps, -32, -32, 352, 232, 1);
    particle_add(&ps, 351 * one + one / 2, 0, one, 0, 0, 1, 0);
    particle_add(&ps, 0, -32 * one, 0, -3 * one, 0, 1, 0);
    particles_update(&ps, 1);
    ASSERT_EQ(ps.count, 2);
    EXPECT_EQ(ps.particles[0].x, -31 * one - one / 2);
    EXPECT_EQ(ps.particles[1].y, (-35 + 264) * one);

    // A box without area cannot hold anything, even when wrapping.
    particles_set_bounds(&ps, 10, 10, 10, 50, 1);
    particles_update(&ps, 1);
    EXPECT_EQ(ps.count, 0);
}

TEST_F(Particles, ADeadParticleIsReplacedByTheLastWhichMovesAtOnce) {
    particle_add(&ps, 10 * one, 10 * one, 0, 0, 1, 10, 0);  // dies at its second step
    particle_add(&ps, 20 * one, 10 * one, one, 0, 0, 20, 0);
    particle_add(&ps, 30 * one, 10 * one, one, 0, 0, 30, 0);
    particles_update(&ps, 1);
    ASSERT_EQ(ps.count, 3);
    // Slot 0 reaches age 2 with life 1 and dies. The last particle is put into slot 0 and stepped
    // there in the same pass, from 31 to 32; were it skipped, it would lose a step. Removal
    // therefore changes the order, and an index or pointer kept across an update may refer to
    // another particle.
    particles_update(&ps, 1);
    ASSERT_EQ(ps.count, 2);
    EXPECT_EQ(ps.particles[0].colour, 30);
    EXPECT_EQ(ps.particles[0].x, 32 * one);  // stepped twice: once before, once in its new slot
    EXPECT_EQ(ps.particles[1].colour, 20);
    EXPECT_EQ(ps.particles[1].x, 22 * one);
}

TEST_F(Particles, ColourRunsOverTheLife) {
    struct Case {
        int colour, span, life, age, expected;
    };
    // The colour is colour + span * age / life, so halfway through a life of 20 a span of 10 has
    // added 5. With life 0 there is nothing to divide by and the base colour stays.
    const Case cases[] = {
        {100, 10, 20, 10, 105},
        {100, 10, 0, 10, 100},
        {100, -10, 20, 3, 99},  // -30/20 truncates to -1
        {250, 20, 10, 10, 14},  // low 8 bits of 270
    };
    for (const Case& c : cases) {
        Particle p{};
        p.colour = static_cast<uint8_t>(c.colour);
        p.colour_span = static_cast<int8_t>(c.span);
        p.life = static_cast<uint16_t>(c.life);
        p.age = static_cast<uint16_t>(c.age);
        EXPECT_EQ(particle_colour(&p), c.expected);
    }
}

// Adds a cleared back buffer to the pool, so any nonzero colour found later was put there by the
// test itself.
struct ParticleDrawing : Particles {
    void SetUp() override {
        Particles::SetUp();
        ASSERT_EQ(back_buffer_alloc(), 1);
        std::memset(back_buffer(), 0, screen_bytes);
    }
    // Counts over the whole buffer, so a stray pixel far from the expected square is noticed too.
    int count_colour(int colour) const {
        int n = 0;
        for (int i = 0; i < screen_bytes; ++i) n += back_buffer()[i] == colour;
        return n;
    }
};

TEST_F(ParticleDrawing, PixelsAndSquaresAreClippedToTheScreen) {
    particle_add(&ps, (screen_width - 1) * one, (screen_height - 1) * one, 0, 0, 0, 7, 0);
    // Without clipping, x = -1 would land on the last pixel of the row above and x = screen_width
    // on the first pixel of the row below.
    particle_add(&ps, -1 * one, 5 * one, 0, 0, 0, 8, 0);
    particle_add(&ps, screen_width * one, 5 * one, 0, 0, 0, 8, 0);
    particle_add(&ps, 100 * one, 50 * one, 0, 0, 0, 9, 0)->size = 3;
    // An even size reaches one pixel further up and left: size 4 at (200, 50) covers columns
    // 198..201 and rows 48..51, while size 3 is centred on its position.
    particle_add(&ps, 200 * one, 50 * one, 0, 0, 0, 10, 0)->size = 4;
    particle_add(&ps, 0, 0, 0, 0, 0, 11, 0)->size = 4;
    particles_draw(&ps);
    EXPECT_EQ(back_buffer()[screen_bytes - 1], 7);
    EXPECT_EQ(count_colour(8), 0);
    EXPECT_EQ(count_colour(9), 9);
    EXPECT_EQ(back_buffer()[49 * screen_width + 99], 9);
    EXPECT_EQ(back_buffer()[51 * screen_width + 101], 9);
    EXPECT_EQ(count_colour(10), 16);
    EXPECT_EQ(back_buffer()[48 * screen_width + 198], 10);
    EXPECT_EQ(back_buffer()[51 * screen_width + 201], 10);
    EXPECT_EQ(count_colour(11), 4);  // rows and columns -2..1, only 0..1 on screen
    EXPECT_EQ(back_buffer()[1 * screen_width + 1], 11);
}

TEST_F(ParticleDrawing, BlendTableMixesWithWhatIsThere) {
    std::vector<uint8_t> blend(256 * 256);
    // The new colour selects the table row and the old pixel the column. Colour 50 over 100 gives
    // 75.
    for (int c = 0; c < 256; ++c)
        for (int old = 0; old < 256; ++old) blend[c * 256 + old] = static_cast<uint8_t>((c + old) / 2);
    back_buffer()[10 * screen_width + 10] = 100;
    back_buffer()[20 * screen_width + 20] = 40;
    // The system only points at the table here; the vector owns it and has to outlive the draw.
    ps.blend = blend.data();
    particle_add(&ps, 10 * one, 10 * one, 0, 0, 0, 50, 0);
    // Size 2 at (21, 21) covers 20..21 both ways, so one corner meets the 40 set above and gives
    // 50, and the other meets 0 and gives 30.
    particle_add(&ps, 21 * one, 21 * one, 0, 0, 0, 60, 0)->size = 2;
    particles_draw(&ps);
    EXPECT_EQ(back_buffer()[10 * screen_width + 10], 75);
    EXPECT_EQ(back_buffer()[20 * screen_width + 20], 50);
    EXPECT_EQ(back_buffer()[21 * screen_width + 21], 30);
}

}  // namespace
