#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <cstdint>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Modelled bucket-brigade chorus and vibrato: a companded mono copy of the input on a short
    sine-modulated delay (left and right LFOs 92 degrees apart), mixed with the dry signal. */
class ChorusCE1
{
public:
    //==============================================================================
    /** Sizes the delay lines and designs the filters for the rate (48 kHz when not positive), then resets. */
    void prepare (double newSampleRate);

    /** Clears the lines and filter states; the smoothed controls (except mix) take their targets. */
    void reset() noexcept;

    /** Processes both channels in place; a null right pointer runs the left channel as mono. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    float intensity = 0.5f;    // chorus depth knob, 0..1
    float vibDepth = 0.5f;     // vibrato depth knob, 0..1
    float vibRate = 0.5f;      // vibrato rate knob, 0..1
    float level = 0.5f;        // output level knob, 0..1 (gain (2 level)^2)
    int mode = 0;              // 0 chorus, 1 vibrato
    float mix = 1.0f;          // 0..1
    bool routedToSend = false; // on a send the chorus drops its dry path

private:
    struct Targets
    {
        float rate, depth, phaseOffset, dry, wet, outGain, mix;
    };

    Targets targets() const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;

    std::vector<float> delayLine, gainLine;
    int writeIndex = 0, mask = 0;

    HwBiquad inputHighPass, inputLowPass;
    HwBiquad outputLowPass[2][2]; // [channel][section]

    float attackCoeff = 0.0f, releaseCoeff = 0.0f, fastCoeff = 0.0f, midCoeff = 0.0f, slowCoeff = 0.0f, activityCoeff = 0.0f;
    float noiseAmplitude = 0.0f;
    int activityHold = 24000;

    float smoothRate = 0.0f, smoothDepth = 0.0f, smoothPhaseOffset = 0.0f;
    float smoothDry = 0.0f, smoothWet = 0.0f, smoothOutGain = 0.0f, smoothMix = 1.0f;
    double lfoPhase = 0.0; // radians
    float envelope = 0.08f;
    int activityCount = 0;
    float activity = 0.0f;
    std::uint32_t noiseState = 625341585u;
};

} // namespace zarvik::dsp::hwcore
