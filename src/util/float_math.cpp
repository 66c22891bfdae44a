// Sine, cosine and 2^x from + - * / and conversions only; see the header for why.
//
// Every constant below was computed with mpmath at 2000 bits and rounded to nearest double
// (the series coefficients) or cut to the stated number of bits (the pieces of pi/2), and is
// written in hexadecimal so that the compiler reads exactly those bits.
#include "util/float_math.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// x = quadrant * pi/2 + (hi + lo) with |hi + lo| at most a little over pi/4 and lo below
// half an ulp of hi: the reduced argument carries about 106 bits.
struct Reduced {
    int32_t quadrant;  // 0..3
    double hi, lo;
};

// The bits of a double and back (std::bit_cast, which the browser build's library lacks).
double double_of_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint64_t bits_of_double(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// 2^e for a normal exponent (-1022..1023), built from its bits so that no rounding is involved.
double pow2(int32_t e) { return double_of_bits(static_cast<uint64_t>(e + 1023) << 52); }

// a + b = *s + *e exactly, whatever their magnitudes (Knuth's two-sum).
void two_sum(double a, double b, double* s, double* e) {
    const double sum = a + b;
    const double b_part = sum - a;
    const double a_part = sum - b_part;
    *e = (a - a_part) + (b - b_part);
    *s = sum;
}

// a = hi + lo with hi holding the top 26 bits (Veltkamp's split, 2^27 + 1), so that
// products of halves are exact.
void split(double a, double* hi, double* lo) {
    const double c = 134217729.0 * a;
    const double big = c - a;
    *hi = c - big;
    *lo = a - *hi;
}

// a * b = *p + *e exactly without a fused multiply-add (Dekker's product).
void two_product(double a, double b, double* p, double* e) {
    double a_hi, a_lo, b_hi, b_lo;
    split(a, &a_hi, &a_lo);
    split(b, &b_hi, &b_lo);
    const double product = a * b;
    *e = (((a_hi * b_hi - product) + a_hi * b_lo) + a_lo * b_hi) + a_lo * b_lo;
    *p = product;
}

// Cody and Waite's reduction: pi/2 in four pieces, the first three of 33 bits so that k
// times each is exact for k < 2^20, the last the remainder rounded to 53 bits; together
// they carry pi/2 to about 2^-157. Used up to |x| = 2^19, i.e. k < 2^19.
constexpr double pio2_1 = 0x1.921fb544p+0;
constexpr double pio2_2 = 0x1.0b4611a6p-34;
constexpr double pio2_3 = 0x1.3198a2ep-69;
constexpr double pio2_4 = 0x1.b839a252049c1p-104;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
constexpr double cody_waite_limit = 0x1p19;

Reduced reduce_cody_waite(double x) {
    const double fn = x * two_over_pi;
    const int32_t k = static_cast<int32_t>(fn >= 0.0 ? fn + 0.5 : fn - 0.5);
    const double kd = k;
    // Exact: k * pio2_1 is exact and within a factor of two of x.
    const double y = x - kd * pio2_1;
    double hi, lo, lo_2;
    two_sum(y, -(kd * pio2_2), &hi, &lo);
    two_sum(hi, -(kd * pio2_3), &hi, &lo_2);
    lo = (lo + lo_2) - kd * pio2_4;
    Reduced r;
    r.quadrant = k & 3;
    r.hi = hi + lo;
    r.lo = (hi - r.hi) + lo;
    return r;
}

// The bits of 2/pi after the binary point, 32 a word, most significant first (mpmath,
// floor(2^1280 * 2/pi)). Enough for the largest double: its window starts at word 30.
constexpr uint32_t two_over_pi_bits[40] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};
// pi/2 as a double and the rest of it, for the last step of the large reduction.
constexpr double pio2_hi = 0x1.921fb54442d18p+0;
constexpr double pio2_lo = 0x1.1a62633145c07p-54;

constexpr int product_words = 9;  // a 53-bit mantissa times a 224-bit window

// count (at most 53) bits of the product from bit pos up; bits outside it read as 0.
uint64_t product_bits(const uint32_t* p, int32_t pos, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t b = pos + i;
        if (b >= 0 && b < 32 * product_words && ((p[b >> 5] >> (b & 31)) & 1u)) v |= uint64_t{1} << i;
    }
    return v;
}

