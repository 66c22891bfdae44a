// The simulated PC's processor side: time, interrupt delivery, the controllers, the vector
// table with the BIOS's handlers, the DPMI host, and the routing of port accesses.
#include "sim_pc.hpp"

#include <algorithm>
#include <cstring>

#include "platform/device.hpp"

namespace {

constexpr uint16_t bios_selector = 0xF000;
constexpr uint16_t program_selector = 0x00A0;  // low two bits: the privilege level
constexpr uint32_t program_offset_base = 0x1000;
constexpr uint8_t end_of_interrupt = 0x20;

// Lower line numbers have higher priority, so the lowest set bit is the line to serve or to end.
int lowest_bit(uint8_t bits) {
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}

// The highest-priority request that no in-service interrupt of equal or higher priority
// holds back (fully nested mode), or -1.
int serviceable(uint8_t requests, uint8_t in_service) {
    const int line = lowest_bit(requests);
    if (line < 0) return -1;
    const uint8_t blocking = static_cast<uint8_t>((2u << line) - 1);
    return (in_service & blocking) ? -1 : line;
}

}  // namespace

SimPc::SimPc() : memory(0x110000, 0) {
    // The offset carries the vector number: vector 8 gets offset 32, and run_vector() divides by 4
    // to get 8 back.
    for (int v = 0; v < 256; ++v) vectors[v] = InterruptVector{bios_selector, static_cast<uint32_t>(v) * 4};
    // As the BIOS leaves them: the timer at its standard rate, timer and keyboard unmasked.
    pit[0].mode = 3;
    pit[0].reload = 0;
    pit[0].counting = true;
    // A reload of 0 stands for 65536, so the first edge comes one full period after time 0.
    pit[0].next_edge = 65536;
    pit[2].mode = 3;
    pit[2].reload = 1331;
    pit[2].gate = false;
    // Bit 2 is set as well, so the second controller's interrupts stay blocked until the program
    // clears it here and the line's own bit there.
    pic[0].imr = 0xFC;
    pic[1].imr = 0xFF;
}

// ---- time and interrupts ---------------------------------------------------------------

uint64_t SimPc::next_event() const { return std::min(pit[0].next_edge, dsp.next_sample); }

// Edges that pass while a request is still waiting merge into one interrupt, since they set the
// same bit; timer_fires still records each edge.
void SimPc::process_events() {
    while (pit[0].next_edge <= now) {
        timer_fires.push_back(pit[0].next_edge);
        raise_irq(0);
        // Mode 0 fires once. Otherwise the next edge is counted from the last edge, not from
        // `now`, so late handling adds no drift.
        pit[0].next_edge = pit[0].mode == 0 ? never : pit[0].next_edge + pit0_period();
    }
    while (dsp.next_sample <= now) card_sample();
}

// Steps from event to event, so that an interrupt is taken at the time of its event. Handlers run
// by deliver() come back in here through their own port accesses.
void SimPc::run_until(uint64_t target) {
    if (target > time_limit) throw SimHang("the simulated machine ran past its time limit");
    for (;;) {
        deliver();
        const uint64_t e = next_event();
        if (e > target) break;
        if (e > now) now = e;
        process_events();
    }
    // A handler may already have moved time past the target: with target 100, one entered at 99
    // that makes three accesses at cost 1 leaves `now` at 102, which must not go back.
    if (target > now) now = target;
    deliver();
}

void SimPc::hold_interrupts(uint64_t counts) {
    const bool flag = interrupt_flag;
    interrupt_flag = false;
    run(counts);
    // Restored rather than set, so a call made with the flag clear leaves it clear. Requests
    // raised meanwhile wait in the controllers.
    interrupt_flag = flag;
    if (interrupt_flag) deliver();
}

void SimPc::enable_interrupts() {
    interrupt_flag = true;
    deliver();
}

void SimPc::enable_interrupts_and_halt() {
    ++halts;
    interrupt_flag = true;
    // A request already waiting ends the halt before any time passes.
    if (deliver()) return;
    const uint64_t start = now;
    for (;;) {
        const uint64_t e = next_event();
        // Masked events are processed but do not wake the processor, so the distance from the
        // start is limited too, not only the absence of events.
        if (e == never || e - start > halt_limit) throw SimHang("halted with no interrupt to come");
        if (e > now) now = e;
        process_events();
        if (deliver()) return;
    }
}

