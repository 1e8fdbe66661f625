/*
 * Checks two pieces of host arithmetic: how overlay rectangles are scaled to the web view, and how
 * repeated window-order fixes are numbered and thinned out in the log. The rectangle test sends a
 * table of cases through one loop. The log tests first call note() and look at the text it
 * returns, then call record() and read the lines back from the log file, which needs the
 * hostEventLog preference switched on beforehand.
 */
#include "host/HostEventLog.h"
#include "host/NativeFace.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zarvik;

TEST (OverlayRects, AreNormalisedToTheWebViewWithTheFaceFirst)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> web, face;
        std::vector<juce::Rectangle<int>> overlays;
        std::vector<juce::Rectangle<float>> expected;
    };
    // The web view's origin is subtracted, then the result is divided by its size: a face at x 60
    // in a view at x 10 and 200 wide gives 50 / 200 = 0.25. A face with no area still takes entry
    // 0, as an empty rectangle, so overlays start at entry 1.
    const Case cases[] = {
        { "offset web view", { 10, 20, 200, 100 }, { 60, 70, 100, 50 }, { { 10, 20, 20, 10 } },
          { { 0.25f, 0.5f, 0.5f, 0.5f }, { 0.0f, 0.0f, 0.1f, 0.1f } } },
        { "no face", { 0, 0, 400, 200 }, { 30, 30, 0, 50 }, { { 100, 50, 200, 100 } },
          { {}, { 0.25f, 0.25f, 0.5f, 0.5f } } },
        { "negative face height", { 0, 0, 400, 200 }, { 30, 30, 40, -5 }, {}, { {} } },
        { "web view of no size divides by 1", { 5, 5, 0, 0 }, { 15, 25, 30, 40 }, { { 5, 5, 2, 3 } },
          { { 10.0f, 20.0f, 30.0f, 40.0f }, { 0.0f, 0.0f, 2.0f, 3.0f } } },
        { "negative web size divides by 1", { 0, 0, -10, 100 }, { 0, 0, 8, 50 }, {},
          { { 0.0f, 0.0f, 8.0f, 0.5f } } },
    };
    for (const auto& c : cases)
    {
        juce::Array<juce::Rectangle<int>> overlays;
        for (const auto& r : c.overlays)
            overlays.add (r);
        const auto got = host::normaliseOverlayRects (c.web, c.face, overlays);
        // Asserted rather than expected, because the loop below indexes the expected list by the
        // size of the result.
        ASSERT_EQ ((size_t) got.size(), c.expected.size()) << c.what;
        for (int i = 0; i < got.size(); ++i)
        {
            const auto& want = c.expected[(size_t) i];
            EXPECT_FLOAT_EQ (got[i].getX(), want.getX()) << c.what << " #" << i;
            EXPECT_FLOAT_EQ (got[i].getY(), want.getY()) << c.what << " #" << i;
            EXPECT_FLOAT_EQ (got[i].getWidth(), want.getWidth()) << c.what << " #" << i;
            EXPECT_FLOAT_EQ (got[i].getHeight(), want.getHeight()) << c.what << " #" << i;
        }
    }
}

TEST (OrderFixLog, NumbersEveryFixAndLogsTheFirstFiftyThenEveryHundredth)
{
    host::OrderFixLog log;
    juce::Array<int> logged;
    // A suppressed fix returns empty text but still counts: 320 calls give 50 + 3 texts and a
    // count of 320.
    for (int i = 1; i <= 320; ++i)
        if (log.note ("move", true).isNotEmpty())
            logged.add (i);

    juce::Array<int> expected;
    for (int i = 1; i <= 50; ++i)
        expected.add (i);
    expected.addArray (juce::Array<int> { 100, 200, 300 });
    EXPECT_EQ (logged, expected);
    EXPECT_EQ (log.count(), 320);

    // Numbers run per object, so a second log starts again at #1.
    host::OrderFixLog texts;
    EXPECT_EQ (texts.note ("attach", true), "order-fix #1: plugin window was over the overlays (attach) -> fixed, overlays on top");
    EXPECT_EQ (texts.note ("key change", false), "order-fix #2: plugin window was over the overlays (key change) -> STILL WRONG");
}

TEST (OrderFixLog, WritesItsLinesThroughTheHostEventLog)
{
    test::TempHome home;
    ui::PrefsStore::set ("hostEventLog", true);

    host::OrderFixLog log;
    // i starts at 0 and the numbers at 1, so odd numbers report a fix and even ones, #50 and #100
    // among them, a failure.
    for (int i = 0; i < 100; ++i)
        log.record ("resize", i % 2 == 0);

    // trimEnd() keeps a final line break from adding an empty entry to the count.
    const auto lines = juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 51);
    // The first 13 characters stand before the message and are not compared.
    EXPECT_EQ (lines[0].substring (13), "order-fix #1: plugin window was over the overlays (resize) -> fixed, overlays on top");
    EXPECT_EQ (lines[49].substring (13), "order-fix #50: plugin window was over the overlays (resize) -> STILL WRONG");
    EXPECT_EQ (lines[50].substring (13), "order-fix #100: plugin window was over the overlays (resize) -> STILL WRONG");

    ui::PrefsStore::set ("hostEventLog", false);
    EXPECT_FALSE (host::hostEventLogEnabled());
}
