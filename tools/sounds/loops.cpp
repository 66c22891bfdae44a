// Recipes of the seven looping sounds. Each loop is built from two kinds of parts:
// tones and envelopes that repeat exactly after the loop length (whole cycles,
// knots that wrap), and noise or random events that never repeat, which are run on
// past the end and crossfaded over the start. Anything that happens at random is
// placed on a circle of the loop's length, so no pattern repeats sooner.
#include <algorithm>
#include <cmath>

#include "sound_set.hpp"

namespace {

// Runs gen once per sample for t = -warmup .. loop + overlap - 1 (t is the time in
// samples; slow parts must repeat every `loop` samples), drops the warm-up, which
// lets filters settle, and splices the tail over the head.
template <class Gen>
Signal spliced_loop(int loop, double overlap_seconds, double warmup_seconds, Gen&& gen) {
    int overlap = samples_for(overlap_seconds);
    int warmup = samples_for(warmup_seconds);
    Signal raw(size_t(loop + overlap));
    for (int t = -warmup; t < loop + overlap; ++t) {
        double v = gen(t);
        if (t >= 0) raw[size_t(t)] = v;
    }
    return loop_splice(raw, loop, overlap);
}

// Time within the loop, 0 .. loop-1, for any t.
int wrap(int t, int loop) { return ((t % loop) + loop) % loop; }

// Adds a buffer rendered past the loop's end back onto its start, so that events
// placed near the end ring on into the beginning.
Signal fold_circular(const Signal& long_buffer, int loop) {
    Signal out(size_t(loop), 0.0);
    for (size_t i = 0; i < long_buffer.size(); ++i) out[i % size_t(loop)] += long_buffer[i];
    return out;
}

// A sustained tone made of harmonics that each fit a whole number of cycles into
// the loop. `amplitude(n, block)` gives harmonic n's level at each control block
// boundary; levels are interpolated linearly in between.
constexpr int kBlock = 105;  // control block; divides every loop length used here

template <class Amplitude>
void add_loop_harmonics(Signal& out, double fundamental, int harmonics, double max_hz, Prng& rng, double vibrato_hz,
                        double vibrato_depth, Amplitude&& amplitude) {
    int loop = int(out.size());
    int blocks = loop / kBlock;
    double f0 = fit_to_loop(fundamental, loop);
    LoopSine vibrato(vibrato_hz, loop, rng.uniform());
    // Phase deviation (cycles) of the fundamental for a relative frequency swing.
    double vib_cycles = vibrato_hz > 0.0 ? f0 * vibrato_depth / (kTwoPi * vibrato.frequency()) : 0.0;
    for (int n = 1; n <= harmonics; ++n) {
        if (f0 * n > max_hz) break;
        LoopSine osc(f0 * n, loop, rng.uniform());
        LoopSine vib = vibrato;
        double a0 = amplitude(n, 0);
        for (int b = 0; b < blocks; ++b) {
            double a1 = amplitude(n, (b + 1) % blocks);
            for (int j = 0; j < kBlock; ++j) {
                size_t i = size_t(b * kBlock + j);
                double a = a0 + (a1 - a0) * (double(j) / kBlock);
                double pm = vib_cycles != 0.0 ? -n * vib_cycles * sine_cycle(vib.phase() + 0.25) : 0.0;
                out[i] += a * sine_cycle(osc.phase() + pm);
                osc.advance();
                vib.advance();
            }
            a0 = a1;
        }
    }
}

double block_seconds(int block) { return double(block) * kBlock / kSampleRate; }

}  // namespace

