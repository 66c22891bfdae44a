// The few signal-processing pieces every sound of the set is built from: a seeded
// generator, noise colours, oscillators, RBJ biquads, envelopes, struck modes, the
// loop splice and the finishing steps (DC, edges, level, 16-bit conversion).
// Everything is plain double arithmetic driven by our own generator, so the same
// build always writes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kSampleRate = 22050;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

using Signal = std::vector<double>;

int samples_for(double seconds);

// splitmix64: small, fast and the same everywhere.
struct Prng {
    uint64_t state;
    explicit Prng(uint64_t seed) : state(seed) {}
    uint64_t next();
    double uniform();                       // [0, 1)
    double bipolar();                       // [-1, 1)
    double range(double low, double high);  // [low, high)
    int below(int n);                       // 0 .. n-1
};

// ---- noise colours -------------------------------------------------------------

struct WhiteNoise {
    Prng rng;
    explicit WhiteNoise(uint64_t seed) : rng(seed) {}
    double next() { return rng.bipolar(); }
};

// -3 dB per octave; about the level of white noise in the mid band.
struct PinkNoise {
    Prng rng;
    double b[7] = {};
    explicit PinkNoise(uint64_t seed) : rng(seed) {}
    double next();
};

// -6 dB per octave below a corner, a leaky integral of white noise.
struct BrownNoise {
    Prng rng;
    double y = 0.0;
    explicit BrownNoise(uint64_t seed) : rng(seed) {}
    double next();
};

// ---- oscillators ---------------------------------------------------------------

// sin(2 pi phase) for a phase in cycles, from a table with linear interpolation.
double sine_cycle(double phase);

struct SineOsc {
    double phase = 0.0;  // cycles
    double next(double frequency);
};

// Band-limited sawtooth (polyBLEP), for voice-like sources.
struct SawOsc {
    double phase = 0.0;
    double next(double frequency);
};

// A sine with a whole number of cycles over a loop of `period` samples: the phase is
// an exact integer count, so the tone joins its own start without drift.
struct LoopSine {
    int64_t step = 0;    // cycles over the whole loop
    int64_t period = 1;  // loop length in samples
    int64_t index = 0;   // phase in 1/period cycles
    LoopSine(double frequency, int64_t loop_samples, double start_phase);
    double frequency() const;
    double phase() const { return double(index) / double(period); }  // cycles, 0..1
    void advance() {
        index += step;
        if (index >= period) index -= period;
    }
};

// The nearest frequency that fits a whole number of cycles into the loop.
double fit_to_loop(double frequency, int64_t loop_samples);

// ---- filters -------------------------------------------------------------------

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    void lowpass(double frequency, double q);
    void highpass(double frequency, double q);
    void bandpass(double frequency, double q);  // 0 dB at the centre
    double process(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct OnePoleLowpass {
    double a = 0, y = 0;
    void set(double frequency);
    double process(double x) { return y += a * (x - y); }
};

// Runs a whole signal through one biquad (state starts at rest).
void filter_in_place(Signal& s, Biquad f);

// ---- envelopes -----------------------------------------------------------------

// 0 at u = 0 rising smoothly to 1 at u = 1 (raised cosine), clamped outside.
double smooth_step(double u);

// A linear attack of `attack` seconds, then exponential decay with time constant tau.
double attack_decay(double t, double attack, double tau);

// A slowly wandering value in [0, 1]: random knots every `spacing` samples joined by
// cosine interpolation. The knots wrap around `period`, so it is seamless over a loop.
struct Wander {
    std::vector<double> knots;
    double spacing = 1;
    Wander(Prng& rng, int64_t period, int knot_count);
    double at(double i) const;
};

// ---- struck modes --------------------------------------------------------------

// One decaying partial of a struck body: frequency ratio to the base pitch,
// amplitude, decay time constant (s), and a slight split that makes it beat.
struct Mode {
    double ratio;
    double amplitude;
    double tau;
    double beat_hz = 0.0;
};

// Adds the modes of a body struck at `start` seconds, pitched at `base_hz`.
void add_modes(Signal& out, double base_hz, const std::vector<Mode>& modes, double start, double attack);

// A short burst of white noise through a bandpass, decaying with tau: the contact
// noise of a strike, the tick of a mechanism, a crackle.
void add_noise_burst(Signal& out, Prng& rng, double start, double tau, double centre_hz, double q, double amplitude);

// ---- loops ---------------------------------------------------------------------

// `gen` holds `loop` + `overlap` samples of a sound whose slow parts repeat after
// `loop` samples. The tail beyond `loop` is crossfaded over the head, so the last
// sample of the result runs on into the first. The fade keeps equal power, which holds
// the level of uncorrelated material (noise, random events) steady through it; parts
// that repeat exactly are made whole-cycle instead and need no splice.
Signal loop_splice(const Signal& gen, int loop, int overlap);

// Rotates a loop so that it starts at a quiet upward zero crossing near its start,
// for a voice that starts it at full volume.
void rotate_to_zero_crossing(Signal& s, int search);

// ---- finishing -----------------------------------------------------------------

void remove_mean(Signal& s);
void fade_in(Signal& s, double seconds);
void fade_out(Signal& s, double seconds);
double peak_of(const Signal& s);
double rms_of(const Signal& s);
void scale_to_peak(Signal& s, double dbfs);
// Scales to an RMS level but never lets the peak pass `max_peak_dbfs`.
void scale_to_rms(Signal& s, double rms_dbfs, double max_peak_dbfs);
void mix_into(Signal& out, const Signal& in, double gain);

std::vector<int16_t> to_pcm16(const Signal& s);
