// Sine, cosine and powers of two that give the same bits on every build.
//
// The C library's functions differ between machines (glibc on the desktop, the x87's own
// fsin and f2xm1 on DOS, which disagree by several ulps), so the pictures and the sound
// would too. These use only + - * / and conversions in double arithmetic, each operation
// rounded once, which SSE, WebAssembly and the x87 set to 53-bit precision all do alike;
// there is no fused multiply-add and no long double. The float forms compute in double and
// round once at the end.
//
// Accuracy: the double forms are within 1 ulp of the true value; the float forms are the
// double result rounded to float (correctly rounded except for a true value within about
// 2^-28 ulp of a rounding boundary). Every finite argument is reduced exactly; infinities
// and NaN give NaN for sine and cosine.
#pragma once

double math_sin(double x);
double math_cos(double x);
float math_sinf(float x);
float math_cosf(float x);
// 2 to the power x: exact when x is an integer in the double range, 0 below -1075,
// infinity from 1024 up.
double math_exp2(double x);
