/*
 * Saves racks to JSON, restores them and compares the two, partly with real VST3 plug-ins and
 * partly with scripted ones whose state and layout the tests control. A restore works entry by
 * entry: it finds a plug-in description, loads it into the slot, then applies the saved state and
 * settings. The tests cover the full trip through the processor's state, the ways a description
 * can be found, malformed entries, copying and restoring single slots, and the listing made for
 * the page. The fixture supplies the shared rack, the catalog and the scripted plug-ins.
 */
#include "LoadEnv.h"

#include "host/RackBus.h"
#include "host/StateLayers.h"
#include "processor/ZarvikProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zarvik;
using test::ScriptedInstance;

namespace
{
juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

// Gives the keys in the order they were set, so comparing two lists checks order as well as
// content. The value must hold an object, since the pointer is not tested.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}

// Adds real VST3 files to what LoadEnv offers. Tests that call zam() need those bundles installed
// under /usr/lib/vst3.
class RackState : public test::LoadEnv
{
protected:
    /** Adds a zam-plugins VST3 to the catalog, as a scan would, and returns its description. */
    juce::PluginDescription zam (const juce::String& name)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, "/usr/lib/vst3/" + name + ".vst3");
        // The failure is recorded here, and the early return below keeps types[0] from being read
        // on an empty list.
        EXPECT_FALSE (types.isEmpty()) << name;
        if (types.isEmpty())
            return {};
        catalog->list.addType (*types[0]);
        return *types[0];
    }

    /** A VST3 plug-in's processor learns of parameter changes in its next block. */
    static void settle (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    // The slot must hold a plug-in, because the instance is dereferenced unchecked. An unknown
    // parameter gives "none", which then fails the comparison at the caller.
    juce::String paramText (host::HostedRack& r, int slot, const char* name)
    {
        auto* p = host::findParamByRef (*r.slotInstance (slot), name);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String ("none");
    }
};
} // namespace

