// One pass over the format: each conversion is turned into its digits in a small buffer,
// then written with its sign, prefix and padding.
#include "platform/dos/runtime/rt_format.hpp"

#include <cstdint>
#include <cstring>

namespace {

// Bits combined in Spec::flags. parse_spec only collects them; conflicts are settled later by the
// formatting functions, where a left flag beats a zero flag and text conversions drop the zero
// flag.
enum Flag : uint32_t {
    flag_left = 1,
    flag_plus = 2,
    flag_space = 4,
    flag_zero = 8,
    flag_alternate = 16,
};

enum class Length { plain, hh, h, l, ll, z, j, t };

// One parsed conversion. A precision of -1 means none was given, which differs from 0: with none,
// the integer zero prints "0" and f takes six digits, while 0 prints nothing and no decimals.
struct Spec {
    uint32_t flags = 0;
    int width = 0;
    int precision = -1;  // none
    Length length = Length::plain;
};

struct Out {
    RtSink sink;
    void* context;
    int count;
};

// The one place that calls the sink, so count stays in step with what was handed over. Empty
// pieces stop here and the sink does not see them.
void put(Out& out, const char* data, size_t n) {
    if (n == 0) return;
    out.sink(out.context, data, n);
    out.count += static_cast<int>(n);
}

// Writes in runs of up to 32 so that wide padding does not cost one sink call per character. Zero
// or negative n writes nothing.
void put_repeated(Out& out, char c, int n) {
    char run[32];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        const int step = n < 32 ? n : 32;
        put(out, run, static_cast<size_t>(step));
        n -= step;
    }
}

// prefix (sign, 0x), zeros, body, each part as given; padding to the width around them.
void put_field(Out& out, const Spec& spec, const char* prefix, int zeros, const char* body, int body_length) {
    const int prefix_length = static_cast<int>(std::strlen(prefix));
    const int length = prefix_length + zeros + body_length;
    const int pad = spec.width > length ? spec.width - length : 0;
    // Blanks go before the prefix but padding zeros go after it: -42 in width 6 becomes "   -42"
    // with blanks and "-00042" with the zero flag. With the left flag neither branch runs and the
    // blanks follow the body.
    if ((spec.flags & flag_left) == 0 && (spec.flags & flag_zero) == 0) put_repeated(out, ' ', pad);
    put(out, prefix, static_cast<size_t>(prefix_length));
    if ((spec.flags & flag_left) == 0 && (spec.flags & flag_zero) != 0) put_repeated(out, '0', pad);
    put_repeated(out, '0', zeros);
    put(out, body, static_cast<size_t>(body_length));
    if ((spec.flags & flag_left) != 0) put_repeated(out, ' ', pad);
}

// Digits of v in base 2..16 at the end of buffer[0..24); returns where they start. 64-bit
// division costs a library call on i386, so values that fit take the 32-bit path.
char* digits_of(uint64_t v, uint32_t base, bool upper, char* buffer_end) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = buffer_end;
    // The digits come out last first, hence the filling from the end backwards. Zero produces no
    // digits at all, and the caller decides whether a "0" is wanted. The longest case, 64 bits in
    // octal, needs 22 characters.
    while (v > 0xFFFFFFFFu) {
        *--p = symbols[v % base];
        v /= base;
    }
    for (uint32_t v32 = static_cast<uint32_t>(v); v32 != 0; v32 /= base) *--p = symbols[v32 % base];
    return p;
}

// The value arrives as magnitude and sign, so the digit code sees only unsigned numbers. The spec
// is a copy because the flags are changed here on the way to put_field.
void format_integer(Out& out, Spec spec, uint64_t magnitude, bool negative, char conversion) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    const uint32_t base = conversion == 'o'                                               ? 8
                          : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                          : 10;
    char* first = digits_of(magnitude, base, conversion == 'X', end);
    int length = static_cast<int>(end - first);
    char prefix[3] = {};
    if (conversion == 'd' || conversion == 'i') {
        if (negative)
            prefix[0] = '-';
        else if (spec.flags & flag_plus)
            prefix[0] = '+';
        else if (spec.flags & flag_space)
            prefix[0] = ' ';
    } else if ((spec.flags & flag_alternate) && magnitude != 0 && base == 16) {
        prefix[0] = '0';
        prefix[1] = conversion == 'X' ? 'X' : 'x';
    }
    int zeros = 0;
    // A precision is a minimum number of digits and switches zero padding off: -42 with "%8.5d"
    // has length 2, so zeros is 3 and the field is "  -00042". A zero value with precision 0 keeps
    // both length and zeros at 0 and prints no digit.
    if (spec.precision >= 0) {
        spec.flags &= ~flag_zero;
        if (length < spec.precision) zeros = spec.precision - length;
    } else if (length == 0) {
        zeros = 1;  // "0" for zero without a precision
    }
    // '#' with o: the first digit printed is a zero.
    if (conversion == 'o' && (spec.flags & flag_alternate) && zeros == 0 && (length == 0 || *first != '0')) zeros = 1;
    if (spec.flags & flag_left) spec.flags &= ~flag_zero;
    put_field(out, spec, prefix, zeros, first, length);
}

