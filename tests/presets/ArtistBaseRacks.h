#pragma once

#include "host/HostedTestPlugins.h"
#include "presets/ArtistBase.h"
#include "processor/StateTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

// What each of the four base racks is known to be, written out from the racks' description, and
// the checks that tell a processor holds one.

namespace zarvik::test::artistbase
{

inline juce::StringArray words (const char* text)
{
    return juce::StringArray::fromTokens (text, " ", "");
}

/** Modules switched on, in chain order (the gate, which is no chain effect, apart). */
inline juce::StringArray modulesOn (int base)
{
    static const char* const on[4] {
        "pitch pre1073 curve tdeess comp eqp1a cl1b tair demon spool ce1 ce1x2 lumen ghost tlim",
        "pitch pre1073 curve tdeess comp eqp1a cl1b tair clip ce1x2 lumen",
        "pitch pre1073 curve tdeess comp eqp1a cl1b distress tair demon width spool ce1 ce1x2 lumen ghost",
        "pitch pre1073 curve tdeess comp eqp1a cl1b tape tair spool ce1 ce1x2 lumen ghost tlim",
    };
    return words (on[base]);
}

inline const juce::StringArray& hardwareKindsInOrder()
{
    static const auto kinds = words ("pre1073 curve tdeess eqp1a cl1b distress tape tair clip voices echo201 spool ce1 verb224 lumen tlim");
    return kinds;
}

/** The chain order a base state leaves: the layout's 71 keys, with the console strip completed
    after the first compressor where the layout leaves it out, at the end where it names it. */
inline juce::StringArray expectedOrder (int base)
{
    juce::StringArray order;
    for (const auto& key : words ("pitch pre1073 curve tdeess comp eqp1a comp2 cl1b distress tape tair limiter demon clip "
                                  "width voices echo201 spool ce1 verb224 lumen ghost tlim"))
    {
        order.add (key);
        if (hardwareKindsInOrder().contains (key))
            for (const char* n : { "x2", "x3", "x4" })
                order.add (key + n);
        if (key == "comp" && base < 3)
            order.addArray (words ("e4000 e4000x2 e4000x3 e4000x4"));
    }
    if (base == 3)
        order.addArray (words ("e4000 e4000x2 e4000x3 e4000x4"));
    return order;
}

inline juce::StringArray sorted (juce::StringArray keys)
{
    keys.sort (false);
    return keys;
}

/** The removed-modules list a base state leaves, sorted. */
inline juce::StringArray expectedRemoved (int base)
{
    juce::StringArray removed;
    for (const auto& kind : hardwareKindsInOrder())
        for (const char* n : { "x2", "x3", "x4" })
            if (kind + n != "ce1x2")
                removed.add (kind + n);
    removed.addArray (words ("comp2 echo201 verb224 voices"));
    static const char* const further[4] {
        "tape width distress clip", "tape width distress tlim demon ghost ce1 spool", "tape tlim clip", "width distress clip demon"
    };
    removed.addArray (words (further[base]));
    removed.addArray (words ("e4000 e4000x2 e4000x3 e4000x4")); // bases 0-2 through the state load, 3 itself
    return sorted (removed);
}

/** "key:bus" for every effect on a send, sorted. */
inline juce::StringArray sendTexts (ZarvikProcessor& p)
{
    juce::StringArray texts;
    const auto groups = p.getSendGroups();
    for (const auto& entry : groups.getDynamicObject()->getProperties())
        texts.add (entry.name.toString() + ":" + entry.value.toString());
    return sorted (texts);
}

inline juce::StringArray expectedSends (int base)
{
    return sorted (words (base == 1 ? "lumen:1" : "ghost:3 ce1:1 spool:1 lumen:2"));
}

/** The modules of the chain order that are in it and switched on ("limiter" has no switch). */
inline juce::StringArray modulesRunning (ZarvikProcessor& p)
{
    const auto removed = p.getRemovedModules();
    juce::StringArray running;
    for (const auto& key : p.getEffectOrder())
        if (! removed.contains (key) && p.getState().getParameter (key + "_on") != nullptr && plain (p, key + "_on") >= 0.5f)
            running.add (key);
    return running;
}

/** Tests that put plug-ins into a rack: the message thread deletes the instances a rack lets
    go of, so each test ends by delivering what is still posted. */
class RackTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE (drainMessages()); }
};

inline int hostedPlugins (ZarvikProcessor& p)
{
    int count = 0;
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        count += p.getHostedRack().slotInstance (slot) != nullptr ? 1 : 0;
    return count;
}

/** A prepared processor with two zam-plugins in its rack, a changed order, a send and a
    removed module: nothing a base state leaves. */
inline void fillRack (ZarvikProcessor& p)
{
    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp"), zamPlugin ("ZamEQ2") }));
    if (p.getPreparedSampleRate() <= 0.0)
        p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (installVst3 (p.getHostedRack(), 2, zamPlugin ("ZamComp")));
    ASSERT_TRUE (installVst3 (p.getHostedRack(), 9, zamPlugin ("ZamEQ2")));
    ASSERT_EQ (hostedPlugins (p), 2);
    auto order = p.getEffectOrder();
    order.move (order.indexOf ("lumen"), 1);
    p.setEffectOrder (order);
    p.setSendRoute ("comp2", 3);
    p.setModuleRemoved ("pitch", true);
    p.setSendLayout (juce::JSON::parse (R"({"names": ["One", "Two", "Three", "Four"], "order": [4, 3, 2, 1]})"));
}

/** Checks that the processor holds base rack `base`: module set, chain order, routes, buses,
    levels and an empty hosted rack. The module switches a preset turned on may differ. */
inline void expectBaseRack (ZarvikProcessor& p, int base, const juce::StringArray& switchedOn = {})
{
    SCOPED_TRACE ("base " + juce::String (base));
    EXPECT_EQ (p.getEffectOrder(), expectedOrder (base));

    auto removed = expectedRemoved (base);
    for (const auto& key : switchedOn)
        removed.removeString (key);
    EXPECT_EQ (sorted (p.getRemovedModules()), removed);

    if (switchedOn.isEmpty())
    {
        EXPECT_EQ (modulesRunning (p), modulesOn (base));
    }
    EXPECT_EQ (plain (p, "gate_on"), 1.0f);
    EXPECT_EQ (plain (p, "e4000_on"), 0.0f);
    EXPECT_EQ (plain (p, "curvex2_on") >= 0.5f, switchedOn.contains ("curvex2"));

    EXPECT_EQ (sendTexts (p), expectedSends (base));
    EXPECT_EQ (p.getSendNames(), juce::StringArray ({ "Delay", "Reverb", "SEND C", "SEND D" }));
    EXPECT_EQ (p.getSendOrder(), juce::Array<int> ({ 1, 2, 3, 4 }));
    const float levels[4][2] { { -19.7f, -19.3f }, { -11.5f, -21.2f }, { -14.7f, -26.7f }, { -19.7f, -35.2f } };
    EXPECT_NEAR (plain (p, "send1_level"), levels[base][0], 1.0e-3f);
    EXPECT_NEAR (plain (p, "send2_level"), levels[base][1], 1.0e-3f);
    EXPECT_NEAR (plain (p, "send3_level"), -60.0f, 1.0e-3f);
    EXPECT_NEAR (plain (p, "send4_level"), 0.0f, 1.0e-3f);
    EXPECT_EQ (hostedPlugins (p), 0);
}

} // namespace zarvik::test::artistbase
