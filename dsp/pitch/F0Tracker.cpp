#include "dsp/pitch/F0Tracker.h"
#include "dsp/DspMath.h"
#include "dsp/pitch/F0HarmonicCheck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace zarvik::dsp
{
namespace
{
constexpr std::uint64_t kFrameMask = (std::uint64_t (1) << 40) - 1;
constexpr std::uint32_t kGenerationMask = 0xFFFFFFu;
constexpr int kFrameHalf = F0Model::frameLength / 2;
constexpr double kHalfReach = 60.0; // cents either side of half the reading, three bins of the network

// The worker polls quickly while audio arrives and backs off while the feed is idle
// (host stopped, plug-in bypassed), so an idle tracker does not wake every 0.8 ms for ever.
constexpr auto kPollMin = std::chrono::microseconds (800);
constexpr auto kPollMax = std::chrono::microseconds (10000);

int ceilRate (double x) noexcept
{
    return (int) std::ceil (x - 1.0e-9);
}

/** True when a quarter or more of a frame is digital silence: the edge of a take, the start of
    the feed or a stopped transport. The network, normalising such a frame, reads the edge itself
    as a confident pitch (a breath that starts after silence reads as a note), so such a frame
    counts as unpitched. A frame that is silent throughout keeps its own reading. */
bool bordersSilence (const float* frame) noexcept
{
    int zeros = 0;
    for (int i = 0; i < F0Model::frameLength; ++i)
        zeros += frame[i] == 0.0f ? 1 : 0;
    return zeros >= F0Model::frameLength / 4;
}
} // namespace

//==============================================================================
F0ResultRing::F0ResultRing() : entries (new Entry[size]) {}

void F0ResultRing::clear() noexcept
{
    for (int i = 0; i < size; ++i)
        entries[(size_t) i].tag.store (0, std::memory_order_release);
}

std::uint64_t F0ResultRing::makeTag (std::uint32_t g, std::int64_t k) noexcept
{
    return ((std::uint64_t) (g & kGenerationMask) << 40) | ((std::uint64_t) k & kFrameMask);
}

void F0ResultRing::publish (std::int64_t k, std::uint32_t g, float cents, float confidence) noexcept
{
    // Seqlock-style: the tag is cleared before the values change, so a reader holding the
    // old tag sees it vanish instead of accepting half-written values.
    auto& e = entries[(size_t) (k & (size - 1))];
    e.tag.store (0, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    e.cents.store (cents, std::memory_order_relaxed);
    e.confidence.store (confidence, std::memory_order_relaxed);
    e.tag.store (makeTag (g, k), std::memory_order_release);
}

bool F0ResultRing::read (std::int64_t k, std::uint32_t g, float& cents, float& confidence) const noexcept
{
    if (k < 0)
        return false;
    const auto& e = entries[(size_t) (k & (size - 1))];
    const auto expected = makeTag (g, k);
    if (e.tag.load (std::memory_order_acquire) != expected)
        return false;
    const float c = e.cents.load (std::memory_order_relaxed);
    const float p = e.confidence.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    if (e.tag.load (std::memory_order_relaxed) != expected)
        return false;
    cents = c;
    confidence = p;
    return true;
}

//==============================================================================
F0Tracker::F0Tracker() : harmonicCheck (std::make_unique<F0HarmonicCheck>()) {}

F0Tracker::~F0Tracker()
{
    stopWorker();
}

//==============================================================================
bool F0Tracker::loadModel (const void* data, std::size_t size)
{
    stopWorker();
    workerFailed = false;
    return model.parse (data, size);
}

void F0Tracker::stopWorker() noexcept
{
    running.store (false, std::memory_order_release);
    if (worker.joinable())
        worker.join();
}

void F0Tracker::launchWorker()
{
    worker = std::thread ([this] { threadMain(); });
}

void F0Tracker::start (double sampleRate, int maximumBlockSize)
{
    stopWorker();
    fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    ratio = fs / 16000.0;

    const double fc = std::min (0.45 * fs, 7000.0);
    antiAlias.setLowPass (fc, std::sqrt (2.0) / 2.0, fs);

    std::size_t hostSize = 1;
    while ((double) hostSize < 2.5 * fs)
        hostSize <<= 1;
    hostRing.assign (hostSize, 0.0f);
    hostMask = hostSize - 1;

    activeLive = liveMode;
    latency = activeLive ? std::max (16, ceilRate (0.002 * fs)) : ceilRate (0.08 * fs);
    envelopeCoeff = (float) std::exp (-1.0 / (0.02 * fs));

    if (ring16 == nullptr)
        ring16.reset (new std::atomic<float>[ring16Size]);
    for (int i = 0; i < ring16Size; ++i)
        ring16[(size_t) i].store (0.0f, std::memory_order_relaxed);
    results.clear();

    maximumBlock = std::max (1, maximumBlockSize);
    frameBuffer.assign ((size_t) F0Model::frameLength * F0Work::maxFrames, 0.0f);
    activations.assign ((size_t) F0Model::numBins * F0Work::maxFrames, 0.0f);
    silentKnown = false;
    if (model.loaded)
    {
        work.prepare (model);
        runF0Network (model, work, frameBuffer.data(), activations.data());
        const auto d = decodeF0 (activations.data());
        silentCents = d.hz > 0.0 ? (float) (1200.0 * std::log2 (d.hz / 10.0)) : 0.0f;
        silentConfidence = d.hz > 0.0 ? d.peak : 0.0f;
        silentKnown = true;
    }

    // The longest stretch a period search reads: its window plus its longest lag, for periods
    // down to that of 10 Hz, the lowest pitch the network reports.
    lagScratch.assign ((size_t) (2048 + std::ceil (0.14 * fs) + 64), 0.0f);
    lagDistances.assign (8200, 0.0);
    // Two runs of the longest window (2048) and the widest sweep of lags (4096).
    lagWork.assign (2 * 2048 + 4096 + 64, 0.0);

    interpTable.assign (513 * 16, 0.0f);
    for (int p = 0; p <= 512; ++p)
    {
        double sum = 0.0;
        double taps[16];
        for (int j = 0; j < 16; ++j)
        {
            const double g = j - 7 - p / 512.0;
            const double sinc = std::abs (g) < 1.0e-9 ? 1.0 : std::sin (pi * g) / (pi * g);
            const double h = (g + 8.0) / 16.0;
            const double win = 0.35875 - 0.48829 * std::cos (2 * pi * h) + 0.14128 * std::cos (4 * pi * h)
                             - 0.01168 * std::cos (6 * pi * h);
            taps[j] = sinc * win;
            sum += taps[j];
        }
        for (int j = 0; j < 16; ++j)
            interpTable[(size_t) (p * 16 + j)] = (float) (taps[j] / sum);
    }

    reset();
    syncCursor = {};

    workerFailed = false;
    if (model.loaded && useThread)
    {
        running.store (true, std::memory_order_release);
        try
        {
            launchWorker();
        }
        catch (...)
        {
            // No analysis thread: the owner falls back to its other correction paths.
            running.store (false, std::memory_order_release);
            workerFailed = true;
        }
    }
}

void F0Tracker::reset() noexcept
{
    // The count is cleared before the new generation is published, so a worker that sees
    // the new generation also sees the restarted feed and cannot tag old samples with it.
    clearFeed();
    invalidateResults();
    resetCorrection();
}

void F0Tracker::invalidateResults() noexcept
{
    auto g = generation.load (std::memory_order_relaxed) + 1;
    if ((g & kGenerationMask) == 0)
        ++g;
    generation.store (g, std::memory_order_release);
}

void F0Tracker::clearFeed() noexcept
{
    std::fill (hostRing.begin(), hostRing.end(), 0.0f);
    hostCount = 0;
    count16.store (0, std::memory_order_release);
    decimationPhase = 0.0;
    previousFiltered = 0.0f;
    antiAliasState[0].clear();
    antiAliasState[1].clear();
}

//==============================================================================
void F0Tracker::setKeyAndScale (int newKey, int mask) noexcept
{
    key = ((newKey % 12) + 12) % 12;
    scaleMask = mask & 0xFFF;
    target = -1;
}

void F0Tracker::setReferenceHz (float hz) noexcept
{
    referenceHz = hz > 0.0f ? hz : 440.0f;
    target = -1;
}

void F0Tracker::setNoteRange (int lowest, int highest) noexcept
{
    lowestNote = lowest;
    highestNote = highest;
    target = -1;
}

//==============================================================================
void F0Tracker::feed (float x) noexcept
{
    float y = x;
    for (auto& state : antiAliasState)
        y = antiAlias.process (y, state);

    decimationPhase += 1.0;
    auto count = count16.load (std::memory_order_relaxed);
    while (decimationPhase >= ratio)
    {
        decimationPhase -= ratio;
        const float v = previousFiltered + (y - previousFiltered) * (float) (1.0 - decimationPhase);
        ring16[(size_t) (count & (ring16Size - 1))].store (v, std::memory_order_relaxed);
        ++count;
        count16.store (count, std::memory_order_release);
    }
    previousFiltered = y;
}

std::int64_t F0Tracker::newestFrame() const noexcept
{
    // Signed: before 512 samples there is no complete frame, not a huge unsigned index.
    const auto count = (std::int64_t) count16.load (std::memory_order_acquire);
    const auto n = count - kFrameHalf;
    return n < 0 ? -1 : n / hop;
}

//==============================================================================
bool F0Tracker::copyFrame (std::int64_t k, float* destination) const noexcept
{
    if (k < 0 || ring16 == nullptr)
        return false;

    const auto first = k * hop - kFrameHalf;
    const auto count = (std::int64_t) count16.load (std::memory_order_acquire);
    if (count < k * hop + kFrameHalf || count - first >= ring16Size)
        return false;

    for (int i = 0; i < F0Model::frameLength; ++i)
    {
        const auto pos = first + i;
        destination[i] = pos < 0 ? 0.0f : ring16[(size_t) (pos & (ring16Size - 1))].load (std::memory_order_relaxed);
    }

    // The feed may have lapped the frame while it was copied.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto after = (std::int64_t) count16.load (std::memory_order_relaxed);
    return ! (after < count || after - first >= ring16Size);
}

bool F0Tracker::analyseFrame (std::int64_t k, std::uint32_t g) noexcept
{
    return analyseFrames (k, g, 1) == 1;
}

int F0Tracker::analyseFrames (std::int64_t k, std::uint32_t g, int count) noexcept
{
    count = std::min (count, F0Work::maxFrames);
    if (count < 1 || frameBuffer.size() < (size_t) F0Model::frameLength * (size_t) count
        || activations.size() < (size_t) F0Model::numBins * (size_t) count)
        return 0;

    // The frames that can be copied, in order, and of those the ones that need the network (a
    // frame of digital silence has its reading already).
    int copied = 0;
    while (copied < count && copyFrame (k + copied, frameBuffer.data() + (long) copied * F0Model::frameLength))
        ++copied;

    const float* frames[F0Work::maxFrames] {};
    float* outputs[F0Work::maxFrames] {};
    bool needed[F0Work::maxFrames] {};
    int passes = 0;
    for (int i = 0; i < copied; ++i)
    {
        const float* frame = frameBuffer.data() + (long) i * F0Model::frameLength;
        const bool silent = std::all_of (frame, frame + F0Model::frameLength, [] (float x) { return x == 0.0f; });
        needed[i] = ! (silent && silentKnown);
        if (needed[i])
        {
            frames[passes] = frame;
            outputs[passes] = activations.data() + (long) i * F0Model::numBins;
            ++passes;
        }
    }
    if (passes > 0)
        runF0Networks (model, work, frames, outputs, passes);

    for (int i = 0; i < copied; ++i)
    {
        const auto frameIndex = k + i;
        const float* frame = frameBuffer.data() + (long) i * F0Model::frameLength;
        float cents = silentCents, confidence = silentConfidence;
        if (needed[i])
        {
            const auto d = decodeF0 (activations.data() + (long) i * F0Model::numBins);
            // The check may lean on the reading of the frame just before, when it was this one's neighbour.
            const bool follows = g == settledGeneration && frameIndex == settledFrame + 1;
            if (! follows)
                harmonicCheck->endNote();
            const double hz = harmonicCheck->settle (frame, F0Model::frameLength, d.hz, follows ? settledHz : 0.0);
            const bool pitched = hz > 0.0 && ! bordersSilence (frame);
            // Along a held note the check may move the reading by an octave; the next frame's check
            // still leans on this frame's own reading. What the network heard an octave under the
            // reading helps it halve a note read an octave high.
            const float* act = activations.data() + (long) i * F0Model::numBins;
            const double published = pitched ? harmonicCheck->followNote (hz, activationNear (act, 0.5 * hz, kHalfReach)) : 0.0;
            if (! pitched)
                harmonicCheck->endNote();
            cents = pitched ? (float) (1200.0 * std::log2 (published / 10.0)) : 0.0f;
            confidence = pitched && d.hz > 0.0 ? d.peak : 0.0f;
            networkPasses.fetch_add (1, std::memory_order_acq_rel);
            settledHz = pitched ? hz : 0.0;
        }
        else
        {
            harmonicCheck->endNote();
            settledHz = 0.0;
        }
        settledFrame = frameIndex;
        settledGeneration = g;

        results.publish (frameIndex, g, cents, confidence);
        framesAnalysed.fetch_add (1, std::memory_order_acq_rel);
    }
    return copied;
}

F0Tracker::PitchReading F0Tracker::readPitchAt (double position) const noexcept
{
    PitchReading r;
    const double x = position / ratio / hop;
    const auto k = (std::int64_t) std::floor (x);
    const double t = x - (double) k;
    if (k < -1)
    {
        r.found = true;
        return r;
    }

    const auto g = generation.load (std::memory_order_acquire);
    float c1 = 0.0f, p1 = 0.0f, c2 = 0.0f, p2 = 0.0f;
    const bool has1 = k == -1 || results.read (k, g, c1, p1);
    const bool has2 = results.read (k + 1, g, c2, p2);
    if (! has1 && ! has2)
        return r;

    r.found = true;
    if (has1 != has2)
    {
        r.cents = has1 ? c1 : c2;
        r.confidence = has1 ? p1 : p2;
        return r;
    }

    r.confidence = (float) (p1 + t * (p2 - p1));
    if (p1 > 0.3f && p2 > 0.3f && std::abs (c1 - c2) < 80.0f)
        r.cents = (float) (c1 + t * (c2 - c1));
    else
        r.cents = t < 0.5 ? c1 : c2;
    return r;
}

//==============================================================================
bool F0Tracker::workerStep (WorkerCursor& cursor, bool mayHold) noexcept
{
    const auto g = generation.load (std::memory_order_acquire);
    const auto n = newestFrame();
    if (g != cursor.generation)
    {
        cursor.frame = 0;
        cursor.generation = g;
    }
    if (n - cursor.frame > 64)
        cursor.frame = n - 4;

    // Frames go through the network two to a pass when two are waiting. A lone frame may wait
    // for the next one while no reading in the next block can reach it: in the mixing mode the
    // corrector reads pitch 80 ms behind the input, and a frame is ready 32 ms after its centre.
    const auto pending = n - cursor.frame + 1;
    if (mayHold && pending == 1 && ! activeLive)
    {
        const double furthest = (double) hostCount + (double) maximumBlock - 1.0 - (double) latency;
        const auto reached = (std::int64_t) std::floor (furthest / ratio / hop) + 1; // readPitchAt reads two frames
        if (cursor.frame > reached + 1)
            return false;
    }
    const int done = analyseFrames (cursor.frame, g, (int) std::clamp<std::int64_t> (pending, 1, F0Work::maxFrames));
    cursor.frame += done;
    return done > 0;
}

void F0Tracker::threadMain() noexcept
{
    WorkerCursor cursor;
    auto wait = kPollMin;
    auto lastCount = count16.load (std::memory_order_acquire);
    while (running.load (std::memory_order_acquire))
    {
        if (workerStep (cursor, false))
        {
            wait = kPollMin;
            continue;
        }
        const auto count = count16.load (std::memory_order_acquire);
        wait = count != lastCount ? kPollMin : std::min (wait * 2, kPollMax);
        lastCount = count;
        std::this_thread::sleep_for (wait);
    }
}

int F0Tracker::analysePendingFrames() noexcept
{
    if (! model.loaded || running.load (std::memory_order_acquire))
        return 0;
    const auto before = framesAnalysed.load (std::memory_order_acquire);
    while (workerStep (syncCursor, false))
    {
    }
    return (int) (framesAnalysed.load (std::memory_order_acquire) - before);
}

int F0Tracker::analyseFramesForNextBlock() noexcept
{
    if (! model.loaded || running.load (std::memory_order_acquire))
        return 0;
    const auto before = framesAnalysed.load (std::memory_order_acquire);
    while (workerStep (syncCursor, true))
    {
    }
    return (int) (framesAnalysed.load (std::memory_order_acquire) - before);
}

} // namespace zarvik::dsp
