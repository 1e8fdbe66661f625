/*
 * Exercises the embedded editor face of a plug-in rack with GoogleTest. A test puts a scripted or
 * real plug-in into a slot, calls show() with a slot and a spot, then moves a manual clock and
 * calls timerCallback() or sync() by hand. Results are read from three places: the face's own
 * state, the fit reports gathered through onFit, and the lines of the host event log. A second
 * fixture puts the face into a desktop window of its own with a fake native view, which covers
 * clipping, scaling, detaching, size adoption and freezing. Delays run on the manual clock, while
 * posted messages need the message loop, so many tests have to drive both.
 */
#include "host/EmbeddedFace.h"
#include "host/HostEventLog.h"
#include "host/HostedRack.h"
#include "host/ScriptedPlugin.h"
#include "support/FakeNativeFace.h"
#include "support/ManualClock.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "XWindowProbe.h"
#include "host/OwnGuiScale.h"
#include "ui/PrefsStore.h"
#include "host/HostedTestPlugins.h"

#include <gtest/gtest.h>

using namespace zarvik;
using host::EmbeddedFace;
using test::ScriptedInstance;

namespace
{
/** An editor of a given size that a test can resize, as some plug-ins resize theirs. */
class SelfSizingEditor final : public juce::AudioProcessorEditor
{
public:
    // The size is set in the constructor because JUCE expects an editor to have one by the time
    // createEditor() returns.
    SelfSizingEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

// Stands for a plug-in whose editor is larger or smaller than the spot. The stored size is the
// starting size of a new editor; resizing a live editor leaves it untouched, so an editor made
// later starts at the original size again.
class SelfSizingInstance final : public ScriptedInstance
{
public:
    SelfSizingInstance (const juce::String& name, int w = 300, int h = 200) : ScriptedInstance (name), width (w), height (h) {}
    bool hasEditor() const override { return true; }
    // Ownership passes to the caller, as JUCE's createEditor() contract demands.
    juce::AudioProcessorEditor* createEditor() override { return new SelfSizingEditor (*this, width, height); }

    const int width, height;
};

/** A rack with plug-ins in its slots, a face over a stand-in Zuri editor, a hand-driven clock
    and the host event log switched on in a temporary home. */
class FaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Many expectations count log lines, so the log has to be on before the face does
        // anything.
        ui::PrefsStore::set ("hostEventLog", true);
        rack.prepare (48000.0, 512, 2);
        zuri.setSize (900, 600);
        // The face gets both its time and its delayed calls from the manual clock, so a pending
        // hide or re-check runs when a test advances that clock, not when real time passes. Both
        // lambdas capture the fixture, which must therefore outlive the face.
        face = std::make_unique<EmbeddedFace> (rack, host::FaceClock { [this] { return clock.now(); },
                                                                       [this] (int ms, std::function<void()> f) { clock.callAfter (ms, std::move (f)); } });
        // addChildComponent() leaves the child invisible, unlike addAndMakeVisible(), so a visible
        // face in a test is the result of show().
        zuri.addChildComponent (*face);
        face->onFit = [this] (const host::FaceFit& f) { fits.push_back (f); };
    }

    void TearDown() override
    {
        // The face goes first, while the rack and the plug-ins whose editors it may show still
        // exist. Clearing the slots before this would run its slot-change handling during
        // teardown.
        face.reset();
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        // Messages still queued by the steps above are delivered here, while the fixture's members
        // are alive.
        test::drainMessages();
        ui::PrefsStore::set ("hostEventLog", false);
    }

    // Puts the instance into the slot and hands back a reference to it. The rack owns the instance
    // from then on, so the reference is good only until the slot is cleared or loaded again.
    ScriptedInstance& load (int slot, std::unique_ptr<ScriptedInstance> instance)
    {
        auto& ref = *instance;
        juce::PluginDescription d;
        // The description has to be filled in before the move below, which leaves the pointer
        // null.
        instance->fillInPluginDescription (d);
        rack.installInstance (slot, std::move (instance), d);
        return ref;
    }

