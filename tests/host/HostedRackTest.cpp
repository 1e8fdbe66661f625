/*
 * Tests a rack of plug-in slots, mostly on its own and in one case inside the full processor. Test
 * plug-ins or real VST3 files are installed into slots, placed around or inside a chain of effects
 * and run block by block, and the output is compared with the latency the rack reports. Further
 * tests cover the order in which slots run and where a removed plug-in is deleted. The test's own
 * thread serves as the message thread, so deletions queued there happen only when a test runs the
 * message loop.
 */
#include "host/HostedRack.h"
#include "processor/ZarvikProcessor.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hosted_rack_test
{

using zarvik::host::HostedRack;
using zarvik::test::TestInstance;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Renders a buffer through one of the rack's audio entry points in blocks. */
template <typename Step>
juce::AudioBuffer<float> renderInBlocks (const juce::AudioBuffer<float>& in, Step&& step, int blockSize = block)
{
    // Copies the samples, so the caller's input stays unchanged for later comparison.
    juce::AudioBuffer<float> out (in);
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        // The last block is shorter when the length is not a multiple of the block size.
        const int n = juce::jmin (blockSize, out.getNumSamples() - start);
        // The view points into out's memory, so what the step writes lands in the result without
        // copying back.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        step (view);
    }
    return out;
}
} // namespace

TEST (HostedRack, PrepareSizesBuffersForAtLeast4096FramesAndEightPluginChannels)
{
    HostedRack rack;
    // Zero channels are raised to one, and 256 frames to the 4096 minimum.
    rack.prepare (44100.0, 256, 0);
    EXPECT_EQ (rack.getChannels(), 1);
    EXPECT_EQ (rack.slotChannelLimit(), 8);
    EXPECT_EQ (rack.getPluginScratch().getNumSamples(), 4096);
    EXPECT_EQ (rack.getPostCapture().getNumChannels(), 2);
    EXPECT_EQ (rack.getPostCapture().getNumSamples(), 4096);

    rack.prepare (rate, 8192, 2);
    EXPECT_EQ (rack.getPluginScratch().getNumSamples(), 8192);
    EXPECT_EQ (rack.getPreCapture().getNumSamples(), 8192);

    // A 12-output plug-in present at prepare time widens the plug-in scratch.
    rack.prepare (rate, block, 2);
    zarvik::test::installTest (rack, 0, std::make_unique<TestInstance> ("Wide", 2, 8));
    auto& slot = rack.getSlot (0);
    {
        const juce::ScopedLock sl (slot.lock);
        // Swapped in under the slot's lock and without the rack's install call, so the width of 12
        // is taken up by the prepare below.
        slot.instance = std::make_unique<TestInstance> ("Twelve", 2, 12);
    }
    rack.prepare (rate, block, 2);
    EXPECT_EQ (rack.slotChannelLimit(), 12);
}

TEST (HostedRack, LatencyTotalCountsActiveInlineSlotsOnly)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    int calls = 0;
    rack.onLatencyChanged = [&] { ++calls; };

    using zarvik::test::installTest;
    installTest (rack, 0, std::make_unique<TestInstance> ("Active", 2, 2, 100));
    installTest (rack, 1, std::make_unique<TestInstance> ("Bypassed", 2, 2, 50));
    installTest (rack, 2, std::make_unique<TestInstance> ("Anchored", 2, 2, 20));
    installTest (rack, 3, std::make_unique<TestInstance> ("OnBus", 2, 2, 30));
    installTest (rack, 4, std::make_unique<TestInstance> ("Negative", 2, 2, -5));
    rack.setBypassed (1, true);
    rack.setAnchor (2, 7, false);
    rack.setBus (3, 2);

    // Active 100 plus Anchored 20; the bypassed 50 and the bus slot's 30 are left out, and -5 adds
    // nothing.
    EXPECT_EQ (rack.totalLatency.load(), 120);
    EXPECT_EQ (rack.getSlot (4).dryDelay.getNumSamples(), 1); // a negative report counts as 0

    calls = 0;
    // Recomputing an unchanged total must not call the listener.
    rack.updateLatency();
    EXPECT_EQ (calls, 0);

    // Inline slots with latency are reported, the bypassed one too; bus slots are not.
    const auto report = rack.latencyReport();
    // The slot reporting -5 is inline too but has no entry, which leaves Active, Bypassed and
    // Anchored.
    ASSERT_EQ (report.size(), 3);
    EXPECT_EQ (report[0]["name"].toString(), "Active");
    EXPECT_EQ ((int) report[1]["samples"], 50);
    EXPECT_EQ (report[2]["name"].toString(), "Anchored");

    rack.clearSlot (0);
    EXPECT_EQ (rack.totalLatency.load(), 20);
    EXPECT_EQ (calls, 1);

    // A plug-in that changes its latency while it runs is picked up by the refresh.
    rack.getSlot (2).instance->setLatencySamples (44);
    rack.refreshSlotLatencies();
    EXPECT_EQ (rack.totalLatency.load(), 44);
    EXPECT_EQ (rack.getSlot (2).preparedLatency, 44);
    // The delay line holds one sample more than the latency, just as a latency of 0 gave 1 above.
    EXPECT_EQ (rack.getSlot (2).dryDelay.getNumSamples(), 45);
    EXPECT_EQ (calls, 2);
}

