// The simulated PC's devices: the interval timer, the VGA (retrace and DAC), the ISA DMA
// controllers and the Sound Blaster.
#include <algorithm>
#include <cmath>

#include "sim_pc.hpp"

// ---- interval timer --------------------------------------------------------------------

uint16_t SimPc::pit_value(int channel, uint64_t t) const {
    // The count is worked out from the time since the last load instead of being stepped, so it
    // costs the same however far the clock has moved.
    const PitChannel& c = pit[channel];
    // A stopped channel shows its held value, so code that stops one must store the current count
    // first. Only channel 2 has a gate here.
    if (!c.counting || (channel == 2 && (!c.gate || pit2_frozen))) return c.held;
    // A reload of zero stands for 65536, the longest period.
    const uint64_t n = c.reload ? c.reload : 65536;
    const uint64_t elapsed = t - c.t0;
    switch (c.mode) {
    case 0:  // goes on counting down through zero after the output went high
        return static_cast<uint16_t>(n - elapsed);
    // Runs from n down to 1 and repeats: n = 100 with 250 elapsed gives 50.
    case 2: return static_cast<uint16_t>(n - elapsed % n);
    default: {  // mode 3 counts down by two through each half of the period
        // With n = 1000 each half lasts 500 clocks; at 600 elapsed the position is 100 and the
        // count 800.
        const uint64_t half = (n + 1) / 2;
        uint64_t pos = elapsed % n;
        if (pos >= half) pos -= half;
        return static_cast<uint16_t>(n - 2 * pos);
    }
    }
}

uint8_t SimPc::pit_read(int channel) {
    PitChannel& c = pit[channel];
    // The latch lasts until the high byte is read, so both bytes belong to one moment. Unlatched,
    // each byte is taken at its own time and the pair may not match.
    const uint16_t value = c.latched ? c.latch : pit_value(channel, now);
    if (!c.read_high_next) {
        c.read_high_next = true;
        return static_cast<uint8_t>(value & 0xFF);
    }
    c.read_high_next = false;
    c.latched = false;
    return static_cast<uint8_t>(value >> 8);
}

void SimPc::pit_write_control(uint8_t value) {
    const int channel = value >> 6;
    if (channel == 3) return;  // read-back command: not used by the program
    PitChannel& c = pit[channel];
    if (((value >> 4) & 3) == 0) {  // counter latch; a second latch before reading is ignored
        if (!c.latched) {
            c.latch = pit_value(channel, now);
            c.latched = true;
            c.read_high_next = false;
        }
        return;
    }
    // A new mode stops the count until a count is written.
    c.held = pit_value(channel, now);
    // Changed only after the held value is taken, because pit_value needs the old mode to work
    // that out.
    c.mode = (value >> 1) & 7;
    // Modes 6 and 7 are other spellings of 2 and 3.
    if (c.mode > 5) c.mode -= 4;
    c.counting = false;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    // Without a count there is no output edge, so the pending timer interrupt is called off.
    if (channel == 0) pit[0].next_edge = never;
}

void SimPc::pit_write_count(int channel, uint8_t value) {
    PitChannel& c = pit[channel];
    if (!c.write_high_next) {
        // The low byte is only kept aside; outside mode 0 the old count runs on until the high
        // byte arrives.
        c.low_written = value;
        c.write_high_next = true;
        if (c.mode == 0) {  // in mode 0 the first byte already stops the count
            c.held = pit_value(channel, now);
            c.counting = false;
            if (channel == 0) c.next_edge = never;
        }
        return;
    }
    c.write_high_next = false;
    // Low byte first: 0x34 and then 0x12 load 0x1234.
    c.reload = static_cast<uint32_t>(c.low_written | value << 8);
    c.counting = true;
    c.t0 = now;
    c.held = static_cast<uint16_t>(c.reload);
    ++c.loads;
    if (channel == 0) c.next_edge = now + (c.reload ? c.reload : 65536);
}

void SimPc::set_gate(bool gate) {
    PitChannel& c = pit[2];
    if (gate == c.gate) return;
    // Must come before the gate changes, since pit_value returns the held value as soon as the
    // gate is low.
    if (!gate) c.held = pit_value(2, now);
    c.gate = gate;
    if (gate) c.t0 = now;  // a rising gate starts the count again
}

// ---- VGA -------------------------------------------------------------------------------

