#pragma once

#include "dsp/harmoniser/DemonPitchTracker.h"
#include "dsp/harmoniser/DemonVoice.h"
#include "dsp/pitch/FormantCorrector.h"
#include "dsp/hwcore/HwBiquad.h"

namespace zarvik::dsp
{

/** The harmoniser's settings as the engine uses them, already clamped. */
struct DemonSettings
{
    float lowerSemitones = -12.0f;
    float upperSemitones = 12.0f;
    float lowerMix = 0.8f;
    float upperMix = 0.8f;
    float dryMix = 0.0f;
    float formantShift = -6.0f;
    float growl = 0.0f;
    float sub = 0.0f;
    int subDivisor = 4;
    float width = 0.25f;
    float tone = 0.0f;
    float trimDb = 0.0f;
    int mode = 0; // 0 "Normal", 1 "Natural", 2 "Demon"
    float chorus = 0.0f;
};

/** The harmoniser's processing state: the input and voice rings, the tracker, two voices
    with formant correction, growl, sub-octave, tone shelves, separation and chorus. */
class DemonEngine
{
public:
    /** Sizes every ring and derives the coefficients for the rate (48000 when not positive), then resets. */
    void prepare (double sampleRate);

    /** Clears every state and snaps every ramp to the current settings. */
    void reset() noexcept;

    /** Takes new settings; a changed transposition restarts that voice's 40 ms ratio ramp. */
    void setSettings (const DemonSettings& newSettings) noexcept;

    /** Jumps the level, dry, sub, growl and chorus ramps and both ratios to the current settings. */
    void snapRamps() noexcept;

    /** Processes a block in place: stereo when `right` is given, else mono. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    const DemonSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return rate; }
    const DemonPitchTracker& getTracker() const noexcept { return tracker; }
    const DemonVoice& getLowerVoice() const noexcept { return lowerVoice; }
    const DemonVoice& getUpperVoice() const noexcept { return upperVoice; }
    int getToneUpdates() const noexcept { return toneUpdates; }
    int getFormantAnalyses() const noexcept { return formantAnalyses; }

    /** Largest |dry|, |lower|, |upper| and |sub| contribution of the last block. */
    float peakDry = 0.0f, peakLower = 0.0f, peakUpper = 0.0f, peakSub = 0.0f;

private:
    static float ratioOf (float semitones) noexcept;
    void setBlockTargets() noexcept;
    void updateToneFilters (float tone) noexcept;
    void analyseFormants() noexcept;
    float nextSub (float inputMagnitude, float period) noexcept;
    float colourLower (float v, float growlAmount) noexcept;
    void flushStates() noexcept;
    void renderVoice (DemonVoice& voice, std::int64_t firstNewest, const float* periods,
                      const bool* rephase, const bool* active, float* out, int n) noexcept;

    //==============================================================================
    DemonSettings settings;
    double rate = 48000.0;

    DemonRing input, lowerRing, upperRing, wetLeft, wetRight;
    DemonPitchTracker tracker;
    DemonVoice lowerVoice, upperVoice;
    FormantCorrector lowerCorrector, upperCorrector;
    FormantWindow window {};

    LinearRamp lowerLevel, upperLevel, dry, subLevel, width, trim, growl, chorus, formantOn, tone;

    hwcore::HwBiquad lowerLowShelf, lowerHighShelf, upperLowShelf, upperHighShelf;
    float lastTone = 2.0f;
    int toneCounter = 0;
    int toneUpdates = 0;

    // Separation gains cos +- sin of width x pi/4, recomputed only when the width moves.
    float lastWidth = -1.0f, widthNear = 1.0f, widthFar = 1.0f;

    float dcPole = 0.0f, dcPreviousIn = 0.0f, dcPreviousOut = 0.0f;

    float subEnvelope = 0.0f, subGated = 0.0f, subPeriod = 0.0f;
    double subPhase = 0.0;
    float subAttack = 0.0f, subRelease = 0.0f, subPeriodSmoothing = 0.0f;
    hwcore::HwBiquad subLowPass1, subLowPass2;

    float onsetFast = 0.0f, onsetSlow = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    int onsetHoldOff = 0;

    int analysisCounter = 0;
    int formantAnalyses = 0;
    float chorusPhase = 0.0f;
};

} // namespace zarvik::dsp
