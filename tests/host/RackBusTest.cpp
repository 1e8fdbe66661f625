/*
 * Feeds known signals through the rack's send and return buses and checks the sum that comes back.
 * A block goes to captureSends() before the chain and to processBuses() after it; the second call
 * adds the bus returns to the block in place. Levels glide towards their targets, so a test either
 * prepares the rack again, runs enough blocks for the glide to end, or measures the glide itself.
 * Other tests cover the decibel limits, the JSON keys and the built-in harmoniser units without
 * running audio.
 */
#include "host/HostedRack.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

namespace rack_bus_test
{

using zarvik::host::HostedRack;
using zarvik::test::installTest;
using zarvik::test::TestInstance;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::AudioBuffer<float> constant (float value, int n = block, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);
    return b;
}

/** Runs the bus pass on a constant input for `blocks` blocks; returns the last block. */
juce::AudioBuffer<float> runBuses (HostedRack& rack, int blocks, float input = 1.0f)
{
    juce::AudioBuffer<float> b;
    for (int i = 0; i < blocks; ++i)
    {
        b = constant (input);
        rack.captureSends (b);
        rack.processBuses (b);
    }
    return b;
}

// A rack that is prepared from the start, with helpers to put pass-through plug-ins on buses.
// Levels set after construction glide from their old values unless settle() is called.
struct BusRig
{
    HostedRack rack;
    BusRig() { rack.prepare (rate, block, 2); }

    /** Prepares again, which starts every level glide at its target. */
    void settle() { rack.prepare (rate, block, 2); }

    // The rack takes ownership of the plug-in. The returned reference lets a test read its block
    // counter and is valid only while the rack keeps that instance.
    TestInstance& onBus (int slot, int bus, float gain, const juce::String& name = "Pass", int latency = 0)
    {
        auto& p = installTest (rack, slot, std::make_unique<TestInstance> (name, 2, 2, latency, gain));
        rack.setBus (slot, bus);
        return p;
    }
};
} // namespace

TEST (RackBus, PostSendAddsTheScaledChainOutput)
{
    BusRig rig;
    rig.onBus (0, 0, 1.0f);
    const auto out = runBuses (rig.rack, 40);
    // The default send is -12 dB, a gain of 10^(-12/20) = 0.25118864; plug-in and return are at
    // unity, so 1.0 comes back as about 1.2512.
    EXPECT_NEAR (out.getSample (0, block - 1), 1.0f + 0.25118864f, 1e-4f);
    EXPECT_NEAR (out.getSample (1, 0), 1.0f + 0.25118864f, 1e-4f);

    // A block with no bus content is left alone.
    BusRig empty;
    EXPECT_FLOAT_EQ (runBuses (empty.rack, 2).getSample (0, 7), 1.0f);
}

TEST (RackBus, LevelsFollowTheirDbRules)
{
    HostedRack rack;
    struct Case
    {
        bool send;
        float db, gain;
    };
    // Sends are held at 0 dB at most and are silent at -90; returns are held at +6 dB, so 10 gives
    // 1.9953, and are silent at -60. Just above each floor the plain formula holds: -59 dB gives
    // 10^(-2.95) = 0.001122.
    const Case cases[] = {
        { true, 3.0f, 1.0f }, { true, -90.0f, 0.0f }, { true, -89.9f, 0.0000320f }, { true, -6.0206f, 0.5f },
        { false, 10.0f, 1.9953f }, { false, -60.0f, 0.0f }, { false, 0.0f, 1.0f }, { false, -59.0f, 0.0011220f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.send ? "send " : "return ") << c.db);
        if (c.send)
        {
            rack.setBusSendDb (1, c.db);
            // The tolerance is 0.1 percent of the gain, plus a small constant so that an expected
            // gain of 0 does not demand an exact match.
            EXPECT_NEAR (rack.sendGain[1].load(), c.gain, c.gain * 1e-3f + 1e-7f);
        }
        else
        {
            rack.setBusReturnDb (1, c.db);
            EXPECT_NEAR (rack.returnGain[1].load(), c.gain, c.gain * 1e-3f + 1e-7f);
        }
    }
    // Relies on the order of the table: its last row left bus 1's return at -59 dB.
    EXPECT_FLOAT_EQ (rack.busReturnDb (1), -59.0f);
    rack.setBusReturnDb (1, -60.0f);
    EXPECT_FLOAT_EQ (rack.busReturnDb (1), -60.0f);
    // Bus 8 does not exist, and reading it gives the floor value.
    EXPECT_FLOAT_EQ (rack.busReturnDb (8), -60.0f);
    rack.setBusSendDb (1, -90.0f);
    EXPECT_FLOAT_EQ (rack.busSendDb (1), -90.0f);

    // Out-of-range buses, negative ones included, and NaN change nothing.
    rack.setBusSendDb (-1, 0.0f);
    rack.setBusReturnDb (8, 0.0f);
    rack.setBusSendDb (2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (rack.sendGain[2].load(), 0.25118864f, 1e-7f);
}

