/*
 * Exercises the way HostedRack runs a plug-in in a slot: channel adaptation, wet/dry mixing,
 * non-finite output, locking, meters and an audio path without allocations. The rack has to be
 * prepared before installTest, which reads the sample rate and block size from it. The rack then
 * owns the instance, and the returned reference is good only while the rack keeps it. Blocks are
 * processed in place, so results are read from the buffer that was passed in. A slot whose
 * position was never set runs in the processUnanchored pass with argument 1.
 */
#include "host/HostedRack.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace hosted_slot_test
{

using zarvik::host::HostedRack;
using zarvik::host::MeterPair;
using zarvik::test::installTest;
using zarvik::test::TestInstance;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// The two levels differ so that a lost, swapped or folded channel shows: left alone reads 0.6,
// right alone 0.2, and the fold-down (0.6 + 0.2) / 2 = 0.4.
juce::AudioBuffer<float> leftRight (int channels, int n)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, 0.6f);
        if (channels > 1)
            b.setSample (1, i, 0.2f);
    }
    return b;
}
} // namespace

TEST (HostedSlot, ChannelsAreAdaptedToThePlugin)
{
    struct Case
    {
        int ins, outs, blockChannels;
        float expectIn0, expectIn1; // what the plug-in hears on its first two inputs
        float expectOut0, expectOut1; // what the block holds afterwards
    };
    const Case cases[] = {
        { 1, 1, 2, 0.4f, 0.0f, 0.4f, 0.4f }, // mono plug-in hears the fold-down, feeds both channels
        { 1, 2, 2, 0.4f, 0.0f, 0.4f, 0.4f }, // folded input, both outputs written back
        { 2, 1, 2, 0.6f, 0.2f, 0.6f, 0.6f }, // both channels in, output 0 to both
        { 2, 2, 1, 0.6f, 0.6f, 0.6f, 0.0f }, // a mono block feeds both inputs, channel 0 comes back
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ins << " in, " << c.outs << " out, block of " << c.blockChannels);
        HostedRack rack;
        rack.prepare (rate, block, c.blockChannels);
        auto& plugin = installTest (rack, 0, std::make_unique<TestInstance> ("Adapt", c.ins, c.outs));

        auto b = leftRight (c.blockChannels, block);
        rack.processUnanchored (b, 1);
        EXPECT_NEAR (plugin.firstInput[0], c.expectIn0, 1e-6f);
        // A one-input plug-in leaves firstInput[1] untouched, so expectIn1 is only a filler in
        // those cases.
        if (c.ins > 1)
        {
            EXPECT_NEAR (plugin.firstInput[1], c.expectIn1, 1e-6f);
        }
        EXPECT_NEAR (b.getSample (0, 10), c.expectOut0, 1e-6f);
        // A mono block has no channel 1, and getSample would read outside the buffer.
        if (c.blockChannels > 1)
        {
            EXPECT_NEAR (b.getSample (1, 10), c.expectOut1, 1e-6f);
        }
    }
}

TEST (HostedSlot, OnlyThePluginsMainBusesAreEnabled)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto& plugin = installTest (rack, 0, std::make_unique<TestInstance> ("Ducker", TestInstance::WithSidechain {}));
    // The side-chain bus starts enabled, giving four inputs; prepareForRack disables every bus but
    // the first in each direction, which leaves two.
    EXPECT_FALSE (plugin.getBus (true, 1)->isEnabled());
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);

    auto b = leftRight (2, block);
    rack.processUnanchored (b, 1);
    EXPECT_FLOAT_EQ (b.getSample (0, 50), 0.6f); // the whole signal, not half of it
    EXPECT_FLOAT_EQ (b.getSample (1, 50), 0.2f);
}