// ---- SOUFFLE -------------------------------------------------------------------
// Three breaths of unequal length over 12 s. The inhale is a higher, narrower hiss;
// the exhale a lower, warmer "hhaa" that starts strong and tapers.
Signal make_souffle() {
    const int loop = samples_for(12.0);
    struct Breath {
        double start, inhale, hold, exhale, level, colour;
    };
    constexpr Breath breaths[] = {
        {0.55, 1.45, 0.15, 1.95, 1.00, 1.00},
        {4.40, 1.70, 0.20, 2.10, 0.90, 0.93},
        {8.55, 1.50, 0.10, 2.05, 1.05, 1.06},
    };
    // Envelope and filter centres of the breath (if any) at time t, wrapped.
    auto shape = [&](int t, double& in_amp, double& in_hz, double& out_amp, double& out_hz) {
        in_amp = out_amp = 0.0;
        in_hz = 1800.0;
        out_hz = 900.0;
        double s = double(wrap(t, loop)) / kSampleRate;
        for (const Breath& b : breaths) {
            double tau = s - b.start;
            if (tau < 0.0) tau += 12.0;
            if (tau < b.inhale) {
                double u = tau / b.inhale;
                in_amp = b.level * smooth_step(u / 0.4) * smooth_step((1.0 - u) / 0.3);
                in_hz = b.colour * (1500.0 + 900.0 * u);
            }
            double e = tau - b.inhale - b.hold;
            if (e >= 0.0 && e < b.exhale) {
                double u = e / b.exhale;
                out_amp = b.level * smooth_step(u / 0.12) * std::pow(smooth_step((1.0 - u) / 0.85), 1.3);
                out_hz = b.colour * (1150.0 - 450.0 * u);
            }
        }
    };

    WhiteNoise white(0x50F1);
    PinkNoise pink(0x50F2);
    PinkNoise room(0x50F3);
    Biquad inhale_band, inhale_nose, exhale_band, exhale_formant, soften, low_cut;
    inhale_nose.bandpass(2900.0, 3.0);
    exhale_formant.bandpass(1450.0, 4.0);
    soften.lowpass(4500.0, 0.7);
    low_cut.highpass(140.0, 0.7);
    double in_amp = 0, in_hz = 0, out_amp = 0, out_hz = 0;
    Signal s = spliced_loop(loop, 0.6, 0.3, [&](int t) {
        if (((t % 32) + 32) % 32 == 0) {
            shape(t, in_amp, in_hz, out_amp, out_hz);
            inhale_band.bandpass(in_hz, 1.2);
            exhale_band.bandpass(out_hz, 0.8);
        }
        double w = white.next();
        double p = pink.next();
        double inhale = inhale_band.process(w) + 0.3 * inhale_nose.process(w);
        double exhale = exhale_band.process(p) * 1.6 + 0.35 * exhale_formant.process(p);
        double v = 0.55 * in_amp * inhale + out_amp * exhale + 0.015 * room.next();
        return low_cut.process(soften.process(v));
    });
    return s;
}

