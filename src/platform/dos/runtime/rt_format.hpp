// The printf engine of the DOS runtime: what the program's snprintf and fprintf calls use.
//
// Conversions d i u x X o c s p % and f; flags - + space 0 #; width and precision, either
// as digits or `*`; lengths hh h l ll z j t (and L, accepted and ignored for f, since the
// program never passes a long double). %f prints the exact decimal value of the double,
// rounded half to even as the desktop's C library does, so both builds write the same text.
// Anything else is copied as it stands.
//
// Output goes to a byte sink, so that snprintf, streams and a host test share one engine.
#pragma once

#include <cstdarg>
#include <cstddef>

using RtSink = void (*)(void* context, const char* data, size_t n);

// Returns how many characters the format produced.
int rt_format(RtSink sink, void* context, const char* format, va_list args);
// snprintf's contract: at most size - 1 characters and a terminating zero (nothing when size
// is 0); returns the length the whole text would have.
int rt_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
