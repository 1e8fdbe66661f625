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

    /** Filters one residual sample through the unwarped envelope of the given reflection
        coefficients, which may change every sample: the exact inverse of the whitening lattice
        running on the same coefficients, so a voice whitened and re-coloured with one envelope
        comes back sample for sample. */
    float filterUnwarped (float residual, const float* reflection) noexcept;

    /** Hands the filter's memory from the warped filter to the unwarped one (when the warp has
        come back to 0) or back, so that switching between them is seamless. */
    void beginUnwarped (const float* reflection) noexcept;
    void beginWarped() noexcept;

    /** Sets filter states too small to matter to 0 (called after each block). */
    void flushSmallStates() noexcept;

    float getWarp() const noexcept { return lambda; }
    const std::array<float, order>& getDirectForm() const noexcept { return a; }

private:
    void updateLoopGain() noexcept;

    std::array<float, order> a {};     // A(z) = 1 + sum a[j-1] z^-j
    std::array<float, order> state {}; // one state per all-pass section
    std::array<float, order> backward {}; // unwarped lattice: backward values one sample ago
    static constexpr int historySize = 32;
    std::array<float, historySize> history {}; // the newest outputs, for switching filters
    int historyIndex = 0;
    float lambda = 0.0f;
    float loopGain = 1.0f;
};

} // namespace zarvik::dsp