// ---- PROJO ---------------------------------------------------------------------
// 24 frames a second: the claw's sharp click and its ring at each frame, a softer
// return click half a frame later, the sprocket's faint teeth, over the motor's hum
// and the fan. Every click differs a little, on a circle of 144 frames.
Signal make_projo() {
    const double seconds = 6.0;
    const int loop = samples_for(seconds);
    const int frames = int(seconds * 24.0);
    Prng rng(0x9A0A);

    Signal clicks(size_t(loop + samples_for(0.1)), 0.0);
    for (int f = 0; f < frames; ++f) {
        double t0 = 0.005 + f / 24.0 + rng.range(-0.0003, 0.0003);  // never before 0: nothing to lose
        double a = rng.range(0.85, 1.15) * (rng.below(9) == 0 ? 1.25 : 1.0);
        add_noise_burst(clicks, rng, t0, 0.0007, rng.range(2700.0, 3300.0), 1.0, 0.9 * a);
        double ring = 1180.0 * rng.range(0.99, 1.01);
        add_modes(clicks, ring, {{1.0, 0.22 * a, 0.006}, {1.93, 0.10 * a, 0.004}, {0.16, 0.30 * a, 0.012}}, t0, 0.0003);
        double t1 = t0 + 0.41 / 24.0 + rng.range(-0.0002, 0.0002);
        double b = rng.range(0.8, 1.1);
        add_noise_burst(clicks, rng, t1, 0.0005, rng.range(4000.0, 5000.0), 1.2, 0.4 * b);
        add_modes(clicks, 1700.0 * rng.range(0.99, 1.01), {{1.0, 0.06 * b, 0.004}}, t1, 0.0003);
        for (int k = 1; k < 4; ++k)
            add_noise_burst(clicks, rng, t0 + k / 96.0 + rng.range(-0.0005, 0.0005), 0.0004, 6000.0, 1.5,
                            0.08 * rng.range(0.5, 1.0));
    }
    Signal out = fold_circular(clicks, loop);

    // Motor hum: a few harmonics of the mechanism's 48 Hz rotation, whole cycles per loop.
    constexpr double hum[][2] = {{48.0, 0.050}, {96.0, 0.035}, {144.0, 0.018}, {240.0, 0.010}};
    for (const auto& h : hum) {
        LoopSine osc(h[0], loop, rng.uniform());
        for (int i = 0; i < loop; ++i) {
            out[size_t(i)] += h[1] * sine_cycle(osc.phase());
            osc.advance();
        }
    }

    // Fan and film rattle, breathing at the frame rate.
    PinkNoise pink(0x9A0B);
    WhiteNoise white(0x9A0C);
    Biquad fan, fan_body, hiss;
    fan.lowpass(900.0, 0.7);
    fan_body.bandpass(380.0, 1.5);
    hiss.bandpass(2600.0, 0.8);
    Signal noise = spliced_loop(loop, 0.3, 0.2, [&](int t) {
        double frame_phase = double(wrap(t, loop)) * 24.0 / kSampleRate;
        double pulse = 1.0 + 0.25 * sine_cycle(frame_phase);
        double p = pink.next();
        return pulse * (0.10 * fan.process(p) + 0.08 * fan_body.process(p)) + 0.02 * pulse * hiss.process(white.next());
    });
    mix_into(out, noise, 1.0);
    return out;
}

// ---- NAPPE1 --------------------------------------------------------------------
// A warm pad on an open A minor chord (A2 E3 A3 C4 E4): three slightly detuned
// voices per note, harmonics falling off softly, a brightness that slowly opens and
// closes, each note swelling on its own. Whole cycles per loop, so it needs no splice.
Signal make_nappe1() {
    const int loop = samples_for(12.0);
    const double cycle_hz = 1.0 / 12.0;
    Prng rng(0x4A11);
    Signal out(size_t(loop), 0.0);
    struct Note {
        double hz, level;
    };
    constexpr Note notes[] = {{110.0, 0.85}, {164.81, 0.70}, {220.0, 0.70}, {261.63, 0.55}, {329.63, 0.45}};
    constexpr int detune[][3] = {{-2, 0, 3}, {-3, 0, 2}, {-1, 1, 3}, {-3, -1, 2}, {-2, 1, 2}};
    int index = 0;
    for (const Note& note : notes) {
        double bright_phase = rng.uniform(), bright_phase2 = rng.uniform(), swell_phase = rng.uniform();
        int swell_cycles = 1 + rng.below(2);
        for (int v = 0; v < 3; ++v) {
            double hz = fit_to_loop(note.hz, loop) + detune[index][v] * cycle_hz;
            add_loop_harmonics(out, hz, 40, 3200.0, rng, 0.0, 0.0, [&](int n, int block) {
                double u = block_seconds(block) / 12.0;
                double bright = 600.0 + 450.0 * (0.5 + 0.5 * sine_cycle(u + bright_phase)) +
                                150.0 * sine_cycle(2.0 * u + bright_phase2);
                double swell = 0.78 + 0.22 * sine_cycle(swell_cycles * u + swell_phase);
                return note.level * swell / (3.0 * std::pow(n, 0.9)) * std::exp(-(n * hz) / bright);
            });
        }
        ++index;
    }
    return out;
}

