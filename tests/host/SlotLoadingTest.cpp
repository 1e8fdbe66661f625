/*
 * Loads scripted plug-ins into a rack's numbered slots by description, by identifier, by reload
 * and out of a pool of parked instances, then reads back what each slot holds. The rack, the
 * catalog and the helpers that describe and load a plug-in come from the shared environment, so
 * the tests differ in the plug-ins they script and the order of their calls. Replaced, refused and
 * unclaimed instances are disposed of through posted messages, so a test drains the messages
 * before it expects one to be gone. The last test runs the rack's audio calls on a second thread
 * while this one loads and clears slots.
 */
#include "LoadEnv.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zarvik;
using test::ScriptedInstance;

namespace
{
class SlotLoading : public test::LoadEnv
{
};
} // namespace

TEST_F (SlotLoading, FirstAndLaterLoadsTakeTheNextOrderAndAnOccupiedSlotKeepsItsPlacement)
{
    const auto a = script ("Alpha"), b = script ("Beta");
    ASSERT_TRUE (load (3, a)) << lastError;
    EXPECT_EQ (rack.slotOrder (3), 0);
    EXPECT_EQ (scripted (3).getName(), "Alpha");
    EXPECT_TRUE (rack.getSlot (3).ready.load());
    EXPECT_EQ (rack.getSlot (3).description.name, "Alpha");

    ASSERT_TRUE (load (0, a));
    ASSERT_TRUE (load (1, b));
    // The gap in these orders tells two rules apart: the next load gets the highest order plus
    // one, 5 + 1 = 6, and not 3, the number of slots already loaded.
    rack.getSlot (0).order = 0;
    rack.getSlot (1).order = 1;
    rack.getSlot (3).order = 5;
    ASSERT_TRUE (load (9, b));
    EXPECT_EQ (rack.slotOrder (9), 6);

    // Into an occupied slot: placement and flags stay, the mix comes back to 1.
    rack.setBypassed (3, true);
    rack.setPosition (3, 0);
    rack.setAnchor (3, 7, true);
    rack.setMix (3, 0.25f);
    bool oldGone = false;
    // The callback writes to a local of this test, so the old instance has to be deleted before
    // the test ends; the drain below does that.
    scripted (3).onDelete = [&oldGone] { oldGone = true; };
    juce::StringArray seen;
    // The text records whether the old instance still existed when the listener ran. A single "3
    // alive" therefore shows one notification, sent before the deletion.
    rack.addSlotListener (this, [&] (int slot) { seen.add (juce::String (slot) + (oldGone ? " gone" : " alive")); });
    ASSERT_TRUE (load (3, b));
    EXPECT_EQ (seen, juce::StringArray ({ "3 alive" }));
    EXPECT_EQ (scripted (3).getName(), "Beta");
    EXPECT_EQ (rack.slotOrder (3), 5);
    EXPECT_TRUE (rack.slotBypassed (3));
    EXPECT_EQ (rack.slotPosition (3), 0);
    EXPECT_EQ (rack.slotAnchor (3), 7);
    EXPECT_TRUE (rack.slotReplaces (3));
    EXPECT_EQ (rack.getSlot (3).mix.load(), 1.0f);
    EXPECT_FALSE (oldGone); // disposed of by a later message
    ASSERT_TRUE (test::drainMessages());
    EXPECT_TRUE (oldGone);
    // The listener refers to locals of this test while the rack belongs to the fixture, so it must
    // not stay registered beyond this body.
    rack.removeSlotListener (this);
}

