#pragma once

#include "processor/DspModule.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** The chain's output limiter: lookahead peak limiting with a ramped drive, optional true-peak
    detection, a sliding-maximum window, a soft-knee computer and three release characters. */
class LimiterModule final : public DspModule
{
public:
    LimiterModule();

    const char* name() const override { return "limiter"; }
    /** The lookahead, plus the true-peak interpolator's own delay while true peak is on. */
    int getLatencySamples() const override { return lookahead + (truePeak ? truePeakLag : 0); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    //==============================================================================
    float ceilingDb = -0.3f;
    float releaseMs = 150.0f;
    bool autoRelease = true;
    float driveDb = 0.0f;
    bool truePeak = false;
    int mode = 1; // 0 "Clean", 1 "Balanced", 2 "Loud"
    bool shortLookahead = false;

    //==============================================================================
    float reductionDb = 0.0f;
    float truePeakDb = -120.0f;

    /** Target reduction in dB for a level `overDb` above the ceiling in the given mode. */
    static float targetReductionDb (float overDb, int mode) noexcept;

    static constexpr int maxChannels = 8;
    static constexpr int truePeakTaps = 12;
    /** Samples by which the interpolated detector values trail the newest sample (rounded up). */
    static constexpr int truePeakLag = truePeakTaps / 2;

private:
    struct QueueEntry
    {
        std::int64_t sampleNumber;
        float level;
    };

    double sampleRate = 44100.0;
    int numChannels = 2;
    int lookahead = 96;

    std::array<std::vector<float>, maxChannels> delayLines;
    int delayMask = 0, writeIndex = 0;

    std::vector<QueueEntry> queue;
    int queueMask = 0, head = 0, tail = 0; // entries live in [head, tail)
    std::int64_t sampleNumber = 0;

    float appliedGain = 1.0f, fastEnvelope = 0.0f, slowEnvelope = 0.0f;

    float currentDrive = 0.0f, targetDrive = 0.0f, driveStep = 0.0f;
    int rampRemaining = 0, rampLength = 0;

    std::array<std::array<float, truePeakTaps>, 3> taps {};
    std::array<std::array<float, 2 * truePeakTaps>, maxChannels> history {};
    int historyIndex = 0;
};

} // namespace zarvik::dsp