TEST (HostedRack, EqualOrderKeepsSlotNumberOrder)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    // Shared by the three plug-ins; each takes its call number from it, so lastCall shows the
    // order in which they ran.
    std::atomic<int> counter { 0 };
    std::array<TestInstance*, 3> plugins {};
    const int slotsUsed[] = { 3, 7, 9 };
    for (int k = 0; k < 3; ++k)
    {
        plugins[(size_t) k] = &zarvik::test::installTest (rack, slotsUsed[k], std::make_unique<TestInstance> ("P"));
        plugins[(size_t) k]->callCounter = &counter;
    }
    for (int i = 0; i < HostedRack::numSlots; ++i)
        rack.getSlot (i).order = 20 - i;
    rack.getSlot (3).order = 0;
    rack.getSlot (7).order = 0;
    // The order values were written straight into the slots, so the run order has to be rebuilt
    // from them before the block.
    rack.rebuildOrder();

    juce::AudioBuffer<float> b (2, block);
    b.clear();
    rack.processUnanchored (b, 1);
    EXPECT_EQ (plugins[0]->lastCall, 0); // slot 3
    EXPECT_EQ (plugins[1]->lastCall, 1); // slot 7, same order value
    EXPECT_EQ (plugins[2]->lastCall, 2); // slot 9, order 11
}

//==============================================================================
namespace
{
// Records which plug-ins were deleted and on which thread, in order of deletion. The callback
// keeps a pointer to the log, so the log must outlive the plug-ins made from it and must not be
// moved; the tests declare it before the rack. The vectors have no lock, so read them only when no
// other thread can be deleting.
struct DeletionLog
{
    std::vector<juce::String> names;
    std::vector<std::thread::id> threads;

    std::unique_ptr<TestInstance> make (const juce::String& name)
    {
        auto p = std::make_unique<TestInstance> (name);
        p->onDelete = [this, name] (std::thread::id t)
        {
            names.push_back (name);
            threads.push_back (t);
        };
        return p;
    }
};
} // namespace

TEST (HostedRack, DoomOnTheMessageThreadDeletesInOneLaterMessageNewestFirst)
{
    DeletionLog log;
    HostedRack rack;
    rack.doom (log.make ("first"));
    rack.doom (log.make ("second"));
    EXPECT_TRUE (log.names.empty()); // both survive the current message

    ASSERT_TRUE (zarvik::test::runMessageLoopUntil ([&] { return log.names.size() == 2; }, 2000));
    EXPECT_EQ (log.names[0], "second");
    EXPECT_EQ (log.names[1], "first");
    EXPECT_EQ (log.threads[0], std::this_thread::get_id());
}

TEST (HostedRack, DoomFromAnotherThreadDeletesAtOnce)
{
    DeletionLog log;
    HostedRack rack;
    bool deletedBeforeReturn = false;
    std::thread worker ([&]
    {
        rack.doom (log.make ("worker"));
        // Checked on the worker right after doom returns, with no message loop running, so only an
        // immediate delete can pass.
        deletedBeforeReturn = log.names.size() == 1;
    });
    worker.join();
    EXPECT_TRUE (deletedBeforeReturn);
    EXPECT_NE (log.threads.at (0), std::this_thread::get_id());
}

TEST (HostedRack, PendingDeletionOutlivesTheRack)
{
    DeletionLog log;
    {
        HostedRack rack;
        rack.doom (log.make ("late"));
    }
    // The rack is gone but its queued deletion is not, so that deletion must not depend on the
    // rack.
    EXPECT_TRUE (log.names.empty());
    EXPECT_TRUE (zarvik::test::runMessageLoopUntil ([&] { return log.names.size() == 1; }, 2000));
}