TEST_F (SlotLoading, RefusalsLeaveTheSlotAsItWas)
{
    const auto keep = script ("Keeper");
    ASSERT_TRUE (load (2, keep));
    auto* kept = rack.slotInstance (2);

    bool wideGone = false;
    // This plug-in is created first and refused for its channels afterwards, so there is an
    // instance to dispose of and `wideGone` can become true.
    const auto wide = script ("Wide", [&wideGone] (ScriptedInstance& p)
    {
        p.fixedLayout = true;
        p.onDelete = [&wideGone] { wideGone = true; };
    }, 2, 10);
    struct Case
    {
        int slot;
        juce::PluginDescription description;
        juce::String error;
    };
    // The next two descriptions are copies of one that loads, each changed in one respect, so that
    // the refusal can be put down to that change.
    auto missing = keep;
    missing.name = missing.descriptiveName = "Missing";
    missing.fileOrIdentifier = "scripted:Missing";
    auto apple = keep;
    apple.manufacturerName = "Apple";
    juce::PluginDescription unscanned;
    unscanned.name = "Somewhere";
    unscanned.pluginFormatName = "VST3";
    unscanned.fileOrIdentifier = test::ScanTestEnv::fixture ("ZuriFixtureDelay").getFullPathName();
    // The first two rows fail on the slot number although their plug-in loads; the others name the
    // occupied slot 2 and fail on the description.
    const Case cases[] {
        { 16, keep, "Bad slot" },
        { -1, keep, "Bad slot" },
        { 2, wide, "Too many channels for a Zuri slot" },
        { 2, missing, "Scripted plug-in \"Missing\" cannot be created" },
        { 2, apple, "Apple built-in Audio Unit (not used in KIV Zuri)" },
        { 2, unscanned, "Plugin not found: " + unscanned.createIdentifierString() },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (rack.loadSlot (c.slot, c.description, error)) << c.description.name;
        EXPECT_EQ (error, c.error);
        // The same address after each refusal shows that slot 2 was neither emptied nor given
        // another instance, even when the new one had already been created.
        EXPECT_EQ (rack.slotInstance (2), kept);
    }
    ASSERT_TRUE (test::drainMessages());
    EXPECT_TRUE (wideGone);
}

TEST_F (SlotLoading, ByCatalogIdOrByAFileTheScannerChildListsFirst)
{
    auto entry = script ("Listed");
    // Scripting a plug-in makes it loadable but does not put it in the catalog. Adding this one by
    // hand is what separates it from "Unlisted" below.
    catalog->list.addType (entry);
    juce::String error;
    ASSERT_TRUE (rack.loadById (0, entry.createIdentifierString(), error)) << error;
    EXPECT_EQ (scripted (0).getName(), "Listed");
    ASSERT_TRUE (rack.loadById (1, "LISTED", error)) << error; // a catalog name, any case
    // A scripted identifier the catalog does not know: its format lists it.
    script ("Unlisted");
    ASSERT_TRUE (rack.loadById (2, "scripted:Unlisted", error)) << error;
    EXPECT_EQ (scripted (2).getName(), "Unlisted");

    // A VST3 file that was never scanned: the scanner child lists it, then it loads.
    const auto path = fixture ("ZuriFixtureDelay").getFullPathName();
    ASSERT_TRUE (rack.loadById (4, path, error)) << error;
    ASSERT_NE (rack.slotInstance (4), nullptr);
    EXPECT_EQ (rack.getSlot (4).description.pluginFormatName, "VST3");
    EXPECT_EQ (rack.slotInstance (4)->getLatencySamples(), 32);

    for (const juce::String id : { "nothing at all", "/nowhere/Gone.vst3", "" })
    {
        // Cleared for each id, so that the check cannot pass on the text of the call before.
        error = {};
        EXPECT_FALSE (rack.loadById (5, id, error));
        EXPECT_EQ (error, "Plugin not found: " + id);
    }
    EXPECT_EQ (rack.slotInstance (5), nullptr);
}

TEST_F (SlotLoading, ReloadKeepsMixAndState)
{
    // The setup runs again for the instance a reload creates, which then starts as "fresh".
    // Finding "edited" afterwards means the state was carried over from the old instance.
    const auto d = script ("Stateful", [] (ScriptedInstance& p)
    {
        p.form = ScriptedInstance::StateForm::plain;
        p.plain.append ("fresh", 5);
    });
    ASSERT_TRUE (load (6, d));
    scripted (6).plain.replaceAll ("edited", 6);
    rack.setMix (6, 0.4f);
    auto* before = rack.slotInstance (6);
    juce::String error;
    ASSERT_TRUE (rack.reloadSlot (6, error)) << error;
    // Just the addresses are compared; `before` must not be used to reach the old instance after
    // the reload.
    EXPECT_NE (rack.slotInstance (6), before);
    EXPECT_EQ (scripted (6).plain.toString(), "edited");
    EXPECT_EQ (rack.getSlot (6).mix.load(), 0.4f);

    // An empty slot and a slot number beyond the rack both fail without writing a message, so the
    // caller's text survives.
    error = "untouched";
    EXPECT_FALSE (rack.reloadSlot (7, error));
    EXPECT_FALSE (rack.reloadSlot (16, error));
    EXPECT_EQ (error, "untouched");
}