    ScriptedInstance& loadWithEditor (int slot, const juce::String& name)
    {
        auto p = std::make_unique<ScriptedInstance> (name);
        p->withEditor = true;
        // The order counts: the parameter test reaches gain as index 0 and tone as index 1.
        p->addScripted ("gain", "Gain");
        p->addScripted ("tone", "Tone");
        return load (slot, std::move (p));
    }

    juce::StringArray logLines() const
    {
        return juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString().trimEnd());
    }

    // Counts matching lines, not occurrences within a line, over the whole log so far. The counts
    // are cumulative: an event that happens a second time in a test is expected as 2, not 1.
    int linesContaining (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : logLines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the temporary home and the clock outlast the
    // rack, and the parent component outlasts the face.
    test::TempHome home;
    test::ManualClock clock;
    host::HostedRack rack;
    juce::Component zuri;
    std::unique_ptr<EmbeddedFace> face;
    // Reports in order of arrival. Tests compare the size before and after a step to see whether
    // it caused a report, and back() is the latest placement.
    std::vector<host::FaceFit> fits;
};
} // namespace

// A hide takes effect 120 ms after the call. A show within that time keeps the same editor object,
// which the test proves by comparing pointers; once the time is up, the editor, the timer and the
// slot number are gone.
TEST_F (FaceTest, AQuickHideAndShowKeepsTheEditorAndALongHideEndsIt)
{
    loadWithEditor (0, "Keeper");
    face->show (0, { 40, 40, 500, 400 });
    auto* editor = face->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (face->isVisible());
    EXPECT_TRUE (face->isTimerRunning());
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (40, 40, 500, 400));
    EXPECT_EQ (linesContaining ("editor shown: slot 0 Keeper (in the Zuri window)"), 1);

    face->hide();
    // One millisecond short of the delay, so the show below still finds the hide pending.
    clock.advance (119);
    face->show (0, { 60, 50, 500, 400 });
    // Runs well past the moment the first hide was due. Had the show not cancelled it, the editor
    // would be gone here.
    clock.advance (500);
    EXPECT_EQ (face->getEditor(), editor) << "the same editor, laid out again";
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (60, 50, 500, 400));

    // Settled and asked for again at the same spot before its hide went through: nothing moves,
    // yet the asker hears where the face is, settled (a page waits for that answer).
    clock.advance (2000);
    // The JUCE timer runs on real time and needs a message loop, so its callback is called
    // directly once the manual clock has been moved.
    face->timerCallback();
    ASSERT_FALSE (face->isSettling());
    face->hide();
    clock.advance (50);
    // Counted after the hide, so that the one extra report can come from the show alone.
    const auto reports = fits.size();
    face->show (0, { 60, 50, 500, 400 });
    ASSERT_EQ (fits.size(), reports + 1);
    EXPECT_TRUE (juce::Rectangle<int> (60, 50, 500, 400).contains (fits.back().bounds));
    EXPECT_FALSE (face->isSettling());

    face->hide();
    clock.advance (120);
    EXPECT_FALSE (face->showsEditor());
    EXPECT_FALSE (face->isVisible());
    EXPECT_FALSE (face->isTimerRunning());
    EXPECT_EQ (face->getSlot(), -1);
}

