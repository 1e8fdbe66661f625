#pragma once

#include "dsp/hwcore/HwCoreTraits.h"

#include <array>

namespace zarvik::dsp::hwcore
{

/** Oversampled peak clipper: drive, four-times polyphase half-band oversampling, a hard
    clipper with first-order antiderivative anti-aliasing or a soft curve, a dry/clipped mix,
    a final ceiling limit and an adaptive threshold trim, with peak meters and scope rings. */
class ClipperTC
{
public:
    ClipperTC();

    //==============================================================================
    /** Designs the half-band stages for the rate (48000 when not positive), measures the
        latency and clears the state. */
    void prepare (double sampleRate) noexcept;
    /** Clears filters, clipper memory, followers and trim; the scope rings keep running. */
    void reset() noexcept;
    /** `right` may be null for one channel. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Delay of the oversampling chain in samples with its fraction, measured on an impulse. */
    double computeLatency() const noexcept;

    /** Half-band allpass coefficients for `count` sections and transition width `transition`. */
    static void designHalfBand (double* coefficients, int count, double transition) noexcept;

    //==============================================================================
    float drive = 1.0f;      // linear input gain
    float amount = 1.0f;     // linear gain into the clipping curve
    bool mode = true;        // true: hard clipper, false: soft curve
    float softness = 0.5f;   // 0..1, shape of the soft curve
    float ceiling = 0.98855f; // linear output ceiling
    float mix = 1.0f;        // share of the clipped signal

    //==============================================================================
    static constexpr int scopeSize = 2048;

    double latency = 0.0;     // samples, with the fraction
    float inLevelDb = -90.0f;
    float outLevelDb = -90.0f;
    float clipDb = 0.0f;      // how far the drive pushes into the ceiling, dB
    std::array<float, scopeSize> scopePre {};  // driven input
    std::array<float, scopeSize> scopePost {}; // output
    int scopeIndex = 0;       // oldest entry, next to be written

    /** Current threshold trim factor (0.25..1). */
    float getTrimFactor() const noexcept { return trim; }

private:
    struct AllpassPath
    {
        int count = 0;
        std::array<double, 3> coefficient {}, x {}, y {};

        double process (double in) noexcept;
        void clear() noexcept { x.fill (0.0); y.fill (0.0); }
    };

    struct HalfBand
    {
        AllpassPath a, b;
        void load (const double* coefficients, int count) noexcept;
        void clear() noexcept { a.clear(); b.clear(); }
        double down (double u0, double u1) noexcept { return (a.process (u1) + b.process (u0)) * 0.5; }
    };

    struct Chain
    {
        HalfBand up1, up2a, up2b, down2a, down2b, down1;
        double previous = 0.0; // last clipper input, for the antiderivative
        void load (const double* stage1, const double* stage2) noexcept;
        void clear() noexcept;
    };

    double clipSample (double v, double previous, double threshold) const noexcept;
    /** Both channels, their oversampling chains side by side in the lanes of double pairs. */
    void processStereo (float* left, float* right, int numSamples) noexcept;
    /** The block's meters and the flush of the chains' states. */
    void finishBlock() noexcept;
    void clearState() noexcept;

    double sampleRate = 48000.0;
    std::array<double, 6> stage1 {};
    std::array<double, 2> stage2 {};
    std::array<Chain, 2> chains;

    float trim = 1.0f;
    int holdCounter = 0;
    float inFollower = 0.0f, outFollower = 0.0f, overFollower = 0.0f;
};

} // namespace zarvik::dsp::hwcore

namespace zarvik::dsp
{

/** The clipper's latency is the delay of its oversampling chain; its reduction is the clip amount. */
template <>
struct HwCoreTraits<hwcore::ClipperTC>
{
    static int latencyOf (const hwcore::ClipperTC& core) noexcept { return (int) std::lround (core.latency); }
    static double exactLatencyOf (const hwcore::ClipperTC& core) noexcept { return core.latency; }
    static float reductionOf (const hwcore::ClipperTC& core) noexcept { return core.clipDb; }
};

} // namespace zarvik::dsp
