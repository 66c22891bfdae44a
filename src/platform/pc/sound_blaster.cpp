// The Sound Blaster, its DMA channel and its interrupt line on the port interface.
#include "platform/pc/sound_blaster.hpp"

#include <atomic>
#include <cstdlib>

namespace {

// Card ports, from the base.
constexpr uint16_t mixer_index = 0x04;
constexpr uint16_t mixer_data = 0x05;
constexpr uint16_t dsp_reset = 0x06;
constexpr uint16_t dsp_read_data = 0x0A;
constexpr uint16_t dsp_write_port = 0x0C;   // bit 7 of a read: busy
constexpr uint16_t dsp_read_status = 0x0E;  // bit 7: data ready; reading acknowledges 8-bit
constexpr uint16_t dsp_ack16 = 0x0F;
constexpr uint8_t ready_bit = 0x80;
constexpr uint32_t dsp_poll_limit = 65535;
constexpr int reset_delay_reads = 32;
constexpr uint8_t dsp_reset_answer = 0xAA;

// DSP commands.
constexpr uint8_t dsp_get_version = 0xE1;
constexpr uint8_t dsp_set_output_rate = 0x41;
constexpr uint8_t dsp_out16_auto = 0xB6;  // 16-bit output, auto-initialise, FIFO on
constexpr uint8_t dsp_out8_auto = 0xC6;   // 8-bit output, auto-initialise, FIFO on
constexpr uint8_t dsp_mono_signed = 0x10;
constexpr uint8_t dsp_mono_unsigned = 0x00;
constexpr uint8_t dsp_pause16 = 0xD5;
constexpr uint8_t dsp_pause8 = 0xD0;

// Mixer registers.
constexpr uint8_t mixer_master = 0x22;
constexpr uint8_t mixer_voice = 0x04;
constexpr uint8_t full_volume = 0xFF;

// ISA DMA controller ports by channel 0..7: address, count, page. Channel 4 links the two
// controllers and is never programmed.
constexpr uint16_t dma_address_port[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};
constexpr uint16_t dma_count_port[8] = {0x01, 0x03, 0x05, 0x07, 0xC2, 0xC6, 0xCA, 0xCE};
constexpr uint16_t dma_page_port[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
// Single-channel mask, mode and flip-flop clear, 8-bit controller then 16-bit controller.
constexpr uint16_t dma8_mask = 0x0A, dma8_mode = 0x0B, dma8_flip_flop = 0x0C;
constexpr uint16_t dma16_mask = 0xD4, dma16_mode = 0xD6, dma16_flip_flop = 0xD8;
constexpr uint8_t dma_mask_on = 0x04;
// Single mode, address increment, auto-initialise, read from memory (to the card).
constexpr uint8_t dma_auto_playback = 0x58;

constexpr uint16_t pic_master_command = 0x20, pic_master_mask = 0x21;
constexpr uint16_t pic_slave_command = 0xA0, pic_slave_mask = 0xA1;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t cascade_bit = 0x04;

constexpr uint32_t dma_buffer_max = 32768;
constexpr uint32_t page_bits = 16;  // the DMA controller's address wraps within 64 KiB

struct CardState {
    SbConfig config;
    uint32_t ring_bytes = 0;  // the ring being played; 0 when stopped
    int is_16bit = 0;         // of the ring being played
    int irq_installed = 0;
    InterruptVector saved_vector;
    uint16_t lowmem_selector = 0;  // the DMA buffer's block, 0 when none
    // Bumped by the interrupt handler, read by the main flow.
    std::atomic<uint32_t> irq_count{0};
};
CardState sb;

PcIo& io() { return *pc_io(); }
uint16_t card(uint16_t offset) { return static_cast<uint16_t>(sb.config.port + offset); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int dec_value(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Reads up to `max_digits` digits of the base at s; the number of digits read.
int read_number(const char*& s, int base, int max_digits, int* value) {
    int digits = 0;
    int v = 0;
    for (; digits < max_digits; ++digits, ++s) {
        const int d = base == 16 ? hex_value(*s) : dec_value(*s);
        if (d < 0) break;
        v = v * base + d;
    }
    if (digits > 0) *value = v;
    return digits;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int interrupt_vector_of(int line) { return line < 8 ? line + 8 : line + 0x68; }

bool channel16_valid() { return sb.config.dma16 >= 5 && sb.config.dma16 <= 7; }
bool channel8_valid() { return sb.config.dma8 >= 0 && sb.config.dma8 <= 3; }

// The count register of the running channel, read with interrupts disabled so that nothing
// between the two bytes can disturb the flip-flop.
uint16_t read_dma_count() {
    const int channel = sb.is_16bit ? sb.config.dma16 : sb.config.dma8;
    io().disable_interrupts();
    io().out8(sb.is_16bit ? dma16_flip_flop : dma8_flip_flop, 0);
    const uint8_t low = io().in8(dma_count_port[channel]);
    const uint8_t high = io().in8(dma_count_port[channel]);
    io().enable_interrupts();
    return static_cast<uint16_t>(low | high << 8);
}

void write_word(uint16_t port, uint32_t value) {
    io().out8(port, static_cast<uint8_t>(value & 0xFF));
    io().out8(port, static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

int sb_read_config() { return sb_parse_blaster(std::getenv("BLASTER")); }

int sb_parse_blaster(const char* value) {
    // A new setting may name another card: its DSP version is unknown until the next reset.
    sb.config = SbConfig{};
    if (!value || !*value) return 1;
    bool port_set = false, irq_set = false, dma8_set = false;
    for (const char* s = value; *s;) {
        const char letter = upper(*s);
        ++s;
        switch (letter) {
        case ' ': break;
        case 'A': port_set |= read_number(s, 16, 4, &sb.config.port) > 0; break;
        case 'I': irq_set |= read_number(s, 10, 3, &sb.config.irq) > 0; break;
        case 'D': dma8_set |= read_number(s, 10, 3, &sb.config.dma8) > 0; break;
        case 'H':
            if (read_number(s, 10, 3, &sb.config.dma16) == 0) sb.config.dma16 = -1;
            break;
        default:  // a setting we do not use: skip it whole
            while (*s && *s != ' ') ++s;
            break;
        }
    }
    if (!port_set || !irq_set || !dma8_set) return 1;
    if (sb.config.irq < 0 || sb.config.irq > 15 || !channel8_valid()) return 1;
    if (!channel16_valid()) sb.config.dma16 = -1;
    sb.config.irq_high = sb.config.irq >= 8 ? 1 : 0;
    return 0;
}

SbConfig sb_config() { return sb.config; }

int sb_dsp_reset() {
    io().out8(card(dsp_reset), 1);
    for (int i = 0; i < reset_delay_reads; ++i) io().in8(card(dsp_reset));
    io().out8(card(dsp_reset), 0);
    if (!sb_dsp_wait_data() || sb_dsp_read() != dsp_reset_answer) {
        sb.config.dsp_major = 0;
        sb.config.dsp_minor = 0;
        return 2;
    }
    sb_dsp_write(dsp_get_version);
    sb.config.dsp_major = sb_dsp_wait_data() ? sb_dsp_read() : 0;
    sb.config.dsp_minor = sb_dsp_wait_data() ? sb_dsp_read() : 0;
    return 0;
}

void sb_dsp_write(uint8_t value) {
    // A DSP that never gets ready receives the byte anyway: the program never hangs on it.
    for (uint32_t polls = 0; polls < dsp_poll_limit && (io().in8(card(dsp_write_port)) & ready_bit); ++polls) {}
    io().out8(card(dsp_write_port), value);
}

int sb_dsp_wait_data() {
    for (uint32_t polls = 0; polls < dsp_poll_limit && !(io().in8(card(dsp_read_status)) & ready_bit); ++polls) {}
    return (io().in8(card(dsp_read_status)) & ready_bit) ? 1 : 0;
}

uint8_t sb_dsp_read() { return io().in8(card(dsp_read_data)); }

int sb_is_dsp4() { return sb.config.dsp_major >= 4 ? 1 : 0; }

int sb_has_16bit() { return channel16_valid() && sb_is_dsp4() ? 1 : 0; }

void sb_set_volumes() {
    io().out8(card(mixer_index), mixer_master);
    io().out8(card(mixer_data), full_volume);
    io().out8(card(mixer_index), mixer_voice);
    io().out8(card(mixer_data), full_volume);
}

void sb_set_rate(unsigned hz) {
    sb_dsp_write(dsp_set_output_rate);
    sb_dsp_write(static_cast<uint8_t>((hz >> 8) & 0xFF));
    sb_dsp_write(static_cast<uint8_t>(hz & 0xFF));
}

uint32_t dma_buffer_alloc(uint32_t bytes, uint32_t* block_base) {
    if (bytes == 0 || bytes > dma_buffer_max) return 0;
    // A second block would leave the first one allocated for good.
    dma_buffer_free();
    // Twice the size: one of the two halves cannot cross a 64 KiB page.
    const auto paragraphs = static_cast<uint16_t>((2 * bytes + 15) / 16);
    uint16_t segment = 0;
    uint16_t selector = 0;
    if (!io().dos_alloc(paragraphs, &segment, &selector)) return 0;
    sb.lowmem_selector = selector;
    const uint32_t base = static_cast<uint32_t>(segment) * 16;
    if (block_base) *block_base = base;
    if ((base >> page_bits) == ((base + bytes - 1) >> page_bits)) return base;
    return base + bytes;
}

void dma_buffer_free() {
    if (sb.lowmem_selector == 0) return;
    io().dos_free(sb.lowmem_selector);
    sb.lowmem_selector = 0;
}

void sb_install_irq(InterruptHandler handler) {
    // Installed twice, the saved vector would be our own and could never be restored.
    if (sb.irq_installed || sb.config.irq < 0 || sb.config.irq > 15) return;
    const int line = sb.config.irq;
    const int vector = interrupt_vector_of(line);
    io().disable_interrupts();
    sb.saved_vector = io().get_vector(vector);
    io().set_vector(vector, io().handler_vector(handler));
    const uint16_t mask_port = sb.config.irq_high ? pic_slave_mask : pic_master_mask;
    io().out8(mask_port, static_cast<uint8_t>(io().in8(mask_port) & ~(1u << (line % 8))));
    if (sb.config.irq_high) io().out8(pic_master_mask, static_cast<uint8_t>(io().in8(pic_master_mask) & ~cascade_bit));
    io().enable_interrupts();
    sb.irq_installed = 1;
}

void sb_remove_irq() {
    if (!sb.irq_installed) return;
    const int line = sb.config.irq;
    io().disable_interrupts();
    // The cascade stays open: other devices on the second controller may rely on it.
    const uint16_t mask_port = sb.config.irq_high ? pic_slave_mask : pic_master_mask;
    io().out8(mask_port, static_cast<uint8_t>(io().in8(mask_port) | (1u << (line % 8))));
    io().set_vector(interrupt_vector_of(line), sb.saved_vector);
    io().enable_interrupts();
    sb.irq_installed = 0;
}

void sb_irq_handler() {
    io().in8(card(sb.is_16bit ? dsp_ack16 : dsp_read_status));
    if (sb.config.irq_high) io().out8(pic_slave_command, end_of_interrupt);
    io().out8(pic_master_command, end_of_interrupt);
    sb.irq_count.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t sb_irq_count() { return sb.irq_count.load(std::memory_order_acquire); }

void sb_start_playback(uint32_t address, uint32_t ring_bytes, uint32_t block_bytes, int use16) {
    const bool wide = use16 != 0;
    // Without the configured channel, or with nothing to play, the card is left alone.
    if (wide ? !channel16_valid() : !channel8_valid()) return;
    const uint32_t units = wide ? ring_bytes / 2 : ring_bytes;
    const uint32_t block_units = wide ? block_bytes / 2 : block_bytes;
    if (units == 0 || units > 65536 || block_units == 0 || block_units > 65536) return;
    sb.ring_bytes = ring_bytes;
    sb.is_16bit = wide ? 1 : 0;
    if (wide) {
        const int channel = sb.config.dma16;
        const auto k = static_cast<uint8_t>(channel - 4);
        io().out8(dma16_mask, k | dma_mask_on);
        io().out8(dma16_flip_flop, 0);
        io().out8(dma16_mode, k | dma_auto_playback);
        // The 16-bit controller counts words: the address register holds address / 2.
        write_word(dma_address_port[channel], address >> 1);
        io().out8(dma_page_port[channel], static_cast<uint8_t>((address >> 16) & 0xFF));
        write_word(dma_count_port[channel], units - 1);
        io().out8(dma16_mask, k);
        sb_dsp_write(dsp_out16_auto);
        sb_dsp_write(dsp_mono_signed);
    } else {
        const auto channel = static_cast<uint8_t>(sb.config.dma8);
        io().out8(dma8_mask, channel | dma_mask_on);
        io().out8(dma8_flip_flop, 0);
        io().out8(dma8_mode, channel | dma_auto_playback);
        write_word(dma_address_port[channel], address);
        io().out8(dma_page_port[channel], static_cast<uint8_t>((address >> 16) & 0xFF));
        write_word(dma_count_port[channel], units - 1);
        io().out8(dma8_mask, channel);
        sb_dsp_write(dsp_out8_auto);
        sb_dsp_write(dsp_mono_unsigned);
    }
    sb_dsp_write(static_cast<uint8_t>((block_units - 1) & 0xFF));
    sb_dsp_write(static_cast<uint8_t>(((block_units - 1) >> 8) & 0xFF));
}

uint32_t sb_play_offset() {
    if (sb.ring_bytes == 0) return 0;
    const uint32_t units = sb.is_16bit ? sb.ring_bytes / 2 : sb.ring_bytes;
    // The count may be read in the middle of a carry from the low into the high byte; two
    // readings close together are trusted.
    uint16_t previous = read_dma_count();
    uint16_t r = previous;
    for (int i = 0; i < 4; ++i) {
        r = read_dma_count();
        if (std::abs(static_cast<int>(r) - static_cast<int>(previous)) <= 15) break;
        previous = r;
    }
    if (r < units) return (units - 1 - r) * (sb.is_16bit ? 2 : 1);
    return sb.ring_bytes;
}

void sb_stop_playback() {
    sb_dsp_write(sb.is_16bit ? dsp_pause16 : dsp_pause8);
    sb_dsp_reset();
    if (sb.is_16bit && channel16_valid())
        io().out8(dma16_mask, static_cast<uint8_t>((sb.config.dma16 - 4) | dma_mask_on));
    else if (!sb.is_16bit && channel8_valid())
        io().out8(dma8_mask, static_cast<uint8_t>(sb.config.dma8 | dma_mask_on));
    sb.ring_bytes = 0;
    sb.is_16bit = 0;
}