void SimPc::release_time_slice() {
    ++slices;
    advance(slice_counts);
}

void SimPc::spin_pause() {
    ++pauses;
    advance(1);
}

void SimPc::raise_irq(int line) { pic[line >> 3].irr |= static_cast<uint8_t>(1u << (line & 7)); }

// Picks the interrupt to take, moves it from requested to in service and returns its vector
// number, or returns -1 and changes nothing.
int SimPc::acknowledge() {
    const int slave_line = serviceable(pic[1].irr & ~pic[1].imr, pic[1].isr);
    uint8_t master_requests = static_cast<uint8_t>(pic[0].irr & ~0x04);
    if (slave_line >= 0) master_requests |= 0x04;
    master_requests &= static_cast<uint8_t>(~pic[0].imr);
    const int line = serviceable(master_requests, pic[0].isr);
    if (line < 0) return -1;
    pic[0].isr |= static_cast<uint8_t>(1u << line);
    if (line == 2) {
        pic[1].irr &= static_cast<uint8_t>(~(1u << slave_line));
        // Both controllers now have a bit in service, so the handler owes an end of interrupt to
        // each.
        pic[1].isr |= static_cast<uint8_t>(1u << slave_line);
        return 0x70 + slave_line;
    }
    pic[0].irr &= static_cast<uint8_t>(~(1u << line));
    return 0x08 + line;
}

bool SimPc::deliver() {
    bool any = false;
    // The flag is clear while a handler runs, so the deliver() calls its port accesses cause take
    // nothing unless it enables interrupts itself. A line whose handler sends no end of interrupt
    // stays in service and blocks itself and lower priorities.
    while (interrupt_flag) {
        const int vector = acknowledge();
        if (vector < 0) break;
        interrupt_flag = false;
        ++handler_depth;
        dispatch(vector);
        --handler_depth;
        interrupt_flag = true;  // the interrupt return restores the flag
        any = true;
    }
    return any;
}

bool SimPc::is_program_vector(InterruptVector vector) const {
    // The mask drops the privilege bits, so 0x00A3 matches too. The lower bound is tested first
    // because the unsigned subtraction would wrap.
    return (vector.selector & 0xFFFC) == program_selector && vector.offset >= program_offset_base &&
           vector.offset - program_offset_base < handlers.size();
}

void SimPc::dispatch(int vector) { run_vector(vectors[vector]); }

void SimPc::run_vector(InterruptVector target) {
    if (is_program_vector(target)) {
        handlers[target.offset - program_offset_base]();
        return;
    }
    if (target.selector != bios_selector) throw SimHang("an interrupt went to a vector that leads nowhere");
    // The BIOS's handlers: the timer's keeps the time of day; the others only acknowledge.
    const uint32_t number = target.offset / 4;
    // The number comes from the vector, not from the interrupt being served, so chaining to a
    // saved BIOS vector reaches the right handler.
    if (number == 8)
        ++bios_timer_ticks;
    else
        ++bios_other_interrupts;
    // Sent through out8(), so these writes cost time and are recorded like the program's own.
    if (number >= 0x70 && number <= 0x77) out8(0xA0, end_of_interrupt);
    if ((number >= 0x08 && number <= 0x0F) || (number >= 0x70 && number <= 0x77)) out8(0x20, end_of_interrupt);
}

InterruptVector SimPc::handler_vector(InterruptHandler handler) {
    // A handler seen before keeps its index and so its offset; the second one registered is at
    // 0x1001.
    size_t index = std::find(handlers.begin(), handlers.end(), handler) - handlers.begin();
    if (index == handlers.size()) handlers.push_back(handler);
    return InterruptVector{static_cast<uint16_t>(program_selector | (privilege & 3)),
                           static_cast<uint32_t>(program_offset_base + index)};
}

// Runs the old handler within the current interrupt. A BIOS hardware handler reached this way
// sends the end of interrupt itself.
void SimPc::chain(InterruptVector vector) {
    ++chains;
    run_vector(vector);
}

