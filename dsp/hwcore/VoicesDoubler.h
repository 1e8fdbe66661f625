#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace zarvik::dsp::hwcore
{

/** Modelled four-voice doubler: each voice reads the mono input from a shared line at its own
    delay, optionally detuned by a correlation-spliced two-tap shifter, and is gained and panned;
    one modulator moves all voices a quarter cycle apart. */
class VoicesDoubler
{
public:
    static constexpr int numVoices = 4;

    /** Settings of one voice. */
    struct Voice
    {
        bool on = false;
        float gain = -6.0f;   // dB, -48..24
        float pan = 0.0f;     // -1..1
        float delay = 0.0f;   // ms, 0..100
        float detune = 0.0f;  // cents, -100..100
    };

    VoicesDoubler();

    //==============================================================================
    /** Allocates the shared line for the rate (48 kHz when not above 1000 Hz), then resets. */
    void prepare (double newSampleRate);

    /** Clears the line and every voice's shifter; smoothed gains and delays snap to their targets, pans start at 0. */
    void reset() noexcept;

    /** Processes in place; with a null right pointer the left input is the source and only left is written. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The detuned read of voice `v` for one sample at base delay `delaySamples` with drift `s` per sample. */
    float pitchShift (int v, double delaySamples, double s) noexcept;

    /** The splice offset (samples) best correlated with the reference tap, searched from `windowStart` over the search range. */
    int findSplice (double base, double windowStart, double referenceTap) const noexcept;

    //==============================================================================
    bool direct = true;
    float mix = 1.0f;        // voice level, 0..1
    float width = 1.0f;      // 0..1
    int modShape = 0;        // 0 sine, 1 triangle, 2 smoothed random
    float modRate = 1.0f;    // Hz
    float modDepth = 0.0f;   // 0..1 of 2 ms
    float output = 1.0f;     // linear gain
    std::array<Voice, numVoices> voices;

    /** Peak level of each voice (0..1), published after every block for display. */
    std::array<std::atomic<float>, numVoices> voiceMeters {};

private:
    struct VoiceState
    {
        double delay = 0.0; // samples
        float gain = 0.0f, panCos = 0.0f, panSin = 0.0f, blend = 0.0f, meter = 0.0f;
        int direction = 0;
        bool reseek = true;
        double phase = 0.0, tapA = 0.0, tapB = 0.0;
        float randomPrevious = 0.0f, randomNext = 0.0f, lastPhase = 0.0f;
    };

    struct VoiceTargets
    {
        double delay, drift;
        float gain, panCos, panSin, blend;
    };

    VoiceTargets targetsOf (int v) const noexcept;

    /** What the shifter works out from a drift alone, once a block rather than every sample. */
    struct ShiftPlan
    {
        double magnitude = 0.0, period = 1.0, span = 0.0, windowStart = 0.0, step = 1.0;
        int direction = 0;
    };
    ShiftPlan planFor (double s) const noexcept;
    /** A shifter's moving parts, held in locals while a run goes through one voice. */
    struct ShifterTaps
    {
        double tapA, tapB, phase;
        int direction;
        bool reseek;
    };
    /** The shifter's step for one sample with the line's newest sample at `at` and the voice's
        blend at that sample: moves its taps (re-splicing where due) and gives the two delays to
        read; its phase is then that of the crossfade. */
    void stepShifter (ShifterTaps& taps, double d, double s, const ShiftPlan& plan, float blend, int at, double& delayA, double& delayB) const noexcept;
    /** stepShifter on voice `v`'s state at the current sample. */
    void shiftTaps (int v, double d, double s, const ShiftPlan& plan, double& delayA, double& delayB, double& phase) noexcept;
    /** The first tap's share of the crossfade at a phase of the shifter's cycle. */
    static float crossfadeWeight (double phase) noexcept;
    /** findSplice with the line's newest sample at `at`. */
    int findSpliceAt (double base, double windowStart, double referenceTap, int at) const noexcept;
    float readDelayed (double delaySamples) const noexcept;
    /** The line `delaySamples` behind the sample written at `at`. */
    float readDelayedAt (double delaySamples, int at) const noexcept;
    /** readDelayedAt for a delay known to lie from 2 samples to the line's end. */
    float readCubicAt (double delaySamples, int at) const noexcept;
#if defined(__SSE2__)
    /** readCubicAt for four samples at once, each lane the same steps as one alone. */
    __m128 readCubicFour (const double* delaysSamples, const int* at) const noexcept;
#endif

    //==============================================================================
    double sampleRate = 48000.0;
    double window = 1152.0, searchRange = 480.0; // shifter window and splice search range, samples
    std::vector<float> line;
    int mask = 0, writePos = 0;
    std::array<VoiceState, numVoices> state;
    float smoothDirect = 1.0f, smoothMix = 1.0f, smoothOutput = 1.0f;
    double modPhase = 0.0; // cycles
    float s20 = 0.0f, s50 = 0.0f, meterDecay = 0.0f;
    std::uint32_t randomState = 0x01234567u;
};

} // namespace zarvik::dsp::hwcore
