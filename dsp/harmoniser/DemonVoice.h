#pragma once

#include "dsp/harmoniser/DemonShared.h"

#include <cstdint>

namespace zarvik::dsp
{

/** One transposed copy of the input: a two-tap rotating-delay pitch shifter whose grain
    length follows the detected period, with a short crossfade when an onset re-phases it. */
class DemonVoice
{
public:
    /** Two sweeping tap lengths in samples and the shared sweep phase (0..1). */
    struct TapState
    {
        double lengthA = 0.0;
        double lengthB = 0.0;
        double phase = 0.0;
    };

    /** Sets the ramp and crossfade lengths for the rate, then resets at `ratio`. */
    void prepare (double sampleRate, float ratio);

    /** Restores the taps to 14 ms at phase 0, ends any crossfade and snaps the ratio. */
    void reset (float ratio) noexcept;

    /** Heads the ratio ramp (40 ms) for a new transposition ratio. */
    void setRatio (float ratio) noexcept { ratioRamp.setTarget (ratio); }

    void snapRatio() noexcept { ratioRamp.snap(); }

    /** Asks the voice to restart its grains at the next sample (raised on an onset). */
    void requestRephase() noexcept { rephasePending = true; }

    /** Produces the next output sample from `input`, whose newest sample is the current one. */
    float process (const DemonRing& input, float periodSamples) noexcept;

    /** The longest run `processRun` takes. */
    static constexpr int maxRun = 64;

    /** Produces `n` (at most `maxRun`) output samples as `n` calls of `process` would, for a
        ring that already holds them all: sample j reads `input` as if its newest sample were the
        one at index `newest + j`, with the tracker's period `periods[j]`, and restarts its grains
        first when `rephase` is given and `rephase[j]` is set. */
    void processRun (const DemonRing& input, std::int64_t newest, const float* periods,
                     const bool* rephase, float* out, int n) noexcept;

    /** Grain length for a period (0 = none): an even number of periods of at least 6 ms each
        half, bounded to 8..45 ms. */
    double grainLength (float periodSamples) const noexcept;

    //==============================================================================
    const LinearRamp& getRatioRamp() const noexcept { return ratioRamp; }
    const TapState& getTaps() const noexcept { return taps; }
    int getCrossfadeCountdown() const noexcept { return crossfadeCountdown; }

private:
    /** Where one sweep reads: its two phases and their delays in samples. */
    struct TapRead
    {
        double f1, f2, delay1, delay2;
    };

    static TapRead advanceTaps (TapState& state, double advance, double length) noexcept;
    static float blendTaps (const TapRead& read, const DemonRing& input, std::int64_t newest) noexcept;
    static float blendTaps (const TapRead& read, float w1, float w2, const DemonRing& input, std::int64_t newest) noexcept;

    double rate = 48000.0;
    LinearRamp ratioRamp;
    TapState taps, fading;
    int crossfadeCountdown = 0;
    int crossfadeLength = 1;
    bool rephasePending = false;

    // The grain length and the transposition in semitones for the period and ratio they were
    // computed at; both hold between tracker updates and once the ratio ramp has landed.
    float lengthForPeriod = -1.0f, semitonesForRatio = -1.0f;
    double cachedLength = 0.0, cachedSemitones = 0.0;
};

} // namespace zarvik::dsp