TEST (RackBus, SoloAndMuteGlideBusesOutWhileTheirPluginsKeepRunning)
{
    BusRig rig;
    auto& rack = rig.rack;
    rig.onBus (0, 2, 0.5f);
    auto& five = rig.onBus (1, 5, 0.25f);
    rack.setBusSendDb (2, 0.0f);
    rack.setBusSendDb (5, 0.0f);
    // Starts both sends at 0 dB; otherwise the four blocks below would still be gliding up from
    // the default.
    rig.settle();
    // The dry 1.0 plus 0.5 from bus 2 and 0.25 from bus 5.
    EXPECT_NEAR (runBuses (rack, 4).getSample (0, block - 1), 1.75f, 1e-5f);

    rack.setBusSolo (2, true);
    const int before = five.blocks.load();
    const auto gliding = runBuses (rack, 3); // 1536 samples, about one 30 ms time constant
    // Takes off the dry signal and the soloed bus, which leaves what bus 5 still adds. After 32 ms
    // of a 30 ms time constant that is about 0.25 * 0.34 = 0.086, inside both bounds.
    const float bus5 = gliding.getSample (0, block - 1) - 1.5f;
    EXPECT_GT (bus5, 0.01f);
    EXPECT_LT (bus5, 0.25f * 0.5f);
    EXPECT_GT (five.blocks.load(), before); // tails keep running
    // 60 blocks last 640 ms, over twenty time constants, so the remainder is far below the
    // tolerance.
    EXPECT_NEAR (runBuses (rack, 60).getSample (0, block - 1), 1.5f, 1e-4f);

    rack.setBusSolo (5, true); // two soloed buses both play
    EXPECT_NEAR (runBuses (rack, 60).getSample (0, block - 1), 1.75f, 1e-4f);

    rack.setBusMute (5, true); // muted and soloed: silent
    EXPECT_NEAR (runBuses (rack, 60).getSample (0, block - 1), 1.5f, 1e-4f);

    rack.setBusSolo (2, false);
    rack.setBusSolo (5, false);
    rack.setBusMute (5, false);
    EXPECT_NEAR (runBuses (rack, 60).getSample (0, block - 1), 1.75f, 1e-4f);
}

TEST (RackBus, PreTapHearsTheBlockBeforeTheChain)
{
    for (const bool pre : { true, false })
    {
        SCOPED_TRACE (pre ? "pre" : "post");
        BusRig rig;
        rig.onBus (0, 3, 1.0f);
        rig.rack.setBusSendDb (3, 0.0f);
        rig.rack.setBusPre (3, pre);
        rig.settle();

        auto b = constant (1.0f);
        rig.rack.captureSends (b);
        b.applyGain (0.25f); // the chain
        rig.rack.processBuses (b);
        // The chain leaves 0.25 in the block. A pre tap adds the captured 1.0 for 1.25; a post tap
        // adds the 0.25 for 0.5.
        EXPECT_NEAR (b.getSample (0, 100), 0.25f + (pre ? 1.0f : 0.25f), 1e-5f);
    }
}

// Setting only the harmoniser's bus to pre does not make the rack keep a copy of the block. The
// unit then hears the chain's output, which is silent here. Once a hosted plug-in sits on some pre
// bus, the copy exists and the harmoniser reads it as well.
TEST (RackBus, HarmoniserBusTakesThePostSignalUnlessAHostedPreBusCaptures)
{
    for (const bool otherPreSlot : { false, true })
    {
        SCOPED_TRACE (otherPreSlot ? "with a hosted pre bus" : "harmoniser only");
        BusRig rig;
        auto& rack = rig.rack;
        rack.setBusDemon (0, 0, false);
        rack.setBusPre (0, true);
        rack.setBusSendDb (0, 0.0f);
        if (otherPreSlot)
        {
            rig.onBus (0, 4, 0.0f); // silent itself; only makes the block be captured
            rack.setBusPre (4, true);
        }

        const auto tone = zarvik::test::makeSine (rate, 220.0, 40 * block, 2, 0.5f);
        juce::AudioBuffer<float> out (2, tone.getNumSamples());
        for (int start = 0; start < tone.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> b (2, block);
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, 0, tone, c, start, block);
            rack.captureSends (b);
            b.clear(); // a chain that silences: only a pre tap still hears the voice
            rack.processBuses (b);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, b, c, 0, block);
        }
        // Measuring starts halfway, after about 213 ms, to leave out the unit's start-up.
        const float level = zarvik::test::rms (out, 0, 20 * block);
        if (otherPreSlot)
        {
            EXPECT_GT (level, 0.02f);
            // An octave below 220 Hz. The search range of 60 to 400 Hz also covers 220, so the
            // untreated tone would be found and fail the check.
            EXPECT_NEAR (zarvik::test::estimatePitchHz (out, 0, rate, 20 * block, 8192, 60.0, 400.0), 110.0, 4.0);
        }
        else
        {
            EXPECT_LT (level, 1e-4f);
        }
    }
}

