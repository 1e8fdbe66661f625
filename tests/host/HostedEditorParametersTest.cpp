/*
 * Loads an installed VST3 plug-in into one slot of a processor's rack, then lists and sets its
 * parameters through the processor, including a value and a slot that are refused.
 */
#include "HostedTestPlugins.h"
#include "processor/ZarvikProcessor.h"

#include <gtest/gtest.h>

using namespace zarvik;

TEST (HostedEditorParameters, ListsAndSetsTheParametersOfAHostedPlugin)
{
    ZarvikProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamComp") }));
    ASSERT_TRUE (test::installVst3 (p.getHostedRack(), 3, test::zamPlugin ("ZamComp")));

    const auto list = p.parameterListJson();
    const auto* hosted = list["hosted"].getArray();
    ASSERT_NE (hosted, nullptr);
    // Empty slots are not listed, so the one loaded slot is the whole array.
    ASSERT_EQ (hosted->size(), 1);
    EXPECT_EQ ((int) (*hosted)[0]["slot"], 3);
    const auto* params = (*hosted)[0]["params"].getArray();
    ASSERT_NE (params, nullptr);
    ASSERT_GT (params->size(), 0);

    juce::String error;
    const auto text = p.setParameterValue ("hosted:3", 0, 0.25, &error);
    EXPECT_FALSE (text.isVoid()) << error;
    EXPECT_TRUE (p.setParameterValue ("hosted:3", 0, std::numeric_limits<double>::quiet_NaN(), &error).isVoid());
    EXPECT_TRUE (p.setParameterValue ("hosted:5", 0, 0.25, &error).isVoid()); // empty slot
    // Slots count from 0 in the key and from 1 in the message, so hosted:5 is Slot 6.
    EXPECT_TRUE (error.contains ("Slot 6")) << error;
    p.releaseResources();
}
