#pragma once

#include "dsp/pitch/NotePicker.h"
#include "dsp/pitch/PitchDetector.h"
#include "dsp/pitch/VoicingClassifier.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** The classic pitch-correction engine: detects the pitch every 5 ms, picks target notes
    with hysteresis, marks the input's pitch periods and resynthesises the voice at the
    target pitch by pitch-synchronous overlap-add. Mono, delayed by outputDelay samples. */
class PitchAnalyzer
{
public:
    /** Key, scale and range the target notes are chosen from. */
    struct Settings
    {
        int key = 9;
        std::uint16_t scaleMask = 4095;
        float referenceHz = 440.0f;
        int lowNote = 28;
        int highNote = 96;
    };

    PitchAnalyzer();

    //==============================================================================
    /** Derives the sizes for the rate, allocates every buffer, then resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears all signal history and decisions; the first hop falls due after a full frame. */
    void reset() noexcept;

    //==============================================================================
    void setKeyAndScale (int key, std::uint16_t scaleMask) noexcept;
    void setReferenceHz (float hz) noexcept;
    void setNoteRange (int a, int b) noexcept;
    const Settings& getSettings() const noexcept { return settings; }

    /** Retune time in ms, kept for reference; the owner turns it into retuneCoefficient. */
    float retuneMs = 0.0f;
    /** Share of the remaining correction covered per hop (1 = at once). */
    float retuneCoefficient = 1.0f;
    /** Share of the natural deviation let through on held notes, 0..1. */
    float humanize = 0.0f;
    /** Share of the correction applied, 0..1. */
    float amount = 1.0f;

    //==============================================================================
    /** Consumes n mono samples and writes n corrected samples delayed by outputDelay;
        n must not exceed the block size given to prepare. */
    void analyse (const float* input, float* output, int n) noexcept;

    /** After analyse() for the same n: the input delayed by outputDelay, aligned with the output. */
    void readDelayedDry (float* output, int n) const noexcept;

    //==============================================================================
    /** Latency of the engine in samples. */
    int outputDelay = 0;

    int getHopSamples() const noexcept { return hopSamples; }
    int getFrameLength() const noexcept { return frameLength; }
    int getMaxPeriod() const noexcept { return maxPeriod; }

    /** Results of the newest hop. */
    PitchDetector::Result detection;
    VoicingState voicingState = VoicingState::Silent;
    bool correcting = false;
    int targetNote = -1;
    float targetHz = 0.0f;
    float correctionCents = 0.0f;
    float humanizeCents = 0.0f;

private:
    struct HopEntry
    {
        float detectedHz = 0.0f;
        float outputHz = 0.0f;
        bool voiced = false;
    };

    struct Epoch
    {
        std::int64_t position = 0;
        int segment = -1;
    };

    struct SegmentRecord
    {
        int id = -1;
        std::int64_t firstEpoch = 0;
        std::int64_t lastEpoch = -1; // -1 while the segment is open
    };

    void refreshPicker() noexcept;
    void analyseHop() noexcept;
    bool acceptEstimate (float f, float confidence) noexcept;
    void emitTracks (const HopEntry& entry) noexcept;
    void markEpochs() noexcept;
    bool placeFirstEpoch() noexcept;
    bool placeNextEpoch (std::int64_t periodAt, std::int64_t before, std::int64_t searchEnd) noexcept;
    void closeSegment() noexcept;
    void synthesise() noexcept;
    void clearResults() noexcept;

    std::int64_t newestEpoch() const noexcept { return epochs[(std::size_t) ((epochCount - 1) & epochMask)].position; }
    float& at (std::vector<float>& ring, std::int64_t position) noexcept { return ring[(std::size_t) (position & ringMask)]; }
    float at (const std::vector<float>& ring, std::int64_t position) const noexcept { return ring[(std::size_t) (position & ringMask)]; }

    //==============================================================================
    double sampleRate = 48000.0;
    int maximumBlock = 0;
    int hopSamples = 240;
    int frameLength = 1600;
    int maxPeriod = 686;

    Settings settings;
    NotePicker picker;
    PitchDetector detector;
    VoicingClassifier classifier;

    std::int64_t ringMask = 0;
    std::vector<float> inputRing, detectedTrack, targetTrack, accumulator, weights, frame;

    static constexpr int epochRingSize = 512;
    static constexpr std::int64_t epochMask = epochRingSize - 1;
    static constexpr int segmentRingSize = 64;
    std::array<Epoch, epochRingSize> epochs {};
    std::int64_t epochCount = 0;
    std::array<SegmentRecord, segmentRingSize> segments {};
    std::int64_t segmentRead = 0, segmentWrite = 0;

    std::array<HopEntry, 4> history {};
    std::int64_t historyCount = 0;

    //==============================================================================
    std::int64_t writeCount = 0, nextHop = 0, analysisPosition = 0;
    float medianPrevious = 0.0f, medianPrevious2 = 0.0f;
    double smoothedNote = -1.0;
    double offsetCents = 0.0;
    bool previousCorrected = false;
    int heldCount = 0, lastNote = -1;
    double humanizeRamp = 0.0;
    int unvoicedHops = 0;
    bool bridge = false;
    float lastDetectedHz = 0.0f, lastOutputHz = 0.0f;
    HopEntry previousEmitted;
    float polarity = 1.0f;
    int openSegment = -1, segmentCounter = 0;
    std::int64_t segmentStart = 0, segmentEnd = 0;
    bool firstEpochPlaced = false;
    std::int64_t segmentRecordIndex = -1;
    int synthesisSegment = -1;
    std::int64_t synthesisRecord = -1, synthesisCursor = 0;
    double synthesisTime = 0.0;
};

} // namespace zarvik::dsp