TEST (HostedRack, RemovingAPluginWhileAudioRunsDeletesItOnTheMessageThread)
{
    DeletionLog log;
    HostedRack rack;
    rack.prepare (rate, block, 2);
    zarvik::test::installTest (rack, 0, log.make ("running"));

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, block);
        while (! stop.load())
        {
            b.clear();
            rack.processUnanchored (b, 1);
            audioBlocks.fetch_add (1);
        }
    });
    // Twenty blocks make sure that the removal meets a plug-in that is already playing.
    while (audioBlocks.load() < 20)
        std::this_thread::yield();

    // The slot is emptied while the audio thread may be inside the rack; the plug-in itself lives
    // on until the message loop runs.
    rack.clearSlot (0);
    EXPECT_TRUE (log.names.empty());
    ASSERT_TRUE (zarvik::test::runMessageLoopUntil ([&] { return log.names.size() == 1; }, 2000));
    const int blocksAfter = audioBlocks.load();
    while (audioBlocks.load() < blocksAfter + 20)
        std::this_thread::yield(); // audio keeps running after the deletion
    stop.store (true);
    audio.join();
    EXPECT_EQ (log.threads[0], std::this_thread::get_id());
}

//==============================================================================
namespace
{
// Where a slot runs: before or after the whole chain, or at effect 1, either in its place or right
// behind it.
enum class Place
{
    before,
    replacing,
    following,
    after
};

/** The rack's calls of one block as the processor and its chain make them, with three
    effects that do nothing themselves. */
void runBlockAroundChain (HostedRack& rack, juce::AudioBuffer<float>& b)
{
    // The sends are captured before a slot changes the block, and the buses are processed last,
    // after the slots at position 1.
    rack.captureSends (b);
    rack.processUnanchored (b, 0);
    for (int effect = 0; effect < 3; ++effect)
    {
        // A replacing slot runs only where the rack claims the effect, while the call for
        // following slots is made at each effect.
        if (rack.isReplaced (effect))
            rack.processAt (b, effect, true);
        rack.processAt (b, effect, false);
    }
    rack.processUnanchored (b, 1);
    rack.processBuses (b);
}

// Effect 1 lies inside the three that runBlockAroundChain walks through; a slot anchored outside
// them would not run there.
void place (HostedRack& rack, int slot, Place where)
{
    switch (where)
    {
        case Place::before:    rack.setPosition (slot, 0); break;
        case Place::after:     rack.setPosition (slot, 1); break;
        case Place::replacing: rack.setAnchor (slot, 1, true); break;
        case Place::following: rack.setAnchor (slot, 1, false); break;
    }
}
} // namespace

TEST (HostedRack, HostedDelayPluginIsCountedAndMeasuredAtEveryPlace)
{
    for (const auto where : { Place::before, Place::replacing, Place::following, Place::after })
    {
        for (const float mix : { 1.0f, 0.5f })
        {
            SCOPED_TRACE (testing::Message() << "place " << (int) where << " mix " << mix);
            HostedRack rack;
            rack.prepare (rate, block, 2);
            ASSERT_TRUE (zarvik::test::installVst3 (rack, 0, zarvik::test::delayFixturePath()));
            place (rack, 0, where);
            rack.setMix (0, mix);
            EXPECT_EQ (rack.totalLatency.load(), 32);
            EXPECT_EQ (rack.isReplaced (1), where == Place::replacing);

            const auto in = zarvik::test::makeImpulse (4 * block, 100);
            const auto out = renderInBlocks (in, [&] (auto& b) { runBlockAroundChain (rack, b); });

            // Wet and latency-aligned dry add up to one clean impulse, late by the reported latency.
            EXPECT_EQ (zarvik::test::impulseLatency (out, 0) - 100, rack.totalLatency.load());
            // The impulse at 100 leaves at 100 + 32 = 132. At mix 0.5 the wet and dry halves meet
            // there and give 1.0; an undelayed dry path would leave 0.5 at 100 and fail.
            EXPECT_NEAR (out.getSample (0, 132), 1.0f, 1e-6f);
            EXPECT_NEAR (out.getSample (1, 132), 1.0f, 1e-6f);
            EXPECT_NEAR (zarvik::test::peak (out, 0, 0, 132), 0.0f, 1e-6f);
            EXPECT_NEAR (zarvik::test::peak (out, 0, 133), 0.0f, 1e-6f);
        }
    }
}

