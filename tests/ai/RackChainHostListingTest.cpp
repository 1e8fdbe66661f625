/*
 * Checks what the host reports about the rack and how loose words are resolved to modules, slots
 * and buses. The fixture switches on the units that have a switch; tests then place hosted
 * plug-ins, set rack, processor and parameter state directly, and read it back through the host.
 * listChain gives the full listing with units that are off, while chainEntries gives the placement
 * in processing order without them. Bus kinds come from a bus's name and its plug-ins, and they
 * drive bus naming and look-ups. The last test changes send levels inside a turn and undoes them.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using test::ScriptedParam;

namespace
{
class ChainListing : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // Units that are off drop out of chainEntries, so the tests start with them on. Rows
        // without a switch, such as the limiter's, have a null enableParam and are skipped.
        for (const auto& row : moduleInfos())
            if (row.enableParam != nullptr)
                params.setPlain (row.enableParam, 1.0f);
    }

    // Only the name matters to the listing, so the plug-ins share one Gain parameter.
    juce::PluginDescription named (const juce::String& name) { return plugin (name, { { "gain", "Gain", "dB", {}, 0.5f } }); }

    /** Loads a plug-in into a slot and places it. */
    void place (int slot, const juce::String& name, int position, int anchor = -1, bool replace = false, int bus = -1)
    {
        // ASSERT_TRUE returns from the function it stands in, which is why place has to return
        // void.
        ASSERT_TRUE (load (slot, named (name))) << lastError;
        // Without an anchor, position 0 means first in the chain and 1 means last. With an anchor
        // the slot sits at that unit, and a negative anchor or bus leaves that setting untouched.
        rack.setPosition (slot, position);
        if (anchor >= 0)
            rack.setAnchor (slot, anchor, replace);
        if (bus >= 0)
            rack.setBus (slot, bus);
    }

    // Keys come out in the order they were added, so comparing with a list also fixes the order in
    // which the listing writes them.
    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        for (const auto& p : object.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        return keys;
    }

    /** The chain as short texts: a unit's key, or "slot n: role". */
    static juce::StringArray chainTexts (const juce::var& listing)
    {
        // A slot that replaces a unit carries "module" as well as "slot", so "slot" has to be
        // tested first or it would read as the built-in.
        juce::StringArray texts;
        for (const auto& e : *listing["chain"].getArray())
            texts.add (e.hasProperty ("slot") ? "slot " + e["slot"].toString() + ": " + e["role"].toString() : e["module"].toString());
        return texts;
    }
};
} // namespace

TEST_F (ChainListing, AnEmptyRackListsEveryUnitOn)
{
    const auto listing = host->callTool ("list_chain", {});
    EXPECT_EQ (keysOf (listing), juce::StringArray ({ "chain", "buses", "v3_sends", "removed_from_rack", "builtin_order", "free_slots", "how_to_target" }));
    // The size must hold before entries are indexed below, hence the ASSERT.
    ASSERT_EQ (listing["chain"].size(), 75);
    for (const auto& e : *listing["chain"].getArray())
        EXPECT_TRUE ((bool) e["on"]) << e["module"].toString();
    EXPECT_EQ (keysOf (listing["chain"][3]), juce::StringArray ({ "module", "name", "on" }));
    EXPECT_EQ (listing["chain"][0]["module"].toString(), "pitch");
    EXPECT_EQ (listing["chain"][0]["name"].toString(), "Pitch");
    EXPECT_EQ (listing["chain"][1]["name"].toString(), "1073 Preamp EQ");
    EXPECT_EQ (listing["buses"].size(), 0);
    EXPECT_EQ (listing["v3_sends"].size(), 0);
    EXPECT_EQ ((int) listing["free_slots"], 16);
    EXPECT_EQ (listing["builtin_order"].size(), 75);
    EXPECT_EQ (listing["how_to_target"].toString(),
               "set_param target: 'builtin:<module>' for a built-in, or a hosted plugin's name (e.g. 'CLA-76') or 'slot:<n>'. "
               "replace_module puts a plugin in a module's place; restore_module brings the built-in back; add_plugin inserts after a "
               "module; remove_plugin deletes a hosted slot.");

    // A unit switched off is listed off, and missing from the placement entries; the output
    // limiter has no switch and is always on.
    params.setPlain ("comp_on", 0.0f);
    const auto off = host->listChain();
    for (const auto& e : *off["chain"].getArray())
    {
        if (e["module"].toString() == "comp")
        {
            EXPECT_FALSE ((bool) e["on"]);
        }
        if (e["module"].toString() == "limiter")
        {
            EXPECT_TRUE ((bool) e["on"]);
        }
    }
    bool compPlaced = false;
    // The entries are searched to the end and the result is kept, so comp counts as placed if it
    // turns up anywhere.
    for (const auto& e : host->chainEntries())
        compPlaced = compPlaced || e["module"].toString() == "comp";
    EXPECT_FALSE (compPlaced);
    // The 75 units less the one switched off; the limiter is still among them.
    EXPECT_EQ (host->chainEntries().size(), 74);
}

