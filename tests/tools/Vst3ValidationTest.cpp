// Loads the built VST3 through JUCE's hosting, on the message thread, and drives it the way
// hosts do: several rates and block sizes (1 and odd sizes included), automation of every
// parameter, state saved mid-play and restored into a second instance, and the mono layout.

#include "ZuriVst3.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <random>

namespace
{
using zarvik::test::loadZuri;

void prepare (juce::AudioPluginInstance& plugin, double rate, int block)
{
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (rate, block);
    plugin.prepareToPlay (rate, block);
}

/** Feeds `source` (looped) through the plug-in in blocks of the sizes in `blockSizes`, taken in
    turn, for `numSamples` samples; answers whether every output sample was finite. */
class Player
{
public:
    Player (juce::AudioPluginInstance& p, double rate) : plugin (p)
    {
        channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        source = zarvik::test::makeVocalLike (rate, (int) rate, plugin.getTotalNumInputChannels());
        scratch.setSize (channels, 4096);
    }

    bool play (int numSamples, std::initializer_list<int> blockSizes)
    {
        std::vector<int> sizes (blockSizes);
        size_t next = 0;
        bool finite = true;
        for (int done = 0; done < numSamples;)
        {
            const auto n = std::min (sizes[next++ % sizes.size()], numSamples - done);
            finite = block (n) && finite;
            done += n;
        }
        return finite;
    }

    /** One block of `n` samples; answers whether every output sample was finite. */
    bool block (int n)
    {
        scratch.setSize (channels, n, false, false, true);
        scratch.clear();
        for (int ch = 0; ch < plugin.getTotalNumInputChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                scratch.setSample (ch, i, source.getSample (ch, (pos + i) % source.getNumSamples()));
        pos = (pos + n) % source.getNumSamples();
        midi.clear();
        plugin.processBlock (scratch, midi);
        for (int ch = 0; ch < plugin.getTotalNumOutputChannels(); ++ch)
            energy += (double) scratch.getRMSLevel (ch, 0, n) * n;
        return zarvik::test::allFinite (scratch);
    }

    double energy = 0.0;

private:
    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> source, scratch;
    juce::MidiBuffer midi;
    int channels = 2;
    int pos = 0;
};

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

void setRandomValues (juce::AudioPluginInstance& plugin, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* p : plugin.getParameters())
        p->setValue (unit (rng));
}
} // namespace

TEST (Vst3Validation, PreparesAndPlaysAtEveryRateAndBlockSize)
{
    auto plugin = loadZuri (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "KIV Zuri");

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto prepared : { 1, 7, 64, 441, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (prepared));
            prepare (*plugin, rate, prepared);
            Player player (*plugin, rate);
            // Hosts may hand over any block up to the prepared size, varying from call to call.
            const auto half = std::max (1, prepared / 2);
            const auto samples = prepared == 1 ? 4000 : 6000;
            EXPECT_TRUE (player.play (samples, { prepared, 1, half, prepared, std::min (prepared, 3) }));
            EXPECT_GT (player.energy, 0.0);
        }
    }
    plugin->releaseResources();
}

TEST (Vst3Validation, AutomatingEveryParameterKeepsTheOutputFinite)
{
    auto plugin = loadZuri (48000.0, 128);
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, 48000.0, 128);
    Player player (*plugin, 48000.0);

    auto& params = plugin->getParameters();
    ASSERT_GT (params.size(), 1000);

    const auto initialState = stateOf (*plugin);
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    constexpr int perBlock = 12;

    // Passes of random values, all minimums, all maximums, then random again: each block
    // changes a handful of parameters, as a host replaying dense automation does.
    for (int pass = 0; pass < 4; ++pass)
    {
        for (int first = 0; first < params.size(); first += perBlock)
        {
            for (int i = first; i < std::min (first + perBlock, params.size()); ++i)
                params[i]->setValue (pass == 1 ? 0.0f : pass == 2 ? 1.0f : unit (rng));
            const auto n = 17 + (first / perBlock) % 64;
            ASSERT_TRUE (player.block (n)) << "pass " << pass << ", parameters " << first << "..."
                                           << params[std::min (first + perBlock, params.size()) - 1]->getName (64);
        }
        EXPECT_TRUE (player.play (4096, { 128, 5 })) << "pass " << pass;
        EXPECT_FALSE (stateOf (*plugin) == initialState) << "the automation of pass " << pass << " did not reach the plug-in";
    }

    // Back to every default: the chain still plays, finite and audible.
    for (auto* p : params)
        p->setValue (p->getDefaultValue());
    Player after (*plugin, 48000.0);
    EXPECT_TRUE (after.play (24000, { 128 }));
    EXPECT_GT (after.energy, 0.0);
    plugin->releaseResources();
}

