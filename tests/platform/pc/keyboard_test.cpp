// The quit key on the simulated PC: only the make code of Escape asks the run to end, every
// key is acknowledged and swallowed, and the system's handler comes back afterwards.
#include <gtest/gtest.h>

#include "platform/display.hpp"
#include "platform/pc/pc_device.hpp"
#include "sim_pc.hpp"

namespace {

struct PcKeyboard : ::testing::Test {
    SimPcScope scope;
    SimPc& sim = scope.sim;
    InterruptVector system_handler{};

    void SetUp() override {
        device_install(&pc_device());
        clear_quit_request();
        system_handler = sim.get_vector(9);
        install_quit_key();
    }
    void TearDown() override {
        remove_quit_key();
        device_install(nullptr);
        clear_quit_request();
    }
    size_t eois_since(size_t before) const { return sim.eois.size() - before; }
};

TEST_F(PcKeyboard, OnlyTheMakeCodeOfEscapeQuitsAndNoKeyReachesTheSystem) {
    EXPECT_TRUE(sim.is_program_vector(sim.get_vector(9)));
    const uint32_t system_interrupts = sim.bios_other_interrupts;
    // A, Escape released, Enter, a break of A, an extended prefix: none of them quits.
    for (const uint8_t code : {0x1E, 0x81, 0x1C, 0x9E, 0xE0}) {
        const size_t before = sim.eois.size();
        sim.key(code);
        sim.run(100);
        EXPECT_FALSE(quit_requested()) << "scan code " << int(code);
        EXPECT_EQ(eois_since(before), 1u) << "scan code " << int(code) << " acknowledged once";
    }
    sim.key(0x01);
    sim.run(100);
    EXPECT_TRUE(quit_requested());
    EXPECT_EQ(sim.bios_other_interrupts, system_interrupts) << "a key went on to the system's handler";
}

TEST_F(PcKeyboard, RemovingPutsTheSystemHandlerBack) {
    remove_quit_key();
    EXPECT_EQ(sim.get_vector(9), system_handler);
    sim.key(0x01);
    sim.run(100);
    EXPECT_FALSE(quit_requested()) << "Escape after the run still quit";
    install_quit_key();  // for TearDown
}

}  // namespace
