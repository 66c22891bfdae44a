// Signal-processing pieces of the sound synthesiser (see dsp.hpp).
#include "dsp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

// Generates, shapes and finishes sounds held as vectors of doubles at kSampleRate. Noise sources,
// oscillators and filters carry their state from one sample to the next, while add_modes and
// add_noise_burst add whole events into an existing buffer. Random values come from a Prng whose
// state moves with each draw, so changing the number or order of draws changes everything drawn
// later. Conversion by to_pcm16 belongs last, since it rounds and clips.
int samples_for(double seconds) { return int(std::lround(seconds * kSampleRate)); }

// ---- generator -----------------------------------------------------------------

uint64_t Prng::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53. The largest
// result is just under 1, so log(1 - uniform()) stays finite.
double Prng::uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
double Prng::bipolar() { return 2.0 * uniform() - 1.0; }
double Prng::range(double low, double high) { return low + (high - low) * uniform(); }
// n must be positive, as it is the divisor.
int Prng::below(int n) { return int(next() % uint64_t(n)); }

// ---- noise colours -------------------------------------------------------------

double PinkNoise::next() {
    // Kellet's filter bank: a sum of leaky integrators spaced in octaves.
    double w = rng.bipolar();
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
    // Stored after the sum is taken, so this term reaches the output one sample late.
    b[6] = w * 0.115926;
    return pink * 0.18;
}

double BrownNoise::next() {
    y = 0.997 * y + 0.06 * rng.bipolar();
    return y;
}

// ---- oscillators ---------------------------------------------------------------

