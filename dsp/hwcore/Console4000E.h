#pragma once

#include "dsp/hwcore/HwBiquad.h"
#include "dsp/hwcore/HwCoreTraits.h"

#include <array>

namespace zarvik::dsp::hwcore
{

/** Console channel strip: line gain and polarity, high- and low-pass filters, a four-band
    equaliser in two flavours, a compressor and a gate/expander on one side chain, routing of
    filters and equaliser before or after the dynamics or into the side chain, listen, drive
    saturation, fader and trim. Switches crossfade and the filter design glides. */
class Console4000E
{
public:
    Console4000E() = default;

    //==============================================================================
    /** Computes the rate-dependent coefficients (48000 Hz when not positive), then resets. */
    void prepare (double sampleRate) noexcept;
    /** Clears all audio state and snaps every smoothed control and the design to the settings. */
    void reset() noexcept;
    /** `right` may be null or equal to `left` for one channel. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    // Positions are 0..1 knob positions the strip maps to real units itself.
    float line = 0.5f;   // -20..+20 dB
    float drive = 0.0f;  // 0..30 dB
    bool phase = false;
    float hpf = 0.0f;    // out below 0.03, else 20..350 Hz
    float lpf = 0.0f;    // out below 0.03, else 12000..3000 Hz
    bool filtSc = false;
    bool filtPre = true;
    float lfGain = 0.0f, lmfGain = 0.0f, hmfGain = 0.0f, hfGain = 0.0f; // dB, -15..15
    float lfFreq = 0.5f, lmfFreq = 0.5f, hmfFreq = 0.5f, hfFreq = 0.5f;
    float lmfQ = 0.5f, hmfQ = 0.5f;
    bool lfBell = false, hfBell = false;
    int eqType = 0;      // 0 "Black", 1 "Brown"
    bool eqIn = true;
    bool eqSc = false;
    bool eqPre = false;
    bool compIn = true;
    float compThresh = 0.3f;  // +10..-20 dB
    float compRatio = 0.5f;   // 1:1 .. limiting
    float compRelease = 0.4f; // 0.1..4 s
    bool compFast = false;
    bool link = true;
    bool gateIn = false;
    float gateThresh = 0.3f;  // -30..+10 dB
    float gateRange = 0.5f;   // 0..40 dB
    float gateRelease = 0.4f; // 0.1..4 s
    bool gateFast = false;
    int gateMode = 1;         // 0 "Exp", 1 "Gate 1", 2 "Gate 2"
    bool dynIn = true;
    bool listen = false;
    float fader = 0.0f;       // dB, mute at -59.95 and below
    float trim = 0.0f;        // dB, -20..20

    //==============================================================================
    float compReductionDb = 0.0f; // largest compressor reduction of the last block, dB
    float gateReductionDb = 0.0f; // largest gate attenuation of the last block, dB

private:
    static constexpr int numControls = 16, numPlacements = 6;
    enum Control
    {
        lineGain,
        polarity,
        faderGain,
        trimGain,
        driveDb,
        weightFiltersPre,
        weightFiltersPost,
        weightFiltersSc,
        weightEqPre,
        weightEqPost,
        weightEqSc,
        weightHighPass,
        weightLowPass,
        weightComp,
        weightGate,
        weightListen
    };

    /** The values that glide every 16 samples; frequencies and Qs geometrically. */
    struct Design
    {
        float hp, lp, fLow, fLowMid, fHighMid, fHigh;
        float gLow, gLowMid, gHighMid, gHigh;
        float qLow, qLowMid, qHighMid, qHigh;
        float threshold, slope, makeUp;
    };

    /** Biquad states of one placement: high-pass and low-pass, or the four bands; two channels. */
    struct Placement
    {
        std::array<std::array<HwBiquadD::State, 4>, 2> states {};
        bool active = false;
        void clear() noexcept;
    };

    struct Detector
    {
        float compEnvelope = 0.0f, reduction = 0.0f, gateEnvelope = 0.0f, gateGainDb = 0.0f;
        bool gateOpen = false;
        int hold = 0;
    };

    /** The block, compiled once for the baseline processor and once for AVX2. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;
    void computeTargets() noexcept;
    Design targetDesign() noexcept;
    void glideDesign() noexcept;
    void computeCoefficients() noexcept;
    int switchesKey() const noexcept { return (eqType == 0 ? 4 : 0) + (lfBell ? 2 : 0) + (hfBell ? 1 : 0); }
    static float staticReduction (float overDb, float slope) noexcept;

    double sampleRate = 48000.0;
    float lastHighPassHz = 20.0f, lastLowPassHz = 12000.0f;
    float smoothing = 0.0f, glide = 0.0f, gateDetectorRelease = 0.0f, dcCoefficient = 0.0f;

    Design current {}, target {};
    // What the coefficients were last designed from, and whether the glide has stopped moving
    // towards `settledTarget`; either lets the per-16-sample update skip work that would give
    // the same bits.
    Design designed {}, settledTarget {};
    int designedSwitches = -1;
    bool equaliserFlat = false; // every band at 0 dB: numerator and denominator the same
    bool designSettled = false;
    // The saturator's constants for the drive they were computed at.
    float cachedDrive = -1.0f, driveGain = 0.0f, driveOffset = 0.0f, driveTanhOffset = 0.0f, driveNorm = 0.0f;
    HwBiquadD highPass, lowPass, lowBand, lowMidBand, highMidBand, highBand;
    int countdown = 0;

    std::array<float, numControls> controlTarget {}, control {};
    std::array<Placement, numPlacements> placements;
    std::array<Detector, 2> detectors;
    std::array<float, 2> dcState {};
};

} // namespace zarvik::dsp::hwcore

namespace zarvik::dsp
{

/** The strip's reduction meter follows its compressor; the gate's attenuation is not shown there. */
template <>
struct HwCoreTraits<hwcore::Console4000E>
{
    static int latencyOf (const hwcore::Console4000E&) noexcept { return 0; }
    static float reductionOf (const hwcore::Console4000E& core) noexcept { return core.compReductionDb; }
};

} // namespace zarvik::dsp