// Payne and Hanek's reduction for |x| > 2^19, in integers: x = m 2^s with a 53-bit m, and
// x * 2/pi modulo 4 needs only the 224 bits of 2/pi from just above 2^-s, since the bits
// before add multiples of 4. The product keeps at least 190 bits after its binary point;
// no double lies closer than 2^-62 to a multiple of pi/2, so the fraction has over 120
// significant bits of which 106 are kept.
Reduced reduce_payne_hanek(double x) {
    const uint64_t bits = bits_of_double(x);
    const bool negative = (bits >> 63) != 0;
    const int32_t s = static_cast<int32_t>((bits >> 52) & 0x7FF) - 1075;
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int32_t w0 = s >= 2 ? (s - 2) / 32 : 0;
    uint32_t window[7];  // least significant word first
    for (int i = 0; i < 7; ++i) window[i] = two_over_pi_bits[w0 + 6 - i];
    const uint32_t m_words[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
    uint32_t p[product_words] = {};
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 7; ++j) {
            const uint64_t t = static_cast<uint64_t>(m_words[i]) * window[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        p[i + 7] = static_cast<uint32_t>(carry);
    }
    // |x| * 2/pi = p * 2^-point, modulo 4.
    const int32_t point = 32 * (w0 + 7) - s;
    int32_t k = static_cast<int32_t>(product_bits(p, point, 2));
    bool fraction_negative = false;
    if (product_bits(p, point - 1, 1)) {
        // A fraction of a half or more: take it as fraction - 1 (the two's complement).
        fraction_negative = true;
        ++k;
        uint64_t borrow = 1;
        for (uint32_t& word : p) {
            const uint64_t t = static_cast<uint64_t>(static_cast<uint32_t>(~word)) + borrow;
            word = static_cast<uint32_t>(t);
            borrow = t >> 32;
        }
    }
    int32_t top = point - 1;
    while (top >= 0 && !product_bits(p, top, 1)) --top;
    Reduced r;
    r.hi = 0.0;
    r.lo = 0.0;
    if (top >= 0) {
        const double f_hi = static_cast<double>(product_bits(p, top - 52, 53)) * pow2(top - 52 - point);
        const double f_lo = static_cast<double>(product_bits(p, top - 105, 53)) * pow2(top - 105 - point);
        double e;
        two_product(f_hi, pio2_hi, &r.hi, &e);
        const double lo = e + (f_hi * pio2_lo + f_lo * pio2_hi);
        const double hi = r.hi + lo;
        r.lo = (r.hi - hi) + lo;
        r.hi = hi;
    }
    if (fraction_negative != negative) {
        r.hi = -r.hi;
        r.lo = -r.lo;
    }
    if (negative) k = -k;
    r.quadrant = k & 3;
    return r;
}

Reduced reduce(double x) {
    const double ax = x < 0.0 ? -x : x;
    return ax <= cody_waite_limit ? reduce_cody_waite(x) : reduce_payne_hanek(x);
}

// Taylor coefficients (-1)^n / (2n+1)! and (-1)^n / (2n)!, rounded to nearest. Up to pi/4
// the first term left out (x^19 / 19!, x^20 / 20!) is below 2^-62 of the result.
constexpr double s3 = -0x1.5555555555555p-3;
constexpr double s5 = 0x1.1111111111111p-7;
constexpr double s7 = -0x1.a01a01a01a01ap-13;
constexpr double s9 = 0x1.71de3a556c734p-19;
constexpr double s11 = -0x1.ae64567f544e4p-26;
constexpr double s13 = 0x1.6124613a86d09p-33;
constexpr double s15 = -0x1.ae7f3e733b81fp-41;
constexpr double s17 = 0x1.952c77030ad4ap-49;
constexpr double c4 = 0x1.5555555555555p-5;
constexpr double c6 = -0x1.6c16c16c16c17p-10;
constexpr double c8 = 0x1.a01a01a01a01ap-16;
constexpr double c10 = -0x1.27e4fb7789f5cp-22;
constexpr double c12 = 0x1.1eed8eff8d898p-29;
constexpr double c14 = -0x1.93974a8c07c9dp-37;
constexpr double c16 = 0x1.ae7f3e733b81fp-45;
constexpr double c18 = -0x1.6827863b97d97p-53;

// sin(hi + lo) for a reduced argument; lo enters through its first-order term lo cos(hi).
double sin_kernel(double hi, double lo) {
    const double z = hi * hi;
    const double tail = s5 + z * (s7 + z * (s9 + z * (s11 + z * (s13 + z * (s15 + z * s17)))));
    const double cube = z * hi;
    return hi + (cube * (s3 + z * tail) + lo * (1.0 - 0.5 * z));
}

// cos(hi + lo) for a reduced argument. 1 - z/2 is formed with its rounding error kept
// (1 - w is exact), which the plain series would lose once z/2 is large.
double cos_kernel(double hi, double lo) {
    const double z = hi * hi;
    const double tail = c4 + z * (c6 + z * (c8 + z * (c10 + z * (c12 + z * (c14 + z * (c16 + z * c18))))));
    const double half_z = 0.5 * z;
    const double w = 1.0 - half_z;
    return w + (((1.0 - w) - half_z) + (z * z * tail - hi * lo));
}

// Below these sin x rounds to x and cos x to 1; the kernels would only add underflowing terms.
constexpr double sin_is_x = 0x1p-26;
constexpr double cos_is_one = 0x1p-27;

// Any finite double; the quadrant picks the kernel and the sign.
double sin_or_cos(double x, int32_t phase) {
    const Reduced r = reduce(x);
    const int32_t q = (r.quadrant + phase) & 3;
    const double v = (q & 1) ? cos_kernel(r.hi, r.lo) : sin_kernel(r.hi, r.lo);
    return q >= 2 ? -v : v;
}

bool finite(double x) {
    const double ax = x < 0.0 ? -x : x;
    return ax <= std::numeric_limits<double>::max();
}

// (ln 2)^n / n!, rounded to nearest. With |f| <= 1/2 the first term left out, n = 14, is
// below 2^-57 of the result.
constexpr double e1 = 0x1.62e42fefa39efp-1;
constexpr double e2 = 0x1.ebfbdff82c58fp-3;
constexpr double e3 = 0x1.c6b08d704a0c0p-5;
constexpr double e4 = 0x1.3b2ab6fba4e77p-7;
constexpr double e5 = 0x1.5d87fe78a6731p-10;
constexpr double e6 = 0x1.430912f86c787p-13;
constexpr double e7 = 0x1.ffcbfc588b0c7p-17;
constexpr double e8 = 0x1.62c0223a5c824p-20;
constexpr double e9 = 0x1.b5253d395e7c4p-24;
constexpr double e10 = 0x1.e4cf5158b8ecap-28;
constexpr double e11 = 0x1.e8cac7351bb25p-32;
constexpr double e12 = 0x1.c3bd650fc2986p-36;
constexpr double e13 = 0x1.816193166d0f9p-40;

}  // namespace