// Arbitrary-precision unsigned integer for exact decimal expansion of doubles: 1024 bits of
// integer part or 1074 bits of fraction, plus room for a multiplication by 10.
struct Big {
    // Words at or above used are not initialised, so each reader has to check an index against
    // used first. The top word in use is not zero, and the number zero has used == 0.
    uint32_t word[36];
    int used;  // words in use, least significant first
};

void big_from(Big& b, uint64_t v) {
    b.word[0] = static_cast<uint32_t>(v);
    b.word[1] = static_cast<uint32_t>(v >> 32);
    b.used = b.word[1] ? 2 : b.word[0] ? 1 : 0;
}

void big_shift_left(Big& b, int bits) {
    const int words = bits / 32, rest = bits % 32;
    if (b.used == 0) return;
    // Runs from the top down because the shift is done in place: each source word lies at or below
    // its target and must be read before it is overwritten. Targets below the shifted words get 0.
    for (int i = b.used + words; i >= 0; --i) {
        const int from = i - words;
        const uint32_t high = from >= 0 && from < b.used ? b.word[from] : 0;
        const uint32_t low = from - 1 >= 0 && from - 1 < b.used ? b.word[from - 1] : 0;
        // A shift by a whole number of words is handled apart, since low >> 32 is undefined for a
        // 32-bit value.
        b.word[i] = rest ? (high << rest) | (low >> (32 - rest)) : high;
    }
    // The loop wrote one word more than the whole-word shift needs, to catch the bits pushed out
    // of the top. It is counted here and trimmed again if it stayed zero.
    b.used += words + 1;
    while (b.used > 0 && b.word[b.used - 1] == 0) --b.used;
}

// b = b * 10 + 0; returns the bits from position `bits` up (the next digit) and keeps the
// rest, when b holds a fraction of `bits` bits.
uint32_t big_times10_digit(Big& b, int bits) {
    // With bits = 2 and b = 3, which is 0.75, the product 30 gives digit 30 >> 2 = 7 and leaves 30
    // & 3 = 2. The next call makes 20, gives 5 and leaves 0. The digit stays below 10 because b is
    // below 2^bits on entry.
    uint32_t carry = 0;
    for (int i = 0; i < b.used; ++i) {
        const uint64_t v = uint64_t{b.word[i]} * 10 + carry;
        b.word[i] = static_cast<uint32_t>(v);
        carry = static_cast<uint32_t>(v >> 32);
    }
    if (carry) b.word[b.used++] = carry;
    const int w = bits / 32, r = bits % 32;
    uint32_t digit = 0;
    if (w < b.used) {
        digit = b.word[w] >> r;
        // The digit's bits can straddle two words, so its upper part comes from the next one. With
        // r == 0 the shift would be by 32, which is undefined.
        if (r != 0 && w + 1 < b.used) digit |= b.word[w + 1] << (32 - r);
        b.word[w] &= r ? (uint32_t{1} << r) - 1 : 0;
        for (int i = w + 1; i < b.used; ++i) b.word[i] = 0;
        b.used = w + 1;
        while (b.used > 0 && b.word[b.used - 1] == 0) --b.used;
    }
    return digit;
}

// b /= 1e9; returns the remainder.
uint32_t big_divide_1e9(Big& b) {
    // Long division from the most significant word down. The remainder stays below 1e9, so each
    // partial quotient fits in 32 bits.
    uint64_t remainder = 0;
    for (int i = b.used - 1; i >= 0; --i) {
        const uint64_t v = (remainder << 32) | b.word[i];
        b.word[i] = static_cast<uint32_t>(v / 1000000000u);
        remainder = v % 1000000000u;
    }
    while (b.used > 0 && b.word[b.used - 1] == 0) --b.used;
    return static_cast<uint32_t>(remainder);
}

