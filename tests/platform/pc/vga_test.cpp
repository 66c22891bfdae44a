// VGA operations on the simulated PC: the mode switch, the frame copy, the DAC's ports in
// both directions and the retrace bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/device.hpp"
#include "platform/pc/vga.hpp"
#include "sim_pc.hpp"

namespace {

TEST(Vga, ColourWritesStayWithinTheTable) {
    struct Case {
        int first;
        int count;
        int sent;  // entries that reach the DAC
    };
    // A range that starts inside the table is cut at its end: 10 colours from 250 leave 256 - 250
    // = 6. One that starts outside, at -1 or 256, is dropped whole, even where part of it would
    // fit.
    const Case cases[] = {{0, 256, 256}, {250, 10, 6}, {255, 1, 1}, {10, 0, 0}, {-1, 5, 0}, {256, 1, 0}};
    std::vector<uint8_t> rgb(768);
    // The values run from 1 to 61: they fit the DAC's six bits, and none is 0, so an entry still
    // at 0 was not written.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 61 + 1);
    for (const Case& c : cases) {
        SimPcScope scope;
        SimPc& sim = scope.sim;
        std::memset(sim.dac, 0, sizeof sim.dac);
        vga_write_colours(c.first, rgb.data(), c.count);
        const size_t writes = sim.dac_writes.size();
        // One write sets the index, which the DAC advances by itself after three components, so 6
        // entries take 1 + 3 * 6 = 19 writes.
        EXPECT_EQ(writes, c.sent ? 1u + 3u * c.sent : 0u) << c.first << "+" << c.count;
        if (c.sent) {
            EXPECT_EQ(sim.dac_writes[0].port, 0x3C8);
            EXPECT_EQ(sim.dac_writes[0].value, c.first);
            EXPECT_EQ(std::memcmp(sim.dac + c.first * 3, rgb.data(), 3u * c.sent), 0);
        }
        if (c.first > 0) {
            EXPECT_EQ(sim.dac[0], 0) << "nothing wraps round to entry 0";
        }
    }
}

TEST(Vga, ModeFrameColoursAndRetrace) {
    SimPcScope scope;
    SimPc& sim = scope.sim;
    vga_set_mode(0x13);
    EXPECT_EQ(sim.video_mode, 0x13);

    sim.log_ports = true;
    uint8_t read[768];
    vga_read_colours(read);
    EXPECT_EQ(std::memcmp(read, sim.dac, 768), 0);
    int index_writes = 0;
    for (const PortAccess& a : sim.port_log) index_writes += a.write && a.port == 0x3C7;
    EXPECT_EQ(index_writes, 256) << "the read index is set for every entry";

    std::vector<uint8_t> frame(screen_bytes);
    // The value is x + y cut to a byte, so a copy shifted by one pixel or one row does not match.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i / screen_width + i % screen_width);
    vga_show_frame(frame.data());
    EXPECT_EQ(std::memcmp(sim.linear(0xA0000), frame.data(), frame.size()), 0);

    sim.run_until(sim.retrace_start(3) - 1);
    EXPECT_EQ(vga_in_retrace(), 0);
    sim.run_until(sim.retrace_start(4) + 10);
    EXPECT_EQ(vga_in_retrace(), 1);
    // The clock is already at least 10 counts into the retrace, so a full vsync more lands past
    // its end.
    sim.run(sim.retrace.vsync);
    EXPECT_EQ(vga_in_retrace(), 0);

    vga_set_mode(3);
    EXPECT_EQ(sim.video_mode, 3);
}

}  // namespace
