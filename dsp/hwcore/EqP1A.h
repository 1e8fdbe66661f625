#pragma once

#include "dsp/hwcore/MatchedFilters.h"

#include <cstdint>

namespace zarvik::dsp::hwcore
{

/** Modelled passive program equaliser: low boost and attenuation on one frequency, a high
    boost bell with bandwidth, a high attenuation shelf, gentle saturation and output gain. */
class EqP1A
{
public:
    //==============================================================================
    /** Designs the fixed band-limiting sections (48 kHz when not positive), then resets. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the filter states and snaps every gliding and smoothed value to its target. */
    void reset() noexcept;

    /** Processes in place; with a null right pointer only the left channel runs. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    float lowBoost = 0.0f;       // 0..10 knob
    float lowAtten = 0.0f;       // 0..10 knob
    float bandwidth = 5.0f;      // 0..10, narrow to wide
    float highBoost = 0.0f;      // 0..10 knob
    float highAtten = 0.0f;      // 0..10 knob
    float outputDb = 0.0f;       // -12..12 dB
    std::int32_t lowFreq = 2;    // 0..3: 20, 30, 60, 100 Hz
    std::int32_t highFreq = 3;   // 0..6: 3, 4, 5, 8, 10, 12, 16 kHz
    std::int32_t attenSel = 1;   // 0..2: 5, 10, 20 kHz
    bool eqIn = true;

private:
    struct Targets
    {
        double lowBoostDb, lowAttenDb, logLow, highBoostDb, logHigh, logQ, highAttenDb, logAtten;
        double eqAmount, outGain;
    };

    Targets targets() const noexcept;
    /** Samples start..end - 1 of both channels, side by side. */
    void processPairs (const Targets& t, float* left, float* right, int start, int end) noexcept;
    void designLow() noexcept;
    void designHighBell() noexcept;
    void designHighAtten() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double glideCoeff = 0.0, smoothCoeff = 0.0;

    double lowBoostDb = 0.0, lowAttenDb = 0.0, logLow = 0.0;
    double highBoostDb = 0.0, logHigh = 0.0, logQ = 0.0;
    double highAttenDb = 0.0, logAtten = 0.0;
    double eqAmount = 1.0, outGain = 1.0;

    BiquadSection inHighPass, lowBoostShelf, lowAttenShelf, highBell, highAttenShelf, outLowPass, outHighPass;
};

} // namespace zarvik::dsp::hwcore