TEST_F (SlotLoading, ReuseWindowTakesParkedInstancesInOrder)
{
    const auto d = script ("Reused", [] (ScriptedInstance& p)
    {
        p.form = ScriptedInstance::StateForm::plain;
        p.plain.append ("factory", 7);
    });
    // Slots 1 and 4 hold the same plug-in and slot 7 another, so the window below has two
    // instances that match later loads and one that nobody asks for.
    const auto other = script ("Other");
    ASSERT_TRUE (load (1, d));
    ASSERT_TRUE (load (4, d));
    ASSERT_TRUE (load (7, other));
    auto* first = rack.slotInstance (1);
    auto* second = rack.slotInstance (4);
    scripted (1).plain.replaceAll ("tweaked", 7);
    bool otherGone = false;
    scripted (7).onDelete = [&otherGone] { otherGone = true; };
    rack.setBus (4, 2);
    rack.setMix (1, 0.5f);
    rack.getSlot (1).lowLatencyNote = "kept";

    juce::StringArray announced;
    rack.onSlotConfigured = [&announced] (int slot) { announced.add (juce::String (slot)); };
    // Opening the window moves all three instances to the pool and empties their slots. Bus and
    // mix return to -1 and 1, while the low latency note stays.
    rack.beginInstanceReuse();
    EXPECT_TRUE (rack.reuseActive);
    EXPECT_EQ (rack.reusePool.size(), 3u);
    EXPECT_EQ (rack.slotInstance (1), nullptr);
    EXPECT_EQ (rack.slotBus (4), -1);
    EXPECT_EQ (rack.getSlot (1).mix.load(), 1.0f);
    EXPECT_EQ (rack.getSlot (1).lowLatencyNote, "kept");

    // The counter is shared by every scripted instance, so the test compares it with its value at
    // this point.
    const int createdBefore = test::ScriptedFormat::created;
    ASSERT_TRUE (load (9, d));
    ASSERT_TRUE (load (10, d));
    // Two instances of this plug-in were parked, so the third load finds none left and creates
    // one, which gives the + 1 below.
    ASSERT_TRUE (load (11, d));
    EXPECT_EQ (rack.slotInstance (9), first);  // parked first, taken first
    EXPECT_EQ (rack.slotInstance (10), second);
    EXPECT_EQ (test::ScriptedFormat::created, createdBefore + 1);
    EXPECT_EQ (rack.reusedCount, 2);
    EXPECT_EQ (scripted (9).plain.toString(), "tweaked"); // nothing of this plug-in was created fresh in a window yet
    EXPECT_TRUE (announced.isEmpty());

    rack.endInstanceReuse();
    EXPECT_FALSE (rack.reuseActive);
    EXPECT_TRUE (rack.reusePool.empty());
    ASSERT_TRUE (test::drainMessages());
    EXPECT_TRUE (otherGone);
    // Loads are announced again once the window is closed. The list holds "12" alone, so the loads
    // made during the window are not announced late either.
    ASSERT_TRUE (load (12, other));
    EXPECT_EQ (announced, juce::StringArray ({ "12" }));
    // Slot 11 supplied this entry: its instance was created fresh inside the window and reported
    // "factory".
    EXPECT_EQ (host::defaultStateCache()[d.createIdentifierString()].toString(), "factory");

    // Next time a re-used instance starts from what a fresh one reported.
    rack.beginInstanceReuse();
    // Slots 9, 10 and 11 each park an instance of this plug-in. Slot 9's comes first, so slot 0
    // gets `first`, and its "tweaked" gives way to the cached "factory".
    ASSERT_TRUE (load (0, d));
    EXPECT_EQ (rack.slotInstance (0), first);
    EXPECT_EQ (scripted (0).plain.toString(), "factory");
    rack.endInstanceReuse();
}

TEST_F (SlotLoading, AutoTuneNoteFollowsThePreference)
{
    const auto d = script ("Auto-Tune Test", [] (ScriptedInstance& p)
    {
        // Low Latency starts off and Graph Mode on, so both have to change during the load for the
        // checks to hold.
        p.addScripted ("ll", "Low Latency", { "Off", "On" });
        p.addScripted ("gm", "Graph Mode", { "Off", "On" }, 1.0f);
    });
    ASSERT_TRUE (load (0, d));
    EXPECT_EQ (rack.getSlot (0).lowLatencyNote, "Low Latency parameter ON (read back: On)");
    EXPECT_EQ (scripted (0).getParameters()[1]->getValue(), 0.0f);

    // The preference governs the Low Latency parameter and the note; Graph Mode is switched off
    // with either setting.
    ui::PrefsStore::set ("autotuneLowLatency", false);
    ASSERT_TRUE (load (1, d));
    EXPECT_EQ (rack.getSlot (1).lowLatencyNote, "Low Latency left as saved (Settings > Plugins > Auto-Tune low latency is off)");
    EXPECT_EQ (scripted (1).getParameters()[0]->getValue(), 0.0f);
    EXPECT_EQ (scripted (1).getParameters()[1]->getValue(), 0.0f); // still out of graph mode

    ASSERT_TRUE (load (2, script ("Plain Plug")));
    EXPECT_TRUE (rack.getSlot (2).lowLatencyNote.isEmpty());
}