TEST_F (FaceTest, BadShowsHideTheFaceAndLateCallsAfterTheFaceIsGoneDoNothing)
{
    loadWithEditor (2, "Two");
    face->show (2, { 0, 0, 400, 300 });
    ASSERT_TRUE (face->showsEditor());

    const juce::Rectangle<int> spot { 0, 0, 400, 300 };
    const struct
    {
        // The cases are a negative slot, two high slot numbers, slot 3 with no plug-in loaded, and
        // three spots without a usable area: empty, negative width and zero height.
        int slot;
        juce::Rectangle<int> spot;
    } bad[] = { { -1, spot }, { 16, spot }, { 99, spot }, { 3, spot }, { 2, {} }, { 2, { 0, 0, -5, 300 } }, { 2, { 0, 0, 400, 0 } } };
    for (const auto& b : bad)
    {
        // A valid show comes first so that each bad one starts from a face with an editor and has
        // something to hide.
        face->show (2, spot);
        face->show (b.slot, b.spot);
        // The editor may stay for the usual hide delay, so the checks wait those 120 ms.
        clock.advance (120);
        EXPECT_FALSE (face->showsEditor()) << b.slot << " " << b.spot.toString();
        EXPECT_FALSE (face->isVisible());
    }

    face->show (2, spot);
    face->hide();
    rack.clearSlot (2); // emptied while the hide is pending
    face.reset();
    // The clock still holds the delayed hide of a face that no longer exists. Advancing past it
    // checks that such a late call does not touch the destroyed object.
    clock.advance (5000);
    EXPECT_TRUE (test::drainMessages());
}

// While the rack holds faces, show() makes no editor but remembers the request. A later request
// replaces the earlier one, and hide() drops it.
TEST_F (FaceTest, AShowDuringAFaceHoldWaitsForTheHoldToEnd)
{
    loadWithEditor (1, "Held");
    loadWithEditor (4, "Later");
    rack.beginFaceHold();
    face->show (1, { 10, 10, 400, 300 });
    face->show (4, { 20, 20, 420, 320 });
    EXPECT_FALSE (face->showsEditor());
    rack.endFaceHold();
    // The remembered show may arrive through the message loop after the hold ends, so the test
    // pumps messages in real time, for 2 seconds at most.
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return face->showsEditor(); }, 2000));
    EXPECT_EQ (face->getSlot(), 4) << "the latest request";
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (20, 20, 420, 320));

    // A hide before the hold ends leaves nothing to show.
    rack.beginFaceHold();
    face->show (1, { 10, 10, 400, 300 });
    face->hide();
    rack.endFaceHold();
    EXPECT_TRUE (test::drainMessages());
    // Gives a delayed show the chance to appear before the test states that none did.
    clock.advance (200);
    EXPECT_FALSE (face->showsEditor());
}

// With no native view to watch, settling depends on time alone: at 1999 ms the callback leaves the
// face settling, at 2000 ms it ends that and sends exactly one more report.
TEST_F (FaceTest, AnEditorWithoutANativeViewSettlesTwoSecondsAfterItWasShown)
{
    loadWithEditor (0, "Plain");
    face->show (0, { 0, 0, 600, 500 });
    ASSERT_TRUE (face->isSettling());
    const auto reportsAtShow = fits.size();
    EXPECT_GE (reportsAtShow, 1u) << "the first placement is reported";

    clock.advance (1999);
    face->timerCallback();
    EXPECT_TRUE (face->isSettling());
    clock.advance (1);
    face->timerCallback();
    EXPECT_FALSE (face->isSettling());
    EXPECT_EQ (fits.size(), reportsAtShow + 1) << "settling is reported";
    EXPECT_TRUE (fits.back().bounds.getWidth() > 0);
}

// With a native view present, settling ends once the view has stayed unchanged long enough: not
// yet at 100 ms, but at 100 + 80 = 180 ms, far sooner than the 2 seconds without one. Until then
// the view is kept invisible.
TEST_F (FaceTest, ANativeViewStaysHiddenUntilItHasSettled)
{
    test::FakeNativeFace fake;
    fake.view.present = true;
    loadWithEditor (0, "Viewed");
    face->show (0, { 0, 0, 600, 500 });
    EXPECT_FALSE (fake.lastVisible);
    EXPECT_EQ (fake.count ("observeNativeFaceFrame"), 1);

    clock.advance (100);
    face->timerCallback();
    EXPECT_TRUE (face->isSettling());
    EXPECT_FALSE (fake.lastVisible);

    clock.advance (80); // unchanged for 180 ms
    face->timerCallback();
    EXPECT_FALSE (face->isSettling());
    EXPECT_TRUE (fake.lastVisible);

    // A frame change of the native view leads to a sync a message later.
    const auto syncs = fake.count ("syncNativeFaceFrame");
    fake.changeFrame();
    EXPECT_TRUE (test::drainMessages());
    EXPECT_EQ (fake.count ("syncNativeFaceFrame"), syncs + 1);

    // An out-of-process view is frozen and settles at once.
    face->hide();
    // Lets the hide go through, so the next show makes a new editor and sees the view as remote
    // from the start.
    clock.advance (120);
    fake.view.remote = true;
    face->show (0, { 0, 0, 600, 500 });
    EXPECT_FALSE (face->isSettling());
    EXPECT_TRUE (face->isFrozen());
}

