#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Modelled multi-head tape echo with spring reverb: a saturating record stage onto a tape loop,
    three playback heads with wow and flutter chosen by twelve modes, bass and treble shelves on
    the repeats, and two spring sections fed by the input and the heads. */
class TapeEcho201
{
public:
    /** The 44 voicing constants: head curves, modulation, record path, springs. */
    using Voicing = std::array<float, 44>;

    /** The standard voicing of the unit. */
    static const Voicing& standardVoicing() noexcept;

    /** Heads (bits 0, 1, 2 = heads 1, 2, 3) that play in each of the twelve modes. */
    static constexpr std::array<std::uint8_t, 12> headsOfMode { 1, 2, 4, 6, 1, 2, 4, 3, 6, 5, 7, 0 };

    TapeEcho201();
    explicit TapeEcho201 (const Voicing& voicing);

    //==============================================================================
    /** Sizes the tape and spring lines, designs the filters and seeds the generators (48 kHz when not positive), then resets. */
    void prepare (double newSampleRate);

    /** Clears the tape, the springs and all filter states; snaps the smoothed values (except mix) to their targets. */
    void reset() noexcept;

    /** Processes both channels in place; a null right pointer runs the left channel as mono. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Recomputes the head-curve tangents from the voicing. */
    void updateParameters() noexcept;

    /** Delay of head 0..2 in ms at a repeat rate of 0..1, without wow and flutter. */
    double headDelayMs (int head, double repeatRate) const noexcept;

    //==============================================================================
    int mode = 0;           // 0..11; 11 plays no head ("Reverb Only")
    float rate = 0.5f;      // repeat rate, 0 slowest .. 1 fastest
    float intensity = 0.35f;
    float echoVol = 0.7f;
    float reverbVol = 0.0f;
    float bass = 0.0f;      // dB, -12..12
    float treble = 0.0f;    // dB, -12..12
    float input = 0.5f;     // record level knob, gain (2 input)^2
    bool dryOn = true;      // cleared while the unit sits on a send
    float mix = 1.0f;

private:
    struct DelayBuffer
    {
        std::vector<float> data;
        int mask = 0, pos = 0, length = 1;

        void allocate (int newLength, int extra);
        void clear() noexcept;
    };

    struct Spring
    {
        DelayBuffer allpass[3];
        DelayBuffer loop;
        float dispersionX[4] {}, dispersionY[4] {};
        float lp = 0.0f;
        HwBiquad outLowPass, outHighPass;

        void prepare (double scale, double rate);
        void clear() noexcept;
        float process (float v, float lpCoeff, float feedback) noexcept;
    };

    /** Six smoothed random modulators side by side (0..2 the heads' first, 3..5 their second):
        each glides between random end points along a raised cosine of its phase. */
    struct RandomModulators
    {
        static constexpr int count = 6;
        static constexpr int maxRun = 64;
        std::uint32_t state[count] {};
        float previous[count] {}, next[count] {};
        double phase[count] {}, increment[count] {};
        double cosine[count] {}, sine[count] {}, stepCos[count] {}, stepSin[count] {}; // of pi * phase

        /** The values of the next n samples (n up to maxRun), one row a sample. */
        void advance (float (*values)[count], int n) noexcept;
    };

    struct Targets
    {
        float headGain[3];
        float feedback, drive, echoLevel, reverbLevel, inputGain, dry;
    };

    Targets targets() const noexcept;
    void designShelves() noexcept;
    float nextNoise() noexcept;
    /** The heads' cubic reads of a run of samples ahead of them, for a run whose delays all lie
        further back than it is long, from the swing of each sample and head. */
    void readHeads (float (*heads)[RandomModulators::maxRun + 3], double (*swing)[3], int run) const noexcept;

    //==============================================================================
    Voicing v {};
    double tangents[3][5] {};
    double sampleRate = 48000.0;

    std::vector<float> tape;
    int tapeMask = 0, writeIndex = 0;

    HwBiquad recordLowPass, recordHighPass;
    HwBiquad lowShelf[2], highShelf[2];
    Spring springs[2];
    RandomModulators modulators;

    float recordOnePoleCoeff = 0.0f, recordState = 0.0f;
    float fastCoeff = 0.0f, midCoeff = 0.0f, rateCoeff = 0.0f, activityCoeff = 0.0f, toneCoeff = 0.0f, springLpCoeff = 0.0f;
    double wowDepth = 0.0, flutterDepth = 0.0;
    int activityHold = 24000;
    float noiseAmplitude = 0.0f;
    std::uint32_t noiseState = 2654435769u;
    float panLeft[3] {}, panRight[3] {};

    float smoothMix = 1.0f, smoothRate = 0.5f, smoothFeedback = 0.0f, smoothDrive = 1.0f;
    float smoothEcho = 0.0f, smoothReverb = 0.0f, smoothInput = 1.0f, smoothDry = 1.0f;
    float smoothHead[3] {};
    float appliedBass = 0.0f, appliedTreble = 0.0f, designedBass = 0.0f, designedTreble = 0.0f;
    int toneCounter = 0;
    double wowPhase[3] {}, flutterPhase[3] {};
    int activityCount = 0;
    float activity = 0.0f;

    // Values that follow slowly moving settings, worked out again only when those move (not a
    // number: nothing worked out yet).
    double headDelaySamples[3] {};
    float headDelayRate = std::numeric_limits<float>::quiet_NaN();
    float normalisation = 1.0f, normalisedCount = std::numeric_limits<float>::quiet_NaN(), normalisedRunaway = 0.0f;
    float printScale = 1.0f, printInput = std::numeric_limits<float>::quiet_NaN();
    bool springsResting = false;
};

} // namespace zarvik::dsp::hwcore
