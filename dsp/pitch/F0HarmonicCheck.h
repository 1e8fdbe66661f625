#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zarvik::dsp
{

/** The network reads a few voices a whole-number ratio away from their pitch: a note whose
    second or third harmonic sits on a formant can read as that harmonic. The frame's own
    spectrum settles this case, because a true fundamental has a clear peak under the reading.

    Checks only what the spectrum shows plainly: noisy frames, where weak harmonics sink into the
    floor, keep the network's reading. A fainter fundamental counts only when the waveform
    repeats clearly better over twice the reading's period. A reading is never raised: a voice whose odd harmonics are
    weak (its second harmonic on a formant) looks the same as one an octave higher, and raising
    such readings broke more notes on voices the check was not tuned on than it mended. */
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
    double repeatAt (double period) const noexcept;

    juce::dsp::FFT fft;
    std::vector<float> window, spectrum;
    std::vector<double> centred;
};

} // namespace zarvik::dsp