TEST_F (ChainListing, SlotsInEveryPlacementAndOnBuses)
{
    processor.order = juce::StringArray ({ "pitch", "comp", "tape" }); // the hook's order rules
    // Anchors are effect indices, not places in the order, so they stay valid whatever order the
    // processor reports.
    const int comp = effectKeyIndex ("comp");
    const int tape = effectKeyIndex ("tape");
    // Slots are filled out of sequence, so a listing that simply followed slot numbers would fail.
    place (5, "Before One", 0);
    place (1, "Instead Of Comp", 0, comp, true);
    place (2, "After Comp", 1, comp, false);
    place (3, "Last One", 1);
    place (4, "Verb On Bus", 1, -1, false, 2);
    rack.busName[2] = "Reverb Bus";
    rack.busName[6] = "Delay Bus"; // named but empty: not listed
    place (0, "After Tape", 0, tape, false);

    const auto listing = host->listChain();
    // Slot 1 stands in for comp, so comp itself is gone, yet slot 2, anchored after comp, still
    // follows at that place. Tape remains because slot 0 is only inserted after it. Slot 4 is on a
    // bus and is missing from the chain.
    EXPECT_EQ (chainTexts (listing), juce::StringArray ({ "slot 5: first in chain", "pitch", "slot 1: replaces built-in comp", "slot 2: inserted after comp",
                                                          "tape", "slot 0: inserted after tape", "slot 3: last in chain" }));
    const auto replacing = listing["chain"][2];
    EXPECT_EQ (keysOf (replacing), juce::StringArray ({ "slot", "plugin", "role", "bypassed", "module" }));
    EXPECT_EQ (replacing["module"].toString(), "comp");
    EXPECT_EQ (replacing["plugin"].toString(), "Instead Of Comp");
    // Six of the 16 slots are loaded, and the one on a bus counts too: 16 - 6 = 10.
    EXPECT_EQ ((int) listing["free_slots"], 10);

    ASSERT_EQ (listing["buses"].size(), 1);
    const auto bus = listing["buses"][0];
    EXPECT_EQ (keysOf (bus), juce::StringArray ({ "bus", "name", "send_db", "plugins" }));
    EXPECT_EQ ((int) bus["bus"], 2);
    EXPECT_EQ (bus["name"].toString(), "Reverb Bus");
    ASSERT_EQ (bus["plugins"].size(), 1);
    EXPECT_EQ (bus["plugins"][0]["role"].toString(), "on send bus");

    juce::StringArray kinds;
    // Each text is kind, slot and effect index. Hosted plug-ins without an anchor have -1 as
    // index, and built-in units have -1 as slot; "module -1 0" is pitch, whose index is 0.
    for (const auto& e : host->chainEntries())
        kinds.add (e["kind"].toString() + " " + e["slot"].toString() + " " + e["fx"].toString());
    juce::StringArray expected;
    for (const auto& k : { juce::String ("pre 5 -1"), juce::String ("module -1 0"), "replace 1 " + juce::String (comp), "insert 2 " + juce::String (comp),
                           "module -1 " + juce::String (tape), "insert 0 " + juce::String (tape), juce::String ("post 3 -1") })
        expected.add (k);
    EXPECT_EQ (kinds, expected);
    EXPECT_EQ (keysOf (host->chainEntries()[1]), juce::StringArray ({ "slot", "fx", "kind", "name", "module" }));
}