TEST (HostedSlot, WetDryMixIsAlignedToThePluginLatency)
{
    struct Case
    {
        // Share of the wet signal. The expected gain is mix * 0.5 + (1 - mix), so 0.25 gives 0.125
        // + 0.75 = 0.875.
        float mix;
        int latency;
        float expectGain; // output = gain * input delayed by the latency
        // The dry signal needs delaying only when there is a latency to match and the mix is not
        // treated as fully wet.
        bool delayLineRuns;
    };
    // The plug-in halves its input: wet = 0.5 x[n - L].
    const Case cases[] = {
        { 0.5f, 64, 0.75f, true },
        { 0.99995f, 64, 0.5f, false }, // treated as fully wet
        { 0.0f, 0, 1.0f, false },
        { 0.25f, 3, 0.875f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mix " << c.mix << " latency " << c.latency);
        HostedRack rack;
        rack.prepare (rate, block, 2);
        auto& plugin = installTest (rack, 0, std::make_unique<TestInstance> ("Half", 2, 2, c.latency, 0.5f));
        rack.setMix (0, c.mix);

        // Three blocks make the delayed signal cross block boundaries, so state that is not
        // carried from call to call would show as an error.
        const auto in = zarvik::test::makeNoise (3 * block, 2, 0.5f, 11);
        juce::AudioBuffer<float> out (in);
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            // The view shares the memory of `out`, so each call overwrites that part of it while
            // `in` stays intact as the reference.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
            rack.processUnanchored (view, 1);
        }

        EXPECT_EQ (plugin.blocks.load(), 3); // runs even at mix 0, so its meters move
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float expected = i >= c.latency ? c.expectGain * in.getSample (ch, i - c.latency) : 0.0f;
                worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - expected));
            }
        // The limit is tight enough to tell "fully wet" from a real mix: at 0.99995 the gain would
        // be 0.500025, which puts a sample of 0.5 off by 0.0000125.
        EXPECT_LT (worst, 1e-6f);
        // The write position wraps at latency + 1. After 1536 samples it stands at 1536 % 65 = 41
        // for latency 64, but at 1536 % 4 = 0 for latency 3, where zero is expected although the
        // line ran.
        EXPECT_EQ (rack.getSlot (0).dryWritePos != 0, c.delayLineRuns && (3 * block) % (c.latency + 1) != 0);
    }
}

TEST (HostedSlot, NonFiniteOutputBecomesSilence)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto& plugin = installTest (rack, 0, std::make_unique<TestInstance> ("Broken"));
    // Each block now gets NaN in sample 0 and infinity in sample 1 of the first channel.
    plugin.fault = TestInstance::Fault::nonFinite;

    auto b = zarvik::test::makeSine (rate, 440.0, block, 2, 0.5f);
    rack.setMix (0, 0.5f);
    rack.processUnanchored (b, 1);
    EXPECT_TRUE (zarvik::test::allFinite (b));
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.0f); // NaN -> 0, plus half of a dry sine at 0
    MeterPair pairs[4];
    // A meter window needs 2400 samples, which takes five blocks, so these ten guarantee a pair to
    // read.
    for (int i = 0; i < 10; ++i)
        rack.processUnanchored (b, 1);
    ASSERT_GT (rack.popMeterPairs (0, pairs, 4), 0);
    EXPECT_TRUE (std::isfinite (pairs[0].second));
}

TEST (HostedSlot, BusySlotIsSkippedWithoutWaiting)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto& plugin = installTest (rack, 0, std::make_unique<TestInstance> ("Half", 2, 2, 0, 0.5f));

    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false, timedOut = false;
    // The lock must be held by another thread: juce::CriticalSection is re-entrant, so the thread
    // that calls processUnanchored would get straight through its own lock.
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (rack.getSlot (0).lock);
        std::unique_lock lk (m);
        held = true;
        cv.notify_all();
        // Waits for the audio side to finish its block; had it waited for the lock, it would never come.
        timedOut = ! cv.wait_for (lk, std::chrono::seconds (5), [&] { return released; });
    });

    {
        // Processing may start only once the slot lock is really held. The predicate also covers a
        // notification sent before this wait begins.
        std::unique_lock lk (m);
        cv.wait (lk, [&] { return held; });
    }
    auto b = leftRight (2, block);
    rack.processUnanchored (b, 1);
    {
        // The flag changes under the mutex so that the editor thread cannot check it, miss the
        // notification and sleep until its timeout.
        std::lock_guard lk (m);
        released = true;
    }
    cv.notify_all();
    // Joining makes `timedOut` safe to read and guarantees that the slot lock is free for the
    // second run below.
    editor.join();

    EXPECT_FALSE (timedOut);
    EXPECT_EQ (plugin.blocks.load(), 0);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.6f); // passed unchanged

    rack.processUnanchored (b, 1); // free again: runs
    EXPECT_EQ (plugin.blocks.load(), 1);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.3f);
}

