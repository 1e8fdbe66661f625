#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <cstdint>

namespace zarvik
{

/** A fixed output stage that turns down sustained high-frequency excess above 5 kHz until the
    high band sits 6 dB above the low band; short sibilants and balanced speech pass untouched. */
class SibilanceStage
{
public:
    /** Coefficients and constants for the rate (48 kHz when the rate is 0 or less); clears state. */
    void prepare (double sampleRate) noexcept;

    /** Clears filters, detectors, reduction, mix and counters; keeps the coefficients. */
    void reset() noexcept;

    /** Processes the first two channels in place. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Current reduction of the high band in dB (0 or less). */
    float getReductionDb() const noexcept { return currentDb; }
    float getMix() const noexcept { return mix; }

private:
    double sampleRate = 48000.0;
    dsp::hwcore::HwBiquad lowPass, highPass; // coefficients only; the states are below
    // Per channel: low stage 1, low stage 2, high stage 1, high stage 2; two state words each.
    std::array<float, 16> states {};
    float powerSmoothing = 0.99f, attack = 0.99f, release = 0.999f;
    float highPower = 0.0f, lowPower = 0.0f;
    float currentDb = 0.0f, targetDb = 0.0f;
    float mix = 0.0f, mixSmoothing = 0.005f;
    std::int32_t triggerCounter = 0, holdCounter = 0;
    std::int32_t triggerLength = 9600, holdLength = 72000;
};

} // namespace zarvik
