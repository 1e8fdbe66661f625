/*
 * Synthesises test signals sample by sample: tones, glides, sweeps, noise, an impulse and
 * voice-like sounds. Apart from makeNoise, whose channels differ, every channel gets the same
 * samples. Signals of fixed pitch compute their phase from the sample index, while those with a
 * moving pitch accumulate it or use its closed form, so the waveform stays continuous. Random
 * parts come from a generator seeded by the caller, so a run can be repeated.
 */
#include "support/Signals.h"

#include <cmath>
#include <random>

namespace zarvik::test
{

juce::AudioBuffer<float> makeSine (double sampleRate, double hz, int numSamples, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> makeHarmonicTone (double sampleRate, double hz, int numSamples, int numChannels, float amplitude, int harmonics)
{
    // Harmonic h has weight 1/h, and dividing by the sum of the weights keeps the peak within
    // `amplitude`. Three harmonics give 1 + 0.5 + 0.333 = 1.833. `harmonics` must be at least 1,
    // or 0 / 0 yields NaN.
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    juce::AudioBuffer<float> b (numChannels, numSamples);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < numSamples; ++i)
    {
        double s = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            s += std::sin (twoPi * hz * h * i / sampleRate) / h;
        const auto v = (float) (amplitude * s / norm);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> makeHarmonicGlide (double sampleRate, double startHz, double endHz, int numSamples, int numChannels, float amplitude, int harmonics)
{
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        norm += 1.0 / h;
    juce::AudioBuffer<float> b (numChannels, numSamples);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // The frequency moves by equal ratios: 100 to 400 Hz passes 200 Hz halfway. i / numSamples
        // stays below 1, so endHz is approached but not reached. Both frequencies must be
        // positive.
        phase += twoPi * startHz * std::pow (endHz / startHz, (double) i / numSamples) / sampleRate;
        double s = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            s += std::sin (phase * h) / h;
        const auto v = (float) (amplitude * s / norm);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> makeVowel (double sampleRate, double f0, double formantHz, int numSamples, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < numSamples; ++i)
    {
        double s = 0.0;
        // f0 must be positive, or the 5000 Hz limit would never end the loop.
        for (int h = 1; f0 * h < 5000.0; ++h)
        {
            // A bell around the formant over a floor of 0.03: a harmonic on the formant weighs
            // 1.03, one 180 Hz away about 0.40. The sum is not normalised, so `amplitude` scales
            // the result but is not its peak.
            const double x = (f0 * h - formantHz) / 180.0;
            s += (0.03 + std::exp (-x * x)) * std::cos (twoPi * f0 * h * i / sampleRate);
        }
        const auto v = (float) (amplitude * s);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> makeNoise (int numSamples, int numChannels, float amplitude, std::uint32_t seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    // One generator fills the channels in turn, so they are uncorrelated, and a new length also
    // changes the later channels.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}

juce::AudioBuffer<float> makeImpulse (int numSamples, int position, int numChannels)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    // A new AudioBuffer's samples are uninitialised.
    b.clear();
    for (int ch = 0; ch < numChannels; ++ch)
        b.setSample (ch, position, 1.0f);
    return b;
}

double vocalLikePitchHz (double seconds)
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    // Swings between 150 and 250 Hz every 2.5 s, starting at 200; the 1% vibrato widens that to
    // about 148.5 to 252.5 Hz.
    const double glide = 150.0 + 100.0 * (0.5 + 0.5 * std::sin (twoPi * 0.4 * seconds));
    return glide * (1.0 + 0.01 * std::sin (twoPi * 5.5 * seconds));
}

juce::AudioBuffer<float> makeVocalLike (double sampleRate, int numSamples, int numChannels, std::uint32_t seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double syllable = 0.35; // seconds per syllable
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double f0 = vocalLikePitchHz (t);
        phase += twoPi * f0 / sampleRate;

        double voiced = 0.0;
        for (int h = 1; h <= 24; ++h)
        {
            const double fh = f0 * h;
            // Keeps harmonics below Nyquist. At 8 kHz the limit is 3600 Hz, which cuts a 300 Hz
            // voice after its 12th.
            if (fh > sampleRate * 0.45)
                break;
            // Two broad formant humps around 700 Hz and 2.4 kHz over a falling slope.
            const double w = 1.0 / h + 0.6 * std::exp (-std::pow ((fh - 700.0) / 350.0, 2.0))
                             + 0.3 * std::exp (-std::pow ((fh - 2400.0) / 600.0, 2.0));
            voiced += w * std::sin (phase * h);
        }

        // `pos` runs from 0 to 1 in each syllable. The voice swells and fades over the first 85%
        // (about 0.30 s), and noise fills the last 12%, leaving a short near-silent gap between
        // them.
        const double pos = std::fmod (t, syllable) / syllable;
        const double env = std::sin (juce::MathConstants<double>::pi * juce::jlimit (0.0, 1.0, pos / 0.85));
        const double consonant = pos > 0.88 ? 0.25 * noise (rng) : 0.0;
        const auto v = (float) (0.22 * voiced * env + consonant);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

} // namespace zarvik::test

namespace zarvik::test
{

juce::AudioBuffer<float> makeLogSweep (double sampleRate, double startHz, double endHz, int numSamples, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    const double duration = numSamples / sampleRate;
    // The phase is the integral of startHz * exp (t / duration * rate), so 100 to 1600 Hz passes
    // 400 Hz halfway. Equal frequencies make `rate` 0 and k a division by zero, so they must
    // differ.
    const double rate = std::log (endHz / startHz);
    const double k = 2.0 * juce::MathConstants<double>::pi * startHz * duration / rate;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const auto v = amplitude * (float) std::sin (k * (std::exp (t / duration * rate) - 1.0));
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

} // namespace zarvik::test
