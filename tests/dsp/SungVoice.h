#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

/** Synthetic sung notes for judging the pitch tracker: Rosenberg glottal pulses of varied open
    and speed quotient and spectral tilt through a cascade of five formant resonators, with
    vibrato, glides, drift, jitter, shimmer and aspiration, plus breath, fricatives and room
    noise for the unvoiced side. The formant sets are ones the network was never trained on,
    and every note comes from a seeded generator, so a figure measured here is repeatable.
    With the default style, sing() and unvoiced() draw from the same distribution as the training
    script's evaluation_set (tools/train_f0_tracker.py) with another random generator: the
    tracker's figures on draws of either differ only as one draw differs from another. */
namespace zarvik::test::sung
{

constexpr double kPi = 3.14159265358979323846;

/** F1, F2 and F3 of the vowels /a e i o u/ for three voice types (the held-out sets). */
constexpr double kFormants[3][5][3] = {
    { { 768, 1333, 2522 }, { 476, 2089, 2691 }, { 342, 2322, 3000 }, { 497, 910, 2459 }, { 378, 997, 2343 } },
    { { 936, 1551, 2815 }, { 536, 2530, 3047 }, { 437, 2761, 3372 }, { 555, 1035, 2828 }, { 459, 1105, 2735 } },
    { { 1002, 1688, 2950 }, { 564, 2656, 3323 }, { 452, 3081, 3702 }, { 597, 1137, 2987 }, { 494, 1345, 2988 } },
};
enum Vowel { a = 0, e, i, o, u };

struct Tract
{
    std::array<double, 5> f {}, bw {};

    /** Response of the resonator cascade at hz (unity at 0 Hz). */
    std::complex<double> at (double hz) const
    {
        const std::complex<double> s (0.0, 2.0 * kPi * hz);
        std::complex<double> h (1.0, 0.0);
        for (size_t k = 0; k < 5; ++k)
        {
            const std::complex<double> p (-kPi * bw[k], 2.0 * kPi * f[k]);
            h *= (p * std::conj (p)) / ((s - p) * (s - std::conj (p)));
        }
        return h;
    }
};

inline double uniform (std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); }
inline bool chance (std::mt19937& rng, double p) { return uniform (rng, 0.0, 1.0) < p; }
inline double gauss (std::mt19937& rng) { return std::normal_distribution<double> (0.0, 1.0) (rng); }

/** A voice type's vowel, spread a little as real singers differ. vowel < 0 picks one at random. */
inline Tract pickTract (std::mt19937& rng, int vowel = -1)
{
    const int type = std::uniform_int_distribution<int> (0, 2) (rng);
    if (vowel < 0)
        vowel = std::uniform_int_distribution<int> (0, 4) (rng);
    Tract t;
    const double all = uniform (rng, 0.9, 1.1);
    for (size_t k = 0; k < 3; ++k)
        t.f[k] = kFormants[type][vowel][k] * all * uniform (rng, 0.95, 1.05);
    t.f[3] = t.f[2] + uniform (rng, 700, 1200);
    t.f[4] = t.f[3] + uniform (rng, 600, 1100);
    t.bw = { uniform (rng, 50, 110), uniform (rng, 60, 140), uniform (rng, 100, 200), uniform (rng, 150, 300), uniform (rng, 200, 400) };
    return t;
}