// Limits how often a plug-in can push its size through. Requests 1 to 8 take the width from 310 to
// 380; requests 9 to 12 ask for 390 to 420 and are ignored, so the width stays at 380 and no
// further line is logged.
TEST_F (FaceTest, APluginThatKeepsAskingForNewSizesIsFollowedAtMostEightTimes)
{
    test::FakeNativeFace fake;
    fake.view.present = true;
    load (0, std::make_unique<SelfSizingInstance> ("Grower"));
    face->show (0, { 0, 0, 800, 700 });
    auto* editor = face->getEditor();
    ASSERT_NE (editor, nullptr);

    juce::Array<int> widths;
    for (int i = 1; i <= 12; ++i)
    {
        fake.view.requested = { 0, 0, 300 + 10 * i, 200 };
        face->sync();
        widths.add (editor->getWidth());
    }
    EXPECT_EQ (widths, (juce::Array<int> { 310, 320, 330, 340, 350, 360, 370, 380, 380, 380, 380, 380 }));
    EXPECT_EQ (linesContaining ("plugin asked for "), 8);
    EXPECT_EQ (linesContaining ("plugin asked for 380x200: using 380x200"), 1);
}

// Changes to different parameters share one count. Gain changes three times and tone twice, giving
// 5, and the line names the parameter changed last with its latest value, 0.250. The second sync
// finds nothing new and writes nothing.
TEST_F (FaceTest, ParameterChangesAreLoggedOncePerSync)
{
    auto& plugin = loadWithEditor (3, "Logger");
    face->show (3, { 0, 0, 600, 500 });
    ASSERT_TRUE (face->showsEditor());

    auto& params = plugin.getParameters();
    params[0]->setValueNotifyingHost (0.2f);
    params[1]->setValueNotifyingHost (0.3f);
    params[0]->setValueNotifyingHost (0.4f);
    params[0]->setValueNotifyingHost (0.5f);
    params[1]->setValueNotifyingHost (0.25f);
    face->sync();
    face->sync();
    EXPECT_EQ (linesContaining ("param "), 1);
    EXPECT_EQ (linesContaining ("param Tone = 0.250 (5 changes, slot 3 Logger)"), 1);

    // The plug-in's threads only count; an index the plug-in does not list is named by number.
    EmbeddedFace::ParamLog log (plugin);
    std::thread other ([&log] { log.audioProcessorParameterChanged (nullptr, 99, 0.125f); });
    // Joined before the log is read, so the change is sure to have been counted.
    other.join();
    EXPECT_EQ (EmbeddedFace::paramLogLine (log, 3, "Logger"), "param #99 = 0.125 (1 changes, slot 3 Logger)");
    // Making a line uses up the counted changes, so asking again without a new change gives an
    // empty string.
    EXPECT_EQ (EmbeddedFace::paramLogLine (log, 3, "Logger"), "");
}