TEST_F (RackState, AZamRackSavesAndComesBackInAFreshProcessor)
{
    // Empty slots and unnamed default buses leave no entries.
    EXPECT_EQ (juce::JSON::toString (rack.saveState(), true), "[]");

    ZarvikProcessor source;
    auto& r = source.getHostedRack();
    const auto comp = zam ("ZamComp"), eq = zam ("ZamEQ2");
    juce::String error;
    ASSERT_TRUE (r.loadSlot (3, comp, error)) << error;
    ASSERT_TRUE (r.loadSlot (5, eq, error)) << error;
    // A value can be given as display text, here "200", which the plug-in's parameter converts
    // itself. A void result means that the parameter was not set.
    auto text = juce::DynamicObject::Ptr (new juce::DynamicObject());
    text->setProperty ("text", "200");
    ASSERT_FALSE (r.setSlotParameter (3, "Release", juce::var (text.get())).isVoid());
    // Without this block the text read next could still be the old release time.
    settle (*r.slotInstance (3));
    const auto release = paramText (r, 3, "Release");
    ASSERT_EQ (release.getFloatValue(), 200.0f);
    r.setBus (3, 2);
    r.busName[2] = "Crush";
    r.setBusSendDb (2, -6.0f);
    r.setBusReturnDb (2, 3.0f);
    r.setBusMute (2, true);
    r.setBypassed (5, true);
    r.setAnchor (5, 7, true);
    r.setPosition (5, 0);
    r.setMix (5, 0.5f);
    // Bus 5 has a name but no plug-in, so it can be saved only as an entry of its own.
    r.busName[5] = "Empty";

    const auto saved = r.saveState();
    // Two loaded slots, then the named bus that no slot uses.
    ASSERT_EQ (saved.size(), 3);
    // Eleven slot keys followed by eight bus keys. The bus keys are there because slot 3 sits on
    // bus 2.
    EXPECT_EQ (keysOf (saved[0]), juce::StringArray ({ "slot", "desc", "id", "state", "bypassed", "position", "anchor", "replace", "mix", "bus", "order",
                                                      "sendDb", "busName", "returnDb", "busPre", "busTap", "busMute", "busSolo", "busBypassed" }));
    EXPECT_EQ ((int) saved[0]["slot"], 3);
    EXPECT_EQ (saved[0]["id"].toString(), comp.createIdentifierString());
    EXPECT_TRUE (saved[0]["desc"].toString().startsWith ("<?xml"));
    EXPECT_EQ (saved[0]["busName"].toString(), "Crush");
    EXPECT_NEAR ((double) saved[0]["sendDb"], -6.0, 1.0e-4);
    // Slot 5 is on no bus and has the eleven slot keys alone.
    EXPECT_EQ (keysOf (saved[1]).size(), 11);
    // Position 0 is stored as the word "pre" and read back as 0 further down.
    EXPECT_EQ (saved[1]["position"].toString(), "pre");
    EXPECT_EQ (keysOf (saved[2]), juce::StringArray ({ "blankBus", "busName", "sendDb", "returnDb", "busPre", "busTap", "busMute", "busSolo", "busBypassed" }));
    EXPECT_EQ ((int) saved[2]["blankBus"], 5);

    // Through the plug-in state, as a host keeps it.
    juce::MemoryBlock hostState;
    source.getStateInformation (hostState);
    ZarvikProcessor restored;
    restored.setStateInformation (hostState.getData(), (int) hostState.getSize());
    auto& b = restored.getHostedRack();
    ASSERT_NE (b.slotInstance (3), nullptr);
    ASSERT_NE (b.slotInstance (5), nullptr);
    EXPECT_EQ (paramText (b, 3, "Release"), release);
    EXPECT_EQ (b.slotBus (3), 2);
    EXPECT_EQ (b.busName[2], "Crush");
    EXPECT_NEAR (b.busSendDb (2), -6.0f, 1.0e-3f);
    EXPECT_NEAR (b.busReturnDb (2), 3.0f, 1.0e-3f);
    EXPECT_TRUE (b.busMute[2].load());
    EXPECT_TRUE (b.slotBypassed (5));
    EXPECT_EQ (b.slotAnchor (5), 7);
    EXPECT_TRUE (b.slotReplaces (5));
    EXPECT_EQ (b.slotPosition (5), 0);
    EXPECT_EQ (b.getSlot (5).mix.load(), 0.5f);
    EXPECT_EQ (b.busName[5], "Empty");
    // Saving the restored rack must give the same text, which also covers fields not compared one
    // by one above, such as the plug-in state and the order.
    EXPECT_EQ (juce::JSON::toString (b.saveState()), juce::JSON::toString (saved));

    // Off the message thread the whole read holds the message manager's lock, which JUCE's VST3
    // hosting takes as well: no deadlock, the same answer.
    juce::var fromThread;
    std::thread reader ([&] { fromThread = b.saveState(); });
    // The message loop has to run while the reader works, because the reader waits for this thread
    // to give up the message manager's lock. Joining straight away would leave each thread waiting
    // for the other.
    test::runMessageLoopUntil ([&] { return ! fromThread.isVoid(); }, 10000);
    reader.join();
    EXPECT_EQ (juce::JSON::toString (fromThread), juce::JSON::toString (saved));
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
    {
        r.clearSlot (slot);
        b.clearSlot (slot);
    }
}

TEST_F (RackState, LevelsReadBack)
{
    rack.busName[1] = "Levels";
    // A gain of 0.00001 is -100 dB and reads back as the send floor of -90. A gain of 0 has no
    // finite decibel value and reads back as the return floor of -60.
    rack.sendGain[1] = 0.00001f;
    rack.returnGain[1] = 0.0f;
    EXPECT_EQ ((double) rack.saveState()[0]["sendDb"], -90.0);
    EXPECT_EQ ((double) rack.saveState()[0]["returnDb"], -60.0);
    rack.returnGain[1] = 1.5f;
    // 20 * log10(1.5) = 3.52.
    EXPECT_NEAR ((double) rack.saveState()[0]["returnDb"], 3.52, 0.01);

    rack.restoreState (parse (R"([{"blankBus": 4, "busName": "Back", "sendDb": 3, "returnDb": 10, "busTap": "Post"},
                                  {"blankBus": 6, "busName": "Six", "returnDb": -60, "busTap": "post"}])"));
    // The restored levels pass through the same limits as the setters: a send of +3 dB is held at
    // 0 dB, a gain of 1.0, and a return of +10 dB at +6 dB, a gain of 1.995.
    EXPECT_EQ (rack.sendGain[4].load(), 1.0f);
    EXPECT_NEAR (rack.returnGain[4].load(), 1.995f, 0.001f);
    EXPECT_TRUE (rack.busPre[4].load());  // "Post" is not "post"
    EXPECT_EQ (rack.returnGain[6].load(), 0.0f);
    EXPECT_FALSE (rack.busPre[6].load());
    EXPECT_TRUE (rack.busName[1].isEmpty()); // a restore starts from default buses
}

