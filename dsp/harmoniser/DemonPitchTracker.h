#pragma once

#include "dsp/pitch/PitchDetector.h"

#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** The harmoniser's period tracker: decimates the input to about 12 kHz, runs a YIN
    detection every 10 ms and holds the last confident period for 60 ms. */
class DemonPitchTracker
{
public:
    /** Derives the decimation, configures the detector, sizes the ring and clears. */
    void prepare (double sampleRate);

    /** Clears the ring, the counters and the held period. */
    void reset() noexcept;

    /** Feeds one input sample; may run a detection. */
    void push (float x) noexcept;

    /** The held period in input samples, or 0 when no period was accepted in the last 60 ms. */
    float periodSamples() const noexcept { return samplesSinceAccept < hold ? period : 0.0f; }

    //==============================================================================
    int getDecimation() const noexcept { return decimation; }
    int getHop() const noexcept { return hop; }
    int getHold() const noexcept { return hold; }
    const PitchDetector& getDetector() const noexcept { return detector; }

    static constexpr int neverAccepted = 1 << 30;

private:
    PitchDetector detector;
    int decimation = 4;
    int frameLength = 0;
    int hop = 1;
    int hold = 1;

    std::vector<float> ring, frame;
    std::int64_t ringMask = 0;
    std::int64_t ringWritten = 0;

    int samplesSinceAccept = neverAccepted;
    int decimationCount = 0;
    float decimationSum = 0.0f;
    int hopCounter = 0;
    float period = 0.0f;
};

} // namespace zarvik::dsp