TEST_F (FaceTest, ASwappedPluginIsShownAgainAtTheSameSpotAndReattachMakesANewEditor)
{
    loadWithEditor (5, "First");
    face->show (5, { 30, 30, 500, 400 });
    ASSERT_TRUE (face->showsEditor());

    int closings = 0;
    face->onClosing = [&closings] { ++closings; };
    // Loading into the occupied slot replaces the plug-in under the open face. The old editor has
    // to be closed before its processor goes away, and the face then shows the new one without
    // another call to show().
    loadWithEditor (5, "Second");
    EXPECT_EQ (linesContaining ("fit: slot 5 instance changes (preset load / swap): re-showing in the face spot 30 30 500 400"), 1);
    EXPECT_EQ (closings, 1);
    ASSERT_TRUE (face->showsEditor()) << "shown again once the rack reports the slot configured";
    EXPECT_EQ (face->getSlot(), 5);
    // Compares the processors, since the slot number alone would not tell a new editor from one
    // still tied to the old plug-in.
    EXPECT_EQ (face->getEditor()->getAudioProcessor(), rack.slotInstance (5));
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (30, 30, 500, 400));

    EXPECT_EQ (linesContaining ("editor shown: slot 5 Second"), 1);
    face->reattach ("test");
    EXPECT_EQ (linesContaining ("face re-attached: slot 5 (test)"), 1);
    ASSERT_TRUE (face->showsEditor());
    EXPECT_EQ (linesContaining ("editor shown: slot 5 Second"), 2) << "a new editor";
    EXPECT_EQ (closings, 2);
    EXPECT_EQ (face->getSlot(), 5);

    // A slot emptied under the face closes it and shows nothing.
    rack.clearSlot (5);
    EXPECT_FALSE (face->showsEditor());
    // A re-show that was merely queued would run here, so the last check covers that as well.
    EXPECT_TRUE (test::drainMessages());
    EXPECT_FALSE (face->showsEditor());
}

TEST_F (FaceTest, FitsAreReportedInTheEditorsCoordinatesWhenTheyChange)
{
    load (0, std::make_unique<SelfSizingInstance> ("Sizer"));
    face->show (0, { 100, 50, 600, 500 });
    auto* editor = face->getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_FALSE (fits.empty());
    // 300 x 200 centred in the spot less its 12 px margin.
    EXPECT_EQ (fits.back().bounds, juce::Rectangle<int> (100 + 12 + 288 - 150, 50 + 12 + 238 - 100, 300, 200));
    EXPECT_FLOAT_EQ (fits.back().scale, 1.0f);
    const auto reports = fits.size();
    face->sync();
    EXPECT_EQ (fits.size(), reports) << "an unchanged rectangle is not reported again";

    editor->setSize (900, 800); // the editor grows by itself: drawn smaller
    ASSERT_GT (fits.size(), reports);
    // The area of 576 x 476 allows 576 / 900 = 0.64 across and 476 / 800 = 0.595 down. The smaller
    // factor wins, so the height fills the area at 476 while the content rectangle keeps the
    // unscaled 900 x 800.
    EXPECT_LT (fits.back().scale, 1.0f);
    EXPECT_EQ (fits.back().content, juce::Rectangle<int> (0, 0, 900, 800));
    EXPECT_EQ (fits.back().bounds.getHeight(), 476);
    EXPECT_TRUE (juce::Rectangle<int> (100, 50, 600, 500).contains (fits.back().bounds));
}

TEST_F (FaceTest, AZamPluginsOwnEditorIsShownInTheFace)
{
    juce::PluginDescription description;
    auto instance = test::loadVst3 (test::zamPlugin ("ZamComp"), description);
    ASSERT_NE (instance, nullptr);
    rack.installInstance (6, std::move (instance), description);

    // A component counts as showing only if its top-level parent is on the desktop and visible,
    // which the isShowing() check below relies on.
    zuri.addToDesktop (0);
    zuri.setVisible (true);
    face->show (6, { 20, 20, 860, 560 });
    ASSERT_TRUE (face->showsEditor());
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (face->getEditor()), nullptr);
    EXPECT_TRUE (face->getEditor()->isShowing());
    clock.advance (2000);
    face->timerCallback();
    EXPECT_FALSE (face->isSettling());
    ASSERT_FALSE (fits.empty());
    EXPECT_GT (fits.back().bounds.getWidth(), 0);

    face->hide();
    clock.advance (120);
    EXPECT_FALSE (face->showsEditor());
    zuri.removeFromDesktop();
}

