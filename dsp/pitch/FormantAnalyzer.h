#pragma once

#include <array>
#include <vector>

namespace zarvik::dsp
{

/** Running linear-prediction analysis of one signal: pre-emphasis, a 24-stage whitening
    lattice whose reflection coefficients glide to the newest frame's analysis. */
class FormantAnalyzer
{
public:
    static constexpr int order = 24;
    static constexpr int ringSize = 4096;

    FormantAnalyzer();

    /** Sizes the frame for the rate (24 ms, 256..4096 samples, hop of an eighth) and clears. */
    void prepare (double sampleRate);

    /** Clears the ring, the lattice and the coefficients. */
    void reset() noexcept;

    /** Feeds one sample; returns the whitened residual. */
    float push (float x) noexcept;

    /** Feeds one sample to the analysis and the coefficients' glide only, for a signal whose
        envelope is wanted but whose residual is not; returns the pre-emphasised sample. */
    float follow (float x) noexcept;

    /** Analyses the newest frame: new targets and per-sample increments. */
    void analyse() noexcept;

    /** Sets lattice states too small to matter to 0 (called after each block). */
    void flushSmallStates() noexcept;

    //==============================================================================
    const std::array<float, order>& getCoefficients() const noexcept { return current; }
    const std::array<float, order>& getTargets() const noexcept { return target; }
    int getFrameLength() const noexcept { return frameLength; }
    int getHop() const noexcept { return hop; }

private:
    double sampleRate = 44100.0;
    int frameLength = 1024;
    int hop = 128;
    std::vector<float> window, ring, work;
    std::vector<double> widened; // the windowed frame in double precision, for its autocorrelation
    int writeIndex = 0;
    int hopCounter = 0;
    float previousInput = 0.0f;
    std::array<float, order> current {}, target {}, increment {};
    std::array<float, order + 1> backward {};
    std::array<double, order + 1> smoothedR {}; // autocorrelation averaged over frames
    void setAveragingAndLagWindow() noexcept;

    double averaging = 0.0; // share of each new frame in the average (about 20 ms)
    std::array<double, order + 1> lagWindow {};
};

} // namespace zarvik::dsp
