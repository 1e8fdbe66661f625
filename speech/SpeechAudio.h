#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarvik::speech
{

/** The engine's one resampler: linear interpolation from `srcRate` to `dstRate`. */
void resampleLinear (const std::vector<float>& src, std::vector<float>& dst, double srcRate, double dstRate);

//==============================================================================
/** A single-producer single-consumer ring of floats. Any thread may empty it: the consumer
    advances its read position by compare-and-swap, so a pop that raced an emptying plays
    nothing of what was dropped. */
class AudioRing
{
public:
    /** New zero-filled storage of the smallest power of two not below rate x seconds; empty.
        Nobody may push or pop meanwhile. */
    void allocate (double rate, double seconds);

    int capacity() const noexcept { return (int) storage.size(); }
    double sampleRate() const noexcept { return rate; }
    /** Samples held; at most capacity - 1. */
    int size() const noexcept;
    int space() const noexcept;

    /** Producer: writes what fits of `n` samples; returns how many. */
    int push (const float* src, int n) noexcept;
    /** Consumer: reads up to `n` samples; returns how many. */
    int pop (float* dst, int n) noexcept;
    /** Drops everything held. */
    void empty() noexcept;

private:
    std::vector<float> storage;
    int mask = 0;
    double rate = 0.0;
    std::atomic<int> writePos { 0 }, readPos { 0 };
};

//==============================================================================
/** The microphone's recent past: the audio thread writes, other threads take copies of the
    newest samples. Clearing only moves a start mark, so it never races the writer. */
class CaptureRing
{
public:
    /** New zero-filled storage; empty. Nobody may write or take a copy meanwhile. */
    void allocate (double rate, double seconds);

    int capacity() const noexcept { return (int) storage.size(); }
    double sampleRate() const noexcept { return rate; }
    /** Valid samples; at most the capacity. */
    int count() const noexcept;

    /** Audio thread: one sample, seen by readers after `publish`. */
    void write (float x) noexcept
    {
        if (storage.empty())
            return;
        storage[(size_t) (pending & mask)] = x;
        ++pending;
    }
    void publish() noexcept { total.store (pending, std::memory_order_release); }

    /** Forgets everything written so far. */
    void clear() noexcept { start.store (total.load (std::memory_order_acquire), std::memory_order_release); }
    /** The valid samples in time order. */
    void snapshot (std::vector<float>& out) const;

private:
    std::vector<float> storage;
    std::uint64_t mask = 0, pending = 0;
    double rate = 0.0;
    std::atomic<std::uint64_t> total { 0 }, start { 0 };
};

//==============================================================================
/** Notices the engine hearing itself: compares the level envelopes (means of 64-sample groups
    over about 350 ms) of what is played and what the microphone hears. */
class EnvelopeTracker
{
public:
    static constexpr int groupSize = 64;
    static constexpr int maxHistory = 512;
    static constexpr int holdGroups = 256;

    /** Sizes the history for `rate` and clears. */
    void prepare (double rate) noexcept;
    void clear() noexcept;

    /** Audio thread: samples that were played. */
    void feedOutput (const float* samples, int n) noexcept;
    /** Audio thread: `n` samples of silence were played. */
    void feedOutputSilence (int n) noexcept;
    /** Audio thread: mono samples the microphone heard. */
    void feedInput (const float* mono, int n) noexcept;

    bool hearsSelf() const noexcept { return flag.load (std::memory_order_acquire); }
    int historyLength() const noexcept { return groups; }

private:
    void closeOutputGroup() noexcept;
    void closeInputGroup() noexcept;
    void setOut (int k, float v) noexcept;
    void setIn (int k, float v) noexcept;
    void resum() noexcept;
    void test() noexcept;

    int groups = 263;
    std::array<float, maxHistory> outRing {}, inRing {};
    int outPos = 0, inPos = 0, outFill = 0, inFill = 0;
    // Groups closed on each side since the last clear. The two rings are compared position by
    // position, so the test runs only when both sides have closed the same number of groups:
    // a block's input arrives before its speech is rendered, and until the output catches up
    // the newest input would be paired with the output of a whole history earlier.
    std::uint64_t outGroups = 0, inGroups = 0;
    double outSum = 0.0, inSum = 0.0;
    int outCount = 0, inCount = 0;
    int hold = 0;
    // Running sums over the history, so that the test costs the same at any length; they are
    // summed afresh once per pass through the history, which keeps rounding from creeping.
    double sumIn = 0.0, sumOut = 0.0, sumIn2 = 0.0, sumOut2 = 0.0, sumInOut = 0.0;
    std::atomic<bool> flag { false };
};

} // namespace zarvik::speech
