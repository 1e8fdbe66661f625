/*
 * Checks how an editor is fitted into its spot, how a plug-in's own scale percentage is picked,
 * and how settings of other programs are read and written. The first two are tables of sizes run
 * through functions that return a result without further setup. The settings test works in a
 * temporary home and is one sequence, where each step relies on the file the previous one left.
 */
#include "host/EmbeddedFace.h"
#include "host/OwnGuiScale.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

using namespace zarvik;
using host::computeFaceFit;

TEST (ComputeFaceFit, FitsFixedAndResizableEditorsIntoTheirSpot)
{
    // Stands for no maximum, being far larger than any size in the table.
    constexpr int none = 1048576;
    // The shape is always kept and the result centred: 800 x 600 in 400 x 400 becomes 400 x 300
    // with (400 - 300) / 2 = 50 above. With a minimum width of 500 the content is 500 x 375 and is
    // drawn at 400 / 500 = 0.8. With a maximum width of 600, a 2:1 editor is 600 x 300, at x = 10
    // + (1000 - 600) / 2 = 210.
    const struct
    {
        const char* what;
        juce::Rectangle<int> spot, native;
        bool resizable;
        int minW, minH, maxW, maxH;
        juce::Rectangle<int> bounds, content;
        float scale;
    } cases[] = {
        { "fixed, drawn at half size", { 0, 0, 400, 400 }, { 0, 0, 800, 600 }, false, 0, 0, none, none, { 0, 50, 400, 300 }, { 0, 0, 800, 600 }, 0.5f },
        { "resizable to the spot's width", { 0, 0, 400, 400 }, { 0, 0, 800, 600 }, true, 0, 0, none, none, { 0, 50, 400, 300 }, { 0, 0, 400, 300 }, 1.0f },
        { "resizable with a minimum width", { 0, 0, 400, 400 }, { 0, 0, 800, 600 }, true, 500, 0, none, none, { 0, 50, 400, 300 }, { 0, 0, 500, 375 }, 0.8f },
        { "resizable with a minimum height", { 0, 0, 400, 400 }, { 0, 0, 800, 600 }, true, 0, 450, none, none, { 0, 50, 400, 300 }, { 0, 0, 600, 450 }, 2.0f / 3.0f },
        { "resizable with a maximum width", { 10, 20, 1000, 800 }, { 0, 0, 400, 200 }, true, 0, 0, 600, none, { 210, 270, 600, 300 }, { 0, 0, 600, 300 }, 1.0f },
        { "resizable with a maximum height", { 0, 0, 1000, 800 }, { 0, 0, 200, 400 }, true, 0, 0, none, 500, { 375, 150, 250, 500 }, { 0, 0, 250, 500 }, 1.0f },
        { "letterboxed by height", { 0, 0, 800, 300 }, { 0, 0, 400, 200 }, true, 0, 0, none, none, { 100, 0, 600, 300 }, { 0, 0, 600, 300 }, 1.0f },
        { "small fixed editor centred, never enlarged", { 100, 100, 600, 400 }, { 0, 0, 200, 100 }, false, 0, 0, none, none, { 300, 250, 200, 100 }, { 0, 0, 200, 100 }, 1.0f },
        { "empty spot", { 0, 0, 0, 400 }, { 0, 0, 800, 600 }, false, 0, 0, none, none, {}, {}, 1.0f },
        { "negative native size", { 0, 0, 400, 400 }, { 0, 0, -800, 600 }, true, 0, 0, none, none, {}, {}, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto fit = computeFaceFit (c.spot, c.native, c.resizable, c.minW, c.minH, c.maxW, c.maxH);
        EXPECT_EQ (fit.bounds, c.bounds) << c.what;
        EXPECT_EQ (fit.content, c.content) << c.what;
        // The tolerance is for ratios such as 2/3 that have no exact float.
        EXPECT_NEAR (fit.scale, std::min (c.scale, 1.0f), 1e-6) << c.what;
    }
}

TEST (OwnGuiScale, PicksTheLargestPercentageThatFitsOrTheSmallest)
{
    // The lookup ignores case and the channel suffix, but the number in the name counts, as the
    // query ending in 2 finds no row.
    const auto* row = host::findOwnGuiScaleRow ("shaperbox 3 (stereo)");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->key, "Scaling");
    EXPECT_EQ (row->nativeWidth, 1040);
    EXPECT_EQ (host::findOwnGuiScaleRow ("ShaperBox 2"), nullptr);

    // At 1040 wide, 125 % needs 1300: an area of 1296 falls back to 100, while exactly 1300 is
    // enough. 75 % needs 780 and does not fit in 496, yet it is returned as the smallest. An empty
    // area gives -1.
    const struct
    {
        juce::Rectangle<int> area;
        int percent;
    } cases[] = {
        { { 0, 0, 1296, 796 }, 100 }, // 125 % would be 1300 x 793
        { { 0, 0, 1300, 794 }, 125 },
        { { 0, 0, 496, 296 }, 75 },   // nothing fits: the smallest
        { { 0, 0, 2080, 1270 }, 200 },
        { { 0, 0, 0, 500 }, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::pickOwnGuiPercent (*row, c.area), c.percent) << c.area.toString();
}

TEST (ForeignPrefs, KeepTheStoredTypeAndIgnoreAFileThatDoesNotRead)
{
    // Must come first, so that the settings file is created in the temporary home.
    test::TempHome home;
    const juce::String domain = "com.example.plug", key = "Scaling";
    EXPECT_EQ (host::getForeignPrefInt (domain, key, 100), 100);

    host::setForeignPrefInt (domain, key, 125); // nothing stored: text
    // Although stored as text, the value reads back as a number.
    EXPECT_EQ (host::getForeignPrefInt (domain, key, -1), 125);
    EXPECT_TRUE (juce::JSON::parse (host::foreignPrefsFile())[juce::Identifier (domain)][juce::Identifier (key)].isString());

    host::foreignPrefsFile().replaceWithText (R"({"com.example.plug": {"Scaling": 100, "Other": "0"}})");
    // The file now holds a number under this key, so the new value has to be written as a number
    // too.
    host::setForeignPrefInt (domain, key, 150);
    const auto stored = juce::JSON::parse (host::foreignPrefsFile());
    EXPECT_TRUE (stored[juce::Identifier (domain)][juce::Identifier (key)].isInt());
    EXPECT_EQ ((int) stored[juce::Identifier (domain)][juce::Identifier (key)], 150);
    EXPECT_EQ (host::getForeignPrefInt (domain, "Other", 100), 100) << "a text of 0 counts as unset";

    // The same zero as a number is a real value and wins over the default of 100.
    host::foreignPrefsFile().replaceWithText (R"({"com.example.plug": {"Scaling": 0}})");
    EXPECT_EQ (host::getForeignPrefInt (domain, key, 100), 0) << "a stored number 0 counts";

    host::foreignPrefsFile().replaceWithText ("{ not json");
    EXPECT_EQ (host::getForeignPrefInt (domain, key, 77), 77);
    EXPECT_EQ (host::foreignPrefsFile().loadFileAsString(), "{ not json") << "a read never rewrites";
    // Writing, unlike reading, replaces the broken file, and the new value must be readable at
    // once.
    host::setForeignPrefInt (domain, key, 75);
    EXPECT_EQ (host::getForeignPrefInt (domain, key, -1), 75);
    bool keptAside = false;
    // Searches by content because the name of the kept copy is not fixed here. The new file holds
    // valid settings and cannot match.
    for (const auto& f : host::foreignPrefsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false))
        keptAside = keptAside || f.loadFileAsString() == "{ not json";
    EXPECT_TRUE (keptAside) << "what did not read is kept beside the new file";
}