uint64_t SimPc::retrace_start(size_t k) {
    // Starts are created in order and on demand, because later ones build on earlier ones. Once
    // stored they never change, so repeated questions about a moment get the same answer.
    while (retrace_starts.size() <= k) {
        const size_t i = retrace_starts.size();
        const size_t explicit_count = retrace.intervals.size();
        uint64_t t = retrace.first;
        if (i > 0 && i <= explicit_count) {
            t = retrace_starts[i - 1] + retrace.intervals[i - 1];
        } else if (i > explicit_count) {
            // A grid from the last explicit start, so that jitter never adds up to drift.
            const size_t j = i - explicit_count;
            t = retrace_starts[explicit_count] + static_cast<uint64_t>(std::llround(j * (pit_hz / retrace.hz)));
            if (retrace.kind == RetraceSetup::jittery && retrace.jitter) {
                // Hashing the index gives jitter that is the same in each run. The remainder less
                // the jitter lies between -jitter and +jitter: a jitter of 10 turns 0..20 into
                // -10..10.
                const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
                t += (h >> 8) % (2 * retrace.jitter + 1);
                t -= retrace.jitter;
            }
        }
        retrace_starts.push_back(t);
    }
    return retrace_starts[k];
}

long SimPc::retrace_index_at(uint64_t t) {
    if (t < retrace_start(0)) return -1;
    while (retrace_starts.back() <= t) retrace_start(retrace_starts.size());
    // Finds the last start at or before t: with starts 100, 200, 300 and t = 200 the result is 1.
    // The search needs ascending starts, so the jitter must stay small against the period.
    return static_cast<long>(std::upper_bound(retrace_starts.begin(), retrace_starts.end(), t) -
                             retrace_starts.begin()) -
           1;
}

bool SimPc::in_retrace(uint64_t t) {
    if (retrace.kind == RetraceSetup::absent) return false;
    if (retrace.kind == RetraceSetup::stuck) return true;
    const long i = retrace_index_at(t);
    return i >= 0 && t - retrace_start(static_cast<size_t>(i)) < retrace.vsync;
}

bool SimPc::in_blank(uint64_t t) {
    if (retrace.kind == RetraceSetup::absent) return false;
    if (retrace.kind == RetraceSetup::stuck) return true;
    const long i = retrace_index_at(t);
    // Blanking begins at the same moment as the retrace pulse but has its own length.
    return i >= 0 && t - retrace_start(static_cast<size_t>(i)) < retrace.blank;
}

uint32_t SimPc::retrace_count_between(uint64_t from, uint64_t to) {
    // Counts the starts after from, up to and including to.
    return static_cast<uint32_t>(retrace_index_at(to) - retrace_index_at(from));
}

uint8_t SimPc::vga_read(uint16_t port) {
    if (port == 0x3DA) return static_cast<uint8_t>((in_retrace(now) ? 0x08 : 0) | (in_blank(now) ? 0x01 : 0));
    if (port == 0x3C8) return static_cast<uint8_t>(dac_write_index);
    if (port != 0x3C9) return 0;
    const uint8_t value = dac[dac_read_index * 3 + dac_read_component];
    // The index moves on after the third level and wraps from 255 to 0, so the whole palette can
    // be read after setting the index once.
    if (++dac_read_component == 3) {
        dac_read_component = 0;
        dac_read_index = (dac_read_index + 1) & 0xFF;
    }
    return value;
}

void SimPc::vga_write(uint16_t port, uint8_t value) {
    if (port == 0x3C7) {
        dac_read_index = value;
        dac_read_component = 0;
        return;
    }
    // Logged with its time so that tests can check when colours were sent. Setting the read index
    // returned above and leaves no entry.
    dac_writes.push_back(DacWrite{now, port, value});
    if (port == 0x3C8) {
        dac_write_index = value;
        dac_write_component = 0;
        return;
    }
    // The DAC keeps six bits per level.
    dac[dac_write_index * 3 + dac_write_component] = value & 0x3F;
    if (++dac_write_component == 3) {
        dac_write_component = 0;
        dac_write_index = (dac_write_index + 1) & 0xFF;
    }
}

// ---- DMA controllers -------------------------------------------------------------------

