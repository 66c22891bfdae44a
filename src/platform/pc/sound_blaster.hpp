// The Sound Blaster 16 class card: the only code that touches sound hardware.
//
// Its settings come from the BLASTER environment variable. The DSP is reset and asked for
// its version; the ring is placed in conventional memory where the ISA DMA controller can
// reach it without crossing a 64 KiB page; the DMA channel (8-bit 0..3 or 16-bit 5..7) is
// programmed for auto-initialised transfers and the DSP for auto-initialised output with an
// interrupt every block. The interrupt handler only acknowledges and counts; the play
// position is read back from the DMA controller's count. No wait on the card is unbounded:
// a DSP that never answers costs at most 65,535 polls per byte.
#pragma once

#include <cstdint>

#include "platform/pc/pc_io.hpp"

struct SbConfig {
    int port = 0;      // I/O base
    int irq = -1;      // interrupt line 0..15
    int dma8 = -1;     // 8-bit DMA channel 0..3
    int dma16 = -1;    // 16-bit DMA channel 5..7, or -1 for none
    int irq_high = 0;  // the line is on the second interrupt controller
    uint8_t dsp_major = 0;
    uint8_t dsp_minor = 0;
};

// Parses BLASTER from the environment: 0, or 1 when it is missing or unusable.
int sb_read_config();
// The same on a given value (null: missing).
int sb_parse_blaster(const char* value);
SbConfig sb_config();

int sb_dsp_reset();  // 0, or 2 when the DSP does not answer 0xAA
void sb_dsp_write(uint8_t value);
int sb_dsp_wait_data();  // 1 when a byte is ready to read
uint8_t sb_dsp_read();
int sb_is_dsp4();
int sb_has_16bit();
void sb_set_volumes();
void sb_set_rate(unsigned hz);

// A DMA-reachable ring of `bytes` (1..32768) that does not cross a 64 KiB page: its linear
// address (also its physical one), or 0. `block_base` receives the allocated block's start.
uint32_t dma_buffer_alloc(uint32_t bytes, uint32_t* block_base);
void dma_buffer_free();

void sb_install_irq(InterruptHandler handler);
void sb_remove_irq();
// The card's interrupt handler: acknowledges the DSP and the controllers and counts.
void sb_irq_handler();
// Interrupts counted by the handler: one per block played.
uint32_t sb_irq_count();

void sb_start_playback(uint32_t address, uint32_t ring_bytes, uint32_t block_bytes, int use16);
// Byte offset of the play position in the ring, or the ring length when unreadable.
uint32_t sb_play_offset();
void sb_stop_playback();
