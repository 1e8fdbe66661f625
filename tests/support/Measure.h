#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarvik::test
{

// The measurements fail the running test, and answer NaN, when the range they are given holds
// a sample that is not a finite number or lies outside the buffer, or when two buffers
// compared differ in shape: a NaN output must never pass a "stays below" check.

float peak (const juce::AudioBuffer<float>& b, int channel, int start = 0, int length = -1);
float rms (const juce::AudioBuffer<float>& b, int channel, int start = 0, int length = -1);
float toDb (float gain);

/** Amplitude of the `hz` component of a channel (single-bin DFT over the range). */
float amplitudeAt (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start = 0, int length = -1);

/** Gain in dB that a processor applies at `hz`: amplitude of output over input. */
float gainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz, int start = 0, int length = -1);

/** Mean power in dB of the components between `loHz` and `hiHz` (averaged Hann-windowed
    periodograms of 4096 samples). An absolute scale only for comparing two buffers. */
float bandPowerDb (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double loHz, double hiHz, int start = 0, int length = -1);

/** Lag in samples (0..maxLag) at which `out` best matches `in` (cross-correlation). */
int estimateLatency (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, int maxLag);

/** Fundamental frequency estimate by autocorrelation between `minHz` and `maxHz`, 0 if unvoiced. */
double estimatePitchHz (const juce::AudioBuffer<float>& b, int channel, double sampleRate, int start, int length, double minHz = 60.0, double maxHz = 1000.0);

/** Delay in (fractional) samples of the `hz` component of `out` against `in`, from the phase
    difference, taken in 0..one period. */
double phaseDelaySamples (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz, int start = 0, int length = -1);

/** RMS of what remains after removing the best-fitting sinusoid at `hz` and any DC
    (least squares over the range): the noise, harmonics and aliasing of a tone. */
float residualAfterTone (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start = 0, int length = -1);

/** Frequency of the strongest harmonic of f0 between loHz and hiHz (a coarse spectral-envelope
    peak of a harmonic signal). */
double strongestHarmonicHz (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double f0, double loHz, double hiHz, int start = 0, int length = -1);

/** Share of voiced 2048-sample windows from `start` on whose pitch lies within 10 cents of an
    equal-tempered note (A4 = 440 Hz): how well a corrector has pulled a voice onto the notes. */
double fractionOnNotes (const juce::AudioBuffer<float>& b, int channel, double sampleRate, int start);

bool allFinite (const juce::AudioBuffer<float>& b);

/** Gain in dB at `hz` from a broadband excitation such as a log sweep: output over input
    energy in a band of +-1/12 octave around `hz`, from whole-signal spectra. */
float sweepGainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz);

/** Index of the largest magnitude sample of a channel: the delay of an impulse response. */
int impulseLatency (const juce::AudioBuffer<float>& b, int channel);

/** Delay in (fractional) samples of the impulse response that starts at `impulseAt`: where
    the band-limited curve through its samples peaks, within a sample of its largest sample.
    NaN when the response is not finite. */
double impulseDelaySamples (const juce::AudioBuffer<float>& b, int channel, int impulseAt);

/** Largest magnitude of a channel read four times oversampled (a long windowed-sinc
    interpolator between the samples), as a true-peak meter reads it. NaN when not finite. */
float truePeak4x (const juce::AudioBuffer<float>& b, int channel, int start = 0, int length = -1);

/** True when both buffers have the same shape and every sample is bitwise identical. */
bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Largest absolute sample difference between two buffers of the same shape. */
float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Largest absolute sample difference over samples start..start+length of every channel of two
    buffers with the same channel count. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int length);

} // namespace zarvik::test
