// The exactly rounded <math.h> operations, as x87 instructions. With the precision control
// at 53 bits (crt0) fsqrt rounds once, correctly, as the desktop's sqrtsd does; the float
// forms round the double result once more, which for sqrt is still the correctly rounded
// float. floor, ceil and trunc are exact whatever the rounding: frndint under a control word
// with the wanted rounding mode.
#include <cstdint>

namespace {

constexpr uint16_t round_down = 0x0400, round_up = 0x0800, round_to_zero = 0x0C00;

double round_with(double x, uint16_t mode) {
    uint16_t saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    const uint16_t control = static_cast<uint16_t>((saved & ~0x0C00) | mode);
    asm volatile("fldcw %0" : : "m"(control));
    double r;
    asm volatile("frndint" : "=t"(r) : "0"(x));
    asm volatile("fldcw %0" : : "m"(saved));
    return r;
}

}  // namespace

extern "C" {

double sqrt(double x) {
    double r;
    asm("fsqrt" : "=t"(r) : "0"(x));
    return r;
}
float sqrtf(float x) { return static_cast<float>(sqrt(x)); }
double fabs(double x) { return __builtin_fabs(x); }
float fabsf(float x) { return __builtin_fabsf(x); }
double floor(double x) { return round_with(x, round_down); }
double ceil(double x) { return round_with(x, round_up); }
double trunc(double x) { return round_with(x, round_to_zero); }
float floorf(float x) { return static_cast<float>(floor(x)); }
float ceilf(float x) { return static_cast<float>(ceil(x)); }
float truncf(float x) { return static_cast<float>(trunc(x)); }

}  // extern "C"