// -1, 0, 1 as the fraction of `bits` bits is below, at or above one half.
int big_compare_half(const Big& b, int bits) {
    // No fraction bits means the value is a whole number, so there is nothing to round up.
    if (bits == 0) return -1;
    const int top = bits - 1, w = top / 32, r = top % 32;
    if (w >= b.used || ((b.word[w] >> r) & 1) == 0) return -1;
    // The top fraction bit is set, so the fraction is at least one half. Any lower bit, in this
    // word or those below, puts it above.
    if (b.word[w] & ((uint32_t{1} << r) - 1)) return 1;
    for (int i = 0; i < w; ++i)
        if (b.word[i]) return 1;
    return 0;
}

constexpr int max_integer_digits = 310;    // 1.8e308
constexpr int max_fraction_digits = 1080;  // past 1074 digits every double's fraction is 0

// Splits the double into an exact integer and an exact fraction, expands both to decimal digits,
// then rounds once at the requested precision. No floating point arithmetic is used, so the FPU's
// precision and rounding mode have no influence.
void format_fixed(Out& out, Spec spec, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    char sign[2] = {};
    if (negative)
        sign[0] = '-';
    else if (spec.flags & flag_plus)
        sign[0] = '+';
    else if (spec.flags & flag_space)
        sign[0] = ' ';
    // All exponent bits set means infinity, or NaN when the mantissa is not zero. Zero padding is
    // dropped so that the word is padded with blanks.
    if (exponent_field == 0x7FF) {
        spec.flags &= ~flag_zero;
        put_field(out, spec, sign, 0, mantissa ? "nan" : "inf", 3);
        return;
    }
    // value = mantissa * 2^exponent, with 1075 = bias 1023 + 52 mantissa bits. For 1.0 the field
    // is 1023, so the exponent is -52 and the mantissa 2^52. Subnormals have no implicit top bit
    // and share the exponent of the smallest normal numbers.
    int exponent = exponent_field == 0 ? -1074 : exponent_field - 1075;
    if (exponent_field != 0) mantissa |= uint64_t{1} << 52;
    const int precision = spec.precision < 0 ? 6 : spec.precision;

    // value = integer + fraction / 2^fraction_bits
    Big integer, fraction;
    int fraction_bits = 0;
    if (exponent >= 0) {
        big_from(integer, mantissa);
        big_shift_left(integer, exponent);
        big_from(fraction, 0);
    } else {
        fraction_bits = -exponent;
        // From 64 bits on the shift would be undefined, and the mantissa has at most 53 bits, so
        // the integer part is 0 and the whole mantissa is fraction.
        big_from(integer, fraction_bits < 64 ? mantissa >> fraction_bits : 0);
        big_from(fraction, fraction_bits < 64 ? mantissa & ((uint64_t{1} << fraction_bits) - 1) : mantissa);
    }

    char int_digits[max_integer_digits];
    int int_length = 0;  // stored backwards: least significant first
    while (integer.used > 0) {
        uint32_t chunk = big_divide_1e9(integer);
        // Chunks below the top one must keep their leading zeros, so all nine digits are written
        // while more of the integer remains. 1000000005 gives the chunk 5, stored as 5 and eight
        // zeros, then the chunk 1.
        for (int i = 0; i < 9 && (chunk != 0 || integer.used > 0); ++i) {
            int_digits[int_length++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    if (int_length == 0) int_digits[int_length++] = '0';

    char frac_digits[max_fraction_digits];
    const int generated = precision < max_fraction_digits ? precision : max_fraction_digits;
    for (int i = 0; i < generated; ++i)
        frac_digits[i] = static_cast<char>('0' + big_times10_digit(fraction, fraction_bits));

    // big_times10_digit has left in fraction what lies beyond the last digit, so comparing it with
    // one half decides the rounding. When the digits were capped, the remainder is already zero.
    const int half = generated == precision ? big_compare_half(fraction, fraction_bits) : -1;
    // A tie goes to the even digit. Without decimals that digit is the integer's last one: 2.5
    // with "%.0f" stays 2, 3.5 becomes 4.
    const char last = generated > 0 ? frac_digits[generated - 1] : int_digits[0];
    if (half > 0 || (half == 0 && ((last - '0') & 1) != 0)) {
        // The carry runs left through nines, into the integer if need be, and may add a digit.
        // 9.996 with "%.2f" holds 9 and "99" with more than half left over: the decimals become
        // "00", the 9 becomes 0 and a 1 is appended, giving 10.00.
        int i = generated - 1;
        for (; i >= 0 && frac_digits[i] == '9'; --i) frac_digits[i] = '0';
        if (i >= 0) {
            ++frac_digits[i];
        } else {
            int j = 0;
            for (; j < int_length && int_digits[j] == '9'; ++j) int_digits[j] = '0';
            if (j < int_length)
                ++int_digits[j];
            else
                int_digits[int_length++] = '1';
        }
    }

    const bool point = precision > 0 || (spec.flags & flag_alternate);
    // Counts the full precision, not just the generated digits, because the missing ones are
    // written as zeros at the end.
    const int length = static_cast<int>(std::strlen(sign)) + int_length + (point ? 1 : 0) + precision;
    const int pad = spec.width > length ? spec.width - length : 0;
    const bool left = (spec.flags & flag_left) != 0, zero = !left && (spec.flags & flag_zero) != 0;
    if (!left && !zero) put_repeated(out, ' ', pad);
    put(out, sign, std::strlen(sign));
    if (zero) put_repeated(out, '0', pad);
    char reversed[max_integer_digits];
    for (int i = 0; i < int_length; ++i) reversed[i] = int_digits[int_length - 1 - i];
    put(out, reversed, static_cast<size_t>(int_length));
    if (point) put(out, ".", 1);
    put(out, frac_digits, static_cast<size_t>(generated));
    put_repeated(out, '0', precision - generated);
    if (left) put_repeated(out, ' ', pad);
}

// Leaves p on the first character that is not a digit and returns 0 if there was none, so "%.f"
// means precision 0. Once n reaches 100000000 further digits are skipped but not added, which
// keeps n below 1e9 and within an int.
int parse_number(const char*& p) {
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 100000000) n = n * 10 + (*p - '0');
        ++p;
    }
    return n;
}

// The list is a reference so that each va_arg moves the caller's position on. Arguments narrower
// than int arrive promoted, so hh and h read an int-sized value and cut it down: 300 with "%hhu"
// prints 44.
uint64_t unsigned_argument(Length length, va_list& args) {
    switch (length) {
    case Length::hh: return static_cast<unsigned char>(va_arg(args, unsigned int));
    case Length::h: return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Length::l: return va_arg(args, unsigned long);
    case Length::ll: return va_arg(args, unsigned long long);
    case Length::z: return va_arg(args, size_t);
    case Length::j: return va_arg(args, uintmax_t);
    case Length::t: return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    case Length::plain: break;
    }
    return va_arg(args, unsigned int);
}

int64_t signed_argument(Length length, va_list& args) {
    switch (length) {
    case Length::hh: return static_cast<signed char>(va_arg(args, int));
    case Length::h: return static_cast<short>(va_arg(args, int));
    case Length::l: return va_arg(args, long);
    case Length::ll: return va_arg(args, long long);
    // Goes through ptrdiff_t so that the sign bit of a 32-bit size_t is extended to 64 bits.
    case Length::z: return static_cast<int64_t>(static_cast<ptrdiff_t>(va_arg(args, size_t)));
    case Length::j: return va_arg(args, intmax_t);
    case Length::t: return va_arg(args, ptrdiff_t);
    case Length::plain: break;
    }
    return va_arg(args, int);
}

// Reads flags, width, precision and length; p is left on the conversion character.
Spec parse_spec(const char*& p, va_list& args) {
    Spec spec;
    // A '0' met here is a flag; the width is read afterwards, so "%010d" is the zero flag and
    // width 10. Flags may repeat and come in any order.
    for (;; ++p) {
        if (*p == '-')
            spec.flags |= flag_left;
        else if (*p == '+')
            spec.flags |= flag_plus;
        else if (*p == ' ')
            spec.flags |= flag_space;
        else if (*p == '0')
            spec.flags |= flag_zero;
        else if (*p == '#')
            spec.flags |= flag_alternate;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        spec.width = va_arg(args, int);
        // A negative `*` width means left-aligned in its absolute value. INT32_MIN has no positive
        // counterpart in an int, so it counts as no width.
        if (spec.width < 0) {
            spec.flags |= flag_left;
            spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
        }
    } else {
        spec.width = parse_number(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            spec.precision = va_arg(args, int);
            // A negative `*` precision counts as none given.
            if (spec.precision < 0) spec.precision = -1;
        } else {
            spec.precision = parse_number(p);
        }
    }
    // The doubled letters are tested first; otherwise "hh" would be taken as h and the second h
    // would be left as the conversion character.
    if (p[0] == 'h' && p[1] == 'h')
        spec.length = Length::hh, p += 2;
    else if (p[0] == 'l' && p[1] == 'l')
        spec.length = Length::ll, p += 2;
    else if (*p == 'h')
        spec.length = Length::h, ++p;
    else if (*p == 'l')
        spec.length = Length::l, ++p;
    else if (*p == 'z')
        spec.length = Length::z, ++p;
    else if (*p == 'j')
        spec.length = Length::j, ++p;
    else if (*p == 't')
        spec.length = Length::t, ++p;
    else if (*p == 'L')
        ++p;
    return spec;
}

void format_string(Out& out, Spec spec, const char* s) {
    // A null string prints as "(null)" only if the precision leaves room for all six characters,
    // otherwise as nothing, so it is not cut in the middle.
    if (!s) s = spec.precision < 0 || spec.precision >= 6 ? "(null)" : "";
    size_t n = 0;
    while (s[n] && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
    spec.flags &= ~flag_zero;
    put_field(out, spec, "", 0, s, static_cast<int>(n));
}

}  // namespace

int rt_format(RtSink sink, void* context, const char* format, va_list args) {
    Out out{sink, context, 0};
    va_list list;
    // Works on a copy, which leaves the caller's list where it was. It also gives the helpers a
    // true va_list object to bind their reference to: on ABIs where va_list is an array, the
    // parameter itself is only a pointer.
    va_copy(list, args);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%') ++p;
            put(out, run, static_cast<size_t>(p - run));
            continue;
        }
        // The start is kept so that an unknown conversion can be copied out whole, from the
        // percent sign to its last character.
        const char* start = p++;
        Spec spec = parse_spec(p, list);
        const char conversion = *p;
        // A format that ends inside a conversion leaves p on the terminating zero, which must not
        // be skipped or the loop would run past the end.
        if (conversion) ++p;
        switch (conversion) {
        case 'd':
        case 'i': {
            const int64_t v = signed_argument(spec.length, list);
            // Negated as unsigned because -INT64_MIN overflows int64_t; this way it gives 2^63.
            const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            format_integer(out, spec, magnitude, v < 0, conversion);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': format_integer(out, spec, unsigned_argument(spec.length, list), false, conversion); break;
        case 'p': {
            const void* pointer = va_arg(list, void*);
            if (!pointer) {
                spec.flags &= ~flag_zero;
                put_field(out, spec, "", 0, "(nil)", 5);
            } else {
                // The alternate flag makes format_integer add the 0x prefix.
                spec.flags |= flag_alternate;
                format_integer(out, spec, reinterpret_cast<uintptr_t>(pointer), false, 'p');
            }
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(list, int));
            spec.flags &= ~flag_zero;
            // The length is given as 1, so a zero character is written like any other.
            put_field(out, spec, "", 0, &c, 1);
            break;
        }
        case 's': format_string(out, spec, va_arg(list, const char*)); break;
        case 'f': format_fixed(out, spec, va_arg(list, double)); break;
        case '%': put(out, "%", 1); break;
        default: put(out, start, static_cast<size_t>(p - start)); break;
        }
    }
    va_end(list);
    return out.count;
}

namespace {

struct Buffer {
    char* data;
    size_t room;  // characters that still fit before the terminating zero
};

// Copies what fits and drops the rest without reporting it. rt_format goes on counting, which is
// how rt_vsnprintf learns the full length.
void to_buffer(void* context, const char* data, size_t n) {
    auto* b = static_cast<Buffer*>(context);
    const size_t step = n < b->room ? n : b->room;
    std::memcpy(b->data, data, step);
    b->data += step;
    b->room -= step;
}

}  // namespace

int rt_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    // One byte is held back for the terminating zero. With size 4 and the text "hello", room is 3,
    // the buffer gets "hel" and its zero, and the result is 5.
    Buffer b{buffer, size > 0 ? size - 1 : 0};
    const int n = rt_format(to_buffer, &b, format, args);
    // to_buffer has moved data past the last character copied, so the zero lands right behind the
    // text, at buffer[size - 1] at the latest.
    if (size > 0) *b.data = '\0';
    return n;
}
