/*
 * Checks how the host moves hosted parameters over time and how it holds a harmoniser's formant
 * down after a restore. The tests call timerCallback themselves and read time from a fake clock,
 * so no real waiting is involved. Glides advance by one step per tick, whereas the restore window
 * ends by the clock. Both share one timer, which must keep running while either has work left.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using test::ChainHostEnv;

namespace
{
// Time in milliseconds. It lives outside the fixture because the clock function takes no arguments
// and has no other way to reach it.
double fakeNow = 1000.0;
double fakeClock() { return fakeNow; }

class RackChainHostGlides : public ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // The variable outlives a single test, so it has to be put back before the next one.
        fakeNow = 1000.0;
        host->hiResClock = &fakeClock;
        box = plugin ("Glide Box", { { "cut", "Cutoff", "Hz", {}, 0.0f }, { "res", "Resonance", "", {}, 0.5f } });
    }

    juce::PluginDescription box;
};
} // namespace

TEST_F (RackChainHostGlides, AGlideTakesEightEqualStepsAndEndsOnTheTarget)
{
    ASSERT_TRUE (load (3, box));
    auto& cut = hostedParam (3, 0);
    // From 0 to 0.8 in eight steps is 0.1 per tick, and at 10 ms per tick the glide takes 80 ms.
    host->queueGlide (3, 0, true, 0.8f);
    EXPECT_TRUE (host->isTicking());
    EXPECT_EQ (host->tickPeriodMs(), 10);
    EXPECT_EQ (cut.getValue(), 0.0f); // nothing until the first tick

    for (int step = 1; step <= 8; ++step)
    {
        host->timerCallback();
        EXPECT_NEAR (cut.getValue(), 0.1f * (float) step, 1e-6f) << step;
    }
    // Compared exactly: the last step must land on the target itself, without the rounding error
    // of eight additions.
    EXPECT_EQ (cut.getValue(), 0.8f);
    EXPECT_TRUE (host->getGlides().empty());
    EXPECT_FALSE (host->isTicking());
}

TEST_F (RackChainHostGlides, ARequeueReplacesTheGlideFromWhereItIs)
{
    ASSERT_TRUE (load (0, box));
    auto& cut = hostedParam (0, 0);
    auto& res = hostedParam (0, 1);
    host->queueGlide (0, 0, true, 0.8f);
    host->queueGlide (0, 1, true, 1.0f);
    host->timerCallback();
    host->timerCallback();
    EXPECT_NEAR (cut.getValue(), 0.2f, 1e-6f);

    // The new glide starts from the 0.2 reached so far, not from the old start or target. One step
    // is then 0.2 / 8 = 0.025, which gives 0.175 after the next tick.
    host->queueGlide (0, 0, true, 0.0f);
    ASSERT_EQ (host->getGlides().size(), 2u);
    EXPECT_EQ (host->getGlides()[0].index, 1); // the other glide keeps its place
    EXPECT_NEAR (host->getGlides()[1].start, 0.2f, 1e-6f);
    host->timerCallback();
    EXPECT_NEAR (cut.getValue(), 0.175f, 1e-6f);

    // Without the glide flag the value is set at once and its glide dropped.
    host->queueGlide (0, 1, false, 0.25f);
    EXPECT_EQ (res.getValue(), 0.25f);
    ASSERT_EQ (host->getGlides().size(), 1u);
    // The remaining glide needs seven more ticks; the eighth finds nothing to do. The second
    // parameter must stay at 0.25 throughout, which shows its old glide is really gone.
    for (int i = 0; i < 8; ++i)
        host->timerCallback();
    EXPECT_EQ (res.getValue(), 0.25f);
    EXPECT_EQ (cut.getValue(), 0.0f);

    // Out-of-range slots and indices do nothing.
    host->queueGlide (0, 2, false, 1.0f);
    host->queueGlide (0, -1, true, 1.0f);
    // Slot 9 is one of the 16 but has no plug-in loaded here.
    host->queueGlide (9, 0, true, 1.0f);
    host->queueGlide (-4, 0, true, 1.0f);
    EXPECT_TRUE (host->getGlides().empty());
}

TEST_F (RackChainHostGlides, ASlotThatChangesDropsItsGlides)
{
    const auto other = plugin ("Other Box", { { "cut", "Cutoff", "Hz", {}, 0.0f } });
    ASSERT_TRUE (load (1, box));
    ASSERT_TRUE (load (2, box));
    host->queueGlide (1, 0, true, 1.0f);
    host->queueGlide (2, 0, true, 1.0f);
    host->timerCallback();

    rack.clearSlot (1);
    // The new plug-in also has a parameter at index 0, so checking the index alone would let the
    // old glide write into it.
    ASSERT_TRUE (load (2, other));
    auto& replaced = hostedParam (2, 0);
    host->timerCallback();
    EXPECT_TRUE (host->getGlides().empty());
    EXPECT_EQ (replaced.getValue(), 0.0f); // the new plug-in is never written

    ASSERT_TRUE (load (1, box));
    host->queueGlide (1, 0, true, 1.0f);
    // Dropping by hand takes effect at once, without waiting for a tick.
    host->dropGlides (1);
    EXPECT_TRUE (host->getGlides().empty());
}

TEST_F (RackChainHostGlides, ARestoreHoldsTheHarmoniserFormantOffForTwoSeconds)
{
    // The id "formant" and the name "Formant" sit on different parameters here, to show that the
    // id is tried first.
    const auto byId = plugin ("KIV Demon", { { "shift", "Formant", "", {}, 0.0f }, { "formant", "Character", "", {}, 0.9f } });
    const auto byName = plugin ("kiv-Demon Stereo", { { "p7", "FORMANT", "", {}, 0.6f } });
    const auto stranger = plugin ("Formant Demon", { { "formant", "Formant", "", {}, 0.9f } });
    ASSERT_TRUE (load (0, byId));
    ASSERT_TRUE (load (5, byName));
    ASSERT_TRUE (load (6, stranger));
    ASSERT_TRUE (load (7, box));

    host->resyncAfterRestore();
    EXPECT_EQ (hostedParam (0, 1).getValue(), 0.0f); // found by its id first
    EXPECT_EQ (hostedParam (0, 0).getValue(), 0.0f);
    EXPECT_EQ (hostedParam (5, 0).getValue(), 0.0f); // found by its name
    EXPECT_EQ (hostedParam (6, 0).getValue(), 0.9f); // not the maker's harmoniser
    EXPECT_TRUE (host->isTicking());
    EXPECT_EQ (host->tickPeriodMs(), 40);

    // Glides queued in the window step at the window's pace.
    host->queueGlide (7, 0, true, 0.8f);
    EXPECT_EQ (host->tickPeriodMs(), 40);

    // Values above 0.25 are pulled back to 0 and 0.25 itself is let through. These three ticks
    // also move the glide in slot 7 by three steps.
    const struct { float set; float after; } cases[] = { { 0.6f, 0.0f }, { 0.25f, 0.25f }, { 0.26f, 0.0f } };
    for (const auto& c : cases)
    {
        fakeNow += 40.0;
        hostedParam (0, 1).setValue (c.set);
        host->timerCallback();
        EXPECT_EQ (hostedParam (0, 1).getValue(), c.after) << c.set;
    }

    // After the window the formant is left alone; the timer stops once no glide is pending.
    fakeNow = 1000.0 + 2000.0;
    hostedParam (0, 1).setValue (0.7f);
    host->timerCallback();
    EXPECT_EQ (hostedParam (0, 1).getValue(), 0.7f);
    EXPECT_TRUE (host->isTicking()); // a glide still runs
    // Three ticks in the window and one after it leave four of the eight steps.
    for (int i = 0; i < 4; ++i)
        host->timerCallback();
    EXPECT_EQ (hostedParam (7, 0).getValue(), 0.8f);
    EXPECT_FALSE (host->isTicking());
}

TEST_F (RackChainHostGlides, TheWindowKeepsTheTimerAliveWithoutGlides)
{
    host->resyncAfterRestore();
    // One millisecond before the end the timer must still run, even with no harmoniser loaded and
    // no glide queued; at 2000 ms it stops.
    fakeNow += 1999.0;
    host->timerCallback();
    EXPECT_TRUE (host->isTicking());
    fakeNow += 1.0;
    host->timerCallback();
    EXPECT_FALSE (host->isTicking());
}