TEST_F (RackState, DescriptionSourcesAndFallbacks)
{
    const auto comp = zam ("ZamComp");
    // A saved state that sets the release time to 200 ms.
    const auto stateWithRelease = [&]
    {
        juce::String error;
        host::HostedRack other;
        other.prepare (48000.0, 512, 2);
        EXPECT_TRUE (other.loadSlot (0, comp, error));
        auto text = juce::DynamicObject::Ptr (new juce::DynamicObject());
        text->setProperty ("text", "200");
        other.setSlotParameter (0, "Release", juce::var (text.get()));
        settle (*other.slotInstance (0));
        const auto state = other.saveState()[0]["state"].toString();
        other.clearSlot (0);
        return state;
    }();

    auto entry = [&] (int slot, const juce::String& desc, const juce::String& id, const juce::String& state)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("slot", slot);
        o->setProperty ("desc", desc);
        o->setProperty ("id", id);
        o->setProperty ("state", state);
        return juce::var (o);
    };

    // The same plug-in saved as an Audio Unit: found by name as the VST3, loaded without its state.
    auto asUnit = comp;
    asUnit.pluginFormatName = "AudioUnit";
    asUnit.fileOrIdentifier = "AudioUnit:Effects/aufx,zcmp,Zam1";
    asUnit.name = "ZamComp (Mono)";
    script ("Scripted Source");

    // Each entry defeats the sources tried before the one it tests: slot 0 has an unreadable
    // description, slots 2 and 3 have none, and slot 3 names a file that was never added to the
    // catalog. Slot 4 matches nothing and must not stop the others from loading.
    rack.restoreState (juce::Array<juce::var> {
        entry (0, "garbage <<", comp.createIdentifierString(), stateWithRelease),         // the id
        entry (1, asUnit.createXml()->toString(), "", stateWithRelease),                   // the name
        entry (2, "", "scripted:Scripted Source", ""),                                     // a format lists the id
        entry (3, "", "/usr/lib/vst3/ZamGate.vst3", ""),                                   // an unscanned VST3 file
        entry (4, "", "nothing", ""),                                                      // skipped
    });
    ASSERT_NE (rack.slotInstance (0), nullptr);
    EXPECT_EQ (paramText (rack, 0, "Release").getFloatValue(), 200.0f);
    ASSERT_NE (rack.slotInstance (1), nullptr);
    EXPECT_EQ (rack.getSlot (1).description.pluginFormatName, "VST3");
    // 80 rather than the saved 200: the state came from another plug-in format and was left out.
    EXPECT_EQ (paramText (rack, 1, "Release").getFloatValue(), 80.0f);
    ASSERT_NE (rack.slotInstance (2), nullptr);
    EXPECT_EQ (rack.getSlot (2).description.name, "Scripted Source");
    ASSERT_NE (rack.slotInstance (3), nullptr);
    EXPECT_EQ (rack.getSlot (3).description.name, "ZamGate");
    EXPECT_EQ (rack.slotInstance (4), nullptr);
}

