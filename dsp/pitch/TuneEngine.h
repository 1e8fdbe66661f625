#pragma once

#include "dsp/pitch/TuneCore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zarvik::dsp
{

/** The low-latency pitch corrector: a mono signal delayed by 128 samples and corrected
    towards the notes of a key and scale, with an optional formant shift. The owner holds the
    engine through a pointer; every operation takes that owner and does nothing while it is
    empty or not prepared. */
class TuneEngine
{
public:
    /** What the owner reads after every block. */
    struct Meter
    {
        float detectedHz = 0.0f;
        bool locked = false;
        int targetNote = -1;
        float correctionCents = 0.0f;
    };

    using Owner = std::unique_ptr<TuneEngine>;

    //==============================================================================
    /** Creates a default, unprepared engine in the owner. */
    static void create (Owner& owner);
    /** Releases the engine and all its buffers. */
    static void destroy (Owner& owner) noexcept;

    /** Sizes the buffers for the block size and rate (0 or less counts as 48000), then resets. */
    static void prepare (Owner& owner, int maximumBlockSize, double sampleRate);
    /** Clears signal history and decision state; does nothing unless prepared. */
    static void reset (Owner& owner) noexcept;
    /** The delay of both the corrected output and the dry copy (128 samples). */
    static int getLatencySamples (const Owner& owner) noexcept;

    //==============================================================================
    static void setKeyAndScale (Owner& owner, int key, std::uint16_t mask) noexcept;
    static void setRetuneMs (Owner& owner, float ms) noexcept;
    static void setReferenceHz (Owner& owner, float hz) noexcept;
    static void setNoteRange (Owner& owner, int low, int high) noexcept;
    static void setAmount (Owner& owner, float amount) noexcept;
    static void setHumanize (Owner& owner, float humanize) noexcept;
    static void setFormantShift (Owner& owner, float semitones) noexcept;

    //==============================================================================
    /** Reads count mono samples and writes count corrected samples (buffers may differ). */
    static void process (Owner& owner, const float* input, float* output, int count) noexcept;
    /** The input delayed by the latency, aligned with the last processed output. */
    static void readDry (Owner& owner, float* output, int count) noexcept;
    /** The meter record, filled after every processed block. */
    static const Meter& meter (const Owner& owner) noexcept;

    //==============================================================================
    /** The core's parameter set after the last processed block (for inspection). */
    const TuneCore& getCore() const noexcept { return core; }
    bool isPrepared() const noexcept { return prepared; }

private:
    void applySettings() noexcept;

    TuneCore core;

    int key = 0;
    std::uint16_t scaleMask = 4095;
    float retuneMs = 0.0f;
    float humanize = 0.0f;
    float amount = 1.0f;
    float referenceHz = 440.0f;
    float formantShift = 0.0f;
    int lowNote = 28, highNote = 96;

    double sampleRate = 48000.0;
    int maximumBlockSize = 1;
    int latency = 0;
    std::vector<float> work;
    std::vector<float> dryRing;
    int dryMask = 0;
    int dryWrite = 0;
    int lastBlockLength = 0;
    bool prepared = false;
    Meter meterRecord;
};

} // namespace zarvik::dsp
