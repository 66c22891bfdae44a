// Recipes of the ten one-shot sounds. The melodic three (music box, piano, glass)
// sound A at 0 semitones, the tonic of the natural-minor melodies they play, in
// three octaves; the bell's strike note is A too, so it agrees with them and with
// the pads. Every sound starts from silence a moment after its first sample.
#include <algorithm>
#include <cmath>

#include "sound_set.hpp"

namespace {

constexpr double kA4 = 440.0;

Signal silence(double seconds) { return Signal(size_t(samples_for(seconds)), 0.0); }

// A decaying sine whose pitch slides exponentially from `from_hz` to `to_hz`
// (time constant `glide`): drops, thumps, heartbeats.
void add_sliding_tone(Signal& out, double start, double from_hz, double to_hz, double glide, double attack, double tau,
                      double amplitude) {
    SineOsc osc;
    int first = samples_for(start);
    int length = std::min<int>(int(out.size()) - first, samples_for(attack + 12.0 * tau));
    for (int k = 0; k < length; ++k) {
        double t = double(k) / kSampleRate;
        double hz = to_hz + (from_hz - to_hz) * std::exp(-t / glide);
        out[size_t(first + k)] += amplitude * attack_decay(t, attack, tau) * osc.next(hz);
    }
}

}  // namespace

// Music box: a steel tine plucked by a pin. Strong fundamental with a slow beat
// from its two nearly equal bending modes, a faint octave and twelfth from the
// comb's coupling, a bright inharmonic partial that dies fast, and the pin's tick.
Signal make_boite() {
    Signal s = silence(2.6);
    Prng rng(0xB017);
    const double pitch = 2.0 * kA4;  // A5
    add_modes(s, pitch,
              {{1.0, 1.0, 0.62, 0.9}, {2.0, 0.10, 0.35}, {3.0, 0.03, 0.20}, {5.93, 0.20, 0.09}, {8.7, 0.05, 0.04}},
              0.003, 0.0015);
    add_noise_burst(s, rng, 0.002, 0.0012, 5000.0, 1.0, 0.35);
    fade_out(s, 0.4);
    return s;
}

// Soft piano: three strings per note slightly apart, stiff-string harmonics that
// drift sharp as they rise, a mellow felt hammer, and the two-stage decay of a real
// string (a quick prompt sound and a long aftersound).
Signal make_piano() {
    Signal s = silence(3.6);
    Prng rng(0x9140);
    const double pitch = kA4;
    const double stiffness = 0.00035;
    constexpr double strings[][2] = {{0.0, 0.40}, {0.35, 0.33}, {-0.25, 0.27}};
    for (const auto& string : strings) {
        std::vector<Mode> prompt, after;
        for (int n = 1; n <= 22; ++n) {
            double ratio = n * std::sqrt(1.0 + stiffness * n * n) + string[0] / pitch;
            double a = string[1] * std::exp(-0.30 * (n - 1)) / std::pow(n, 0.8);
            prompt.push_back({ratio, 0.72 * a, 0.9 / (1.0 + 0.35 * (n - 1))});
            after.push_back({ratio, 0.28 * a, 4.0 / (1.0 + 0.25 * (n - 1))});
        }
        add_modes(s, pitch, prompt, 0.004, 0.003);
        add_modes(s, pitch, after, 0.004, 0.003);
    }
    add_noise_burst(s, rng, 0.003, 0.004, 1200.0, 0.7, 0.10);
    fade_out(s, 0.5);
    return s;
}

// Struck glass: a pure fundamental with a long ring and the slow waver of a
// slightly uneven rim, a few clear high modes, and a tiny tick of the strike.
Signal make_verre() {
    Signal s = silence(4.2);
    Prng rng(0x5E77);
    const double pitch = 4.0 * kA4;  // A6
    add_modes(s, pitch, {{1.0, 1.0, 1.35, 1.3}, {2.32, 0.22, 0.45, 2.1}, {4.25, 0.08, 0.18}, {5.8, 0.04, 0.09}}, 0.003,
              0.001);
    add_noise_burst(s, rng, 0.002, 0.0006, 7000.0, 0.8, 0.25);
    fade_out(s, 0.8);
    return s;
}

// Bell: the hum an octave below, the prime, the minor-third tierce that gives a
// bell its colour, the quint, the nominal an octave up, and higher inharmonic
// partials; the low ones ring longest and several beat slowly.
Signal make_cloche() {
    Signal s = silence(6.5);
    Prng rng(0xC10C);
    add_modes(s, kA4,
              {{0.5, 0.55, 3.2, 0.4},
               {1.0, 0.60, 2.4, 0.7},
               {1.183, 0.50, 1.9, 0.9},
               {1.506, 0.22, 1.3},
               {2.0, 0.75, 1.6, 1.1},
               {2.51, 0.22, 0.9},
               {2.66, 0.28, 0.8},
               {3.01, 0.18, 0.6},
               {4.07, 0.12, 0.4},
               {5.24, 0.08, 0.25},
               {6.6, 0.05, 0.15}},
              0.004, 0.002);
    add_noise_burst(s, rng, 0.003, 0.002, 3000.0, 0.8, 0.3);
    fade_out(s, 1.5);
    return s;
}

