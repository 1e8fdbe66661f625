#pragma once

#include "support/RealtimeGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>
#include <thread>

namespace zarvik::test
{

/** Plays a prepared processor on a thread of its own, block after block, the way a host's
    audio thread does, with a RealtimeGuard armed on it for its whole life. Each block first
    tries the processor's callback lock, which JUCE's plug-in wrappers hold around every
    processBlock: a try that fails is a block the host would have had to wait for. The input
    loops over `input`; a block whose output peaks above -80 dB counts as audible. */
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize);
    ~AudioThread();

    /** Ends the playing; afterwards the guard's counts can be read. Idempotent. */
    void stop();

    /** Waits (yielding) until `more` blocks beyond the current count have been played; false
        when that took longer than `timeoutMs`. */
    bool waitForBlocks (int more, int timeoutMs = 10000) const;

    int blocks() const noexcept { return played.load(); }
    int audibleBlocks() const noexcept { return audible.load(); }
    /** The longest run of inaudible blocks so far. */
    int longestSilence() const noexcept { return longestQuiet.load(); }
    /** Blocks whose callback lock was held by another thread. */
    int lockWaits() const noexcept { return busyLocks.load(); }
    /** Whether any output sample was not finite. */
    bool producedNonFinite() const noexcept { return nonFinite.load(); }

    /** The guard's verdict on the audio thread; only after stop(). */
    ::testing::AssertionResult clean (RealtimeGuard::Allow allowed = RealtimeGuard::Allow::nothing) const;

private:
    void run();

    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> source;
    int blockSize;
    std::atomic<bool> keepPlaying { true };
    std::atomic<int> played { 0 }, audible { 0 }, longestQuiet { 0 }, busyLocks { 0 };
    std::atomic<bool> nonFinite { false };
    std::size_t events = 0, uncontendedLocks = 0;
    std::string report;
    std::thread thread;
};

} // namespace zarvik::test
