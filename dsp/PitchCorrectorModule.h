#pragma once

#include "dsp/pitch/F0Tracker.h"
#include "dsp/pitch/FormantStage.h"
#include "dsp/pitch/PitchAnalyzer.h"
#include "dsp/pitch/TuneEngine.h"
#include "processor/DspModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

class PitchCorrectorModule;

/** The pitch_* parameter values as the render step reads them; each member starts at the
    parameter's default, so a missing parameter leaves its default. */
struct PitchCorrectorParameters
{
    float on = 0.0f;
    float root = 0.0f;
    float scale = 0.0f;
    float scaleMask = -1.0f;
    float retuneMs = 0.0f;
    float humanize = 0.0f; // percent
    float law = 1.0f;
    float stabilize = 1.0f;
    float sustain = 50.0f;      // percent
    float doublerMix = 0.0f;    // percent
    float doublerWidth = 0.0f;  // percent
    float amount = 100.0f;      // percent
    float referenceHz = 440.0f;
    float rangeLow = 28.0f;
    float rangeHigh = 96.0f;
    float formant = 0.0f;
    float formantShift = 0.0f;
    float mix = 100.0f;         // percent
    bool hasLaw = true;         // false: law, stabilize, sustain and the doubler keep their values

    /** Writes the values into the module's settings with their clamps and conversions. */
    void writeTo (PitchCorrectorModule& module) const noexcept;
};

/** Pitch correction, the first module of the chain. The channels are averaged to mono and
    corrected by the neural tracker when it has a model, else by the low-latency tune engine in
    the live processing mode, else by the pitch analyser; the formant stage follows the tracker
    and the analyser. Corrected and dry signals are mixed, an optional two-voice doubler widens
    the result, and a tuner reading is published for the editor. */
class PitchCorrectorModule final : public DspModule
{
public:
    /** What the editor shows: written by the audio thread after every block, read without locks. */
    struct TunerReading
    {
        float inputHz = 0.0f;
        int targetMidi = -1;
        float cents = 0.0f;
        bool tracking = false;
    };

    /** Which engine corrects a chunk. */
    enum class Engine
    {
        tracker,
        tuneEngine,
        analyzer
    };

    PitchCorrectorModule();
    ~PitchCorrectorModule() override;

    const char* name() const override { return "pitch"; }

    /** The delay of the engine that currently runs; the doubler and the formant stage add none. */
    int getLatencySamples() const override;

    //==============================================================================
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    /** Sends changed note settings and the smoothed retune, humanize and amount to the engines. */
    void pushSettings (int numSamples) noexcept;

    /** Corrects `length` samples from `start` (at most the prepared block size). */
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length) noexcept;

    /** Feeds the doubler one sample and returns its two voices. */
    std::array<float, 2> doublerTick (float x) noexcept;

    /** Formant preservation and shift on the current chunk's wet buffer, against its dry copy. */
    void formantStage (int length, bool forcedPreservation) noexcept;

    /** The engine the next chunk will use. */
    Engine currentEngine() const noexcept;

    TunerReading getTunerReading() const noexcept;

    //==============================================================================
    // Settings, written by the render step before every block (see PitchCorrectorParameters).
    bool enabled = true;
    int key = 0;                    // 0..11, 0 = C
    std::uint16_t scaleMask = 4095; // bit i: the note i semitones above the key is allowed
    float retuneMs = 0.0f;          // -100..400
    float humanize = 0.0f;          // 0..1
    int correctionLaw = 1;
    int stabilize = 1;              // 0..3
    float sustain = 0.5f;           // 0..1
    float doublerMix = 0.0f;        // 0..1
    float doublerWidth = 0.0f;      // 0..1
    float amount = 1.0f;            // 0..1
    float referenceHz = 440.0f;     // 400..480
    int lowNote = 28, highNote = 96;
    bool formantPreservation = false;
    float formantShift = 0.0f;      // -12..12 semitones
    float mix = 1.0f;               // 0..1

    /** 1 in the processing mode "live" (low latency), 0 in "mixing"; read at every chunk, and by
        prepare for the tracker's own mode. */
    std::int32_t latencyMode = 1;
    /** The host renders offline (not in real time); taken at prepare. */
    bool offline = false;

    /** The 12-bit mask of a `pitch_scale` choice: Chromatic, Major, Minor, Minor Pentatonic. */
    static constexpr std::array<std::uint16_t, 4> scaleTable { 0xFFF, 0xAB5, 0x5AD, 0x4A9 };

    //==============================================================================
    PitchAnalyzer analyzer;
    TuneEngine::Owner tuneEngine;
    F0Tracker tracker;

private:
    bool trackerActive() const noexcept;
    void publishTuner() noexcept;

    double sampleRate = 48000.0;
    int maximumBlock = 0;
    bool prepared = false;
    bool trackerStarted = false;

    float smoothedRetune = 0.0f, smoothedHumanize = 0.0f, smoothedAmount = 1.0f;
    int sentKey = -1;
    int sentMask = -1;
    float sentReference = -1.0f;
    int sentLow = -1, sentHigh = -1;

    float enableRamp = 1.0f, mixRamp = 1.0f, rampStep = 1.0f / (0.03f * 48000.0f);

    std::vector<float> monoBuffer, wetBuffer, dryBuffer;

    struct Voice
    {
        double baseDelay = 0.0;
        double ratio = 1.0;
        double phase = 0.0;
    };

    std::vector<float> doublerRing;
    std::uint64_t doublerMask = 0;
    std::uint64_t doublerWrite = 0;
    double cycleLength = 1.0;
    std::array<Voice, 2> voices {};
    float smoothedDoublerMix = 0.0f, smoothedDoublerWidth = 0.0f;

    FormantStage formant;

    std::atomic<float> tunerHz { 0.0f };
    std::atomic<int> tunerMidi { -1 };
    std::atomic<float> tunerCents { 0.0f };
    std::atomic<bool> tunerTracking { false };
};

} // namespace zarvik::dsp
