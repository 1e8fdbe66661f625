#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>
#include <vector>

namespace zarvik::dsp
{
class BoundValues;
namespace hwcore
{
class DeEsserDS;
}

/** The de-esser's slice of its binder record (on, threshold, range, freq, wide, lookahead, listen). */
void writeDeEsserDSSettings (hwcore::DeEsserDS& core, const BoundValues& values) noexcept;
} // namespace zarvik::dsp

namespace zarvik::dsp::hwcore
{

/** De-esser: a band-pass detector around `freq` measures the sibilance of both channels, a soft
    gain curve turns its level above the threshold into a reduction limited by `range`, applied
    to the whole signal (wide) or as a dynamic high shelf (split). Listen plays the detected band. */
class DeEsserDS
{
public:
    //==============================================================================
    /** Stores the rate (48 kHz when not positive), derives the time constants, sizes the
        look-ahead buffers and resets. */
    void prepare (double newSampleRate);

    /** Clears buffers, filters, envelope and reduction; marks every filter for a new design and
        snaps the wide and listen amounts to their switches. */
    void reset() noexcept;

    /** Processes both channels in place; the pointers must be valid and distinct. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    float threshold = 0.4f;  // 0..1, mapped by thresholdOffsetDb
    float range = 6.0f;      // 0..24 dB, the largest reduction
    float freq = 7000.0f;    // 3000..12000 Hz, centre of the detected band
    float lookahead = 10.0f; // 0..15 ms; the detector can run ahead by at most the buffer capacity
    bool wide = false;       // reduce the whole signal instead of the shelf
    bool listen = false;     // play the normalised detected band

    //==============================================================================
    /** Threshold offset in dB for a `threshold` setting (piecewise linear, 0.4 gives 0 dB). */
    static float thresholdOffsetDb (float thresholdSetting) noexcept;

    /** Reduction in dB at a `range` of 6 dB for a band level `overDb` above the threshold offset. */
    static float reductionCurveDb (float overDb) noexcept;

    /** Gain that makes the detected band 0 dB at `freq` (valid after the first block). */
    float getBandNorm() const noexcept { return bandNorm; }

    /** Smoothed gain reduction in dB, copied to the frame's reduction meter after each block. */
    float reductionDb = 0.0f;

    /** Delay of the output: the look-ahead buffer capacity, which is 0 (the detector never runs ahead). */
    int latencySamples = 0;

private:
    static constexpr int bandSections = 5;
    using State = HwBiquad::State;

    void designBand() noexcept;
    void designShelf() noexcept;
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, envelopeDecay = 0.0f, switchSmoothing = 1.0f;

    std::array<HwBiquad, bandSections> bandFilters;
    HwBiquad shelf;
    float bandNorm = 1.0f;
    float designedFreq = -1.0f; // negative: a new design is due
    float shelfGainDb = 0.0f, shelfFreq = -1.0f;

    std::array<std::array<State, bandSections>, 2> detectorStates {}, listenStates {};
    std::array<State, 2> shelfStates {};

    float envelope = 0.0f;
    float wideAmount = 0.0f, listenAmount = 0.0f;

    int capacity = 0;
    std::array<std::vector<float>, 2> inputBuffers;
    int writeIndex = 0;
};

} // namespace zarvik::dsp::hwcore
