#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zarvik::test
{

/** A sine of the given frequency and peak amplitude on every channel. */
juce::AudioBuffer<float> makeSine (double sampleRate, double hz, int numSamples, int numChannels = 2, float amplitude = 0.5f);

/** A steady harmonic tone: `harmonics` partials with amplitudes 1/h, scaled so that the
    sum of the partials' amplitudes is `amplitude` (a sung-vowel stand-in for pitch tests). */
juce::AudioBuffer<float> makeHarmonicTone (double sampleRate, double hz, int numSamples, int numChannels = 1, float amplitude = 0.5f, int harmonics = 6);

/** Like makeHarmonicTone, with the pitch gliding exponentially from startHz to endHz. */
juce::AudioBuffer<float> makeHarmonicGlide (double sampleRate, double startHz, double endHz, int numSamples, int numChannels = 1, float amplitude = 0.5f, int harmonics = 6);

/** A sustained vowel: cosine harmonics of f0 (up to 5 kHz, in phase like glottal pulses) weighted by one formant resonance
    centred on formantHz (180 Hz wide) over a small flat floor. */
juce::AudioBuffer<float> makeVowel (double sampleRate, double f0, double formantHz, int numSamples, int numChannels = 1, float amplitude = 0.3f);

/** Seeded white noise with the given peak amplitude (uncorrelated channels). */
juce::AudioBuffer<float> makeNoise (int numSamples, int numChannels = 2, float amplitude = 0.5f, std::uint32_t seed = 1);

/** A single unit impulse at `position` on every channel. */
juce::AudioBuffer<float> makeImpulse (int numSamples, int position = 0, int numChannels = 2);

/** An exponential (log) sine sweep from `startHz` to `endHz` with the given peak amplitude. */
juce::AudioBuffer<float> makeLogSweep (double sampleRate, double startHz, double endHz, int numSamples, int numChannels = 2, float amplitude = 0.5f);

/** A vocal-like signal: a gliding harmonic tone (about 150-250 Hz) with formant-ish
    harmonic weights, a vibrato, syllable envelopes and short noise bursts for consonants. */
juce::AudioBuffer<float> makeVocalLike (double sampleRate, int numSamples, int numChannels = 2, std::uint32_t seed = 7);

/** The fundamental frequency of makeVocalLike at `seconds` from its start. */
double vocalLikePitchHz (double seconds);

} // namespace zarvik::test