//==============================================================================
// Fitting the face into its spot.

namespace
{
/** The face in own-window mode: a window of its own over the spot of a Zuri editor at (0, 0). */
class OwnWindowFaceTest : public FaceTest
{
protected:
    void SetUp() override
    {
        // The base fixture makes the face, so it has to run first.
        FaceTest::SetUp();
        face->ownHost = &zuri;
        // JUCE takes a component out of its parent when it goes onto the desktop, so the face
        // stops being a child of the host component and becomes a window. The host is set
        // beforehand.
        face->addToDesktop (0);
        fake.view.present = true;
    }

    void TearDown() override
    {
        // The window is taken off the desktop before the base teardown destroys the face. That
        // also happens before the fake native view, a member of this class, is gone.
        if (face != nullptr)
            face->removeFromDesktop();
        FaceTest::TearDown();
    }

    test::FakeNativeFace fake;
};
} // namespace

TEST_F (OwnWindowFaceTest, ATooBigEditorIsClippedFirstThenDrawnSmallerOrDetached)
{
    load (0, std::make_unique<SelfSizingInstance> ("Wide", 1000, 500));
    // The view reports the same size as the editor, so the test sees fitting alone and not the
    // adoption of a differing real size.
    fake.view.size = { 0, 0, 1000, 500 };
    fake.view.rendererKind = 0;
    // In this mode 2 px are kept free on each side: 524 x 324 leaves 520 x 320. Of the 1000 x 500
    // editor, 480 px across and 180 px down are therefore hidden.
    face->show (0, { 0, 0, 524, 324 });
    ASSERT_TRUE (face->showsEditor());
    EXPECT_EQ (linesContaining ("fit Wide: face 1000x500 (fixed size) is bigger than the face spot 520x320: shown at native size, centred, CLIPPED "
                                "to the spot (520x320 visible, 480x180 hidden); Zuri size unchanged"),
               1);
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (2, 2, 520, 320)) << "the face window covers the visible part";

    clock.advance (1300); // the delayed re-check finds the decision due
    // The width allows 520 / 1000 = 0.52 and the height 320 / 500 = 0.64. The smaller one is used,
    // giving 520 x 260.
    EXPECT_FLOAT_EQ (fake.lastScale, 0.52f);
    EXPECT_EQ (linesContaining ("fit Wide: plugin 1000x500 (fixed size) in spot 520x320 -> drawn smaller at 0.520 (520x260, CoreGraphics, fully visible)"), 1);
    EXPECT_FLOAT_EQ (face->lastFit().scale, 1.0f) << "own windows always report scale 1";

    // Metal ignores view scaling: decided at once, detached.
    int detachedSlot = -1;
    face->onDetach = [this, &detachedSlot] (int slot)
    {
        detachedSlot = slot;
        face->hide(); // as the editor shell does
    };
    load (1, std::make_unique<SelfSizingInstance> ("Metallic", 1000, 500));
    fake.view.rendererKind = 1;
    face->show (1, { 0, 0, 524, 324 });
    // The detach callback comes by a message; the hide it calls then needs its own 120 ms on the
    // clock.
    ASSERT_TRUE (test::drainMessages());
    clock.advance (120);
    EXPECT_EQ (detachedSlot, 1);
    EXPECT_TRUE (face->isDetached (1));
    EXPECT_EQ (face->getDetachedName(), "Metallic");
    EXPECT_EQ (linesContaining ("fit Metallic: face 1000x500 (fixed, Metal: ignores view scaling) can't fit the spot 520x320"), 1);
    face->show (1, { 0, 0, 524, 324 });
    EXPECT_FALSE (face->isVisible()) << "a placeholder in the spot";
    // Detaching belongs to the loaded instance, not to the slot or the name: a new instance with
    // the same name clears the mark.
    load (1, std::make_unique<SelfSizingInstance> ("Metallic", 1000, 500));
    EXPECT_FALSE (face->isDetached (1)) << "its plug-in changed";

    // Far too big for the spot: the shrink floor, clipped.
    load (2, std::make_unique<SelfSizingInstance> ("Huge", 3000, 2000));
    fake.view.size = { 0, 0, 3000, 2000 };
    fake.view.rendererKind = 0;
    face->onDetach = nullptr;
    face->show (2, { 0, 0, 524, 324 });
    clock.advance (1300);
    // Fitting fully would need 320 / 2000 = 0.16, below the floor of 0.3. At 0.3 the editor is
    // still 900 x 600, so the window stays clipped to 520 x 320.
    EXPECT_FLOAT_EQ (fake.lastScale, 0.3f);
    EXPECT_EQ (face->getBounds(), juce::Rectangle<int> (2, 2, 520, 320));
}