// ---- DPMI and the BIOS -----------------------------------------------------------------

bool SimPc::dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector) {
    // The sum is computed as int and cannot wrap: 0x9000 + 0xF000 = 0x18000 is over the limit and
    // refused. On failure the outputs are left untouched.
    if (dos_short || paragraphs == 0 || dos_next_segment + paragraphs > dos_limit_segment) return false;
    *segment = dos_next_segment;
    *selector = next_selector;
    dos_blocks.push_back(DosBlock{dos_next_segment, paragraphs, next_selector, true});
    dos_next_segment = static_cast<uint16_t>(dos_next_segment + paragraphs);
    next_selector = static_cast<uint16_t>(next_selector + 8);
    return true;
}

// The block stays in the list marked dead, so freeing it twice throws; its segment is not handed
// out again.
void SimPc::dos_free(uint16_t selector) {
    for (DosBlock& block : dos_blocks) {
        if (block.selector == selector && block.live) {
            block.live = false;
            return;
        }
    }
    throw SimHang("freed a block that is not allocated");
}

void SimPc::bios_set_video_mode(uint8_t mode) {
    video_mode = mode;
    ++mode_sets;
    if (mode != 0x13) return;
    std::memset(memory.data() + 0xA0000, 0, screen_bytes);
    // A recognisable start-up palette, different in every byte position.
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 7 + i / 3) & 0x3F);
}

// ---- ports -----------------------------------------------------------------------------

uint8_t SimPc::in8(uint16_t port) {
    // The value is taken before time moves, so an interrupt during the access cannot change what
    // was read.
    const uint8_t value = read_port(port);
    if (log_ports) port_log.push_back(PortAccess{now, port, value, false});
    advance(io_cost);
    return value;
}

void SimPc::out8(uint16_t port, uint8_t value) {
    if (log_ports) port_log.push_back(PortAccess{now, port, value, true});
    // The write acts before time moves, so a request it unmasks can be taken before out8()
    // returns.
    write_port(port, value);
    advance(io_cost);
}

uint8_t SimPc::read_port(uint16_t port) {
    if (port >= 0x40 && port <= 0x42) return pit_read(port - 0x40);
    if (port == 0x61) return port61;
    if (port == 0x60) return keyboard_data;
    if (port == 0x21) return pic[0].imr;
    if (port == 0xA1) return pic[1].imr;
    if (port == 0x20) return pic[0].irr;
    if (port == 0xA0) return pic[1].irr;
    uint8_t result = 0xFF;
    if (dma_port(port, false, 0, &result)) return result;
    if (port == 0x3C7 || port == 0x3C8 || port == 0x3C9 || port == 0x3DA) return vga_read(port);
    if (card.present && port >= card.base && port < card.base + 16) return dsp_read_port(port - card.base);
    return 0xFF;
}

void SimPc::write_port(uint16_t port, uint8_t value) {
    if (port >= 0x40 && port <= 0x42) return pit_write_count(port - 0x40, value);
    if (port == 0x43) return pit_write_control(value);
    if (port == 0x61) {
        port61 = value;
        return set_gate(value & 1);
    }
    if (port == 0x20 || port == 0x21) return pic_write(0, port, value);
    if (port == 0xA0 || port == 0xA1) return pic_write(1, port, value);
    if (dma_port(port, true, value, nullptr)) return;
    if (port == 0x3C7 || port == 0x3C8 || port == 0x3C9) return vga_write(port, value);
    if (card.present && port >= card.base && port < card.base + 16) return dsp_write_port(port - card.base, value);
}

void SimPc::pic_write(int which, uint16_t port, uint8_t value) {
    if (port & 1) {
        pic[which].imr = value;
        return;
    }
    if (value == end_of_interrupt) {
        eois.push_back(EoiRecord{now, port});
        // Ends the highest-priority line in service: 0x09 becomes 0x08. With none in service the
        // command is only recorded.
        const int line = lowest_bit(pic[which].isr);
        if (line >= 0) pic[which].isr &= static_cast<uint8_t>(~(1u << line));
    } else if ((value & 0xF8) == 0x60) {  // specific end of interrupt
        eois.push_back(EoiRecord{now, port});
        pic[which].isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}
