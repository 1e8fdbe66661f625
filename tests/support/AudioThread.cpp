/*
 * Feeds a looping input through the processor on a separate thread and gathers statistics for the
 * test. The progress figures are atomics that can be read while it plays; the guard's results are
 * plain fields that run fills in at its end, so they may be read only after stop has joined the
 * thread.
 */
#include "support/AudioThread.h"

#include <cmath>

namespace zarvik::test
{

AudioThread::AudioThread (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int size)
    : processor (p), source (input), blockSize (juce::jmax (1, size))
{
    // Started last, once the fields that run uses are initialised.
    thread = std::thread ([this] { run(); });
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    keepPlaying.store (false);
    // After the first join the thread is no longer joinable, which makes a second stop, such as
    // the destructor's, harmless.
    if (thread.joinable())
        thread.join();
}

bool AudioThread::waitForBlocks (int more, int timeoutMs) const
{
    // With 10 blocks played and more = 5, this waits for the count to reach 15.
    const int target = played.load() + more;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (played.load() < target)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

::testing::AssertionResult AudioThread::clean (RealtimeGuard::Allow allowed) const
{
    // Passing needs the total to equal the number of lock events, so any other kind of event still
    // fails: 3 events of which 3 are locks pass, 4 of which 3 are locks do not.
    const std::size_t tolerated = allowed == RealtimeGuard::Allow::uncontendedLocks ? uncontendedLocks : 0;
    if (events == tolerated)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the audio thread did what it must not: " << report;
}

void AudioThread::run()
{
    // Everything the thread needs is made before the guard is armed.
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    int position = 0, quiet = 0;

    RealtimeGuard guard;
    while (keepPlaying.load())
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // Channels beyond the input's last repeat that one, so a mono input feeds them all.
            // The input needs at least one channel and one sample.
            const int from = juce::jmin (ch, source.getNumChannels() - 1);
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, source.getSample (from, (position + i) % source.getNumSamples()));
        }
        // With 1000 input samples and blocks of 512, the position goes 0, 512, 24.
        position = (position + blockSize) % source.getNumSamples();

        {
            // The lock, if obtained, is held until processBlock returns. A failed try is only
            // counted and the block is played anyway, so this thread never waits here.
            const juce::ScopedTryLock sl (processor.getCallbackLock());
            if (! sl.isLocked())
                busyLocks.fetch_add (1);
            processor.processBlock (block, midi);
        }

        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = block.getSample (ch, i);
                if (! std::isfinite (x))
                    nonFinite.store (true);
                else
                    peak = juce::jmax (peak, std::abs (x));
            }
        if (peak > 1.0e-4f)
        {
            audible.fetch_add (1);
            quiet = 0;
        }
        else if (++quiet > longestQuiet.load())
        {
            // Only this thread writes the value, so a separate load and store lose no update.
            longestQuiet.store (quiet);
        }
        // Counted last, so whoever sees the new count also sees this block's other figures.
        played.fetch_add (1);

        // A host's audio thread sleeps between callbacks; this one only lets others run.
        const RealtimeGuard::Pause betweenCallbacks;
        std::this_thread::yield();
    }

    // The guard is local to this thread's function, so its results are copied out before it goes.
    events = guard.count();
    uncontendedLocks = guard.count (RealtimeGuard::mutexLock);
    report = guard.report();
}

} // namespace zarvik::test