TEST_F (OwnWindowFaceTest, ARealSizeIsAdoptedOnlyOnceSeenTwiceAtLeast100MsApart)
{
    load (0, std::make_unique<SelfSizingInstance> ("Shy"));
    face->show (0, { 0, 0, 860, 560 });
    auto* editor = face->getEditor();
    ASSERT_NE (editor, nullptr);

    fake.view.size = { 0, 0, 700, 400 };
    // This is the first sighting of 700 x 400. The sync at 99 ms sees it again but too early, and
    // the one at 100 ms adopts it.
    face->sync();
    clock.advance (99);
    face->sync();
    EXPECT_EQ (editor->getWidth(), 300) << "seen twice, but too soon";
    clock.advance (1);
    face->sync();
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 700, 400));
    EXPECT_EQ (linesContaining ("fit Shy: plugin view is 700x400 (editor said 300x200): adopting its real size"), 1);

    // A size that keeps changing is never adopted.
    clock.advance (5000); // past the re-checks after the show
    for (int i = 1; i <= 5; ++i)
    {
        // The syncs are 150 ms apart, longer than the 100 ms needed, but each finds a new width
        // from 710 to 750. No size is seen twice, so the editor keeps its 700.
        fake.view.size = { 0, 0, 700 + 10 * i, 400 };
        clock.advance (150);
        face->sync();
    }
    EXPECT_EQ (editor->getWidth(), 700);
}

TEST_F (OwnWindowFaceTest, AResizeStormFreezesTheSizeAndAbsurdSizesAreUndone)
{
    load (0, std::make_unique<SelfSizingInstance> ("Flipper"));
    face->show (0, { 0, 0, 860, 560 });
    auto* editor = face->getEditor();
    ASSERT_NE (editor, nullptr);

    // The size is put back within the setSize() call itself: the width is 300 again without a
    // clock step or a message. Too narrow and too wide are both undone.
    editor->setSize (10, 200);
    EXPECT_EQ (linesContaining ("fit: editor reported an absurd size 0 0 10 200, restoring 0 0 300 200"), 1);
    EXPECT_EQ (editor->getWidth(), 300);
    editor->setSize (5000, 200);
    EXPECT_EQ (editor->getWidth(), 300);

    for (int i = 0; i < 6 && ! face->isFrozen(); ++i)
    {
        clock.advance (100);
        // The passes alternate between 400 x 300 and 300 x 200, starting with the size the editor
        // does not have, so each one is a real change. At 100 ms apart, four fit easily into 1.5
        // s. The loop stops at the freeze, and the logged 300 x 200 is the size set by an odd
        // pass.
        editor->setSize (i % 2 == 0 ? 400 : 300, i % 2 == 0 ? 300 : 200);
    }
    EXPECT_TRUE (face->isFrozen());
    EXPECT_EQ (linesContaining ("editor keeps resizing itself (4 in 1.5 s): size frozen at 300x200, no scaling"), 1);
}

