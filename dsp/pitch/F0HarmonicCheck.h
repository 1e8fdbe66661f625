#pragma once

#include "dsp/RealFft.h"

#include <complex>
#include <vector>

namespace zarvik::dsp
{

/** The network reads a few voices a whole-number ratio away from their pitch: a note whose
    second or third harmonic sits on a formant can read as that harmonic. The frame's own
    spectrum settles this case, because a true fundamental has a clear peak under the reading.

    Checks only what the spectrum shows plainly: noisy frames, where weak harmonics sink into the
    floor, keep the network's reading. A fainter fundamental counts only when the waveform
    repeats clearly better over twice the reading's period.

    A high voice read an octave (or a twelfth) low is harder: one frame of a voice whose odd
    harmonics are weak (its second harmonic on a formant) looks the same as one an octave higher.
    A reading is raised only with the frame before to go on: that frame read twice (three times)
    as high, the other multiples of the reading stand well under the raised reading's, and what
    there is at them does not keep step with those, as the harmonics of one voice do, so it is
    noise. */
class F0HarmonicCheck
{
public:
    F0HarmonicCheck();

    /** Takes the 16 kHz frame the network saw, the frequency it read and the reading settled
        for the frame just before (0 when there is none, or it was unpitched), and returns the
        frequency to use. No allocation. */
    double settle (const float* frame, int length, double hz, double previousHz = 0.0) noexcept;

private:
    void takeSpectrum() const noexcept;
    double peakNear (double hz) const noexcept;
    double floorBeside (double hz, double spacing) const noexcept;
    double bandMean (double lo, double hi) const noexcept;
    bool subharmonicsPresent (double reading, int ratio) const noexcept;
    double repeatAt (double period) const noexcept;
    double raiseToFrameBefore (double hz, double previousHz) noexcept;
    double phaseLock (double hz) noexcept;

    // The spectrum is a cache of the centred frame, filled by the first check that reads it.
    mutable RealFft fft;
    std::vector<float> window;
    mutable std::vector<float> frameWindowed, spectrum;
    mutable std::vector<RealFft::Complex> bins;
    mutable bool spectrumReady = false;
    std::vector<double> centred, lockWindow;
    std::vector<std::complex<double>> lockBasis, lockBins;
};

} // namespace zarvik::dsp
