#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Tape recorder: record emphasis around a tape saturator, a speed-dependent playback
    equaliser with noise floor, wow and flutter on a short tape line, and dry/wet blends, with
    the whole output delayed by a fixed head delay that is reported as latency. */
class TapeMachine
{
public:
    TapeMachine();

    //==============================================================================
    /** Sizes the lines and designs the filters for the rate (48000 when not positive), then resets. */
    void prepare (double sampleRate);
    void reset() noexcept;
    /** Both pointers must be valid and distinct. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    int type = 1;        // 0..2, tape formulation
    int cal = 1;         // 0..3: +3, +6, +7.5, +9 calibration
    int ips = 2;         // 0 "Off", 1 "7.5", 2 "15", 3 "30"
    int mode = 3;        // 0 "Thru", 1 "Input", 2 "Sync", 3 "Repro"
    float input = 0.0f;  // dB, -12..24
    float output = 0.0f; // dB, -24..12
    float mix = 1.0f;    // 0..1

    //==============================================================================
    /** Head delay in samples: round(rate x 86/48000), at least 1. */
    int latencySamples = 86;

private:
    /** The block, compiled once for the baseline processor and once for AVX2. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;
    void designFilters() noexcept;
    int designKey() const noexcept { return type * 64 + ips * 8 + mode; }
    bool playbackOn() const noexcept { return mode >= 2 && ips > 0; }
    float wetTarget() const noexcept { return mode != 0 && ips != 0 ? 1.0f : 0.0f; }

    double sampleRate = 48000.0;
    float c10 = 0.0f, c20 = 0.0f, c5 = 0.0f, c80 = 0.0f;
    int lastKey = -1;

    /** The record emphasis runs in single precision, the playback equaliser in double: its head
        bump (30-56 Hz) and low-mid peak, in transposed direct form with poles that close to 1,
        would turn single-precision round-off into noise up to -56 dB of peak at 96 kHz, and
        single-precision coefficients would move the bump by up to 0.14 dB there. */
    struct Channel
    {
        HwBiquad preEmphasis, deEmphasis;
        HwBiquadD headBump, mid, high, speedLowPass, syncLowPass;
        std::vector<float> tape, dry, in;
        float noiseLowPass = 0.0f;
    };
    std::array<Channel, 2> channels;

    /** One filter of both channels, coefficients and states in the lanes of a vector, held in
        registers over a block: single-precision filters four floats wide, double-precision
        ones in the two lanes of a pair. */
    template <typename Biquad, typename LaneType>
    struct BiquadLanes
    {
        using Lanes = LaneType;
        Biquad Channel::*filter;
        Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

        BiquadLanes (Biquad Channel::*which, const std::array<Channel, 2>& chs) noexcept : filter (which)
        {
            for (int c = 0; c < 2; ++c)
            {
                const Biquad& f = chs[(size_t) c].*which;
                b0[c] = f.b0;
                b1[c] = f.b1;
                b2[c] = f.b2;
                a1[c] = f.a1;
                a2[c] = f.a2;
                s1[c] = f.s1;
                s2[c] = f.s2;
            }
        }
        Lanes process (Lanes x) noexcept
        {
            return biquadStep (x, b0, b1, b2, a1, a2, s1, s2);
        }
        void storeTo (std::array<Channel, 2>& chs) const noexcept
        {
            for (int c = 0; c < 2; ++c)
            {
                Biquad& f = chs[(size_t) c].*filter;
                f.s1 = s1[c];
                f.s2 = s2[c];
            }
        }
    };
    using FilterLanes = BiquadLanes<HwBiquad, float __attribute__ ((vector_size (16)))>;
    using PlaybackLanes = BiquadLanes<HwBiquadD, double __attribute__ ((vector_size (16)))>;

    int tapeLength = 180, writePos = 0;
    float inputGain = 1.0f, outputGain = 1.0f, mixSmoothed = 1.0f, wet = 1.0f;
    float envelope = 0.0f, gate = 0.0f;
    std::uint32_t noiseState = 19088743u;
    double wowPhase = 0.0, flutterPhase = 0.0;
};

} // namespace zarvik::dsp::hwcore