TEST_F (SlotLoading, WavesServerIsAskedOnlyForWavesPluginsWithASavedSize)
{
    juce::StringArray asked;
    double reported = 1.0;
    // This client logs each call and reports whatever `reported` holds at that moment, so the test
    // can change the server's answer between loads.
    host::setWavesGuiScaleClient ([&] (const juce::String& type) { asked.add ("read " + type); return reported; },
                                  [&] (const juce::String& type, double scale) { asked.add ("write " + type + " " + juce::String (scale)); return true; });

    // A size of 0.75 for this plug-in is in place before the test stores any. The reported 1.0
    // lies 0.25 above it, so the read is followed by a write.
    ASSERT_TRUE (load (0, script ("SSLChannel Stereo", {}, 2, 2, "Waves")));
    EXPECT_EQ (asked, juce::StringArray ({ "read SLCH", "write SLCH 0.75" }));

    asked.clear();
    ASSERT_TRUE (load (1, script ("Other Plug", {}, 2, 2, "Someone")));
    ASSERT_TRUE (load (2, script ("Waves Plug", {}, 2, 2, "Waves Audio"))); // no saved size
    EXPECT_TRUE (asked.isEmpty());

    // The new object replaces the whole preference, which is why the SSLChannel entry is given
    // again for the last step. The `juce::var` takes over the object.
    auto* sizes = new juce::DynamicObject();
    sizes->setProperty ("Waves Plug", "WPLG:0.75");
    sizes->setProperty ("SSLChannel Stereo", "SLCH:0.75");
    ui::PrefsStore::set ("wavesGuiSizes", juce::var (sizes));
    // 0.7505 is 0.0005 above the remembered 0.75, within the tolerance, so the size is read and
    // left alone.
    reported = 0.7505;
    ASSERT_TRUE (load (2, script ("Waves Plug", {}, 2, 2, "Waves Audio")));
    EXPECT_EQ (asked, juce::StringArray ({ "read WPLG" })); // not more than 0.001 above

    asked.clear();
    host::setWavesGuiScaleClient ({}, {}); // the server cannot be reached: nothing is written
    ASSERT_TRUE (load (3, script ("SSLChannel Stereo", {}, 2, 2, "Waves")));
    EXPECT_EQ (host::readWavesGuiScale ("SLCH"), -1.0);
    EXPECT_TRUE (asked.isEmpty());
}

TEST_F (SlotLoading, TheAudioThreadNeverAllocatesWhileSlotsLoadAndClear)
{
    const auto d = script ("Busy");
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    // Allocated before the thread starts, so that its memory stays out of the count.
    juce::AudioBuffer<float> buffer (2, 512);
    std::thread audio ([&]
    {
        // Created on the audio thread because it is that thread's allocations that must stay at
        // zero; the loads on the other thread are free to allocate.
        test::RealtimeGuard counter;
        while (! stop.load())
        {
            buffer.clear();
            rack.captureSends (buffer);
            rack.processUnanchored (buffer, 0);
            rack.processAt (buffer, 3, false);
            rack.processUnanchored (buffer, 1);
            rack.processBuses (buffer);
            blocks.fetch_add (1);
        }
        allocations = counter.count();
    });

    for (int round = 0; round < 20; ++round)
    {
        // Slot and anchor follow the same parity: slots 0 and 2 get anchor 3, which `processAt`
        // asks for, and slots 1 and 3 get -1. Round 3 also clears slot 0, loaded in round 0.
        ASSERT_TRUE (load (round % 4, d));
        rack.setAnchor (round % 4, round % 2 == 0 ? 3 : -1, false);
        rack.setBus (5, round % 8);
        if (round % 3 == 0)
            rack.clearSlot ((round + 1) % 4);
    }
    // Running the messages here lets replaced instances be disposed of while the audio thread is
    // still processing, for at most 5 seconds.
    test::runMessageLoopUntil ([&] { return blocks.load() > 50; }, 5000);
    stop = true;
    // The count is stored after the thread's loop ends, so it can be read once the thread has been
    // joined.
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (allocations.load(), 0u);
}