double math_sin(double x) {
    if (!finite(x)) return x - x;
    const double ax = x < 0.0 ? -x : x;
    if (ax < sin_is_x) return x;
    return sin_or_cos(x, 0);
}

double math_cos(double x) {
    if (!finite(x)) return x - x;
    const double ax = x < 0.0 ? -x : x;
    if (ax < cos_is_one) return 1.0;
    return sin_or_cos(x, 1);
}

// The double results rounded once; the store into a float variable is that rounding on
// the x87 too.
float math_sinf(float x) {
    const float r = static_cast<float>(math_sin(x));
    return r;
}

float math_cosf(float x) {
    const float r = static_cast<float>(math_cos(x));
    return r;
}

double math_exp2(double x) {
    if (x != x) return x + x;
    if (x >= 1024.0) return std::numeric_limits<double>::infinity();
    if (x <= -1075.0) return 0.0;
    // x = k + f with k the nearest integer and |f| <= 1/2; f is exact.
    const int32_t k = static_cast<int32_t>(x >= 0.0 ? x + 0.5 : x - 0.5);
    const double f = x - k;
    const double p =
        1.0 +
        f * (e1 +
             f * (e2 +
                  f * (e3 +
                       f * (e4 +
                            f * (e5 +
                                 f * (e6 + f * (e7 + f * (e8 + f * (e9 + f * (e10 +
                                                                              f * (e11 + f * (e12 + f * e13))))))))))));
    // Scaled in steps that keep every factor normal, so that only the last product rounds
    // (once, into the subnormals).
    if (k > 1023) return p * pow2(1023) * 2.0;
    if (k < -1022) return p * pow2(k + 200) * pow2(-200);
    return p * pow2(k);
}