// ---- NAPPE2 --------------------------------------------------------------------
// A darker, choir-like pad (A2 E3 A3 C4): four singers per note with their own
// vibrato and detuning, harmonics shaped by slowly moving "oo"/"oh" formants, and a
// breath of formant-coloured noise.
Signal make_nappe2() {
    const int loop = samples_for(12.0);
    const double cycle_hz = 1.0 / 12.0;
    Prng rng(0x4A22);
    Signal out(size_t(loop), 0.0);
    struct Note {
        double hz, level;
    };
    constexpr Note notes[] = {{110.0, 0.9}, {164.81, 0.7}, {220.0, 0.7}, {261.63, 0.5}};
    constexpr int detune[] = {-3, -1, 1, 3};
    // Vowel formants (centre Hz, bandwidth Hz, level): "oo" and "oh".
    constexpr double vowel_u[3][3] = {{320, 120, 1.0}, {800, 150, 0.45}, {2300, 220, 0.10}};
    constexpr double vowel_o[3][3] = {{480, 120, 1.0}, {760, 150, 0.55}, {2450, 220, 0.12}};
    double morph_phase = rng.uniform();
    auto vowel = [&](double hz, double u) {
        double m = 0.5 + 0.5 * sine_cycle(u + morph_phase) * 0.8 + 0.1 * sine_cycle(3.0 * u);
        double g = 0.015;
        for (int k = 0; k < 3; ++k) {
            double centre = vowel_u[k][0] + m * (vowel_o[k][0] - vowel_u[k][0]);
            double width = vowel_u[k][1];
            double level = vowel_u[k][2] + m * (vowel_o[k][2] - vowel_u[k][2]);
            double x = (hz - centre) / (0.5 * width);
            g += level / (1.0 + x * x);
        }
        return g;
    };
    for (const Note& note : notes) {
        for (int d : detune) {
            double hz = fit_to_loop(note.hz, loop) + d * cycle_hz;
            double vibrato = rng.range(4.7, 5.7);
            double swell_phase = rng.uniform();
            add_loop_harmonics(out, hz, 30, 3000.0, rng, vibrato, 0.010, [&](int n, int block) {
                double u = block_seconds(block) / 12.0;
                double swell = 0.8 + 0.2 * sine_cycle(u + swell_phase);
                return note.level * swell / (4.0 * n) * vowel(n * hz, u);
            });
        }
    }

    PinkNoise pink(0x4A23);
    Biquad f1, f2, air;
    f1.bandpass(420.0, 3.0);
    f2.bandpass(780.0, 4.0);
    air.lowpass(2500.0, 0.7);
    Signal breath = spliced_loop(loop, 0.5, 0.2, [&](int) {
        double p = pink.next();
        return air.process(0.010 * f1.process(p) + 0.006 * f2.process(p));
    });
    mix_into(out, breath, 1.0);
    return out;
}

// ---- VENT ----------------------------------------------------------------------
// Wind: a broad band of noise whose centre and level follow the gusts, a thin
// whistle riding on the strongest gusts, a low rumble. The loop opens on a rising
// gust, because it is also played once from its start as a whoosh.
Signal make_vent() {
    const int loop = samples_for(12.0);
    Prng rng(0x7E17);
    Wander slow(rng, loop, 8);
    Wander fast(rng, loop, 24);
    // The opening gust: knots around the start held high.
    slow.knots[0] = 0.55;
    slow.knots[1] = 0.95;
    fast.knots[0] = 0.5;
    fast.knots[1] = 0.9;
    fast.knots[2] = 0.8;
    auto gust = [&](int t) {
        double w = double(wrap(t, loop));
        return std::clamp(0.15 + 0.6 * slow.at(w) + 0.35 * fast.at(w) - 0.1, 0.1, 1.0);
    };
    PinkNoise pink(0x7E18);
    WhiteNoise white(0x7E19);
    BrownNoise brown(0x7E1A);
    Biquad band, whistle, rumble, hiss, low_cut;
    rumble.lowpass(110.0, 0.7);
    hiss.highpass(3000.0, 0.7);
    low_cut.highpass(35.0, 0.7);
    Wander wobble(rng, loop, 40);
    double g = 0.0;
    return spliced_loop(loop, 0.8, 0.5, [&](int t) {
        if (((t % 32) + 32) % 32 == 0) {
            g = gust(t);
            band.bandpass(260.0 + 900.0 * g, 0.7);
            whistle.bandpass(520.0 + 650.0 * g + 120.0 * wobble.at(double(wrap(t, loop))), 14.0);
        }
        double p = pink.next();
        double w = white.next();
        double v = (0.3 + 0.7 * g) * band.process(p) * 1.3 + 0.35 * g * g * whistle.process(w) +
                   0.25 * (0.5 + 0.5 * g) * rumble.process(brown.next()) + 0.04 * g * g * hiss.process(w);
        return low_cut.process(v);
    });
}

