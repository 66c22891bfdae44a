// What the extender's test images share: the start-up's services as inline calls, text
// output to standard output through the transfer buffer, and a check that prints a line.
#pragma once

#include <cstdint>

#include "../../../src/platform/dos/start/start_info.hpp"

extern "C" {
extern uint32_t crt_entry_esp;
extern uint32_t crt_measured_base;
void* memset(void* d, int c, uint32_t n);
void* memcpy(void* d, const void* s, uint32_t n);
}

inline const StartInfo* g_info;
inline int g_failures;

struct Regs {
    uint32_t eax, ebx, ecx, edx;
};

// Interrupt 31h with AX..EDX in and out; true when carry came back clear.
inline bool int31(Regs& r, const void* edi = nullptr) {
    uint8_t carry;
    asm volatile("int $0x31\n\tsetc %0"
                 : "=m"(carry), "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx)
                 : "D"(edi)
                 : "memory", "cc");
    return carry == 0;
}

inline bool real_int(uint8_t vector, RealModeCall& call) {
    Regs r{0x0300, vector, 0, 0};
    return int31(r, &call);
}

inline uint8_t* flat(uint32_t linear) { return reinterpret_cast<uint8_t*>(linear); }

inline uint32_t string_length(const char* s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}

inline void write_stdout(const char* s, uint32_t n) {
    memcpy(flat(uint32_t(g_info->transfer_segment) * 16), s, n);
    RealModeCall call{};
    call.eax = 0x4000;
    call.ebx = 1;
    call.ecx = n;
    call.ds = g_info->transfer_segment;
    real_int(0x21, call);
}

inline void print(const char* s) { write_stdout(s, string_length(s)); }

inline void print_number(uint32_t v, uint32_t base = 10) {
    char text[12];
    int n = 0;
    do {
        const uint32_t d = v % base;
        text[11 - n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        v /= base;
    } while (v);
    write_stdout(text + 12 - n, n);
}

inline void check(bool ok, const char* what) {
    if (ok) return;
    ++g_failures;
    print("FAIL ");
    print(what);
    print("\r\n");
}

inline uint8_t port_in(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}
inline void port_out(uint16_t port, uint8_t v) { asm volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }

// The command tail as a number (the test's requested exit code, say); 0 when none.
inline uint32_t command_number() {
    const uint8_t* tail = flat(uint32_t(g_info->psp_segment) * 16 + 0x80);
    uint32_t v = 0;
    for (uint32_t i = 1; i <= tail[0]; ++i)
        if (tail[i] >= '0' && tail[i] <= '9') v = v * 10 + (tail[i] - '0');
    return v;
}

// The command tail's first word, lower case, into out (at most n - 1 characters).
inline void command_word(char* out, uint32_t n) {
    const uint8_t* tail = flat(uint32_t(g_info->psp_segment) * 16 + 0x80);
    uint32_t k = 0;
    for (uint32_t i = 1; i <= tail[0] && k + 1 < n; ++i) {
        const char c = char(tail[i]);
        if (c == ' ') {
            if (k) break;
            continue;
        }
        if (c == '\r') break;
        out[k++] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    out[k] = 0;
}

inline bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