/** Unit-power noise of one colour: 0 white, 1 pink, 2 breath (through the tract), 3 fricative. */
inline std::vector<float> noise (std::mt19937& rng, int length, double fs, int kind, const Tract& tract)
{
    int order = 1;
    while ((1 << order) < length)
        ++order;
    const int n = 1 << order;
    std::vector<juce::dsp::Complex<float>> spec ((size_t) n), time ((size_t) n);
    for (auto& c : time)
        c = { (float) gauss (rng), 0.0f };
    juce::dsp::FFT fft (order);
    fft.perform (time.data(), spec.data(), false);

    Tract wide = tract;
    for (auto& b : wide.bw)
        b *= 1.5;
    const double edge = uniform (rng, 2500, 6000);
    for (int b = 0; b < n; ++b)
    {
        const double hz = std::min (b, n - b) * fs / n;
        double g = 1.0;
        if (kind == 1)
            g = 1.0 / std::sqrt (std::max (hz, 20.0) / 20.0);
        else if (kind == 2)
            g = std::abs (wide.at (hz)) * std::pow (std::max (hz, 50.0) / 1000.0, -0.5);
        else if (kind == 3)
            g = 1.0 / (1.0 + std::exp (-(hz - edge) / 300.0));
        spec[(size_t) b] *= (float) g;
    }
    fft.perform (spec.data(), time.data(), true);

    std::vector<float> out ((size_t) length);
    double power = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        out[i] = time[i].real();
        power += (double) out[i] * out[i];
    }
    const auto scale = (float) (1.0 / (std::sqrt (power / length) + 1e-12));
    for (auto& x : out)
        x *= scale;
    return out;
}

/** Harmonics 1..count of a Rosenberg glottal flow derivative, the first at unit magnitude. */
inline std::vector<std::complex<double>> glottalHarmonics (std::mt19937& rng, int count)
{
    constexpr int N = 512;
    const double oq = uniform (rng, 0.35, 0.9), sq = uniform (rng, 1.5, 4.0);
    const double tp = oq * sq / (1 + sq) * N, tn = oq / (1 + sq) * N;
    std::array<double, N> g {};
    for (int t = 0; t < N; ++t)
        g[(size_t) t] = t < tp ? 0.5 * (1 - std::cos (kPi * t / tp)) : (t < tp + tn ? std::cos (kPi * (t - tp) / (2 * tn)) : 0.0);
    std::vector<std::complex<double>> h ((size_t) count);
    for (int k = 1; k <= count; ++k)
    {
        std::complex<double> sum;
        for (int t = 0; t < N; ++t)
            sum += (g[(size_t) ((t + 1) % N)] - g[(size_t) t]) * std::polar (1.0, -2.0 * kPi * k * t / N);
        h[(size_t) k - 1] = sum;
    }
    const double first = std::abs (h[0]) + 1e-9;
    for (auto& c : h)
        c /= first;
    return h;
}

struct Note
{
    std::vector<float> x;   // host-rate samples
    std::vector<double> f0; // the true pitch of every sample, Hz (0 when unvoiced)
};

struct NoteStyle
{
    double fmin = 80.0, fmax = 1000.0;
    double onFormant = 0.3;    // share of notes with the second or third harmonic on the first formant
    double snrLo = 10.0, snrHi = 20.0;
    double fixedHz = 0.0;      // > 0: this pitch instead of a random one
    int vowel = -1;            // >= 0: this vowel
    bool modulate = true;      // vibrato, glides, drift, jitter and shimmer
};