TEST_F (RackState, HostileEntriesAreSkippedAndTwoEntriesForOneSlotReplace)
{
    const auto a = script ("First"), b = script ("Second");
    const auto descA = a.createXml()->toString(), descB = b.createXml()->toString();
    // The slot numbers are chosen to land in a real slot if converted carelessly: 4294967297 is
    // 2^32 + 1 and would wrap to 1 in 32 bits, 1.5 would be cut to 1, and the text "2" would
    // become 2. The check on empty slots below covers these.
    auto entries = juce::JSON::parse (R"([
        {"slot": 4, "desc": "A", "order": 9},
        {"slot": 4, "desc": "B"},
        {"desc": "A"},
        {"slot": 99, "desc": "A"},
        {"slot": -1, "desc": "A"},
        {"slot": 4294967297, "desc": "A"},
        {"slot": 1.5, "desc": "A"},
        {"slot": "2", "desc": "A"},
        {"slot": 6, "desc": "A", "anchor": 75, "bus": 9, "mix": "loud", "order": 1e300, "state": "99999999999.AAAA"},
        {"slot": 7, "desc": "<PLUGIN name=", "id": 5},
        {"slot": 8, "desc": {"x": 1}, "id": []},
        {"blankBus": 12, "busName": "Nowhere"},
        3, "text", null, [1, 2]
    ])");
    // Puts real description XML in place of the short marks A and B. Each var refers to a shared
    // object, so the change reaches the entries array. Entries that are no object, or whose
    // description is not text, are left as they are.
    for (auto& e : *entries.getArray())
        if (auto* o = e.getDynamicObject(); o != nullptr && o->hasProperty ("desc") && o->getProperty ("desc").isString())
        {
            const auto d = o->getProperty ("desc").toString();
            if (d == "A")
                o->setProperty ("desc", descA);
            else if (d == "B")
                o->setProperty ("desc", descB);
        }

    rack.restoreState (entries);
    ASSERT_NE (rack.slotInstance (4), nullptr);
    EXPECT_EQ (rack.getSlot (4).description.name, "Second");
    // The second entry replaces the plug-in but names no order, so the 9 set by the first one
    // remains.
    EXPECT_EQ (rack.slotOrder (4), 9); // the first entry's order stays
    for (const int slot : { 0, 1, 2, 3, 5, 7, 8 })
        EXPECT_EQ (rack.slotInstance (slot), nullptr) << slot;
    ASSERT_NE (rack.slotInstance (6), nullptr);
    // The plug-in loads in spite of its bad settings: anchor 75 and bus 9 are out of range and
    // become -1, meaning none, and a mix that is text becomes the full 1.0.
    EXPECT_EQ (rack.slotAnchor (6), -1);
    EXPECT_EQ (rack.slotBus (6), -1);
    EXPECT_EQ (rack.getSlot (6).mix.load(), 1.0f);

    // Slots 4 and 6 are still loaded when the first value is restored, so an input that is no
    // array must empty the rack rather than be ignored.
    for (const auto* notArray : { "{}", "3", "\"x\"", "null" })
    {
        rack.restoreState (parse (notArray));
        EXPECT_EQ (rack.saveState().size(), 0) << notArray;
    }
}

TEST_F (RackState, DuplicateAndRestoreSlot)
{
    // Every new instance starts with the state "fresh". Slot 5 is changed to "mine" below, so a
    // copy that reads "mine" must have received its state from slot 5.
    const auto d = script ("Dup", [] (ScriptedInstance& p)
    {
        p.form = ScriptedInstance::StateForm::plain;
        p.plain.append ("fresh", 5);
    });
    ASSERT_TRUE (load (0, d));
    ASSERT_TRUE (load (1, d));
    ASSERT_TRUE (load (5, d));
    scripted (5).plain.replaceAll ("mine", 4);
    rack.setAnchor (5, 12, true);
    rack.setMix (5, 0.3f);
    // Slots 0 and 1 are taken, so the copy goes to slot 2, the lowest free one.
    EXPECT_EQ (rack.duplicateSlot (5), 2);
    ASSERT_NE (rack.slotInstance (2), nullptr);
    EXPECT_EQ (scripted (2).plain.toString(), "mine");
    EXPECT_EQ (rack.slotAnchor (2), 12);
    // The anchor is copied but the replace flag is not, although it was set on the source.
    EXPECT_FALSE (rack.slotReplaces (2));
    EXPECT_EQ (rack.getSlot (2).mix.load(), 0.3f);
    EXPECT_EQ (rack.slotOrder (2), rack.slotOrder (5)); // the lower slot runs first

    // Slot 7 is empty and slot 16 is past the last one, so there is nothing to copy in either
    // case.
    EXPECT_EQ (rack.duplicateSlot (7), -1);
    EXPECT_EQ (rack.duplicateSlot (16), -1);
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) == nullptr)
        {
            ASSERT_TRUE (load (slot, d));
        }
    // With all slots filled there is no room for a copy.
    EXPECT_EQ (rack.duplicateSlot (5), -1);

    // A description that cannot be found still counts as an instruction to replace, so the slot
    // ends up empty.
    rack.restoreSlot (9, parse (R"({"desc": "garbage"})"));
    EXPECT_EQ (rack.slotInstance (9), nullptr);
    auto unloadable = rack.slotStateEntry (5);
    // Here the description can be found but loading the plug-in fails. The pointer comparison
    // below shows that the old instance then stays in the slot, unlike the case above.
    unloadable.getDynamicObject()->setProperty ("desc", script ("Wide", [] (ScriptedInstance& p) { p.fixedLayout = true; }, 2, 12).createXml()->toString());
    auto* before = rack.slotInstance (10);
    rack.restoreSlot (10, unloadable);
    EXPECT_EQ (rack.slotInstance (10), before);
    // A value that is no object empties the slot, and an empty slot in turn gives a void entry.
    // Undoing a load into an empty slot can therefore use that entry as it stands.
    rack.restoreSlot (10, "not an object");
    EXPECT_EQ (rack.slotInstance (10), nullptr);
    EXPECT_TRUE (rack.slotStateEntry (10).isVoid());
}