TEST_F (ChainListing, ListingKeepsSlotNumbersWhilePlacementFollowsTheOrder)
{
    place (2, "Post A", 1);
    place (7, "Post B", 1);
    // The order values are written straight into the slots, so rebuildOrder has to run afterwards
    // for the processing order to follow them.
    rack.getSlot (2).order = 5;
    rack.getSlot (7).order = 3;
    rack.rebuildOrder();

    const auto texts = chainTexts (host->listChain());
    // The listing goes by slot number, 2 before 7, while chainEntries goes by order value, so slot
    // 7 with 3 comes before slot 2 with 5.
    EXPECT_EQ (texts[texts.size() - 2], "slot 2: last in chain");
    EXPECT_EQ (texts[texts.size() - 1], "slot 7: last in chain");
    const auto entries = host->chainEntries();
    EXPECT_EQ ((int) entries[entries.size() - 2]["slot"], 7);
    EXPECT_EQ ((int) entries[entries.size() - 1]["slot"], 2);
}

TEST_F (ChainListing, SendsListOnlyThoseWithUnits)
{
    // Routes number sends from 1, while names are indexed from 0: name 0, "Space", belongs to send
    // 1. Send 2 has a name but no units, so it is not listed.
    processor.routes = { { "echo201", 1 }, { "verb224", 1 }, { "ce1", 3 } };
    processor.names.set (0, "Space");
    processor.names.set (1, "Unused but named");
    processor.removed = { "tape", "clip" };
    params.setPlain ("send1_level", -12.0f);
    params.setPlain ("send3_mute", 1.0f);

    const auto listing = host->listChain();
    const auto sends = listing["v3_sends"];
    ASSERT_EQ (sends.size(), 2);
    EXPECT_EQ (keysOf (sends[0]), juce::StringArray ({ "send", "name", "letter", "level_db", "units", "bypassed", "muted" }));
    EXPECT_EQ (sends[0]["name"].toString(), "Space");
    EXPECT_EQ (sends[0]["letter"].toString(), "SEND A");
    // The level passes through a parameter's own range on its way back, so a small tolerance is
    // allowed.
    EXPECT_NEAR ((float) sends[0]["level_db"], -12.0f, 0.05f);
    EXPECT_EQ (juce::JSON::toString (sends[0]["units"], true), R"(["echo201", "verb224"])"); // effect-index order
    EXPECT_EQ ((int) sends[1]["send"], 3);
    EXPECT_EQ (sends[1]["letter"].toString(), "SEND C");
    // Mute and bypass are separate flags: muting send 3 must not report it as bypassed.
    EXPECT_TRUE ((bool) sends[1]["muted"]);
    EXPECT_FALSE ((bool) sends[1]["bypassed"]);
    EXPECT_EQ (juce::JSON::toString (listing["removed_from_rack"], true), R"(["tape", "clip"])");

    // Both hooks are optional. Without them the host answers with empty lists instead of calling
    // an empty function.
    host->removedModules = nullptr;
    host->sendAssignments = nullptr;
    EXPECT_EQ (host->listChain()["removed_from_rack"].size(), 0);
    EXPECT_EQ (host->sendsJson().size(), 0);
}