TEST (HostedRack, ThirdPartyPluginsRunAndTheirLatencyIsCounted)
{
    const auto maxim = zarvik::test::zamPlugin ("ZaMaximX2"), eq = zarvik::test::zamPlugin ("ZamEQ2");
    ASSERT_TRUE (zarvik::test::zamPluginsInstalled ({ maxim, eq }));

    HostedRack rack;
    rack.prepare (rate, block, 2);
    ASSERT_TRUE (zarvik::test::installVst3 (rack, 0, maxim));
    ASSERT_TRUE (zarvik::test::installVst3 (rack, 1, eq));
    place (rack, 0, Place::before);
    place (rack, 1, Place::following);
    // Taken from the plug-in itself, so the test does not depend on a fixed figure.
    const int reported = rack.getSlot (0).instance->getLatencySamples();
    EXPECT_GT (reported, 0);
    EXPECT_EQ (rack.totalLatency.load(), reported + juce::jmax (0, rack.getSlot (1).instance->getLatencySamples()));

    const auto in = zarvik::test::makeSine (rate, 440.0, 16 * block, 2, 0.1f);
    const auto out = renderInBlocks (in, [&] (auto& b) { runBlockAroundChain (rack, b); });
    EXPECT_TRUE (zarvik::test::allFinite (out));
    // Skips the first eight blocks so that start-up and the plug-ins' latency do not lower the
    // level.
    EXPECT_GT (zarvik::test::rms (out, 0, 8 * block), 0.01f);
    EXPECT_EQ (zarvik::test::estimateLatency (in, out, 0, 2000), rack.totalLatency.load());
}

TEST (HostedRack, ProcessorReportsAndDelaysByTheHostedLatency)
{
    const auto in = zarvik::test::makeNoise (16 * block, 2, 0.1f, 9);
    const auto render = [&] (zarvik::ZarvikProcessor& processor)
    {
        juce::AudioBuffer<float> out (in);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
            processor.processBlock (view, midi);
        }
        return zarvik::test::estimateLatency (in, out, 0, 3000);
    };

    // A processor with an empty rack gives the baseline, so the checks below test only the 32
    // samples that the hosted plug-in adds.
    zarvik::ZarvikProcessor plain;
    plain.prepareToPlay (rate, block);
    const int baseReported = plain.getLatencySamples();
    const int baseMeasured = render (plain);

    for (const auto where : { Place::before, Place::following, Place::after })
    {
        SCOPED_TRACE ((int) where);
        zarvik::ZarvikProcessor processor;
        processor.prepareToPlay (rate, block);
        auto& rack = processor.getHostedRack();
        ASSERT_TRUE (zarvik::test::installVst3 (rack, 2, zarvik::test::delayFixturePath()));
        place (rack, 2, where);
        EXPECT_EQ (processor.getLatencySamples(), baseReported + 32);
        EXPECT_EQ (render (processor), baseMeasured + 32);

        rack.setBus (2, 0); // a bus slot runs in parallel and adds no latency
        EXPECT_EQ (processor.getLatencySamples(), baseReported);
    }
}

TEST (HostedRack, InsertHookLeavesBusSlotsToTheBusPass)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto& plugin = zarvik::test::installTest (rack, 0, std::make_unique<TestInstance> ("Half", 2, 2, 0, 0.5f));
    rack.setAnchor (0, 5, true);
    EXPECT_TRUE (rack.isReplaced (5));
    EXPECT_FALSE (rack.isReplaced (4));

    // Joining a bus drops the anchor; anchoring takes the slot off its bus again.
    rack.setBus (0, 2);
    EXPECT_EQ (rack.getSlot (0).anchor.load(), -1);
    rack.setAnchor (0, 5, true);
    EXPECT_EQ (rack.getSlot (0).bus.load(), -1);

    // Even with both set by hand, the hook does not run a bus slot.
    rack.getSlot (0).bus.store (2);
    // Storing the bus directly goes around setBus, which would have dropped the anchor, so the
    // slot now has anchor 5 and bus 2 together.
    EXPECT_FALSE (rack.isReplaced (5));
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    // The buffer is silent, so the block count rather than the sound tells whether the plug-in
    // ran.
    const int before = plugin.blocks.load();
    rack.processAt (b, 5, true);
    EXPECT_EQ (plugin.blocks.load(), before);
}

} // namespace hosted_rack_test
