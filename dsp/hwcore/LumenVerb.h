#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Modelled stereo algorithmic reverb: twelve room modes, a colour stage, pre-delay, input and
    attack diffusers, and a sixteen-line modulated late network with three-band damping and a
    Hadamard feedback matrix, followed by high-cut and low-cut filters and a dry/wet mix. */
class LumenVerb
{
public:
    static constexpr int numLines = 16;

    /** One row of the mode table. */
    struct Mode
    {
        const char* name;
        float size, decay, treble, bass, modRate, modDepth, earlyDiffusion, lateDiffusion, stereo, earlyLevel;
        int spacing; // 0 hall, 1 room, 2 plate
    };

    static const std::array<Mode, 12> modes;

    //==============================================================================
    /** Sizes the buffers (48 kHz when not positive), sets the oscillator phases, recomputes and resets. */
    void prepare (double newSampleRate);

    /** Recomputes every derived value from the settings and clears the dirty flag. */
    void updateCoefficients() noexcept;

    /** Clears all signal state (not the oscillator phases); the mix snaps to its setting at the next block. */
    void reset() noexcept;

    /** Processes in place; with a null right pointer the left input feeds both paths and only left is written. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Derived values, for inspection. */
    int preDelaySamples() const noexcept { return preDelayLength; }
    const std::array<int, numLines>& lineLengths() const noexcept { return lineLength; }
    int lineLimit() const noexcept;
    int recomputeCount() const noexcept { return recomputes; }

    //==============================================================================
    float mix = 0.3f;
    float predelay = 0.25f;
    float decay = 0.35f;
    float size = 0.333f;
    float attack = 0.3f;
    float bassMult = 1.5f;     // x, 0.5..2
    float bassXover = 400.0f;  // Hz
    float hiShelf = -6.0f;     // dB, -24..0
    float hiFreq = 5000.0f;    // Hz
    float earlyDiff = 0.85f;
    float lateDiff = 0.6f;
    float modRate = 0.8f;      // Hz
    float modDepth = 0.3f;
    float hiCut = 16000.0f;    // Hz
    float loCut = 40.0f;       // Hz
    int color = 0;             // 0 "1970s", 1 "1980s", 2 "Now"
    int mode = 0;              // 0..11
    bool dirty = true;         // set when a setting other than mix changes

private:
    struct Buffer
    {
        std::vector<float> data;
        int mask = 0;

        void allocate (int minimumSize);
        void clear() noexcept;
    };

    struct Allpass
    {
        Buffer buffer;
        int length = 3, pos = 0;

        /** Runs the all-pass over a run of samples in place, in pieces no longer than its delay,
            so that each piece reads only what earlier pieces wrote and runs in vector lanes. */
        void processRun (float* x, int count, float g) noexcept;
    };

    struct Snapshot
    {
        float values[14];
        int color, mode;
        bool operator== (const Snapshot&) const = default;
    };

    Snapshot snapshot() const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    Snapshot computedFor {};
    int recomputes = 0;
    bool snapMix = true;

    Buffer preDelay[2];
    int preDelayPos = 0, preDelayLength = 1;
    Allpass inputDiffusers[2][6];
    // Each line's buffer ends with a copy of its first samples, so that a read of four
    // neighbouring samples never straddles the end.
    static constexpr int lineGuard = 3;
    Buffer lines[numLines];
    int lineMask = 0, lineWritePos = 0;
    Allpass lineAllpasses[numLines];
    Buffer attackBuffer[2];
    int attackPos = 0, attackLength[2] { 3, 3 };

    std::array<int, numLines> lineLength {};
    // Line k's oscillator starts k/16 of a turn after line 0's and all share one rate, so one
    // phase and the sixteen fixed offsets give every line's sine by the angle sum.
    double oscPhase = 0.0; // cycles, of line 0
    double offsetSin[numLines] {}, offsetCos[numLines] {};
    float bandLow[numLines] {}, bandMid[numLines] {}, bandHigh[numLines] {};
    float lowState[numLines] {}, midState[numLines] {};
    float weightL[numLines] {}, weightR[numLines] {};

    float colourCoeff = 1.0f, colourDrive = 0.0f, colourState[2] {};
    float earlyCoeff = 0.0f, lateCoeff = 0.0f, attackCoeff = 0.0f, earlyLevel = 0.0f;
    float split1 = 0.0f, split2 = 0.0f, outputGain = 1.0f;
    double oscStep = 0.0, modSamples = 0.0;
    HwBiquad highCut, lowCut; // coefficients only; each channel has its own states
    HwBiquad::State highCutState[2], lowCutState[2];
    float smoothMix = 0.3f;

    /** The block, compiled once for the baseline processor and once for AVX2. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;

    static constexpr int inputRun = 64;
    void processInput (const float* left, const float* right, int count, float (&early)[2][inputRun], float (&diffused)[2][inputRun]) noexcept;
};

} // namespace zarvik::dsp::hwcore
