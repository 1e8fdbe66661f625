#pragma once

#include "SungVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>
#include <vector>

namespace zarvik::test
{

/** Harmonic purity in dB: the power within 3 % of every harmonic of f0 below 7 kHz against the
    rest of the spectrum up to 7 kHz, from a Hann-windowed transform of the stretch. */
inline double harmonicPurityDb (const float* x, int length, double fs, double f0)
{
    constexpr double pi = 3.14159265358979323846;
    int order = 1;
    while ((1 << order) < length)
        ++order;
    const int n = 1 << order;
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (length - 1)));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    double harmonic = 0.0, rest = 0.0;
    for (int b = 1; b < n / 2; ++b)
    {
        const double hz = b * fs / n;
        if (hz > 7000.0)
            break;
        const double p = (double) data[(size_t) b] * data[(size_t) b];
        const double k = std::round (hz / f0);
        (k >= 1.0 && std::abs (hz - k * f0) < 0.03 * k * f0 ? harmonic : rest) += p;
    }
    return 10.0 * std::log10 ((harmonic + 1e-30) / (rest + 1e-30));
}

/** A held, unmodulated vowel whose second or third harmonic sits on the first formant. */
struct HeldVowel
{
    int vowel;
    double hz;
    sung::Note note;
};

/** /a/ and /o/ at five pitches from 305 to 447 Hz, 0.75 s each with 45 dB of signal to noise,
    always the same notes in the same order. */
inline std::vector<HeldVowel> heldVowelsOnTheFirstFormant (double fs)
{
    std::mt19937 rng (4104);
    std::vector<HeldVowel> notes;
    for (const int vowel : { sung::a, sung::o })
        for (const double hz : { 305.0, 340.0, 372.0, 410.0, 447.0 })
        {
            sung::NoteStyle style;
            style.fixedHz = hz;
            style.vowel = vowel;
            style.onFormant = 1.0;
            style.modulate = false;
            style.snrLo = style.snrHi = 45.0;
            notes.push_back ({ vowel, hz, sung::sing (rng, fs, 0.75, style) });
        }
    return notes;
}

} // namespace zarvik::test
