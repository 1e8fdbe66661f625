#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Modelled tape-style stereo delay: free or tempo-synced times up to 3.5 s, ping-pong, loop
    filters, lo-fi, five saturation characters, a quadrature modulator, and feedback up to 200 %
    held by a feedback limiter and a soft clipper. */
class SpoolDelay
{
public:
    /** Length of each synced division in beats (quarter notes), "1/64T" to "2 Bar". */
    static constexpr std::array<double, 18> divisionBeats {
        1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 3.0 / 8, 1.0 / 3, 1.0 / 2,
        3.0 / 4, 2.0 / 3, 1.0, 3.0 / 2, 4.0 / 3, 2.0, 3.0, 4.0, 8.0
    };

    //==============================================================================
    /** Allocates the lines for the rate (48 kHz when not positive), then resets. */
    void prepare (double newSampleRate);

    /** Clears the lines and filter states and snaps the smoothed values to their settings. */
    void reset() noexcept;

    /** Designs the loop filters from `hp` and `lp`. */
    void updateFilters() noexcept;

    /** Processes in place; with a null right pointer the left input feeds both lines and only left is written. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Delay targets of the left and right lines in samples for the current settings. */
    std::array<double, 2> delayTargets() const noexcept;

    /** Largest magnitude held in either line (for inspection; scans both lines). */
    float linePeak() const noexcept;

    //==============================================================================
    float time = 375.0f;     // ms, 1..3500, left (both unless dual)
    float timeR = 375.0f;    // ms, 1..3500
    bool dual = false;
    int division = 8;        // index into divisionBeats
    int sync = 0;            // 0 free ("MS"), 1 own tempo ("BPM"), 2 host tempo ("Host")
    float bpm = 120.0f;      // own tempo, 30..300
    double hostTempo = 120.0;
    float feedback = 0.6f;   // factor, 0..2
    bool pingpong = false;
    float ppWidth = 1.0f;    // 0..1
    float hp = 19.0f;        // Hz
    float lp = 20138.0f;     // Hz
    float rate = 0.1f;       // modulator Hz
    float depth = 0.0f;      // 0..1 of 2 ms
    bool lofi = false;
    int analog = 0;          // 0..4
    float mix = 1.0f;        // 0..1
    float output = 1.0f;     // linear gain
    bool filtersDirty = true;

private:
    float read (const std::vector<float>& line, double delay) const noexcept;
    float saturate (float x) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    std::vector<float> lines[2];
    int lineLength = 0, writePos = 0;

    HwBiquad highPass, lowPass, lofiLowPass; // coefficients only; each channel has its own states
    HwBiquad::State highPassState[2], lowPassState[2], lofiState[2];
    float designedHp = -1.0f, designedLp = -1.0f;

    double smoothDelay[2] { 0.0, 0.0 };
    float smoothFeedback = 0.6f, smoothMix = 1.0f, smoothOutput = 1.0f, smoothWidth = 1.0f;
    double modPhase = 0.0; // radians
    float dcIn[2] {}, dcOut[2] {};
    float limiterEnv = 0.0f;
};

} // namespace zarvik::dsp::hwcore