// ---- FEU -----------------------------------------------------------------------
// A fire: a low roar that flutters, the hiss of burning gas, and crackles: mostly
// small, a few large pops, often in little clusters.
Signal make_feu() {
    const int loop = samples_for(8.0);
    Prng rng(0xF1E1);
    Wander flicker(rng, loop, 56);
    Wander surge(rng, loop, 8);
    BrownNoise brown(0xF1E2);
    PinkNoise pink(0xF1E3);
    Biquad roar, body, gas, low_cut;
    roar.lowpass(320.0, 0.8);
    body.bandpass(650.0, 0.8);
    gas.bandpass(2500.0, 0.5);
    low_cut.highpass(40.0, 0.7);
    Signal out = spliced_loop(loop, 0.5, 0.5, [&](int t) {
        double w = double(wrap(t, loop));
        double f = 0.65 + 0.35 * flicker.at(w);
        double s = 0.75 + 0.25 * surge.at(w);
        double b = brown.next();
        double p = pink.next();
        return low_cut.process(f * s * (0.9 * roar.process(b) + 0.25 * body.process(p)) + 0.05 * f * gas.process(p));
    });

    Signal crackles(size_t(loop + samples_for(0.1)), 0.0);
    double t = 0.0;
    const double length = double(loop) / kSampleRate;
    while (true) {
        t += -std::log(1.0 - rng.uniform()) / 14.0;  // about 14 events a second
        if (t >= length) break;
        int cluster = rng.below(10) < 3 ? 2 + rng.below(4) : 1;
        double at = t;
        for (int c = 0; c < cluster; ++c) {
            double size = rng.uniform();
            if (rng.below(12) == 0) {  // a pop: larger, lower, longer
                add_noise_burst(crackles, rng, at, rng.range(0.002, 0.005), rng.range(600.0, 1300.0), 1.4,
                                rng.range(0.8, 1.4));
            } else {
                add_noise_burst(crackles, rng, at, rng.range(0.0003, 0.0015), rng.range(1800.0, 6500.0), 1.2,
                                0.12 + 0.9 * size * size * size);
            }
            at += rng.range(0.008, 0.04);
        }
    }
    mix_into(out, fold_circular(crackles, loop), 1.0);
    return out;
}

// ---- MURMURE -------------------------------------------------------------------
// Many people talking at a distance: each voice is a buzz with a wandering
// intonation, shaped into vowels by three moving formants, in syllables and
// phrases with pauses, with an occasional hiss of a consonant. Far away means
// dull and smeared: a low-pass and a little room.
namespace {

struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel kVowels[] = {
    {730, 1090, 2440},  // a
    {530, 1840, 2480},  // e
    {390, 2000, 2550},  // é
    {290, 2250, 2900},  // i
    {570, 840, 2410},   // o
    {320, 870, 2240},   // ou
    {500, 1450, 2450},  // eu
};

struct Talker {
    Prng rng;
    double base_hz, formant_scale, level;
    SawOsc glottis;
    Biquad formant[3], fricative;
    OnePoleLowpass pitch_glide, f_glide[3];
    double pitch = 0, accent = 0, decline = 0;
    double target[3] = {500, 1500, 2500};
    int phase_left = 0;  // samples left in the current syllable or pause
    int syllable_length = 1;
    int syllables_left = 0;  // in the phrase
    bool speaking = false;
    double fricative_level = 0;