bool SimPc::dma_port(uint16_t port, bool write, uint8_t value, uint8_t* result) {
    // Page registers by channel 0..7.
    constexpr uint16_t page_ports[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    for (int channel = 0; channel < 8; ++channel) {
        if (port != page_ports[channel]) continue;
        if (write)
            dma[channel].page = value;
        else
            *result = dma[channel].page;
        return true;
    }
    int controller = 0;
    int reg = 0;
    if (port <= 0x0F) {
        reg = port;
    } else if (port >= 0xC0 && port <= 0xDE && (port & 1) == 0) {
        controller = 1;
        // The second controller's registers sit two ports apart: 0xD4 is register 0x0A.
        reg = (port - 0xC0) >> 1;
    } else {
        return false;
    }
    // One flip-flop serves all address and count registers of a controller, so an odd number of
    // byte accesses swaps the halves of the next register until it is cleared.
    bool& flip_flop = dma_flip_flop[controller];
    if (reg < 8) {
        // Even registers are addresses and odd ones counts: register 3 of the second controller is
        // the count of channel 5.
        DmaChannel& c = dma[controller * 4 + reg / 2];
        const bool is_count = reg & 1;
        if (write) {
            uint16_t& base = is_count ? c.base_count : c.base_address;
            // Writing sets the base and the current value together; the base is kept for the
            // automatic reload in card_sample.
            base = flip_flop ? static_cast<uint16_t>((base & 0x00FF) | value << 8)
                             : static_cast<uint16_t>((base & 0xFF00) | value);
            (is_count ? c.count : c.address) = base;
        } else {
            const uint16_t current = is_count ? c.count : c.address;
            *result = flip_flop ? static_cast<uint8_t>(current >> 8) : static_cast<uint8_t>(current & 0xFF);
        }
        flip_flop = !flip_flop;
        return true;
    }
    DmaChannel* channels = dma + controller * 4;
    if (!write) {
        *result = 0;
        return true;
    }
    switch (reg) {
    // The low two bits pick the channel and bit 2 is the new mask state: 5 masks channel 1 of this
    // controller, 1 unmasks it.
    case 0x0A: channels[value & 3].masked = value & 4; break;
    case 0x0B: channels[value & 3].mode = value; break;
    case 0x0C: flip_flop = false; break;
    case 0x0D:  // master clear
        flip_flop = false;
        for (int i = 0; i < 4; ++i) channels[i].masked = true;
        break;
    case 0x0E:
        for (int i = 0; i < 4; ++i) channels[i].masked = false;
        break;
    case 0x0F:
        for (int i = 0; i < 4; ++i) channels[i].masked = (value >> i) & 1;
        break;
    default: break;
    }
    return true;
}

uint32_t SimPc::dma_offset_bytes(int channel) const {
    const DmaChannel& c = dma[channel];
    // The count falls by one per transfer, so the difference is the number of transfers since the
    // last reload. Channels from 4 up move words: base 999 and count 899 mean 200 bytes on channel
    // 5.
    return static_cast<uint32_t>(static_cast<uint16_t>(c.base_count - c.count)) * (channel >= 4 ? 2 : 1);
}

// ---- Sound Blaster ---------------------------------------------------------------------

uint8_t SimPc::dsp_read_port(uint16_t offset) {
    switch (offset) {
    case 0x05: return dsp.mixer[dsp.mixer_index];
    case 0x0A: {
        if (dsp.out.empty()) return 0xFF;
        const uint8_t value = dsp.out.front();
        dsp.out.pop_front();
        return value;
    }
    // Bit 7 set means that the card cannot take a byte yet.
    case 0x0C: return card.write_never_ready ? 0xFF : 0x7F;
    // Reading this port also acknowledges the 8-bit interrupt; bit 7 of the result says whether
    // data is waiting. Port 0x0F does the same for the 16-bit interrupt.
    case 0x0E: dsp.pending8 = false; return dsp.out.empty() ? 0x7F : 0xFF;
    case 0x0F: dsp.pending16 = false; return 0xFF;
    default: return 0xFF;
    }
}

void SimPc::dsp_write_port(uint16_t offset, uint8_t value) {
    switch (offset) {
    case 0x04: dsp.mixer_index = value; break;
    case 0x05: dsp.mixer[dsp.mixer_index] = value; break;
    case 0x06:
        // A reset takes a 1 followed by a 0; a 0 alone does nothing.
        if (value & 1) {
            dsp.reset_high = true;
        } else if (dsp.reset_high) {
            dsp.reset_high = false;
            dsp_reset();
        }
        break;
    case 0x0C: dsp_command_byte(value); break;
    default: break;
    }
}

void SimPc::dsp_reset() {
    ++dsp.resets;
    dsp.active = false;
    dsp.next_sample = never;
    dsp.out.clear();
    dsp.command.clear();
    dsp.pending8 = dsp.pending16 = false;
    // 0xAA is the byte by which a driver recognises a card after a reset.
    if (card.answers_reset) dsp.out.push_back(0xAA);
}

void SimPc::dsp_command_byte(uint8_t value) {
    dsp.written.push_back(value);
    dsp.command.push_back(value);
    const uint8_t op = dsp.command[0];
    // Cards before major version 4 do not know these commands, so there each byte is taken as a
    // command of its own.
    const bool transfer = card.major >= 4 && ((op & 0xF0) == 0xB0 || (op & 0xF0) == 0xC0);
    size_t needed = 1;
    if (op == 0x41 || op == 0x42) needed = 3;
    if (transfer) needed = 4;
    if (dsp.command.size() < needed) return;
    const std::vector<uint8_t> c = dsp.command;
    dsp.command.clear();
    auto schedule = [this] {
        dsp.start = now;
        dsp.samples = 0;
        // A rate of zero schedules nothing, which also avoids dividing by zero.
        dsp.next_sample = dsp.rate ? now + pit_hz / dsp.rate : never;
    };
    if (op == 0xE1) {
        dsp.out.push_back(card.major);
        dsp.out.push_back(card.minor);
    } else if (op == 0x41 || op == 0x42) {
        // The rate comes high byte first: 0x56, 0x22 is 22050. The block length below comes low
        // byte first and one less than meant: 0xFF, 0x07 is 2048.
        dsp.rate = static_cast<uint32_t>(c[1] << 8 | c[2]);
    } else if (transfer && !(op & 0x08)) {
        dsp.wide = (op & 0xF0) == 0xB0;
        dsp.auto_init = op & 0x04;
        dsp.format = c[1];
        dsp.block_units = static_cast<uint32_t>(c[2] | c[3] << 8) + 1;
        dsp.block_left = dsp.block_units;
        dsp.active = true;
        dsp.paused = false;
        schedule();
    } else if ((op == 0xD0 && !dsp.wide) || (op == 0xD5 && dsp.wide)) {
        // block_left is untouched, so a resumed transfer finishes the block it was in.
        dsp.paused = true;
        dsp.next_sample = never;
    } else if (((op == 0xD4 && !dsp.wide) || (op == 0xD6 && dsp.wide)) && dsp.active && dsp.paused) {
        dsp.paused = false;
        schedule();
    }
}

void SimPc::dsp_raise(bool wide) {
    // Read before the new flag is set, otherwise the line would look high each time and no
    // interrupt would be raised.
    const bool line_high = dsp.pending8 || dsp.pending16;
    (wide ? dsp.pending16 : dsp.pending8) = true;
    ++dsp.interrupts;
    // The line is edge-triggered: while an interrupt is unacknowledged no new edge comes.
    if (!line_high) raise_irq(card.irq);
}

void SimPc::card_sample() {
    ++dsp.samples;
    // Computed from the start of the transfer and not from the previous sample, so that rounding
    // does not add up.
    dsp.next_sample = dsp.start + (dsp.samples + 1) * pit_hz / dsp.rate;
    const int channel = dsp.wide ? card.dma16 : card.dma8;
    if (channel < 0 || channel > 7) {
        ++dsp.stalls;
        return;
    }
    DmaChannel& c = dma[channel];
    const bool reads_memory = ((c.mode >> 2) & 3) == 2;
    if (c.masked || !reads_memory) {  // no data comes: the card plays nothing
        ++dsp.stalls;
        return;
    }
    // Word channels count in words and ignore the lowest page bit: page 3 with address 0x8000 is
    // 0x20000 + 0x10000 = 0x30000.
    const uint32_t physical = dsp.wide ? ((c.page & 0xFEu) << 16) | (static_cast<uint32_t>(c.address) << 1)
                                       : (static_cast<uint32_t>(c.page) << 16) | c.address;
    if (physical + 1 >= memory.size()) throw SimHang("DMA outside memory");
    dsp.played.push_back(dsp.wide ? static_cast<int16_t>(memory[physical] | memory[physical + 1] << 8)
                                  : static_cast<int32_t>(memory[physical]));
    ++c.transfers;
    // The address wraps within 16 bits and never carries into the page, so a buffer must not cross
    // that boundary.
    c.address = static_cast<uint16_t>(c.address + ((c.mode & 0x20) ? -1 : 1));
    // Zero is tested before counting down, so a base count of n gives n + 1 transfers.
    if (c.count == 0) {
        ++c.terminal_counts;
        if (c.mode & 0x10) {
            c.address = c.base_address;
            c.count = c.base_count;
        } else {
            c.masked = true;
        }
    } else {
        --c.count;
    }
    // The card counts its blocks apart from the DMA count, so one lap of a ring can raise several
    // interrupts. Stalled samples returned earlier and do not count.
    if (--dsp.block_left == 0) {
        dsp_raise(dsp.wide);
        if (dsp.auto_init) {
            dsp.block_left = dsp.block_units;
        } else {
            dsp.active = false;
            dsp.next_sample = never;
        }
    }
}