TEST_F (RackState, ListingForThePage)
{
    const auto fresh = rack.toJson();
    // The listing has an entry for each of the 16 slots, loaded or not, whereas saveState() leaves
    // the empty ones out.
    ASSERT_EQ (fresh.size(), 16);
    for (const auto& e : *fresh.getArray())
    {
        EXPECT_TRUE ((bool) e["empty"]);
        EXPECT_EQ (keysOf (e), juce::StringArray ({ "slot", "empty", "bypassed", "position", "anchor", "replace", "mix", "bus", "order" }));
    }

    // With the preference off, the plug-in loaded below gets a lowLatency text saying that its
    // setting was left alone.
    ui::PrefsStore::set ("autotuneLowLatency", false);
    ASSERT_TRUE (load (2, script ("Auto-Tune Listing")));
    ASSERT_TRUE (load (4, script ("On Bus")));
    rack.setBus (4, 3);
    rack.busName[3] = "Three";
    rack.busName[5] = "Demon Bus";
    rack.busName[6] = "Blank";
    rack.setBusDemon (5, 1, false);
    rack.busUnitKind[7] = host::busUnitDemon; // an unnamed bus is never listed
    // Written straight to the field. Bus 6 must still be listed as blank, because only a loaded
    // slot takes a bus out of the extra entries.
    rack.getSlot (9).bus = 6; // an empty slot on a bus does not count

    const auto listing = rack.toJson();
    // 16 slots plus buses 5 and 6. Bus 3 is shown through slot 4 and bus 7 has no name, so neither
    // adds an entry.
    ASSERT_EQ (listing.size(), 18);
    EXPECT_EQ (listing[2]["lowLatency"].toString(), "Low Latency left as saved (Settings > Plugins > Auto-Tune low latency is off)");
    EXPECT_EQ (keysOf (listing[4]), juce::StringArray ({ "slot", "empty", "id", "name", "maker", "format", "latency", "numParams", "bypassed", "position",
                                                        "anchor", "replace", "mix", "bus", "order", "busName", "sendDb", "returnDb", "busPre", "busTap",
                                                        "busMute", "busSolo", "busBypassed" }));
    EXPECT_EQ (listing[4]["busName"].toString(), "Three");

    const auto& demon = listing[16];
    // Bus entries are numbered after the slots, as 16 plus the bus: bus 5 becomes 21 and bus 6
    // becomes 22.
    EXPECT_EQ ((int) demon["slot"], 21);
    EXPECT_EQ (keysOf (demon), juce::StringArray ({ "slot", "empty", "name", "maker", "builtinBus", "builtinKind", "lowerMix", "upperMix", "dryMix", "mix",
                                                    "bypassed", "position", "anchor", "replace", "bus", "order", "busName", "sendDb", "returnDb", "busPre",
                                                    "busTap", "busMute", "busSolo", "busBypassed" }));
    EXPECT_EQ (demon["name"].toString(), "KIV Demon");
    EXPECT_EQ (demon["maker"].toString(), "theZarvik");
    // The mixes come from unit 1, the one assigned to this bus, and not from the bus's own number.
    EXPECT_EQ ((double) demon["lowerMix"], (double) rack.busDemons[1].lowerMix);
    EXPECT_EQ ((int) demon["mix"], 1);

    const auto& blank = listing[17];
    EXPECT_EQ ((int) blank["slot"], 22);
    EXPECT_TRUE ((bool) blank["empty"]);
    EXPECT_TRUE ((bool) blank["blankBus"]);
    EXPECT_EQ (blank["busName"].toString(), "Blank");
}
