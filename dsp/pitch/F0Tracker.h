#pragma once

#include "dsp/hwcore/HwBiquad.h"
#include "dsp/pitch/F0Model.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarvik::dsp
{
class F0HarmonicCheck;

/** Lock-free ring of per-frame pitch results, written by one analysis thread and read by the
    audio thread. Each entry carries a tag (generation in the top 24 bits, frame index in the
    low 40) and sits on its own cache line; a reader accepts an entry only when the expected
    tag is present both before and after it reads the values. */
class F0ResultRing
{
public:
    static constexpr int size = 1024;

    F0ResultRing();

    /** Makes every entry stale. Not concurrent with publish(). */
    void clear() noexcept;

    /** Writer side: stores frame k's values under generation g. */
    void publish (std::int64_t k, std::uint32_t g, float cents, float confidence) noexcept;

    /** Reader side: frame k's values if they are present and intact for generation g. */
    bool read (std::int64_t k, std::uint32_t g, float& cents, float& confidence) const noexcept;

    static std::uint64_t makeTag (std::uint32_t g, std::int64_t k) noexcept;

private:
    struct alignas (64) Entry
    {
        std::atomic<std::uint64_t> tag { 0 };
        std::atomic<float> cents { 0.0f };
        std::atomic<float> confidence { 0.0f };
    };

    std::unique_ptr<Entry[]> entries;
};

/** Neural pitch tracker and the pitch corrector built on it.

    The audio thread feeds a 16 kHz copy of the input; a worker thread analyses one
    1024-sample frame every 10 ms with the network and publishes pitch and confidence
    through a tagged lock-free ring. The corrector reads the input back from a delay line
    at a variable speed, splicing by whole periods, to move the voice onto a note. */
class F0Tracker
{
public:
    F0Tracker();
    virtual ~F0Tracker();

    F0Tracker (const F0Tracker&) = delete;
    F0Tracker& operator= (const F0Tracker&) = delete;

    //==============================================================================
    /** Stops the worker and parses a "CRPT" model; false (and getModelError) when it is malformed. */
    bool loadModel (const void* data, std::size_t size);

    /** Why the last loadModel failed; empty after a success. */
    const std::string& getModelError() const noexcept { return model.error; }

    /** True when a model is loaded and the analysis can run, so this correction path is usable. */
    bool hasModel() const noexcept { return model.loaded && ! workerFailed; }

    /** Chooses whether start() launches the analysis thread (default) or leaves the analysis
        to analysePendingFrames(), a synchronous path for offline use and tests. */
    void setUseThread (bool shouldUseThread) noexcept { useThread = shouldUseThread; }

    /** Rebuilds everything for the rate and starts the analysis thread when a model is loaded. */
    void start (double sampleRate, int maximumBlockSize);

    /** Invalidates every result and clears the feed and the correction state. */
    void reset() noexcept;

    /** Delay of the corrected output in host-rate samples. */
    int getLatencySamples() const noexcept { return latency; }

    double getSampleRate() const noexcept { return fs; }

    //==============================================================================
    void setKeyAndScale (int key, int scaleMask) noexcept;
    void setReferenceHz (float hz) noexcept;
    void setNoteRange (int lowestNote, int highestNote) noexcept;

    //==============================================================================
    /** Feeds n samples and writes n corrected samples, delayed by the latency. */
    void process (const float* input, float* output, int n) noexcept;

    /** The dry input aligned with the last block's corrected output. */
    void readDelayedDry (float* output, int n) const noexcept;

    struct PitchReading
    {
        bool found = false;
        float cents = 0.0f;      // 1200 x log2 (f0 / 10 Hz), 0 when unpitched
        float confidence = 0.0f; // 0..1
    };

    /** The pitch at a past host-rate sample position, interpolated between frame results. */
    PitchReading readPitchAt (double hostPosition) const noexcept;

    /** Analyses frame k into the result ring under generation g; false when its samples are not all available. */
    bool analyseFrame (std::int64_t frameIndex, std::uint32_t generation) noexcept;

    /** Analyses up to two frames from k on in one network pass; returns how many were available. */
    int analyseFrames (std::int64_t frameIndex, std::uint32_t generation, int count) noexcept;

    /** Synchronous path: analyses every frame now available, as the worker thread would; returns how many. */
    int analysePendingFrames() noexcept;

    /** Synchronous path for a render that analyses after every block: the same readings as
        analysePendingFrames, but in the mixing mode a lone newest frame that no reading in the
        next block (of up to the maximum block size) can reach waits for the next call, so that
        frames go through the network in pairs; returns how many frames were analysed. */
    int analyseFramesForNextBlock() noexcept;

    /** Frames analysed since construction, by the thread or the synchronous path. */
    std::uint32_t getFramesAnalysed() const noexcept { return framesAnalysed.load (std::memory_order_acquire); }

    /** Of those, the frames that needed a network pass (a frame of digital silence does not). */
    std::uint32_t getNetworkPasses() const noexcept { return networkPasses.load (std::memory_order_acquire); }

    bool isThreadRunning() const noexcept { return worker.joinable(); }

    //==============================================================================
    // Correction settings, written by the owning module before every block.
    float retuneMs = 20.0f;   // 0 and below: instant law with overshoot
    float amount = 1.0f;      // 0..1
    float humanize = 0.0f;    // 0..1
    int correctionLaw = 1;    // 0 "Classic", 1 "Bipolar"
    int stabilize = 1;        // 0..3
    float sustain = 0.5f;     // 0..1
    bool liveMode = false;    // takes effect at the next start()

    // Tuner results, valid after every process() call.
    float pitchHz = 0.0f;
    bool tracking = false;
    int targetNote = -1;
    float correctionCents = 0.0f;

    static constexpr int hop = 160;
    static constexpr int ring16Size = 65536;

protected:
    /** Launches the analysis thread; may throw std::system_error. */
    virtual void launchWorker();

private:
    struct WorkerCursor
    {
        std::int64_t frame = 0;
        std::uint32_t generation = 0;
    };

    //==============================================================================
    void stopWorker() noexcept;
    void threadMain() noexcept;
    /** Analyses the next waiting frames (two at once when two are waiting); with mayHold, see
        analyseFramesForNextBlock. False when nothing was analysed. */
    bool workerStep (WorkerCursor& cursor, bool mayHold) noexcept;
    bool copyFrame (std::int64_t frameIndex, float* destination) const noexcept;
    std::int64_t newestFrame() const noexcept;
    void invalidateResults() noexcept;
    void clearFeed() noexcept;
    void resetCorrection() noexcept;
    void feed (float x) noexcept;

    //==============================================================================
    void controlTick (std::int64_t nominal) noexcept;
    double interpolateInput (double position) const noexcept;
    float refinePitch (std::int64_t position, float cents) noexcept;
    bool trackLivePeriod (float cents, float& refined) noexcept;
    bool gatherByParity (std::int64_t first, int length, float*& even, float*& odd) noexcept;
    int nearestAllowedNote (double midi) const noexcept;
    bool isAllowed (int note) const noexcept;
    int chooseNote (double midi, bool firstTick, double dt) noexcept;
    float correctionCentsFor (double midi, float confidence, double dt) noexcept;
    double bestJump (double from, int lo, int hi, int window, int direction, bool before, double fallback) noexcept;
    void decideSplice (std::int64_t nominal, double speed) noexcept;
    float hostSample (std::int64_t position) const noexcept;

    //==============================================================================
    F0Model model;
    bool useThread = true;
    bool workerFailed = false;

    double fs = 48000.0;
    double ratio = 3.0; // host rate / 16 kHz

    hwcore::HwBiquad antiAlias; // coefficients only: two sections in a row, each with its own state
    hwcore::HwBiquad::State antiAliasState[2];
    double decimationPhase = 0.0;
    float previousFiltered = 0.0f;

    std::unique_ptr<std::atomic<float>[]> ring16;
    std::atomic<std::uint64_t> count16 { 0 };

    F0ResultRing results;
    std::atomic<std::uint32_t> generation { 1 };
    std::atomic<bool> running { false };
    std::atomic<std::uint32_t> framesAnalysed { 0 };
    std::atomic<std::uint32_t> networkPasses { 0 };
    std::thread worker;
    WorkerCursor syncCursor;

    std::vector<float> frameBuffer, activations;
    F0Work work;
    std::unique_ptr<F0HarmonicCheck> harmonicCheck;
    // The last frame the analysing thread settled, and its reading (0 when unpitched).
    std::int64_t settledFrame = -2;
    std::uint32_t settledGeneration = 0;
    double settledHz = 0.0;
    // What the network says about a frame of digital silence, worked out once at start: such
    // frames (the gaps between takes, a stopped transport) then cost no network pass.
    float silentCents = 0.0f, silentConfidence = 0.0f;
    bool silentKnown = false;

    std::vector<float> hostRing;
    std::uint64_t hostMask = 0;
    std::uint64_t hostCount = 0;
    int latency = 3840;
    int maximumBlock = 512;
    std::vector<float> interpTable; // 513 phases x 16 taps
    std::vector<float> lagScratch;  // host-rate samples that the period searches compare
    std::vector<double> lagDistances; // their distance per lag, then room for one sweep of offsets
    std::vector<double> lagWork;      // the compared runs widened to double precision

    int key = 9;
    int scaleMask = 4095;
    float referenceHz = 440.0f;
    int lowestNote = 28, highestNote = 96;

    //==============================================================================
    // Correction state.
    int controlCountdown = 0;
    float envelope = 0.0f, envelopeCoeff = 0.0f;
    bool voiced = false;
    int target = -1;
    double timeOnNote = 0.0;
    int pendingNote = -1;
    double pendingDwell = 0.0;
    float correction = 0.0f, smoothedFraction = 1.0f, follower = 0.0f, smoothedConfidence = 0.0f;
    float movementRate = 0.0f, lastMidiCents = 0.0f;
    float refinedPitch = 0.0f, lastRawPitch = 0.0f, previousTickRaw = 0.0f;
    int refineCountdown = 0;
    bool refineValid = false;
    bool liveRefineTick = false;
    float period = 240.0f;
    float ratioCurrent = 1.0f, ratioTarget = 1.0f;
    int samplesSinceTarget = 0;
    double readPosition = 0.0, spliceTarget = 0.0;
    int spliceCountdown = 0, spliceLength = 0, spliceCooldown = 0;
    bool activeLive = false;
};

} // namespace zarvik::dsp
