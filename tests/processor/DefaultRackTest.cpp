/*
 * Pins down the state of a fresh processor and checks that resetRackToDefaults brings a heavily
 * changed one back to it. expectDefaultRack holds the shared list of expectations, so the
 * constructor and the reset are measured against the same values. A further test looks at the
 * table of default values itself, and the last one at how much of the audio side a reset prepares
 * again, depending on the mode it starts from.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "processor/DefaultRack.h"

using namespace zarvik;
using namespace zarvik::test;

namespace
{
void expectDefaultRack (ZarvikProcessor& p)
{
    const struct { const char* id; float value; } switches[] = {
        { "pre1073_on", 1 }, { "eqp1a_on", 1 }, { "curve_on", 1 }, { "tdeess_on", 1 }, { "tair_on", 1 }, { "e4000_on", 1 },
        { "distress_on", 0 }, { "cl1b_on", 0 }, { "tape_on", 0 }, { "voices_on", 0 }, { "pitch_on", 1 }, { "comp_on", 1 },
        { "comp2_on", 0 }, { "width_on", 0 }, { "demon_on", 0 }, { "pre1073x2_on", 0 }, { "e4000x4_on", 0 },
    };
    for (const auto& s : switches)
        EXPECT_EQ (plain (p, s.id), s.value) << s.id;

    const struct { const char* id; float value; } values[] = {
        { "comp_threshold_db", -28.0f }, { "comp_attack_ms", 0.2f }, { "comp_release_ms", 50.0f }, { "comp_cla_output_db", -18.0f },
        { "tdeess_range", 21.0f }, { "tdeess_freq", 6500.0f }, { "tair_mid", 0.45f },
    };
    // The tolerance is 1 percent of each value, for example 65 for tdeess_freq at 6500 and 0.002
    // for comp_attack_ms at 0.2.
    for (const auto& v : values)
        EXPECT_NEAR (plain (p, v.id), v.value, std::abs (v.value) * 0.01f) << v.id;

    EXPECT_EQ (p.getRemovedModules(), extraInstanceKeys());
    EXPECT_EQ (p.getHistory().undoCount(), 0);
    EXPECT_EQ (p.getEffectOrder(), defaultOrderKeys());
    EXPECT_EQ (routesOf (p), std::vector<int> (numEffects, 0));
    EXPECT_EQ (p.getSendNames(), juce::StringArray ({ "SEND A", "SEND B", "SEND C", "SEND D" }));
    EXPECT_EQ (p.getSendOrder(), juce::Array<int> ({ 1, 2, 3, 4 }));
    EXPECT_EQ (p.selectedEffect, "pitch");
    EXPECT_TRUE (p.isLiveMode());
    EXPECT_EQ (p.getHostedRack().saveState().size(), 0);
}
} // namespace

TEST (DefaultRack, DefaultModuleValuesTable)
{
    ZarvikProcessor p;
    const auto values = defaultModuleValues (p.getState());
    // The table has four sections in a fixed order, starting at indices 0, 17, 28 and 79. The
    // checks below look at the edges of these sections, so an entry added to one of them shifts
    // the later indices and the sum has to change with it.
    ASSERT_EQ (values.size(), 17u + 11u + 51u + 4u);
    EXPECT_EQ (values[0].id, "pre1073_on");
    EXPECT_EQ (values[0].value, 1.0f);
    EXPECT_EQ (values[2].id, "distress_on");
    EXPECT_EQ (values[2].value, 0.0f);
    EXPECT_EQ (values[17].id, "pitch_on");
    EXPECT_EQ (values[27].id, "tair_high");
    EXPECT_EQ (values[28].id, "pre1073x2_on");
    EXPECT_EQ (values[78].id, "e4000x4_on");
    EXPECT_EQ (values[82].id, "comp_release_ms");
    EXPECT_EQ (defaultEnabledHardware().size(), 6);
}

TEST (DefaultRack, ANewProcessorStartsWithTheDefaultRack)
{
    ZarvikProcessor p;
    expectDefaultRack (p);
}

TEST (DefaultRack, ResetReturnsEverythingToTheDefaultRack)
{
    ZarvikProcessor p;
    int resets = 0;
    p.onRackReset = [&] { ++resets; };

    // From here to the reset, each kind of state is moved away from its default. Without that, the
    // checks afterwards would pass even if the reset did nothing.
    p.getHistory().commit ({ { "tape_on", 1.0f }, { "comp2_on", 1.0f }, { "comp_threshold_db", -5.0f } }, 0, "edit");
    ASSERT_GT (p.getHistory().undoCount(), 0);
    setParam (p, "in_gain_db", 6.0f);
    p.setModuleRemoved ("tape", true);
    p.setModuleRemoved ("pre1073x2", false);
    auto order = defaultOrderKeys();
    order.move (0, 10);
    ASSERT_TRUE (p.setEffectOrder (order));
    ASSERT_TRUE (p.setSendRoute ("tape", 4));
    p.setSendLayout (juce::JSON::parse (R"({"names": ["Z"], "order": [4, 3]})"));
    p.selectedEffect = "tape";
    p.presetChain = juce::JSON::parse (R"({"a": 1})");
    p.getHostedRack().restoreState (juce::Array<juce::var> { juce::JSON::parse (R"({"slot": 1})") });
    p.setProcessingMode (false);

    p.resetRackToDefaults();
    expectDefaultRack (p);
    // expectDefaultRack does not look at in_gain_db. JUCE gives the default as a 0 to 1 value, so
    // it is converted to plain units before comparing.
    EXPECT_EQ (plain (p, "in_gain_db"), p.getState().getParameter ("in_gain_db")->convertFrom0to1 (p.getState().getParameter ("in_gain_db")->getDefaultValue()));
    EXPECT_TRUE (p.presetChain.isVoid());
    EXPECT_EQ (resets, 1);

    p.onRackReset = nullptr;
    p.resetRackToDefaults(); // without an editor
    expectDefaultRack (p);
}

// Starts the reset once from mixing and once from live mode. In the first pass the mode changes
// and its modules are made again; in the second it stays and they are left alone.
TEST (DefaultRack, ResetFromMixingPreparesTheLiveModules)
{
    for (bool live : { false, true })
    {
        SCOPED_TRACE (live);
        ZarvikProcessor p;
        p.prepareToPlay (48000.0, 256);
        p.setProcessingMode (live);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 3; ++i)
            p.processBlock (block, midi); // puts a mixing mode in place
        p.getHostedRack().prepare (48000.0, 77, 2); // a marker that a full prepare would replace

        p.resetRackToDefaults();
        EXPECT_TRUE (p.isLiveMode());
        // Only the modules of the mode are made again, and only when the mode changed.
        EXPECT_EQ (p.getChain().canTakeOfferedModules(), ! live);
        // Still 77 in both passes: the reset must not prepare the hosted rack again, which would
        // bring back the 256 given to prepareToPlay.
        EXPECT_EQ (p.getHostedRack().getBlockSize(), 77);
    }
}
