// What the 16-bit start-up hands the 32-bit program, and the services it offers it.
//
// DEMO.EXE is the start-up (start.asm, an MZ program) followed by the 32-bit image. The
// start-up enters flat 32-bit protected mode at ring 0 and jumps to the image's entry with
//   CS = start_code_selector, DS = ES = FS = GS = SS = start_data_selector (base 0, 4 GiB),
//   ESP = the top of the image's stack (16-byte aligned), interrupts enabled, the x87
//   initialised, EBX = the linear address of a StartInfo.
// Linear addresses are physical ones: the first megabyte is where DOS and the BIOS see it.
//
// Services, as a DPMI host offers them (interrupt 0x31, carry set on failure):
//   AX = 0x0100  BX = paragraphs: conventional memory; AX = segment, DX = selector (a token
//                that names the block; the block is addressed flat at segment * 16). On
//                failure AX = the DOS error and BX = the largest block in paragraphs.
//   AX = 0x0101  DX = selector: frees that block.
//   AX = 0x0204  BL = vector: CX:EDX = its protected-mode handler.
//   AX = 0x0205  BL = vector, CX:EDX = handler: sets it. Hardware interrupts (vectors 8..15
//                and 0x70..0x77) with a handler of the program's are also passed up to it
//                when they arrive while the processor is down in real mode for a service.
//                Setting back what 0x0204 returned passes them to DOS and the BIOS again.
//   AX = 0x0300  BL = interrupt, BH = 0, CX = 0, ES:EDI = a RealModeCall: that interrupt in
//                real mode with those registers, which are read back into it. SS:SP = 0
//                uses the start-up's own real-mode stack.
// Interrupt 0x21 with AH = 0x4C (AL = exit code) ends the program: the start-up puts back
// what it changed (vectors, interrupt controller masks, the timer's rate, text mode 3, A20,
// the extended memory block) and returns to DOS. A processor exception in the program ends
// it the same way, with exit code 1, after one line on the console that names it and where.
#pragma once

#include <cstdint>

constexpr uint16_t start_code_selector = 0x08;
constexpr uint16_t start_data_selector = 0x10;

struct StartInfo {
    uint32_t size;              // sizeof(StartInfo), for a later, longer version
    uint32_t image_base;        // linear address the image was loaded and relocated at
    uint32_t heap_start;        // first byte after the image, its zeroed data and stack (16-aligned)
    uint32_t heap_end;          // one past the last byte of the extended memory block
    uint16_t psp_segment;       // the program segment prefix (command line at offset 0x80)
    uint16_t env_segment;       // the DOS environment (BLASTER, the program's path after it)
    uint16_t transfer_segment;  // a conventional-memory buffer for data passed to DOS
    uint16_t reserved;
    uint32_t transfer_size;  // its size in bytes (at least 16 KiB)
    uint32_t flags;          // start_flag_*
};
static_assert(sizeof(StartInfo) == 32);

constexpr uint32_t start_flag_xms = 1;         // the block is an XMS block
constexpr uint32_t start_flag_raw_memory = 2;  // no XMS: memory above 1 MiB taken as it is

// The registers of a real-mode call (service 0x0300), in the layout DPMI gives them: 50
// bytes without padding.
struct __attribute__((packed)) RealModeCall {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RealModeCall) == 50);

// The 32-bit image as the packer writes it after the start-up: this header, then
// load_bytes bytes (code and data, linked at address 0), then reloc_count 32-bit offsets of
// the words to which the load address is added. bss_bytes of zeroes and stack_bytes of
// stack follow the loaded bytes in memory; the heap is all that remains of the block, at
// least min_heap_bytes.
struct ImageHeader {
    char magic[8];  // "PLMV32I\0"
    uint32_t header_bytes;
    uint32_t load_bytes;
    uint32_t bss_bytes;
    uint32_t entry;  // offset of the entry point in the image
    uint32_t reloc_count;
    uint32_t stack_bytes;
    uint32_t min_heap_bytes;
    uint32_t reserved;
};
static_assert(sizeof(ImageHeader) == 40);