namespace {

constexpr int kSineTableSize = 4096;

// sin over one cycle, kSineTableSize steps plus a guard entry for interpolation.
const std::array<double, kSineTableSize + 1>& sine_table() {
    static const auto table = [] {
        std::array<double, kSineTableSize + 1> t{};
        for (int i = 0; i <= kSineTableSize; ++i) t[i] = std::sin(kTwoPi * i / kSineTableSize);
        return t;
    }();
    return table;
}

// Smooths the saw's jump within one step dt either side of the wrap. It runs from -1 at t = 0 to 0
// at t = dt, and from 0 at 1 - dt up to 1 at the wrap; subtracted from the naive saw, it brings
// both sides of the jump to 0.
double poly_blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

double sine_cycle(double phase) {
    const auto& t = sine_table();
    double p = (phase - std::floor(phase)) * kSineTableSize;
    int i = int(p);
    // A tiny negative phase such as -1e-20 wraps to exactly 1.0 after rounding, giving i = 4096.
    // Stepping back to 4095 with f = 1 reads the guard entry instead of running past it.
    if (i >= kSineTableSize) i = kSineTableSize - 1;
    double f = p - i;
    return t[i] + f * (t[i + 1] - t[i]);
}

double SineOsc::next(double frequency) {
    double v = sine_cycle(phase);
    phase += frequency / kSampleRate;
    phase -= std::floor(phase);
    return v;
}

double SawOsc::next(double frequency) {
    // Capping the step below half a cycle keeps the two correction zones of poly_blep apart and
    // lets a single subtraction wrap the phase.
    double dt = std::min(frequency / kSampleRate, 0.45);
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    return 2.0 * phase - 1.0 - poly_blep(phase, dt);
}

LoopSine::LoopSine(double frequency, int64_t loop_samples, double start_phase)
    : step(std::llround(frequency * double(loop_samples) / kSampleRate)), period(loop_samples) {
    // Brings step into 0 .. period-1, so that advance() needs at most one subtraction to keep
    // index in range.
    step %= period;
    if (step < 0) step += period;
    double p = start_phase - std::floor(start_phase);
    // A start phase just under 1 can round up to period itself; the modulo turns that into 0.
    index = std::llround(p * double(period)) % period;
}

double LoopSine::frequency() const { return double(step) * kSampleRate / double(period); }

// For example, 164.81 Hz over 264600 samples (12 s) is 1977.72 cycles, rounded to 1978, which
// gives 164.833 Hz. Anything under half a cycle per loop becomes 0 Hz.
double fit_to_loop(double frequency, int64_t loop_samples) {
    double cycles = std::round(frequency * double(loop_samples) / kSampleRate);
    return cycles * kSampleRate / double(loop_samples);
}

// ---- filters -------------------------------------------------------------------

namespace {

struct Coefficients {
    double w0, cosw, alpha;
};

// Shared by the three designs below. The clamp keeps w0 under pi and the floor on q avoids a
// division by zero.
Coefficients prepare(double frequency, double q) {
    frequency = std::clamp(frequency, 5.0, 0.47 * kSampleRate);
    double w0 = kTwoPi * frequency / kSampleRate;
    return {w0, std::cos(w0), std::sin(w0) / (2.0 * std::max(q, 0.05))};
}

}  // namespace

// Like the other two designs, divides by a0 here so that process() needs no division, and leaves
// z1 and z2 alone, so a running filter can be retuned without restarting it.
void Biquad::lowpass(double frequency, double q) {
    auto c = prepare(frequency, q);
    double a0 = 1.0 + c.alpha;
    b0 = (1.0 - c.cosw) / 2.0 / a0;
    b1 = (1.0 - c.cosw) / a0;
    b2 = b0;
    a1 = -2.0 * c.cosw / a0;
    a2 = (1.0 - c.alpha) / a0;
}

void Biquad::highpass(double frequency, double q) {
    auto c = prepare(frequency, q);
    double a0 = 1.0 + c.alpha;
    b0 = (1.0 + c.cosw) / 2.0 / a0;
    b1 = -(1.0 + c.cosw) / a0;
    b2 = b0;
    a1 = -2.0 * c.cosw / a0;
    a2 = (1.0 - c.alpha) / a0;
}

void Biquad::bandpass(double frequency, double q) {
    auto c = prepare(frequency, q);
    double a0 = 1.0 + c.alpha;
    b0 = c.alpha / a0;
    b1 = 0.0;
    b2 = -c.alpha / a0;
    a1 = -2.0 * c.cosw / a0;
    a2 = (1.0 - c.alpha) / a0;
}

void OnePoleLowpass::set(double frequency) { a = 1.0 - std::exp(-kTwoPi * frequency / kSampleRate); }

// The filter is taken by value, so the caller's copy keeps its state.
void filter_in_place(Signal& s, Biquad f) {
    for (double& x : s) x = f.process(x);
}

// ---- envelopes -----------------------------------------------------------------

double smooth_step(double u) {
    if (u <= 0.0) return 0.0;
    if (u >= 1.0) return 1.0;
    return 0.5 - 0.5 * std::cos(kPi * u);
}

// The rise is a raised cosine multiplied by a decay already running from t = 0, so the top stays
// slightly below 1 when attack is above 0. tau must not be 0.
double attack_decay(double t, double attack, double tau) {
    if (t <= 0.0) return 0.0;
    double rise = attack > 0.0 ? smooth_step(t / attack) : 1.0;
    return rise * std::exp(-t / tau);
}

// Takes knot_count draws from the caller's generator, which shifts whatever is drawn from it next.
Wander::Wander(Prng& rng, int64_t period, int knot_count)
    : knots(size_t(knot_count)), spacing(double(period) / knot_count) {
    for (double& k : knots) k = rng.uniform();
}

double Wander::at(double i) const {
    double pos = i / spacing;
    double k = std::floor(pos);
    double f = pos - k;
    int64_t n = int64_t(knots.size());
    int64_t a = int64_t(k) % n;
    // Positions before the loop start, as in a warm-up, wrap to the last knots: pos = -0.5 gives k
    // = -1, so it blends the last knot halfway into knot 0.
    if (a < 0) a += n;
    int64_t b = (a + 1) % n;
    return knots[size_t(a)] + (knots[size_t(b)] - knots[size_t(a)]) * smooth_step(f);
}

// ---- struck modes --------------------------------------------------------------

void add_modes(Signal& out, double base_hz, const std::vector<Mode>& modes, double start, double attack) {
    int first = samples_for(start);
    for (const Mode& m : modes) {
        double f = base_hz * m.ratio;
        if (f >= 0.45 * kSampleRate) continue;  // would fold back as a false tone
        // A beating mode is a close pair: the weaker partner sits beat_hz above.
        double split = m.beat_hz != 0.0 ? 0.3 : 0.0;
        // After 14 time constants the envelope is down to about 8e-7, or -122 dB, so cutting it
        // there makes no audible step.
        int last = std::min<int>(int(out.size()), first + samples_for(m.tau * 14.0 + attack));
        for (int n = std::max(first, 0); n < last; ++n) {
            double t = double(n - first) / kSampleRate;
            double env = attack_decay(t, attack, m.tau);
            double v = (1.0 - split) * sine_cycle(f * t) + split * sine_cycle((f + m.beat_hz) * t);
            out[size_t(n)] += m.amplitude * env * v;
        }
    }
}

void add_noise_burst(Signal& out, Prng& rng, double start, double tau, double centre_hz, double q, double amplitude) {
    Biquad bp;
    bp.bandpass(centre_hz, q);
    int first = samples_for(start);
    // Nine time constants bring the noise down by about 78 dB; the extra 12 ms lets the filter
    // ring out.
    int length = samples_for(tau * 9.0 + 0.012);
    for (int k = 0; k < length; ++k) {
        int n = first + k;
        // Stops before drawing, so a burst cut off by the buffer's end uses fewer random numbers.
        // One starting before 0 still draws and filters its unheard samples.
        if (n >= int(out.size())) break;
        double t = double(k) / kSampleRate;
        double e = std::exp(-t / tau) * std::min(1.0, (k + 1) / 4.0);
        double y = bp.process(rng.bipolar() * e);
        if (n >= 0) out[size_t(n)] += amplitude * y;
    }
}

// ---- loops ---------------------------------------------------------------------

Signal loop_splice(const Signal& gen, int loop, int overlap) {
    // gen must hold loop + overlap samples, with overlap no longer than loop. At i = 0 the output
    // is almost purely gen[loop], the natural successor of the last sample, gen[loop - 1].
    Signal out(gen.begin(), gen.begin() + loop);
    for (int i = 0; i < overlap; ++i) {
        double u = (i + 0.5) / overlap;
        out[size_t(i)] = gen[size_t(i)] * std::sin(0.5 * kPi * u) + gen[size_t(loop + i)] * std::cos(0.5 * kPi * u);
    }
    return out;
}

// search must not exceed the length, or the index goes negative. Without an upward crossing in
// range, best stays 0 and the loop is unchanged.
void rotate_to_zero_crossing(Signal& s, int search) {
    int n = int(s.size());
    int best = 0;
    double best_cost = 1e30;
    for (int d = -search; d <= search; ++d) {
        int i = (d + n) % n;
        int prev = (i - 1 + n) % n;
        if (!(s[size_t(prev)] < 0.0 && s[size_t(i)] >= 0.0)) continue;
        // Prefers a start value near 0, then a gentle slope; the tiny distance term settles near
        // ties in favour of the original start.
        double cost = std::fabs(s[size_t(i)]) + 0.25 * std::fabs(s[size_t(i)] - s[size_t(prev)]) + 1e-7 * std::abs(d);
        if (cost < best_cost) {
            best_cost = cost;
            best = i;
        }
    }
    std::rotate(s.begin(), s.begin() + best, s.end());
}

// ---- finishing -----------------------------------------------------------------

void remove_mean(Signal& s) {
    double sum = 0.0;
    for (double x : s) sum += x;
    double mean = sum / double(s.size());
    for (double& x : s) x -= mean;
}

void fade_in(Signal& s, double seconds) {
    int n = std::min<int>(samples_for(seconds), int(s.size()));
    for (int i = 0; i < n; ++i) s[size_t(i)] *= smooth_step(double(i) / n);
}

// Mirrors fade_in from the end, so the last sample becomes exactly 0.
void fade_out(Signal& s, double seconds) {
    int n = std::min<int>(samples_for(seconds), int(s.size()));
    int size = int(s.size());
    for (int i = 0; i < n; ++i) s[size_t(size - 1 - i)] *= smooth_step(double(i) / n);
}

double peak_of(const Signal& s) {
    double p = 0.0;
    for (double x : s) p = std::max(p, std::fabs(x));
    return p;
}

double rms_of(const Signal& s) {
    double sum = 0.0;
    for (double x : s) sum += x * x;
    return std::sqrt(sum / double(s.size()));
}

void scale_to_peak(Signal& s, double dbfs) {
    double p = peak_of(s);
    if (p <= 0.0) return;
    double g = std::pow(10.0, dbfs / 20.0) / p;
    for (double& x : s) x *= g;
}

void scale_to_rms(Signal& s, double rms_dbfs, double max_peak_dbfs) {
    double r = rms_of(s);
    double p = peak_of(s);
    if (r <= 0.0) return;
    // The smaller gain wins. With RMS 0.1, peak 0.8 and targets of -12 and -1 dBFS, the gains are
    // 2.51 and 1.11; 1.11 is used and the RMS ends below its target.
    double g = std::min(std::pow(10.0, rms_dbfs / 20.0) / r, std::pow(10.0, max_peak_dbfs / 20.0) / p);
    for (double& x : s) x *= g;
}

void mix_into(Signal& out, const Signal& in, double gain) {
    size_t n = std::min(out.size(), in.size());
    for (size_t i = 0; i < n; ++i) out[i] += gain * in[i];
}

std::vector<int16_t> to_pcm16(const Signal& s) {
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        double v = std::round(s[i] * 32767.0);
        // Clamps before the cast, because converting an out-of-range double to int16_t is
        // undefined: 1.2 becomes 39320 and is held at 32767.
        pcm[i] = int16_t(std::clamp(v, -32767.0, 32767.0));
    }
    return pcm;
}
