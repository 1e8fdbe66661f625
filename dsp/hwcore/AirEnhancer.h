#pragma once

#include <cstdint>

namespace zarvik::dsp::hwcore
{

/** Presence and air enhancer: a "mid" and a "high" filter path in parallel, each adding its
    deviation from the input, then a trim. */
class AirEnhancer
{
public:
    //==============================================================================
    /** Stores the rate (48 kHz when not positive), snaps the smoothing to the settings,
        designs every filter and clears the filter states. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the filter states; the smoothed settings and the filters stay. */
    void reset() noexcept;

    /** Designs the twelve sections and the output gain from the smoothed settings. */
    void updateFilters() noexcept;

    /** Processes both channels in place; the pointers must be valid and distinct. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    float mid = 0.0f;  // 0..1 presence amount
    float high = 0.0f; // 0..1 air amount
    float trim = 0.0f; // -12..12 dB

private:
    struct Coeffs
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    static float run (const Coeffs& c, State& s, float x) noexcept
    {
        const float y = c.b0 * x + s.s1;
        s.s1 = c.b1 * x - c.a1 * y + s.s2;
        s.s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void flushState() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double smoothMid = 0.0, smoothHigh = 0.0, smoothTrim = 0.0;
    double k = 0.0; // 20 ms time constant applied every 16 samples
    float outputGain = 1.0f;
    std::uint32_t counter = 0;

    // Stages 0-1 form the mid path (shelf, dip), stages 2-5 the high path (shelf, dip, two bells).
    Coeffs coeffs[6];
    State state[2][6];
};

} // namespace zarvik::dsp::hwcore
