#pragma once

#include "dsp/hwcore/HwBiquad.h"
#include "processor/DspModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** Filter shape of one curve band, in the order of the "Shape" choice. */
enum class CurveShape : std::int32_t
{
    bell = 0,
    lowShelf,
    lowCut,
    highShelf,
    highCut,
    notch,
    bandPass,
    tiltShelf,
    flatTilt,
    allPass
};

/** Which signal a curve band filters, in the order of the band's mode choice. */
enum class CurveMode : std::int32_t
{
    stereo = 0,
    left,
    right,
    mid,
    side
};

/** Butterworth order of a cut band for each slope index ("Off" .. "72 dB/oct"). */
inline constexpr std::array<int, 11> curveSlopeOrders { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12 };

/** Up to seven second-order sections' coefficients; the band keeps the running states apart,
    so that a redesign leaves them untouched. */
struct CurveCascade
{
    static constexpr int maxSections = 7;

    using Section = hwcore::HwBiquadD;

    std::array<Section, maxSections> sections {};
    std::int32_t count = 0;
};

/** The settings of one band, in the units the band's parameters hold. */
struct CurveBandSettings
{
    bool active = false;
    std::int32_t shape = 0;
    float frequency = 1000.0f; // Hz
    float gain = 0.0f;         // dB
    float q = 0.5f;            // normalised 0..1
    std::int32_t slope = 2;    // index into curveSlopeOrders
    float dynamicRange = 0.0f; // dB, negative cuts, positive boosts
    float threshold = 0.5f;    // normalised 0..1 (-60..0 dB)
    float attack = 30.0f;      // normalised 0..100
    float release = 40.0f;     // normalised 0..100
    std::int32_t mode = 0;     // CurveMode

    bool operator== (const CurveBandSettings&) const = default;
};

/** One band: its settings, designed cascades and running filter and detector state. */
struct CurveBand
{
    CurveBandSettings settings;
    bool dirty = true;

    CurveCascade cascadeA; // left, or the one filtered signal outside Stereo mode
    CurveCascade cascadeB; // right in Stereo mode

    using State = hwcore::HwBiquadD::State;

    std::array<State, CurveCascade::maxSections> stateA {};
    std::array<State, CurveCascade::maxSections> stateB {};

    hwcore::HwBiquadD detector; // coefficients only: the band-pass the level is measured through
    std::array<State, 2> detectorState {};
    std::array<double, 2> envelope {};
    std::array<double, 2> dynamicGain {};  // dB, for cascade A and B
    std::array<double, 2> designedGain {}; // dB the cascades were last designed with

    /** Clears filters, detectors, envelopes and dynamic gains. */
    void clearState() noexcept;

    /** Sets filter, detector and envelope values too small to matter to 0, so that decaying
        states never reach the slow denormal range. */
    void flushTinyState() noexcept;
};

//==============================================================================
/** Eight-band parametric equaliser whose bell and shelf bands can also act dynamically,
    following the level that a band-pass detector at the band's frequency measures.
    Adds no latency. Keeps lock-free history rings and meters for the editor. */
class CurveModule final : public DspModule
{
public:
    static constexpr int numBands = 8;
    static constexpr int ringSize = 2048;
    static constexpr int chunkSize = 16;

    CurveModule();

    const char* name() const override { return "curve"; }
    int getLatencySamples() const override { return 0; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    //==============================================================================
    /** Stores a band's settings (band 0..7) and marks it for redesign, but only when
        something differs, so that an unchanged push never disturbs a running band.
        A value that is not finite is replaced by its default. Returns true when the settings changed. */
    bool setBand (int band, const CurveBandSettings& newSettings) noexcept;

    /** Output level in dB: below -30 gives -30 dB, above 30 is limited to 30. */
    void setOutputDb (float db) noexcept;

    /** The linear output gain that the smoothed output gain moves towards. */
    double outputGainTarget = 1.0;

    const CurveBandSettings& getBand (int band) const noexcept { return bands[(size_t) band].settings; }

    //==============================================================================
    /** Copies a history ring into `dest` (ringSize values), oldest sample first.
        Safe on any thread while the audio thread writes; a copy may mix two blocks. */
    void readRing (bool postEqualiser, float* dest) const noexcept;

    /** Dynamic gain of a band in dB as the editor shows it. Safe on any thread. */
    float getDisplayGainDb (int band) const noexcept { return displayGains[(size_t) band].load (std::memory_order_relaxed); }

    float getRmsDb (int channel) const noexcept { return rmsDb[(size_t) (channel > 0)].load (std::memory_order_relaxed); }
    float getPeakDb (int channel) const noexcept { return peakDb[(size_t) (channel > 0)].load (std::memory_order_relaxed); }

    double getSmoothedOutputGain() const noexcept { return smoothedOutputGain; }

    //==============================================================================
    /** Designs one band's cascade for an extra dynamic gain in dB. */
    static void designBand (const CurveBandSettings& s, double sampleRate, double extraGainDb, CurveCascade& out) noexcept;

    /** Butterworth high-pass or low-pass of the given order; the first section's Q is scaled by `bandQ`. */
    static void designButterworth (int order, bool highPass, double f0, double sampleRate, double bandQ, CurveCascade& out) noexcept;

    /** Corner or centre frequency actually used: 10 Hz .. 0.49 x sample rate. */
    static double cornerHz (float frequency, double sampleRate) noexcept;

    /** Q of a band from its normalised q: 0.025 x 1600^q (0 gives 0.025, 0.5 gives 1, 1 gives 40). */
    static double bandQ (float q) noexcept;

    static bool isDynamicShape (std::int32_t shape) noexcept;

private:
    //==============================================================================
    void runBands (float* left, float* right, int n) noexcept;
    void refreshBand (CurveBand& band) noexcept;
    void updateDynamics (CurveBand& band, const float* left, const float* right, int n) noexcept;
    static void filterBand (CurveBand& band, float* left, float* right, int n) noexcept;
    void writeRing (std::array<std::atomic<float>, ringSize>& ring, std::atomic<std::int32_t>& index,
                    const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void updateMeters (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    //==============================================================================
    std::array<std::atomic<float>, ringSize> preRing;
    std::atomic<std::int32_t> preIndex { 0 };
    std::array<std::atomic<float>, ringSize> postRing;
    std::atomic<std::int32_t> postIndex { 0 };

    double coreSampleRate = 48000.0;
    std::array<CurveBand, numBands> bands;
    double smoothedOutputGain = 1.0;
    std::array<std::atomic<float>, numBands> displayGains;

    double moduleSampleRate = 48000.0;
    int maxBlockSize = 512;
    std::vector<float> scratch;

    std::array<float, 2> smoothedMeanSquare { 0.0f, 0.0f };
    std::array<std::atomic<float>, 2> rmsDb;
    std::array<std::atomic<float>, 2> peakDb;

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free,
                   "editor readers rely on lock-free 32-bit values");
};

} // namespace zarvik::dsp
