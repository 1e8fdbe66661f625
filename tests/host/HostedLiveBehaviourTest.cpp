#include "host/HostedRack.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/QuietProcessor.h"

#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

#include <thread>

namespace hosted_live_behaviour_test
{

using zarvik::host::HostedRack;
using zarvik::test::installTest;
using zarvik::test::TestInstance;
namespace test = zarvik::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** A pure delay that reports 0 samples until it has run one block and `lateLatency` after,
    as plug-ins do that learn their look-ahead only once they run. */
class LateLatencyInstance final : public test::QuietProcessor<juce::AudioPluginInstance>
{
public:
    explicit LateLatencyInstance (int lateLatencyToUse)
        : QuietProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          lateLatency (lateLatencyToUse)
    {
    }

    const juce::String getName() const override { return "Late"; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Late"; }

    void prepareToPlay (double, int) override
    {
        line.setSize (2, lateLatency + 1);
        line.clear();
        pos = 0;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const int length = line.getNumSamples();
        const int delay = getLatencySamples();
        int p = pos;
        for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        {
            p = pos;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                line.setSample (c, p, buffer.getSample (c, i));
                buffer.setSample (c, i, line.getSample (c, (p - delay + length) % length));
                p = (p + 1) % length;
            }
        }
        pos = p;
        if (delay != lateLatency)
            setLatencySamples (lateLatency); // announced from the audio thread, as plug-ins do
    }

private:
    const int lateLatency;
    juce::AudioBuffer<float> line;
    int pos = 0;
};

/** A stereo plug-in with a stereo side-chain bus that cannot be switched off. */
class RequiredSidechainInstance final : public test::QuietProcessor<juce::AudioPluginInstance>
{
public:
    RequiredSidechainInstance()
        : QuietProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Keyed"; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.inputBuses.size() == 2 && ! layout.inputBuses[1].isDisabled();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int c = 0; c < juce::jmin (4, buffer.getNumChannels()); ++c)
            heard[c] = buffer.getSample (c, 0);
    }

    float heard[4] {};
};

juce::AudioBuffer<float> impulseAt (int position, int n)
{
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    b.setSample (0, position, 1.0f);
    b.setSample (1, position, 1.0f);
    return b;
}
} // namespace

TEST (HostedLiveBehaviour, ALatencyThatRisesAfterTheFirstBlockIsAlignedAndReportedWithinASecond)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    int latencyCalls = 0;
    rack.onLatencyChanged = [&] { ++latencyCalls; };

    juce::PluginDescription d;
    d.name = "Late";
    auto late = std::make_unique<LateLatencyInstance> (240);
    late->prepareToPlay (rate, block);
    ASSERT_TRUE (rack.installInstance (0, std::move (late), d));
    rack.setMix (0, 0.5f);
    EXPECT_EQ (rack.totalLatency.load(), 0);

    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    // The plug-in learns its latency in its first block and announces it from the audio
    // thread, where the rack only hears it: its timer picks it up on the message thread.
    std::thread audio ([&] { rack.processUnanchored (silence, 1); });
    audio.join();
    EXPECT_EQ (rack.totalLatency.load(), 0);

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return rack.totalLatency.load() == 240; }, 1000));
    EXPECT_LE (juce::Time::getMillisecondCounter() - started, 1000u);
    EXPECT_EQ (latencyCalls, 1);

    const auto report = rack.latencyReport();
    ASSERT_EQ (report.size(), 1);
    EXPECT_EQ ((int) report[0]["samples"], 240);

    // An impulse comes out once, 240 samples late, at full level: wet and dry are aligned.
    auto b = impulseAt (10, block);
    rack.processUnanchored (b, 1);
    EXPECT_NEAR (b.getSample (0, 250), 1.0f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 250), 1.0f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (0, 10), 0.0f, 1.0e-6f);
    EXPECT_NEAR (test::rms (b, 0), 1.0f / std::sqrt ((float) block), 1.0e-5f);
}

TEST (HostedLiveBehaviour, ALatencyAnnouncedOnTheMessageThreadIsTakenAtOnce)
{
    // A VST3 plug-in's restart with a new latency reaches the rack as a latency change of the
    // instance; on the message thread the rack takes it without waiting for its timer.
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto& plugin = installTest (rack, 3, std::make_unique<TestInstance> ("Restart", 2, 2, 0));
    plugin.setLatencySamples (64);
    EXPECT_EQ (rack.totalLatency.load(), 64);
    EXPECT_EQ (rack.getSlot (3).preparedLatency, 64);
}

TEST (HostedLiveBehaviour, SideChainInputsThatCannotBeSwitchedOffHearSilence)
{
    HostedRack rack;
    rack.prepare (rate, block, 2);
    auto instance = std::make_unique<RequiredSidechainInstance>();
    auto& plugin = *instance;
    juce::PluginDescription d;
    d.name = "Keyed";
    ASSERT_TRUE (rack.installInstance (0, std::move (instance), d));
    ASSERT_EQ (plugin.getTotalNumInputChannels(), 4);

    juce::AudioBuffer<float> b (2, block);
    b.clear (0, 0, block);
    for (int i = 0; i < block; ++i)
        b.setSample (1, i, 0.75f); // right only
    rack.processUnanchored (b, 1);

    EXPECT_FLOAT_EQ (plugin.heard[0], 0.0f);
    EXPECT_FLOAT_EQ (plugin.heard[1], 0.75f);
    EXPECT_FLOAT_EQ (plugin.heard[2], 0.0f); // not the right channel
    EXPECT_FLOAT_EQ (plugin.heard[3], 0.0f);
}

TEST (HostedLiveBehaviour, AnchorsOutsideTheEffectTableAndBusesOutsideTheRackAreRefused)
{
    HostedRack rack;
    installTest (rack, 1, std::make_unique<TestInstance> ("Anchored"));
    rack.setAnchor (1, 12, true);

    const struct
    {
        int anchor;
        int expected;
    } anchors[] = { { 75, 12 }, { 1000, 12 }, { -2, 12 }, { 74, 74 }, { -1, -1 } };
    for (const auto& a : anchors)
    {
        rack.setAnchor (1, a.anchor, false);
        EXPECT_EQ (rack.getSlot (1).anchor.load(), a.expected) << a.anchor;
    }

    for (const int outside : { 8, 9, -2, 1000 })
    {
        rack.setBus (1, 3);
        ASSERT_EQ (rack.getSlot (1).bus.load(), 3);
        rack.setBus (1, outside);
        EXPECT_EQ (rack.getSlot (1).bus.load(), -1) << outside;
    }
}

} // namespace hosted_live_behaviour_test