TEST (ChainResolvers, BuiltinEffectIndexPrefersKeysThenAliasesThenNames)
{
    // An exact key has to win over shorter matches, as with "comp2" and "ce1x3". Words such as
    // "gate", and a bare "builtin:" prefix, give -1 rather than a near guess.
    const struct { const char* word; const char* key; } cases[] = {
        { "compressor", "comp" }, { "builtin:comp", "comp" }, { "la2a", "comp2" }, { "comp2", "comp2" },   { "eqp1a", "eqp1a" },
        { "reverb 2", "verb224" }, { "1073", "pre1073" },     { "BUILTIN:Lumen", "lumen" }, { "ce1x3", "ce1x3" }, { "pro q", "curve" },
        { "gate", nullptr },      { "noise", nullptr },       { "", nullptr },       { "builtin:", nullptr }, { "xyzzy", nullptr },
        { "input", nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::builtinEffectIndex (c.word), c.key != nullptr ? effectKeyIndex (c.key) : -1) << c.word;

    EXPECT_EQ (host::moduleEnableParam ("limiter"), nullptr);
    EXPECT_EQ (host::moduleEnableParam ("eq"), nullptr);
    // The text is compared rather than the pointer. Case, aliases and a trailing word are all
    // resolved before the switch is looked up.
    EXPECT_STREQ (host::moduleEnableParam ("COMP"), "comp_on");
    EXPECT_STREQ (host::moduleEnableParam ("1176"), "comp_on");
    EXPECT_STREQ (host::moduleEnableParam ("lumen vin"), "lumen_on");
    EXPECT_EQ (host::effectKey (0), "pitch");
    // Valid indices run from 0 to 74; 75 and -1 lie just outside and give an empty key.
    EXPECT_EQ (host::effectKey (74), "e4000x4");
    EXPECT_EQ (host::effectKey (75), "");
    EXPECT_EQ (host::effectKey (-1), "");
}

TEST_F (ChainListing, HostedSlotTargets)
{
    ASSERT_TRUE (load (4, named ("CLA-76")));
    ASSERT_TRUE (load (6, named ("Pro-Q 3 (Mono)")));
    // "slot:" targets return the number as written: slot 3 is empty here and -2 is no slot, so a
    // caller still has to check what it gets. Text that is no number reads as 0. Names ignore case
    // and punctuation and allow extra words, but "cl" is not enough to pick CLA-76.
    const struct { const char* target; int slot; } cases[] = {
        { "slot:3", 3 }, { "SLOT:12", 12 }, { "slot:-2", -2 }, { "slot:x", 0 }, { "cla76", 4 },  { "CLA-76", 4 },
        { "pro q 3 please", 6 }, { "proq", 6 }, { "builtin:eq", -1 }, { "cl", -1 }, { "nothing here", -1 }, { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::RackChainHost::hostedSlotForTarget (rack, c.target), c.slot) << c.target;
}

//==============================================================================
TEST (HostedBuses, KindsFromNamesAndPlugins)
{
    // A leading "=" marks a name to be used as it stands, trimmed, so "=  Mine  " gives "Mine"
    // whatever is loaded. Otherwise a telling name wins over the plug-ins: "Chorus Bus" stays
    // Chorus with H-Delay on it. "Blank" alone is kept, but with OTT loaded it becomes FX.
    const struct { const char* name; juce::StringArray plugins; const char* kind; } cases[] = {
        { "", { "ValhallaVintageVerb" }, "Reverb" },  { "", { "ValhallaEcho" }, "Delay" },        { "", { "FabFilter Pro-Q 3" }, "FX" },
        { "", { "Saturn 2" }, "Saturation" },         { "=Lead Space", { "ValhallaEcho" }, "Lead Space" }, { "Blank", {}, "Blank" },
        { "Blank", { "OTT" }, "FX" },                 { "Chorus Bus", { "H-Delay" }, "Chorus" },  { "", { "OTT", "Tube Tech CL 1B comp" }, "Parallel Comp" },
        { "", {}, "FX" },                             { "=  Mine  ", {}, "Mine" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::busKind (c.name, c.plugins), c.kind) << c.name << " " << c.plugins.joinIntoString (",");
}

TEST_F (ChainListing, BusNamesAndKindLookUps)
{
    place (0, "ValhallaRoom", 1, -1, false, 2);
    place (1, "Big Plate", 1, -1, false, 5);
    place (2, "Little Echo", 1, -1, false, 5); // second plug-in on bus 5
    place (3, "Tape Echo Free", 1);            // inline, not on a bus
    rack.busName[2] = "Verb";
    rack.busName[5] = "Space";
    rack.busName[7] = "=My Choir";
    rack.busName[3] = "Delay Bus"; // no plug-in yet

    // Two buses share the kind Reverb, so they are numbered in bus order. The single Delay bus
    // gets no number, and the name marked "=" is given without "Bus".
    EXPECT_EQ (host->hostedBusName (2), "Reverb Bus 1");
    EXPECT_EQ (host->hostedBusName (5), "Reverb Bus 2");
    EXPECT_EQ (host->hostedBusName (3), "Delay Bus");
    EXPECT_EQ (host->hostedBusName (7), "My Choir");
    // Numbers outside the named buses give an empty name rather than reading past the array, while
    // busKindOf still answers with the general kind.
    for (const int bad : { 0, 8, -1, 100 })
        EXPECT_EQ (host->hostedBusName (bad), "") << bad;
    EXPECT_EQ (host->busKindOf (-3), "FX");

    EXPECT_EQ (host->hostedBusOfKind ("Reverb"), 2);
    EXPECT_EQ (host->hostedBusOfKind ("Delay"), -1); // bus 3 holds nothing
    EXPECT_EQ (host->hostedSlotOfKind ("Reverb"), 0);
    // Slot 2 also has "Echo" in its name, but it sits on a reverb bus and is not returned. Once
    // slot 3 is bypassed, nothing is left and the answer is -1.
    EXPECT_EQ (host->hostedSlotOfKind ("Delay"), 3);
    rack.setBypassed (3, true);
    EXPECT_EQ (host->hostedSlotOfKind ("Delay"), -1);

    rack.busName[2] = "=Mine"; // a user's name: only the plug-ins decide the kind
    EXPECT_EQ (host->hostedBusOfKind ("Reverb"), 2);
    // An empty name takes bus 2 out of the look-up even though ValhallaRoom is still on it, so
    // both searches move on to bus 5 and its first slot.
    rack.busName[2] = "";
    EXPECT_EQ (host->hostedBusOfKind ("Reverb"), 5);
    EXPECT_EQ (host->hostedSlotOfKind ("Reverb"), 1);
}

TEST_F (ChainListing, NudgedSendsStayInRangeAndAreUndone)
{
    place (0, "ValhallaRoom", 1, -1, false, 1);
    rack.busName[1] = "Verb";
    rack.setBusSendDb (1, -58.0f);
    host->beginTurn ("less reverb");
    host->nudgeBusSend (1, -3.0f);
    // -58 - 3 would be -61; the send stops at its lower end of -60 dB.
    EXPECT_NEAR (rack.busSendDb (1), -60.0f, 0.01f);
    rack.setBusSendDb (1, -2.0f);
    host->nudgeBusSend (1, 5.0f); // the rack holds 0 dB at most, and the line says so
    EXPECT_NEAR (rack.busSendDb (1), 0.0f, 0.01f);
    // Numbers that are no bus are ignored and add no line, which is why the turn ends with exactly
    // two changes.
    host->nudgeBusSend (8, 3.0f);
    host->nudgeBusSend (-1, 3.0f);
    const auto entry = host->endTurn ("Done.");
    EXPECT_EQ (juce::JSON::toString (entry["changes"], true), R"(["Reverb Bus send -60.0 dB", "Reverb Bus send 0.0 dB"])");

    host->undoLastTurn();
    // Undo goes back to the level before the turn's first nudge, not to the -2 dB set directly in
    // between.
    EXPECT_NEAR (rack.busSendDb (1), -58.0f, 0.01f);
}