TEST (HostedSlot, MetersCloseAWindowEveryFiftyMilliseconds)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    installTest (rack, 0, std::make_unique<TestInstance> ("Half", 2, 2, 0, 0.5f));

    juce::AudioBuffer<float> silence (2, block);
    // A window is 48000 * 0.05 = 2400 samples; four blocks (2048) fall short and the fifth closes
    // it.
    for (int i = 0; i < 5; ++i)
    {
        silence.clear();
        rack.processUnanchored (silence, 1);
    }
    MeterPair pairs[8];
    ASSERT_EQ (rack.popMeterPairs (0, pairs, 8), 1); // 2560 samples: one window
    EXPECT_NEAR (pairs[0].first, -120.0f, 0.01f);
    EXPECT_NEAR (pairs[0].second, -120.0f, 0.01f);

    // The sine is made anew each round because the plug-in halves the block in place; reusing it
    // would halve the level again every time. One period is 48000 / 375 = 128 samples, four to a
    // block.
    for (int i = 0; i < 10; ++i)
    {
        auto b = zarvik::test::makeSine (rate, 375.0, block, 2, 0.5f); // whole periods per block
        rack.processUnanchored (b, 1);
    }
    // Fifteen blocks are 7680 samples, enough for three windows, and one was already read. The
    // later pair is checked because its window lies wholly within the tone.
    ASSERT_EQ (rack.popMeterPairs (0, pairs, 8), 2);
    EXPECT_NEAR (pairs[1].first, -9.03f, 0.05f);  // mean power 0.125
    EXPECT_NEAR (pairs[1].second, -15.05f, 0.05f); // the plug-in halves it

    // Slot numbers 16 and -1 yield a count of 0, and the array is left unused.
    EXPECT_EQ (rack.popMeterPairs (16, pairs, 8), 0);
    EXPECT_EQ (rack.popMeterPairs (-1, pairs, 8), 0);
}

TEST (HostedSlot, MeterFifoKeepsAtMost1023UnreadPairs)
{
    HostedRack rack;
    // Pairs are pushed straight into the slot, so neither prepare nor a plug-in is needed.
    auto& slot = rack.getSlot (3);
    for (int i = 0; i < 1100; ++i)
        rack.pushMeterPair (slot, { (float) i, 0.0f });

    std::vector<MeterPair> out (1100);
    // When the FIFO is full, new pairs are dropped and old ones kept: values 0 to 1022 survive and
    // the last 77 pushed are lost.
    ASSERT_EQ (rack.popMeterPairs (3, out.data(), 1100), 1023);
    EXPECT_EQ (out[0].first, 0.0f);
    EXPECT_EQ (out[1022].first, 1022.0f);

    // Reads wrap around the storage in two runs, oldest first.
    for (int i = 0; i < 10; ++i)
        rack.pushMeterPair (slot, { (float) (5000 + i), 0.0f });
    // Asking for more than is stored returns what there is; the drained FIFO accepts pairs again.
    ASSERT_EQ (rack.popMeterPairs (3, out.data(), 100), 10);
    EXPECT_EQ (out[9].first, 5009.0f);
}

TEST (HostedSlot, AudioPathAllocatesNothingWithHostedPlugins)
{
    // Third-party plug-ins, because the project's own fixture is built on a plug-in wrapper that
    // copies its buffer every block: that allocation is the plug-in's, not the rack's.
    const auto maxim = zarvik::test::zamPlugin ("ZaMaximX2"), comp = zarvik::test::zamPlugin ("ZamComp");
    ASSERT_TRUE (zarvik::test::zamPluginsInstalled ({ maxim, comp }));

    HostedRack rack;
    rack.prepare (rate, block, 2);
    ASSERT_TRUE (zarvik::test::installVst3 (rack, 0, maxim));
    ASSERT_TRUE (zarvik::test::installVst3 (rack, 1, comp));
    ASSERT_TRUE (zarvik::test::installVst3 (rack, 3, comp));
    // The slots are spread over different routes (unanchored, anchored to an effect, on a bus) so
    // that the step below reaches each kind of processing call.
    rack.setPosition (0, 0);
    rack.setMix (0, 0.5f); // runs the latency-aligned dry path
    rack.setAnchor (1, 2, true);
    installTest (rack, 2, std::make_unique<TestInstance> ("Room Reverb", 2, 2, 16));
    rack.setBus (2, 0);
    rack.setBusPre (0, true);
    rack.setBusDemon (1, 0, true);

    auto b = zarvik::test::makeSine (rate, 220.0, block, 2, 0.3f);
    // One audio block in order: sends are captured before any slot changes the signal, the four
    // effect positions run between the two unanchored passes, and the buses come last.
    const auto step = [&]
    {
        rack.captureSends (b);
        rack.processUnanchored (b, 0);
        for (int effect = 0; effect < 4; ++effect)
        {
            if (rack.isReplaced (effect))
                rack.processAt (b, effect, true);
            rack.processAt (b, effect, false);
        }
        rack.processUnanchored (b, 1);
        rack.processBuses (b);
    };
    for (int i = 0; i < 8; ++i)
        step(); // first blocks may let a plug-in settle

    // Created after loading and the warm-up blocks, so that only the 300 steady blocks are judged.
    zarvik::test::RealtimeGuard counter;
    for (int i = 0; i < 300; ++i)
        step();
    // Uncontended locks are allowed because a slot is guarded by a lock even when no other thread
    // wants it.
    EXPECT_TRUE (counter.clean (zarvik::test::RealtimeGuard::Allow::uncontendedLocks));
    EXPECT_TRUE (zarvik::test::allFinite (b));
}

} // namespace hosted_slot_test
