#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** The sample processor of the low-latency tune engine: tracks the sung pitch, decides a
    target note and re-synthesises the voice from pitch-synchronous grains, 128 samples late. */
class TuneCore
{
public:
    /** The core's own parameter set, translated from the engine's user settings. */
    struct Parameters
    {
        std::array<bool, 12> noteAllowed { true, true, true, true, true, true, true, true, true, true, true, true }; // index = absolute pitch class, 0 = C
        float speed = 0.0f;     // 0 = instant correction, 1 = none
        float humanize = 0.0f;  // 0..1
        float tolerance = 0.0f; // 1 - amount
        float referenceHz = 440.0f;
        float lowestHz = 70.0f;
        float highestHz = 660.0f;
    };

    static constexpr int ringSize = 32768;
    static constexpr int analysisSize = 4096;
    static constexpr int maxGrains = 32;
    static constexpr int markCapacity = 256;

    //==============================================================================
    /** Sizes every buffer for the rate and sets the initial state; does nothing when already
        configured at this rate. */
    void configure (double sampleRate);

    /** Clears signal history and decisions (the slowly learned pitch state is kept). */
    void reset() noexcept;

    bool isConfigured() const noexcept { return configured; }

    //==============================================================================
    /** Stores the parameter set and the formant shift (semitones, -12..12). */
    void setParameters (const Parameters& p, float formantShiftSemitones) noexcept;
    const Parameters& getParameters() const noexcept { return params; }

    //==============================================================================
    /** Processes n samples in place. */
    void processBlock (float* samples, int n) noexcept;

    //==============================================================================
    int getLatency() const noexcept { return latency; }
    int getHop() const noexcept { return hop; }
    int getFrameLength() const noexcept { return frameLength; }
    int getExtraHistory() const noexcept { return extraHistory; }
    int getFilterDelay() const noexcept { return filterDelay; }
    int getActiveGrains() const noexcept { return grainCount; }
    std::int64_t getSampleCounter() const noexcept { return counter; }
    const std::vector<float>& getLowpass() const noexcept { return lowpass; }

    float getDetectedHz() const noexcept { return detectedHz; }
    bool isValid() const noexcept { return valid; }
    float getConfidence() const noexcept { return confidence; }
    /** The integer lag chosen by the newest frame analysis before refinement (0 when none). */
    int getChosenLag() const noexcept { return chosenLag; }
    bool isVoiced() const noexcept { return voiced; }
    float getCorrection() const noexcept { return correction; }
    int getPublishedNote() const noexcept { return publishedNote.load(); }
    bool getPublishedLocked() const noexcept { return publishedLocked.load(); }
    double getCurrentPitch() const noexcept { return currentPitch; }

    /** Frame analysis (runs once per hop; public so that the detector can be tested alone). */
    void analyseFrame() noexcept;
    /** A refined frequency near hz by a direct period search in the newest frame, or 0. */
    float refinePitch (float hz) const noexcept;
    /** hz blended with the frequency given by the spacing of the analysis marks. */
    float markPitch (float hz) const noexcept;

private:
    struct Grain
    {
        double centre = 0.0;
        double halfWidth = 0.0;
        double source = 0.0;
        float rate = 1.0f;
        float gain = 1.0f;
    };

    // Frame analysis helpers.
    float rawDifference (int lag) const noexcept;
    float alignedDifference (int lag, int maxLagUsed) const noexcept;
    float pairEnergy (int lag) const noexcept;
    void overwriteWithRaw (int lag, int maxLagUsed) noexcept;
    bool checkSubPeriod (int index, int& lag, float held) noexcept;
    int nearestAllowedNote (double note) const noexcept;

    // Note decision.
    void decideTarget() noexcept;
    void publish (int note, bool isLocked) noexcept;

    // Grain shifter.
    void placeAnalysisMarks() noexcept;
    void scheduleGrains (std::int64_t t) noexcept;
    void overlapAdd (std::int64_t t, double& sum, double& weightSum) noexcept;
    void addGrain (double centre, double halfWidth) noexcept;
    double pickSourceMark (double target, double limit) noexcept;
    double markPeriod() const noexcept;
    double markPositionAt (std::int64_t k) const noexcept;
    double markEnergyAt (std::int64_t k) const noexcept;
    float filteredAt (double position) const noexcept;
    float filteredAt (std::int64_t position) const noexcept { return filtered[(std::size_t) (position & (ringSize - 1))]; }

    //==============================================================================
    bool configured = false;
    double sampleRate = 48000.0;
    int h = 1, frameLength = 1024, extraHistory = 0, hop = 256, latency = 128, filterDelay = 64;
    double periodCoefficient = 0.0, formantCoefficient = 0.0, attackCoefficient = 0.0, releaseCoefficient = 0.0;

    std::vector<float> input, filtered, lowpass, analysisRing, frame, normalised, grainTemplate;
    int analysisWrite = 0;
    std::int64_t counter = 0;
    int hopCounter = 0;

    Parameters params;
    float formantShift = 0.0f;
    bool active = false;

    // Pitch analysis results.
    float detectedHz = 0.0f;
    bool valid = false;
    float confidence = 0.0f, noisiness = 0.0f, frameRms = 0.0f, previousRawHz = 0.0f, jitter = 0.0f;
    float smoothedConfidence = 0.0f, instability = 0.0f;
    int overrideCount = 0;
    int chosenLag = 0;
    int analysisMinLag = 2, analysisMaxLag = 0;

    // Decision state.
    bool voiced = false;
    int enterCount = 0, exitCount = 0;
    float rmsReference = 0.0f, anchorHz = 0.0f;
    int jumpCount = 0;
    float heldHz = 0.0f, centsOffset = 0.0f, refinedHz = 0.0f, estimateHz = 0.0f;
    float previousCents = 0.0f, changeRate = 0.0f, halfChange = 0.0f, steadiness = 1.0f;
    float stableHz = 0.0f;
    int unstableCount = 0;
    bool locked = false;
    int waitCount = 0, framesLocked = 1000;
    float previousVoicedHz = 0.0f, voicedJitter = 0.0f;
    int targetNote = -1, timeOnNote = 0;
    double noteEstimate = 57.0;
    float switchPressure = 0.0f;
    int holdOff = 0, bigCount = 0;
    float correctionAverage = 0.0f, toleranceAverage = 0.0f;
    int freezeCount = 0;
    float correction = 0.0f;
    double targetPitch = 0.0, currentPitch = 0.0, glideStep = 0.0;
    int glideSteps = 0;
    bool snapFlag = true;
    double targetPeriod = 220.0, smoothedPeriod = 220.0;
    float envelope = 0.0f, envelopeTarget = 0.0f;
    bool entryHold = false;
    double formantRatio = 1.0;
    std::atomic<int> publishedNote { -1 };
    std::atomic<bool> publishedLocked { false };

    // Grain shifter state.
    std::array<double, markCapacity> markPosition {}, markEnergy {};
    std::int64_t markCount = 0;
    double lastMark = 0.0;
    int voicedRun = 0;
    bool trackStarted = false;
    double pull = 0.0, lastPeak = 0.0;
    float grainLevel = 0.0f;
    std::int64_t sourceIndex = 0;
    double nextSynthesis = 0.0, grainHalfWidth = 200.0;
    std::array<Grain, maxGrains> grains {};
    int grainCount = 0;
};

} // namespace zarvik::dsp
