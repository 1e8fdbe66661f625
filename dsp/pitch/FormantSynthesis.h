#pragma once

#include <array>

namespace zarvik::dsp
{

/** All-pole re-synthesis of a spectral envelope on a frequency-warped axis: the envelope is
    moved by the formant shift while the residual's pitch stays where it is. */
class FormantSynthesis
{
public:
    static constexpr int order = 24;

    /** Clears the filter state, the warp (0) and the loop gain (1). */
    void reset() noexcept;

    /** Sets the envelope from 24 reflection coefficients of the whitening lattice. */
    void setCoefficients (const std::array<float, order>& reflection) noexcept;

    /** Sets the envelope shift in semitones (-12..12). */
    void setWarp (float semitones) noexcept;

    /** Filters one residual sample through the warped envelope. */
    float filter (float residual) noexcept;

    /** Sets filter states too small to matter to 0 (called after each block). */
    void flushSmallStates() noexcept;

    float getWarp() const noexcept { return lambda; }
    const std::array<float, order>& getDirectForm() const noexcept { return a; }

private:
    void updateLoopGain() noexcept;

    std::array<float, order> a {};     // A(z) = 1 + sum a[j-1] z^-j
    std::array<float, order> state {}; // one state per all-pass section
    float lambda = 0.0f;
    float loopGain = 1.0f;
};

} // namespace zarvik::dsp