// The plug-in's own scale setting is changed just for the making of the editor. It reads 75 right
// after the show and 100 again 2.5 s later, so the stored preference does not stay altered.
TEST_F (FaceTest, TheOwnGuiScaleIsSetForTheSpotAndPutBackAndAgainOnReload)
{
    host::foreignPrefsFile().replaceWithText (R"({"com.cableguys.ShaperBox3": {"Scaling": 100}})");
    loadWithEditor (0, "ShaperBox 3");
    face->show (0, { 0, 0, 500, 300 });
    ASSERT_TRUE (face->showsEditor());
    EXPECT_EQ (host::getForeignPrefInt ("com.cableguys.ShaperBox3", "Scaling", -1), 75);
    EXPECT_EQ (linesContaining ("fit ShaperBox 3: own Scaling 100% -> 75% for spot 496x296 (the plugin's own GUI setting; sound untouched)"), 1);
    clock.advance (2500);
    EXPECT_EQ (host::getForeignPrefInt ("com.cableguys.ShaperBox3", "Scaling", -1), 100) << "put back once the editor is made";

    // No show() follows: the swap makes the face show the slot again by itself, and this has to
    // repeat the whole change and restore. The second line logged as 100% -> 75% shows it started
    // from the restored value.
    loadWithEditor (0, "ShaperBox 3"); // reloaded: shown again, set again
    ASSERT_TRUE (face->showsEditor());
    EXPECT_EQ (host::getForeignPrefInt ("com.cableguys.ShaperBox3", "Scaling", -1), 75);
    EXPECT_EQ (linesContaining ("own Scaling 100% -> 75%"), 2);
    clock.advance (2500);
    EXPECT_EQ (host::getForeignPrefInt ("com.cableguys.ShaperBox3", "Scaling", -1), 100);
}

TEST_F (FaceTest, AZamEditorIsPlacedWhereItsXWindowIsAndDetachedWhenItCannotFit)
{
    juce::PluginDescription description;
    auto instance = test::loadVst3 (test::zamPlugin ("ZamEQ2"), description);
    ASSERT_NE (instance, nullptr);
    rack.installInstance (6, std::move (instance), description);

    // The host is made larger than the spot so that the editor fits at its own size and scale 1.
    zuri.setSize (1400, 1000);
    zuri.addToDesktop (0);
    zuri.setVisible (true);
    int detached = -1;
    // This handler just records the slot and does not hide the face, so the test hides it itself
    // at the end.
    face->onDetach = [&detached] (int slot) { detached = slot; };
    face->show (6, { 20, 20, 1360, 960 });
    ASSERT_TRUE (face->showsEditor());
    const auto size = face->getEditor()->getLocalBounds();
    ASSERT_TRUE (fits.size() > 0);
    const auto reported = fits.back().bounds;
    EXPECT_EQ (reported.getWidth(), size.getWidth());
    EXPECT_FLOAT_EQ (fits.back().scale, 1.0f);

    auto* peer = zuri.getPeer();
    ASSERT_NE (peer, nullptr);
    // On X11 the peer's native handle is the window's id carried in a pointer, hence the cast
    // through a pointer-sized integer.
    const auto top = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto xWindowAtReport = [&]
    {
        for (const auto& r : test::xprobe::mappedDescendants (top))
            if (juce::Rectangle<int> (r.x, r.y, r.width, r.height) == reported)
                return true;
        return false;
    };
    // The X server maps and moves windows asynchronously, so the test polls for up to 3 seconds
    // until a mapped window has exactly the reported rectangle.
    EXPECT_TRUE (test::runMessageLoopUntil (xWindowAtReport, 3000)) << "no X window at " << reported.toString();
    EXPECT_EQ (detached, -1);

    // In a spot too small for it, the editor (which cannot be drawn smaller) is detached at scale 1.
    face->show (6, { 20, 20, size.getWidth() / 2, size.getHeight() / 2 });
    // The detach is delivered by a message, so the recorded slot is checked after the queue has
    // been drained.
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (detached, 6);
    EXPECT_FLOAT_EQ (face->lastFit().scale, 1.0f);
    EXPECT_TRUE (face->isDetached (6));

    face->hide();
    clock.advance (120);
    zuri.removeFromDesktop();
}