TEST (RackBus, DelayAndReverbReturnsSubtractTheAlignedInput)
{
    struct Case
    {
        juce::String name;
        int latency;
        bool subtracted;
    };
    // The plug-in's name decides, in either case of letters: "delay", "reverb" or "verb" brings
    // the subtraction, but "Demon Delay" is exempt. The latencies check that the subtracted input
    // is delayed by the same amount as the return.
    const Case cases[] = {
        { "Hall REVERB", 0, true },
        { "Tape Delay", 37, true },
        { "Space verb", 480, true },
        { "Demon Delay", 37, false },
        { "Pass", 37, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BusRig rig;
        rig.onBus (0, 1, 1.0f, c.name, c.latency); // passes its input through, late by its latency
        rig.rack.setBusSendDb (1, 0.0f);
        // The comparison starts at sample 0, so the send has to be at unity from there; a gliding
        // level would leave a difference.
        rig.settle();

        const auto in = zarvik::test::makeNoise (8 * block, 2, 0.5f, 3);
        juce::AudioBuffer<float> out (in);
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            // The view shares out's memory, so the returns land straight in out, while in keeps
            // the untouched input.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
            rig.rack.processBuses (view);
        }

        float worst = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // With a latency of 37, sample 100 of the return is input sample 63, and the first 37
            // samples are silence. When the aligned input is subtracted, this pass-through return
            // cancels and the dry signal remains.
            const float late = i >= c.latency ? in.getSample (0, i - c.latency) : 0.0f;
            const float expected = in.getSample (0, i) + (c.subtracted ? 0.0f : late);
            worst = juce::jmax (worst, std::abs (out.getSample (0, i) - expected));
        }
        EXPECT_LT (worst, 1e-5f);
    }
}

TEST (RackBus, HostedSlotsWinOverTheBusUnit)
{
    BusRig rig;
    rig.onBus (0, 6, 0.0f);
    rig.rack.setBusDemon (6, 1, true);
    // Had the harmoniser run beside the silent plug-in, its octave would have moved the peak away
    // from 1.0.
    const auto out = runBuses (rig.rack, 10);
    EXPECT_NEAR (zarvik::test::peak (out, 0), 1.0f, 1e-6f); // only the silent slot ran
}

TEST (RackBus, BypassedBusRunsNothingAndKeepsItsGlides)
{
    BusRig rig;
    auto& plugin = rig.onBus (0, 2, 1.0f);
    rig.rack.setBusBypassed (2, true);
    // Sets a target away from the present level, so that a glide step taken during bypass would
    // show in sendSmoothed.
    rig.rack.setBusSendDb (2, 0.0f);
    const float sendBefore = rig.rack.sendSmoothed[2];

    EXPECT_NEAR (runBuses (rig.rack, 5).getSample (0, 9), 1.0f, 1e-6f);
    EXPECT_EQ (plugin.blocks.load(), 0);
    EXPECT_EQ (rig.rack.sendSmoothed[2], sendBefore);

    rig.rack.setBusBypassed (2, false);
    const auto first = runBuses (rig.rack, 1);
    EXPECT_NEAR (first.getSample (0, 0) - 1.0f, sendBefore, 1e-3f); // continues from where it stopped
    EXPECT_NEAR (runBuses (rig.rack, 60).getSample (0, 0), 2.0f, 1e-4f);
}

// Neither rig is settled, so the send is still gliding from -12 to -3 dB while the signal is cut.
// Bit-exact output therefore requires the glide and the 21-sample latency to carry over each cut
// just as they do between separate calls.
TEST (RackBus, LongBlocksAreCutIntoBufferSizedPieces)
{
    BusRig whole, pieces;
    auto& wholePlugin = whole.onBus (0, 0, 0.5f, "Pass", 21);
    pieces.onBus (0, 0, 0.5f, "Pass", 21);
    for (auto* rack : { &whole.rack, &pieces.rack })
        rack->setBusSendDb (0, -3.0f);

    const auto in = zarvik::test::makeNoise (10000, 2, 0.5f, 5);
    juce::AudioBuffer<float> a (in), b (in);
    whole.rack.processBuses (a);
    EXPECT_EQ (wholePlugin.blocks.load(), 3); // 4096 + 4096 + 1808

    int start = 0;
    for (const int n : { 4096, 4096, 1808 })
    {
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, start, n);
        pieces.rack.processBuses (view);
        start += n;
    }
    EXPECT_TRUE (zarvik::test::bitExact (a, b));
    // Guards against a false pass in which both racks leave the input alone and so agree.
    EXPECT_GT (zarvik::test::maxAbsDifference (a, in), 0.01f);
}