/** One sung note of `seconds` at fs, noise added at the style's signal-to-noise ratio, peak 0.5. */
inline Note sing (std::mt19937& rng, double fs, double seconds, const NoteStyle& style = {})
{
    const int length = (int) (seconds * fs);
    const double f0 = style.fixedHz > 0.0 ? style.fixedHz : std::exp (uniform (rng, std::log (style.fmin), std::log (style.fmax)));
    auto tract = pickTract (rng, style.vowel);

    // The second or third harmonic on the first formant: where octave errors come from.
    if (chance (rng, style.onFormant))
        tract.f[0] = std::clamp (f0 * std::uniform_int_distribution<int> (2, 3) (rng) * uniform (rng, 0.97, 1.03), 200.0, 1300.0);

    const double vibRate = uniform (rng, 4.0, 7.0);
    const double vibDepth = style.modulate && chance (rng, 0.7) ? uniform (rng, 0.0, 80.0) : 0.0;
    const double vibPhase = uniform (rng, 0.0, 2 * kPi);
    const double glide = style.modulate && chance (rng, 0.3) ? 400.0 * gauss (rng) : 0.0;
    const double driftStep = style.modulate ? uniform (rng, 0.0, 0.3) * std::sqrt (16000.0 / fs) : 0.0;
    const double jitterDepth = style.modulate ? uniform (rng, 0.0, 0.02) * 2 * kPi : 0.0;
    const double shimmerDepth = style.modulate ? uniform (rng, 0.0, 0.08) : 0.0;

    constexpr int harmonics = 64;
    const auto src = glottalHarmonics (rng, harmonics);
    const double tilt = uniform (rng, 0.0, 1.2);
    std::vector<std::complex<double>> amp ((size_t) harmonics);
    for (int h = 1; h <= harmonics; ++h)
        amp[(size_t) h - 1] = f0 * h < std::min (0.48 * fs, 8000.0) ? src[(size_t) h - 1] * std::pow (h, -tilt) * tract.at (f0 * h) : 0.0;

    Note note { std::vector<float> ((size_t) length), std::vector<double> ((size_t) length) };
    std::vector<double> x ((size_t) length), phaseOf ((size_t) length);
    double phase = 0.0, drift = 0.0, power = 0.0, jitter = 0.0, gain = 1.0;
    long cycle = -1;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        drift += driftStep * gauss (rng);
        const double cents = vibDepth * std::sin (2 * kPi * vibRate * t + vibPhase) + glide * (t - seconds / 2) + drift;
        const double inst = f0 * std::pow (2.0, cents / 1200.0);
        phase += 2 * kPi * inst / fs;
        // A new cycle draws its own wobble of phase (jitter) and gain (shimmer).
        if ((long) (phase / (2 * kPi)) != cycle)
        {
            cycle = (long) (phase / (2 * kPi));
            jitter = jitterDepth * gauss (rng);
            gain = 1.0 + shimmerDepth * gauss (rng);
        }
        const double p = phase + jitter;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            if (amp[(size_t) h - 1] != 0.0)
                v += std::abs (amp[(size_t) h - 1]) * std::cos (p * h + std::arg (amp[(size_t) h - 1]));
        x[(size_t) i] = v * gain;
        phaseOf[(size_t) i] = p;
        note.f0[(size_t) i] = inst;
        power += x[(size_t) i] * x[(size_t) i];
    }

    // Breathy voice: aspiration through the tract, louder in the open phase.
    const double breathy = chance (rng, 0.4) ? uniform (rng, 0.0, 0.5) : 0.0;
    const auto asp = noise (rng, length, fs, 2, tract);
    const double rms = std::sqrt (power / length) + 1e-12;
    double voicePower = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = x[i] / rms + breathy * asp[i] * (0.5 + 0.5 * std::cos (phaseOf[i]));
        voicePower += x[i] * x[i];
    }

    // Background: white, pink or breath noise at the style's signal-to-noise ratio.
    const int kind = std::uniform_int_distribution<int> (0, 2) (rng);
    const double snr = uniform (rng, style.snrLo, style.snrHi);
    const auto bg = noise (rng, length, fs, kind, pickTract (rng));
    const double bgGain = std::sqrt (voicePower / length) * std::pow (10.0, -snr / 20.0);
    double peak = 1e-12;
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] += bgGain * bg[i];
        peak = std::max (peak, std::abs (x[i]));
    }
    for (size_t i = 0; i < x.size(); ++i)
        note.x[i] = (float) (0.5 * x[i] / peak);
    return note;
}

/** Breath through a vowel shape, a fricative, or room noise; half of them swell and fade. */
inline Note unvoiced (std::mt19937& rng, double fs, double seconds, int kind = -1, float peak = 0.5f)
{
    const int length = (int) (seconds * fs);
    if (kind < 0)
        kind = std::uniform_int_distribution<int> (0, 2) (rng);
    static constexpr int colours[3] = { 2, 3, 1 };
    auto x = noise (rng, length, fs, colours[kind], pickTract (rng));
    if (chance (rng, 0.5))
    {
        const double speed = uniform (rng, 0.8, 1.5);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] *= (float) (std::sin (kPi * std::clamp ((double) i / length * speed, 0.0, 1.0)) + 0.05);
    }
    float top = 1e-12f;
    for (auto s : x)
        top = std::max (top, std::abs (s));
    for (auto& s : x)
        s *= peak / top;
    return { std::move (x), std::vector<double> ((size_t) length, 0.0) };
}

} // namespace zarvik::test::sung
