#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zarvik::dsp
{

/** The network reads a few voices a whole-number ratio away from their pitch: a note whose
    second or third harmonic sits on a formant can read as that harmonic, and a high note with
    weak odd harmonics as the octave below. The frame's own spectrum settles these cases, because
    a true fundamental has a clear peak at every harmonic.

    Checks only what the spectrum shows plainly: noisy frames, where weak harmonics sink into the
    floor, keep the network's reading. */
class F0HarmonicCheck
{
public:
    F0HarmonicCheck();

    /** Takes the 16 kHz frame the network saw and the frequency it read, and returns the
        frequency to use. No allocation. */
    double settle (const float* frame, int length, double hz) noexcept;

private:
    double peakNear (double hz) const noexcept;
    double floorBeside (double hz, double spacing) const noexcept;
    double bandMean (double lo, double hi) const noexcept;
    bool subharmonicsPresent (double reading, int ratio) const noexcept;
    bool oddHarmonicsMissing (double reading) const noexcept;

    juce::dsp::FFT fft;
    std::vector<float> window, spectrum;
};

} // namespace zarvik::dsp