TEST (RackBus, BusKeysRoundTrip)
{
    HostedRack rack;
    // Keys that are absent fall back to defaults: no solo, no bypass and a return gain of 1.0.
    rack.busFromJson (3, juce::JSON::parse (R"({"busTap": "pre", "busMute": true})"));
    EXPECT_TRUE (rack.busPre[3].load());
    EXPECT_TRUE (rack.busMute[3].load());
    EXPECT_FALSE (rack.busSolo[3].load());
    EXPECT_FALSE (rack.busBypassed[3].load());
    EXPECT_FLOAT_EQ (rack.returnGain[3].load(), 1.0f);

    rack.returnGain[3].store (0.5f);
    juce::DynamicObject written;
    rack.busToJson (3, written);
    const auto& props = written.getProperties();
    ASSERT_EQ (props.size(), 6);
    // The order is checked too, since a DynamicObject keeps its properties in the order they were
    // set. The tap is written twice, as the busPre flag and as the busTap text.
    const char* order[] = { "returnDb", "busPre", "busTap", "busMute", "busSolo", "busBypassed" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);
    // 20 * log10(0.5) = -6.0206.
    EXPECT_NEAR ((double) props["returnDb"], -6.0206, 1e-3);
    EXPECT_EQ (props["busTap"].toString(), "pre");

    // Any tap text but "post" is the pre tap; a missing tap is post.
    rack.busFromJson (3, juce::JSON::parse (R"({"busTap": "sideways", "returnDb": -6.0206})"));
    EXPECT_TRUE (rack.busPre[3].load());
    EXPECT_NEAR (rack.returnGain[3].load(), 0.5f, 1e-4f);
    // An empty object resets the tap rather than leaving the earlier pre setting.
    rack.busFromJson (3, juce::JSON::parse ("{}"));
    EXPECT_FALSE (rack.busPre[3].load());

    juce::DynamicObject outOfRange;
    // A bus that does not exist is still written, with the return at its floor and a post tap.
    rack.busToJson (9, outOfRange);
    EXPECT_FLOAT_EQ ((float) outOfRange.getProperty ("returnDb"), -60.0f);
    EXPECT_EQ (outOfRange.getProperty ("busTap").toString(), "post");
}

TEST (RackBus, HarmoniserUnitsAreSetUpAsOctaveVoices)
{
    HostedRack rack;
    rack.setBusDemon (2, 1, true);
    auto& upper = rack.busDemons[1];
    EXPECT_EQ (rack.busUnitKind[2].load(), zarvik::host::busUnitDemon);
    EXPECT_EQ (rack.busUnitIndex[2].load(), 1);
    EXPECT_FLOAT_EQ (upper.lowerMix, 0.0f);
    EXPECT_FLOAT_EQ (upper.upperMix, 1.0f);
    EXPECT_FLOAT_EQ (upper.formantShift, 12.0f);
    EXPECT_FLOAT_EQ (upper.width, 0.0f);
    EXPECT_TRUE (upper.snapPending.load());

    // upperMix still stands at 1.0, so it is the raised lower mix, not the larger of the two, that
    // turns the shift to -12 on the next resync.
    upper.lowerMix = 0.7f;
    rack.resyncBusDemons();
    EXPECT_FLOAT_EQ (upper.formantShift, -12.0f);

    rack.setBusDemon (2, 2, false); // no third unit
    // A refused unit number leaves the earlier assignment in place.
    EXPECT_EQ (rack.busUnitIndex[2].load(), 1);

    rack.clearBusUnit (2);
    EXPECT_EQ (rack.busUnitKind[2].load(), zarvik::host::busUnitNone);
    // Clearing resets the kind but not the index, so the index means something only while the kind
    // is busUnitDemon.
    EXPECT_EQ (rack.busUnitIndex[2].load(), 1);

    rack.setBusDemon (4, 0, false);
    rack.busName[4] = "Octaves";
    rack.setBusMute (4, true);
    rack.resetBuses();
    EXPECT_EQ (rack.busUnitKind[4].load(), zarvik::host::busUnitNone);
    EXPECT_TRUE (rack.busName[4].isEmpty());
    EXPECT_FALSE (rack.busMute[4].load());
    EXPECT_NEAR (rack.sendGain[4].load(), 0.25118864f, 1e-7f);
}

} // namespace rack_bus_test