// Camera shutter: the open and close of the blades 55 ms apart, each a sharp tick,
// a small metallic ring and a thud of the body.
Signal make_declic() {
    Signal s = silence(0.3);
    Prng rng(0xDEC1);
    struct Click {
        double at, tick_hz, tick, ring_hz, body_hz, level;
    };
    constexpr Click clicks[] = {{0.004, 3500.0, 1.0, 2400.0, 320.0, 1.0}, {0.059, 2600.0, 0.9, 2150.0, 260.0, 0.85}};
    for (const Click& c : clicks) {
        add_noise_burst(s, rng, c.at, 0.0012, c.tick_hz, 0.9, c.tick * c.level);
        add_modes(s, c.ring_hz, {{1.0, 0.30 * c.level, 0.008}, {1.62, 0.18 * c.level, 0.005}}, c.at, 0.0003);
        add_modes(s, c.body_hz, {{1.0, 0.25 * c.level, 0.015}}, c.at, 0.0008);
    }
    fade_out(s, 0.1);
    return s;
}

// An old flash: a soft "whoomph" of noise whose brightness sinks as it dies, a low
// thump, and the fizz of burning powder fading out.
Signal make_flash() {
    Signal s = silence(1.6);
    Prng rng(0xF1A5);
    Biquad sweep;
    const double start = 0.004;
    int first = samples_for(start);
    for (int k = 0; first + k < int(s.size()); ++k) {
        double t = double(k) / kSampleRate;
        if (k % 16 == 0) sweep.lowpass(500.0 + 4500.0 * std::exp(-t / 0.15), 0.8);
        s[size_t(first + k)] += sweep.process(rng.bipolar() * attack_decay(t, 0.006, 0.18));
    }
    add_sliding_tone(s, start, 75.0, 45.0, 0.05, 0.004, 0.07, 0.45);
    for (int k = 0; k < 40; ++k) {
        double at = start + 0.01 + 0.5 * rng.uniform() * rng.uniform();
        double fade = 1.0 - (at - start) / 0.55;
        add_noise_burst(s, rng, at, rng.range(0.0003, 0.001), rng.range(3000.0, 6000.0), 1.2,
                        rng.range(0.1, 0.3) * fade);
    }
    fade_out(s, 0.4);
    return s;
}

// A water drop: the faint tick of the impact, then the ringing bubble, whose pitch
// rises as it shrinks (about 900 to 1800 Hz), and a dull low plop.
Signal make_goutte() {
    Signal s = silence(0.4);
    Prng rng(0x60DE);
    add_noise_burst(s, rng, 0.002, 0.0008, 2500.0, 1.0, 0.15);
    add_sliding_tone(s, 0.004, 900.0, 1800.0, 0.04, 0.0015, 0.045, 1.0);
    add_sliding_tone(s, 0.003, 320.0, 280.0, 0.02, 0.001, 0.010, 0.2);
    fade_out(s, 0.1);
    return s;
}

// The leader's beep: 1 kHz for two film frames, with soft edges so it does not click.
Signal make_bip() {
    Signal s = silence(2.0 / 24.0);
    for (size_t i = 0; i < s.size(); ++i) s[i] = sine_cycle(1000.0 * double(i) / kSampleRate);
    fade_in(s, 0.005);
    fade_out(s, 0.005);
    return s;
}

// A heartbeat: "lub", the longer lower closing of the large valves, then "dub",
// shorter and a little higher; each a low thump with a muffled knock of noise.
Signal make_coeur() {
    Signal s = silence(0.75);
    Prng rng(0xC0E0);
    add_sliding_tone(s, 0.01, 68.0, 48.0, 0.04, 0.008, 0.07, 1.0);
    add_noise_burst(s, rng, 0.012, 0.02, 150.0, 0.7, 0.5);
    add_sliding_tone(s, 0.29, 84.0, 60.0, 0.03, 0.006, 0.05, 0.75);
    add_noise_burst(s, rng, 0.292, 0.015, 200.0, 0.7, 0.4);
    Biquad dc, chest;
    dc.highpass(25.0, 0.7);
    chest.lowpass(550.0, 0.7);  // heard through the chest: no highs
    filter_in_place(s, dc);
    filter_in_place(s, chest);
    fade_out(s, 0.15);
    return s;
}

// A knock on wood: a short bright contact, a few wooden plate modes that die within
// tens of milliseconds, and a low body resonance.
Signal make_frappe() {
    Signal s = silence(0.25);
    Prng rng(0xF4A9);
    add_modes(s, 640.0,
              {{1.0, 1.0, 0.028}, {1.73, 0.45, 0.016}, {2.92, 0.28, 0.009}, {4.3, 0.12, 0.005}, {0.33, 0.55, 0.04}},
              0.003, 0.0008);
    add_noise_burst(s, rng, 0.002, 0.0012, 2500.0, 0.7, 0.5);
    fade_out(s, 0.08);
    return s;
}
