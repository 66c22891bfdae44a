// The program's entry from the start-up, and its way out: the x87 set as the desktop has it,
// static constructors, argc/argv from the PSP, main, then exit's clean-up.
#include <cstdint>
#include <cstdlib>

#include "platform/dos/runtime/dos_call.hpp"
#include "platform/dos/runtime/runtime_internal.hpp"

extern "C" {
using InitFunction = void (*)();
// dos.ld
extern InitFunction __preinit_array_start[], __preinit_array_end[];
extern InitFunction __init_array_start[], __init_array_end[];
char** runtime_prepare(const StartInfo* info, int* argc);
}

// EBX = the StartInfo. The start-up leaves ESP 16-byte aligned; the calls below keep it so,
// as the i386 System V ABI that GCC compiles for expects at every call.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    movl %cr0, %eax
    testl $4, %eax
    jnz 1f
    fninit
    movw $0x5A5A, runtime_fpu_probe
    fnstsw runtime_fpu_probe
    cmpb $0, runtime_fpu_probe
    jne 1f
    fldcw runtime_x87_control
    andl $-16, %esp
    subl $16, %esp
    movl %ebx, (%esp)
    leal 8(%esp), %eax
    movl %eax, 4(%esp)
    call runtime_prepare
    movl %eax, 4(%esp)
    movl 8(%esp), %eax
    movl %eax, (%esp)
    call main
    movl %eax, (%esp)
    call exit
0:  hlt
    jmp 0b
1:  andl $-16, %esp
    subl $16, %esp
    movl %ebx, (%esp)
    call runtime_no_coprocessor
    .text
)");

// The photograph is rendered in floating point: without a coprocessor (the BIOS set CR0's
// emulation bit, or the status word never came back after fninit) the program cannot run.
extern "C" {
uint16_t runtime_fpu_probe = 0;
}

extern "C" [[noreturn]] void runtime_no_coprocessor(const StartInfo* info) {
    runtime_keep_start_info(info);
    runtime_fail("PALIMOREVANS: DEMO.EXE demande un coprocesseur arithmetique (486DX, Pentium, ou 387)\r\n", 1);
}

// 53-bit precision, round to nearest, every exception masked: doubles computed on the x87
// then round as the desktop's SSE2 ones do (with -ffloat-store for the stored values).
extern "C" const uint16_t runtime_x87_control = 0x027F;

namespace {

constexpr int max_arguments = 64;
constexpr uint32_t psp_tail_length = 0x80;
constexpr uint32_t psp_tail = 0x81;

char argument_text[512];  // the path (cut at 200) and the 127-byte command tail with its terminators
char* argument_pointers[max_arguments + 1];

const char* linear_string(uint32_t address) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(address)); }

// The environment block's strings end with an empty one; a word count and the program's
// full path follow it.
const char* program_path(uint16_t env_segment) {
    if (env_segment == 0) return "";
    const char* p = linear_string(uint32_t{env_segment} * 16);
    while (*p) {
        while (*p) ++p;
        ++p;
    }
    const uint16_t count = static_cast<uint16_t>(static_cast<uint8_t>(p[1]) | (static_cast<uint8_t>(p[2]) << 8));
    return count >= 1 ? p + 3 : "";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" char** runtime_prepare(const StartInfo* info, int* argc) {
    runtime_keep_start_info(info);
    runtime_heap_init();
    for (InitFunction* f = __preinit_array_start; f != __preinit_array_end; ++f) (*f)();
    for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)();

    char* out = argument_text;
    char* const out_end = argument_text + sizeof argument_text - 1;
    int count = 0;
    argument_pointers[count++] = out;
    for (const char* p = program_path(info->env_segment); *p && out < argument_text + 200; ++p) *out++ = *p;
    *out++ = '\0';

    // The tail is at most 127 bytes and ends with a carriage return; its length byte may
    // not count that. Blanks and tabs separate arguments except between double quotes,
    // which group and are dropped.
    const uint32_t psp = uint32_t{info->psp_segment} * 16;
    const char* tail = linear_string(psp + psp_tail);
    const uint32_t length = static_cast<uint8_t>(*linear_string(psp + psp_tail_length));
    uint32_t i = 0;
    while (count < max_arguments) {
        while (i < length && is_blank(tail[i])) ++i;
        if (i >= length || tail[i] == '\r') break;
        argument_pointers[count++] = out;
        bool quoted = false;
        for (; i < length && tail[i] != '\r' && (quoted || !is_blank(tail[i])) && out < out_end; ++i) {
            if (tail[i] == '"')
                quoted = !quoted;
            else
                *out++ = tail[i];
        }
        *out++ = '\0';
    }
    argument_pointers[count] = nullptr;
    *argc = count;
    return argument_pointers;
}