    Talker(uint64_t seed, double base, double scale, double lvl)
        : rng(seed), base_hz(base), formant_scale(scale), level(lvl) {
        pitch_glide.set(6.0);
        for (auto& g : f_glide) g.set(25.0);
        for (int k = 0; k < 3; ++k) f_glide[k].y = target[k];
        pitch_glide.y = base;
        fricative.highpass(3500.0, 0.7);
        phase_left = rng.below(samples_for(1.5));
    }

    void next_event() {
        if (syllables_left == 0) {
            if (speaking) {  // end of a phrase: pause
                speaking = false;
                phase_left = samples_for(rng.range(0.25, 1.1));
                return;
            }
            syllables_left = 4 + rng.below(9);
            decline = 0.0;
        }
        speaking = true;
        --syllables_left;
        syllable_length = samples_for(rng.range(0.11, 0.27));
        phase_left = syllable_length;
        const Vowel& v = kVowels[rng.below(7)];
        target[0] = v.f1 * formant_scale;
        target[1] = v.f2 * formant_scale;
        target[2] = v.f3 * formant_scale;
        accent = rng.range(-2.0, 3.0);
        decline -= 0.5;
        fricative_level = rng.below(3) == 0 ? rng.range(0.1, 0.3) : 0.0;
    }

    double next(int t) {
        if (phase_left <= 0) next_event();
        --phase_left;
        double amp = 0.0, hiss = 0.0;
        if (speaking) {
            double u = 1.0 - double(phase_left) / syllable_length;
            amp = smooth_step(u / 0.25) * smooth_step((1.0 - u) / 0.3);
            hiss = fricative_level * (1.0 - smooth_step(u / 0.2));
        }
        double semis = accent + decline;
        double hz = pitch_glide.process(base_hz * std::pow(2.0, semis / 12.0));
        if (t % 16 == 0) {
            for (int k = 0; k < 3; ++k) {
                double f = f_glide[k].process(target[k]);
                formant[k].bandpass(f, f / (70.0 + 0.06 * f));
            }
        } else {
            for (int k = 0; k < 3; ++k) f_glide[k].process(target[k]);
        }
        double src = glottis.next(hz) * amp;
        double noise = rng.bipolar();
        double voiced = formant[0].process(src) + 0.6 * formant[1].process(src) + 0.25 * formant[2].process(src);
        return level * (voiced + hiss * fricative.process(noise));
    }
};

}  // namespace

Signal make_murmure() {
    const int loop = samples_for(10.0);
    Prng rng(0x3E3E);
    std::vector<Talker> talkers;
    for (int k = 0; k < 11; ++k) {
        bool low = k % 2 == 0;
        double base = low ? rng.range(95.0, 135.0) : rng.range(175.0, 240.0);
        double scale = low ? rng.range(0.95, 1.02) : rng.range(1.1, 1.2);
        talkers.emplace_back(0x3E40 + uint64_t(k), base, scale, rng.range(0.4, 1.0));
    }
    Biquad distance1, distance2, low_cut;
    distance1.lowpass(2400.0, 0.7);
    distance2.lowpass(3200.0, 0.6);
    low_cut.highpass(130.0, 0.7);
    // A small room: three feedback combs of prime lengths smear the voices.
    constexpr int comb_length[] = {557, 743, 1061};
    std::vector<double> comb[3];
    for (int k = 0; k < 3; ++k) comb[k].assign(size_t(comb_length[k]), 0.0);
    int comb_pos[3] = {0, 0, 0};
    return spliced_loop(loop, 0.8, 1.0, [&](int t) {
        double dry = 0.0;
        for (Talker& talker : talkers) dry += talker.next(t + 1000000);
        dry = low_cut.process(distance2.process(distance1.process(dry)));
        double wet = 0.0;
        for (int k = 0; k < 3; ++k) {
            double& cell = comb[k][size_t(comb_pos[k])];
            double y = cell;
            cell = dry + 0.55 * y;
            wet += y;
            comb_pos[k] = (comb_pos[k] + 1) % comb_length[k];
        }
        return dry + 0.25 * wet;
    });
}