TEST (Vst3Validation, StateSavedMidPlayRestoresExactlyIntoASecondInstance)
{
    auto first = loadZuri (48000.0, 256);
    auto second = loadZuri (48000.0, 256);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    prepare (*first, 48000.0, 256);
    prepare (*second, 48000.0, 256);
    Player playFirst (*first, 48000.0), playSecond (*second, 48000.0);

    setRandomValues (*first, 99);
    ASSERT_TRUE (playFirst.play (8192, { 256, 31 }));
    const auto saved = stateOf (*first);
    ASSERT_GT (saved.getSize(), 0u);
    const auto savedAgain = stateOf (*first);
    EXPECT_EQ (saved, savedAgain) << "two saves without a change differ";

    // The second instance is playing its own settings when the saved state arrives.
    ASSERT_TRUE (playSecond.play (4096, { 256 }));
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    zarvik::test::runMessageLoopFor (50);
    EXPECT_TRUE (playSecond.play (8192, { 256, 7 }));
    EXPECT_TRUE (playFirst.play (8192, { 256, 7 }));

    const auto restored = stateOf (*second);
    EXPECT_EQ (restored.getSize(), saved.getSize());
    EXPECT_TRUE (restored == saved) << "the restored state differs from the saved one";

    // The host's own view of a parameter is the value it last sent until the plug-in reports
    // back, and the plug-in snaps values to its steps and intervals; once the first instance
    // reloads its own state (mid-play) both instances report the same values exactly.
    auto& a = first->getParameters();
    auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());

    first->setStateInformation (saved.getData(), (int) saved.getSize());
    zarvik::test::runMessageLoopFor (50);
    EXPECT_TRUE (playFirst.play (2048, { 256 }));
    EXPECT_TRUE (stateOf (*first) == saved) << "restoring a state into the instance that saved it changed it";
    int mismatches = 0;
    for (int i = 0; i < a.size(); ++i)
        if (a[i]->getValue() != b[i]->getValue() && ++mismatches <= 5)
            ADD_FAILURE() << a[i]->getName (64) << ": " << a[i]->getValue() << " in the first, " << b[i]->getValue() << " in the second";
    EXPECT_EQ (mismatches, 0);
    int moved = 0;
    for (auto* p : b)
        moved += p->getValue() != p->getDefaultValue() ? 1 : 0;
    EXPECT_GT (moved, b.size() / 2) << "the state did not carry the random settings";

    first->releaseResources();
    second->releaseResources();
}

TEST (Vst3Validation, PlaysWithTheMonoLayout)
{
    auto plugin = loadZuri (48000.0, 480);
    ASSERT_NE (plugin, nullptr);

    auto layout = plugin->getBusesLayout();
    ASSERT_GT (layout.inputBuses.size(), 0);
    ASSERT_GT (layout.outputBuses.size(), 0);
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 1);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 1);

    for (const auto block : { 480, 1, 333 })
    {
        SCOPED_TRACE ("block " + juce::String (block));
        prepare (*plugin, 48000.0, block);
        Player player (*plugin, 48000.0);
        EXPECT_TRUE (player.play (block == 1 ? 2000 : 24000, { block, std::max (1, block / 3) }));
        EXPECT_GT (player.energy, 0.0);
    }

    // Automation and a state round trip work in mono too.
    setRandomValues (*plugin, 5);
    Player player (*plugin, 48000.0);
    EXPECT_TRUE (player.play (4096, { 333 }));
    const auto saved = stateOf (*plugin);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (player.play (4096, { 333 }));
    EXPECT_TRUE (stateOf (*plugin) == saved);
    plugin->releaseResources();
}
