/*
 * Checks loading, replacing, moving, removing and finding hosted plug-ins, and that these changes
 * can be undone. A test fills slots of the rack, calls the host directly or through a named tool,
 * then compares the reply, the rack's state and the change lines of the turn. Changes are
 * collected in turns, which undo takes back as a whole, and a turn that changed nothing is not
 * kept. Slot numbers need care: the rack, insertPlugin and the tools count from 0, while moveSlot
 * and the change lines count from 1.
 */
#include "ChainHostEnv.h"

using namespace zarvik;

namespace
{
class HostedSlots : public test::ChainHostEnv
{
protected:
    /** Lists a plug-in with one control under a name and loads it into a slot. */
    void loadNamed (int slot, const juce::String& name)
    {
        // A failed assertion ends this helper but not the test that called it, so lastError is
        // printed here, where the cause is known.
        ASSERT_TRUE (load (slot, withGain (name))) << lastError;
    }

    // Some tests call this and drop the result: creating the description also makes the plug-in
    // one that the tools can find by name.
    juce::PluginDescription withGain (const juce::String& name) { return plugin (name, { { "g", "Gain", "", {}, 0.5f } }); }

    // An empty slot gives an empty name, so a comparison fails cleanly instead of using a null
    // instance.
    juce::String nameIn (int slot) const
    {
        auto* instance = rack.slotInstance (slot);
        return instance != nullptr ? instance->getName() : juce::String();
    }

    juce::var tool (const char* name, std::initializer_list<std::pair<const char*, juce::var>> pairs) { return host->callTool (name, args (pairs)); }

    // The index serves as a slot's anchor. Values from 0 up name a built-in unit, while -1 means
    // the slot is tied to none.
    static int unit (const char* key) { return effectKeyIndex (key); }

    /** The "name" of each found plug-in, sorted (the catalog keeps its own order). */
    static juce::StringArray namesOf (const juce::var& found)
    {
        // Anything that is not an array, such as a missing property, gives an empty list.
        juce::StringArray names;
        if (const auto* list = found.getArray())
            for (const auto& entry : *list)
                names.add (entry["name"].toString());
        names.sort (false);
        return names;
    }

    // With a single line there is no line break to find, and fromLastOccurrenceOf then returns the
    // whole text. At least one turn must exist, open or closed.
    juce::String lastLine() const { return host->getTurns().back().changeLines.joinIntoString ("\n").fromLastOccurrenceOf ("\n", false, false); }
};
} // namespace

//==============================================================================
TEST_F (HostedSlots, AnInsertedPlugInRunsAtItsAnchorAndIsDescribed)
{
    const auto eq = withGain ("Zurimax EQ");
    // As a request, -2 means first and -1 last; both are stored as anchor -1 and told apart by
    // position, 0 before the chain and 1 after it. An unknown negative such as -3 is taken as
    // last, and its replace flag is dropped because there is no unit to replace.
    const struct { int anchor; bool replace; int position; int anchorAfter; bool replaces; const char* line; } cases[] = {
        { -2, false, 0, -1, false, "Slot 3: Zurimax EQ (KIV Test) first in chain" },
        { unit ("curve"), false, 0, unit ("curve"), false, "Slot 3: Zurimax EQ (KIV Test) after curve" },
        { unit ("curve"), true, 0, unit ("curve"), true, "Slot 3: Zurimax EQ (KIV Test) in place of built-in curve" },
        { -1, false, 1, -1, false, "Slot 3: Zurimax EQ (KIV Test) last in chain" },
        { -3, true, 1, -1, false, "Slot 3: Zurimax EQ (KIV Test) last in chain" },
    };
    for (const auto& c : cases)
    {
        // Each round starts from position 0 and bypassed, so the checks below prove that inserting
        // sets the position itself and switches the bypass off.
        rack.setPosition (2, 0);
        rack.setBypassed (2, true);
        host->beginTurn ("insert");
        juce::String error;
        EXPECT_TRUE (host->insertPlugin (2, eq, c.anchor, c.replace, error)) << error;
        EXPECT_EQ (lastLine(), c.line);
        host->endTurn ({});
        EXPECT_EQ (rack.slotPosition (2), c.position) << c.line;
        EXPECT_EQ (rack.slotAnchor (2), c.anchorAfter) << c.line;
        EXPECT_EQ (rack.slotReplaces (2), c.replaces) << c.line;
        EXPECT_FALSE (rack.slotBypassed (2)) << c.line;
    }
}

TEST_F (HostedSlots, AFailedLoadLeavesNothingToUndo)
{
    // Only this copy is renamed and given an identifier that cannot be created, so the load fails
    // in the plug-in format and its message has to reach the caller.
    auto missing = withGain ("Zurimax EQ");
    missing.name = missing.descriptiveName = "Missing";
    missing.fileOrIdentifier = "scripted:Missing";
    // Valid indexes run from 0 to 15, so 16 and -1 are the nearest values outside.
    const struct { int slot; juce::PluginDescription description; const char* error; } cases[] = {
        { 2, missing, "Scripted plug-in \"Missing\" cannot be created" },
        { 16, withGain ("Zurimax EQ"), "Bad slot" },
        { -1, withGain ("Zurimax EQ"), "Bad slot" },
    };
    for (const auto& c : cases)
    {
        host->beginTurn ("insert");
        juce::String error;
        EXPECT_FALSE (host->insertPlugin (c.slot, c.description, -1, false, error));
        EXPECT_EQ (error, c.error);
        host->endTurn ({});
    }
    // The three turns were opened and closed, but without a change none of them stays in the list.
    EXPECT_TRUE (host->getTurns().empty());
    EXPECT_EQ (rack.slotInstance (2), nullptr);
}

TEST_F (HostedSlots, LoadingDropsOnlyThatSlotsGlides)
{
    loadNamed (1, "Zurimax Comp");
    loadNamed (2, "Tunesmith");
    // One glide waits in each slot, both on control 0, so the slot is all that tells them apart.
    host->queueGlide (1, 0, true, 0.9f);
    host->queueGlide (2, 0, true, 0.9f);
    juce::String error;
    ASSERT_TRUE (host->insertPlugin (1, withGain ("Zurimax EQ"), -1, false, error));
    // The glide of slot 1 was meant for the plug-in that has just been replaced; kept, it would
    // act on the control of the new one.
    ASSERT_EQ (host->getGlides().size(), 1u);
    EXPECT_EQ (host->getGlides()[0].slot, 2);
}

TEST_F (HostedSlots, WithEverySlotFullOnlyTheStandInForAUnitCanBeReused)
{
    // Listed before the slots are filled, so that the tool calls below fail or succeed over the
    // slots and not over an unknown name.
    withGain ("Zurimax EQ");
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        loadNamed (slot, "Filler " + juce::String (slot));
    EXPECT_EQ (host->firstFreeSlot(), -1);
    // No slot stands in for the tape yet, so the tool needs a free one and has to refuse.
    EXPECT_EQ (errorOf (tool ("replace_module", { { "module", "tape" }, { "plugin", "Zurimax EQ" } })), "All 16 hosted slots are in use; remove one first");

    rack.setAnchor (5, unit ("tape"), true);
    const auto reused = tool ("replace_module", { { "module", "tape" }, { "plugin", "Zurimax EQ" } });
    EXPECT_EQ (juce::JSON::toString (reused, true), "{\"slot\": 5, \"plugin\": \"Zurimax EQ\", \"replaces\": \"tape\"}");
    EXPECT_EQ (nameIn (5), "Zurimax EQ");
    EXPECT_TRUE (rack.slotReplaces (5));
}

TEST_F (HostedSlots, TheHarmoniserIsNeverReplaced)
{
    withGain ("Zurimax EQ");
    // Switched off first, so that the value 1 read below can only come from the tool.
    params.setPlain ("demon_on", 0.0f);
    const auto result = tool ("replace_module", { { "module", "demon" }, { "plugin", "Zurimax EQ" } });
    // The reply carries a note and no error. Slot 0 is still the first free one afterwards, so no
    // plug-in was loaded.
    EXPECT_EQ (juce::JSON::toString (result, true),
               "{\"module\": \"demon\", \"note\": \"The demon effect always uses KIV Demon (Zuri's own); it was turned on instead of a third-party plugin.\"}");
    EXPECT_EQ (params.plain ("demon_on"), 1.0f);
    EXPECT_EQ (host->firstFreeSlot(), 0);
}

TEST_F (HostedSlots, UnknownModulesAndPlugInsAreRefused)
{
    withGain ("Zurimax Comp");
    withGain ("Zurimax Verb");
    // A refusal for an unknown name also offers similar plug-ins; both listed ones share the word
    // "Zurimax" with the request. Their order is the catalog's own, hence the sorted comparison.
    const auto missing = tool ("replace_plugin", { { "slot", 3 }, { "plugin", "Zurimax Quasar" } });
    EXPECT_EQ (errorOf (missing), "'Zurimax Quasar' is not installed (or can't load here)");
    EXPECT_EQ (namesOf (missing["similar"]), juce::StringArray ({ "Zurimax Comp", "Zurimax Verb" }));

    // The tools differ on an index outside the rack: replace_plugin calls 16 and -1 a bad number,
    // while remove_plugin reports them as already empty, just like the vacant slot 4.
    const struct { const char* tool; juce::var args; const char* error; } cases[] = {
        { "replace_module", args ({ { "module", "kazoo" }, { "plugin", "Zurimax Comp" } }), "'kazoo' is not a built-in module (see builtin_order)" },
        { "replace_module", args ({ { "module", "tape" }, { "plugin", "Qqqq" } }), "'Qqqq' is not installed (or can't load here)" },
        { "restore_module", args ({ { "module", "kazoo" } }), "'kazoo' is not a built-in module" },
        { "restore_module", args ({ { "module", "tape" } }), "The built-in tape is not replaced" },
        { "replace_plugin", args ({ { "slot", 16 }, { "plugin", "Zurimax Comp" } }), "Bad slot number" },
        { "replace_plugin", args ({ { "slot", -1 }, { "plugin", "Zurimax Comp" } }), "Bad slot number" },
        { "remove_plugin", args ({ { "slot", 16 } }), "Slot 16 is already empty" },
        { "remove_plugin", args ({ { "slot", -1 } }), "Slot -1 is already empty" },
        { "remove_plugin", args ({ { "slot", 4 } }), "Slot 4 is already empty" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (errorOf (host->callTool (c.tool, c.args)), c.error) << c.tool;
    // Slot 0 is still free and no turn is left, so none of the refused calls loaded anything or
    // gave undo something to take back.
    EXPECT_EQ (host->firstFreeSlot(), 0);
    host->endTurn ({});
    EXPECT_TRUE (host->getTurns().empty());
}

TEST_F (HostedSlots, AReplacementKeepsItsPlace)
{
    withGain ("Peakcatcher");
    // The set-up steps are functions because they have to run inside the loop, after slot 6 has
    // been cleared for their round. The position column counts just for slots without a unit as
    // anchor.
    const struct { const char* what; std::function<void()> setUp; int position; int anchor; bool replaces; } cases[] = {
        { "empty slot", [] {}, 1, -1, false },
        { "first in chain", [this] { loadNamed (6, "Zurimax EQ"); rack.setAnchor (6, -1, false); rack.setPosition (6, 0); }, 0, -1, false },
        { "last in chain", [this] { loadNamed (6, "Zurimax EQ"); rack.setAnchor (6, -1, false); rack.setPosition (6, 1); }, 1, -1, false },
        { "after a unit", [this] { loadNamed (6, "Zurimax EQ"); rack.setAnchor (6, unit ("comp"), false); }, 0, unit ("comp"), false },
        { "in place of a unit", [this] { loadNamed (6, "Zurimax EQ"); rack.setAnchor (6, unit ("curve"), true); }, 0, unit ("curve"), true },
    };
    for (const auto& c : cases)
    {
        rack.clearSlot (6);
        // An empty slot left at position 0 must still end up at 1, last in the chain, so the first
        // case shows that the tool sets it.
        rack.setPosition (6, 0);
        c.setUp();
        // Read before the replacement. For a slot tied to a unit, the test asks that the position
        // stays whatever it was, not that it has a certain value.
        const int position = rack.slotAnchor (6) >= 0 ? rack.slotPosition (6) : c.position;
        // The name is given in lower case, while the reply and the slot show it as listed.
        const auto result = tool ("replace_plugin", { { "slot", 6 }, { "plugin", "peakcatcher" } });
        EXPECT_EQ (juce::JSON::toString (result, true), "{\"slot\": 6, \"plugin\": \"Peakcatcher\"}") << c.what;
        EXPECT_EQ (nameIn (6), "Peakcatcher") << c.what;
        EXPECT_EQ (rack.slotPosition (6), position) << c.what;
        EXPECT_EQ (rack.slotAnchor (6), c.anchor) << c.what;
        EXPECT_EQ (rack.slotReplaces (6), c.replaces) << c.what;
    }
}

TEST_F (HostedSlots, EverySlotToolUndoesToTheSlotAsItWas)
{
    withGain ("Peakcatcher");
    withGain ("Silkleveler");
    // The request text matters beyond the failure messages, since undo repeats it in its reply.
    const struct { const char* request; const char* tool; juce::var args; } cases[] = {
        { "replace the tape", "replace_module", args ({ { "module", "tape" }, { "plugin", "Silkleveler" } }) },
        { "replace slot 3", "replace_plugin", args ({ { "slot", 3 }, { "plugin", "Silkleveler" } }) },
        { "bring back the curve", "restore_module", args ({ { "module", "curve" } }) },
        { "remove slot 3", "remove_plugin", args ({ { "slot", 3 } }) },
    };
    for (const auto& c : cases)
    {
        // replace_module may pick another slot than 3, so the whole rack is emptied to give every
        // round the same start.
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        loadNamed (3, "Peakcatcher");
        // The anchor, the replace flag and a mix of 0.4 are set so that undo has more to bring
        // back than the plug-in. The restore_module case also needs the curve to be replaced at
        // this point.
        rack.setAnchor (3, unit ("curve"), true);
        rack.setMix (3, 0.4f);
        const auto before = rack.saveState();

        host->beginTurn (c.request);
        const auto result = host->callTool (c.tool, c.args);
        host->endTurn ("done");
        ASSERT_FALSE (result.hasProperty ("error")) << c.request << ": " << errorOf (result);
        // Without this check, a tool that did nothing would pass the comparison after undo.
        EXPECT_NE (juce::JSON::toString (rack.saveState()), juce::JSON::toString (before)) << c.request;

        EXPECT_EQ (host->undoLastTurnText(), "Undid " + juce::String (c.request) + ".");
        EXPECT_EQ (juce::JSON::toString (rack.saveState()), juce::JSON::toString (before)) << c.request;
        // The saved state could match while the slot is empty, so the running instance is checked
        // as well.
        EXPECT_EQ (nameIn (3), "Peakcatcher") << c.request;
    }
}

TEST_F (HostedSlots, RestoringAUnitRemovesItsStandInWithTwoLines)
{
    loadNamed (3, "Zurimax EQ");
    rack.setAnchor (3, unit ("curve"), true);
    host->beginTurn ("bring back the eq");
    const auto result = tool ("restore_module", { { "module", "curve" } });
    EXPECT_EQ (juce::JSON::toString (result, true), "{\"module\": \"curve\", \"restored\": true}");
    // One call writes two lines, first the removal and then the return of the unit. The line says
    // slot 4 for index 3.
    EXPECT_EQ (host->getTurns().back().changeLines, juce::StringArray ({ "Slot 4: removed Zurimax EQ", "Restored built-in curve" }));
    host->endTurn ({});
    EXPECT_EQ (rack.replacingSlotFor (unit ("curve")), -1);

    // Filled again last in the chain, the emptied slot runs after the chain whatever it was.
    rack.setPosition (3, 0);
    juce::String error;
    ASSERT_TRUE (host->insertPlugin (3, withGain ("Silkleveler"), -1, false, error));
    EXPECT_EQ (rack.slotPosition (3), 1);
    EXPECT_EQ (rack.slotAnchor (3), -1);
}

TEST_F (HostedSlots, RemovePluginFollowsTheNameAndNeverTakesAnotherPlugIn)
{
    // A name that matches another slot wins over the number: slot 5 with "Zurimax Comp" empties
    // slot 2. Without a name the number decides. A name that no slot holds removes nothing, and
    // the error tells what the numbered slot holds, or that it is empty.
    const struct { int slot; const char* name; int removed; const char* error; } cases[] = {
        { 5, "Zurimax Comp", 2, "" },
        { 5, "zurimax comp please", 2, "" },
        { 5, "", 5, "" },
        { 5, "  Tunesmith ", 5, "" },
        { 5, "Peakcatcher", -1, "No slot holds 'Peakcatcher'; slot 5 holds Tunesmith, so nothing was removed" },
        { 7, "Peakcatcher", -1, "Slot 7 is already empty" },
    };
    for (const auto& c : cases)
    {
        // Both slots are loaded again in each round, since the round before may have emptied one
        // of them.
        loadNamed (2, "Zurimax Comp");
        loadNamed (5, "Tunesmith");
        const auto result = tool ("remove_plugin", { { "slot", c.slot }, { "name", c.name } });
        EXPECT_EQ (errorOf (result), c.error) << c.name;
        if (c.removed >= 0)
        {
            // The reply has to give the slot that was really emptied, which can differ from the
            // one asked for.
            EXPECT_EQ ((int) result["slot"], c.removed) << c.name;
        }
        // Comparing both sides also proves that the other plug-in is still there; with -1 both
        // must remain.
        EXPECT_EQ (rack.slotInstance (2) == nullptr, c.removed == 2) << c.name;
        EXPECT_EQ (rack.slotInstance (5) == nullptr, c.removed == 5) << c.name;
    }
}

TEST_F (HostedSlots, NamesMatchEitherWay)
{
    loadNamed (4, "Peakcatcher (Stereo)");
    // A match works with part of the plug-in's name, or with a longer text that holds the name
    // without its bracketed ending. Slot 5 is empty and 16 is outside the rack; both simply do not
    // match.
    const struct { const char* name; int slot; bool matches; } cases[] = {
        { "peakcatcher", 4, true },        { "PEAKCATCHER (STEREO)", 4, true }, { "the Peakcatcher limiter", 4, true },
        { "Zurimax", 4, false },           { "peakcatcher", 5, false },         { "peakcatcher", 16, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::slotNameMatches (rack, c.name, c.slot), c.matches) << c.name << " " << c.slot;
}

//==============================================================================
TEST_F (HostedSlots, MoveSlotRefusesWithItsReplies)
{
    loadNamed (0, "Zurimax Comp");
    loadNamed (2, "Tunesmith");
    loadNamed (3, "Silkleveler");
    rack.setBus (3, 1);
    // These numbers count from 1, so 4 is the slot put on a bus above, and 2 is the empty one
    // between the loaded slots. An empty source and an empty target get different replies.
    const struct { int from, to; const char* reply; } cases[] = {
        { 0, 2, "Slots only go from 1 to 16." },
        { 1, 17, "Slots only go from 1 to 16." },
        { 3, 3, "That's already slot 3." },
        { 2, 1, "Slot 2 is empty." },
        { 1, 2, "Slot 2 is empty, so there's nowhere to move it in front of." },
        { 4, 1, "Slot 4 is on a bus and slot 1 isn't the same bus. Say which chain you mean." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host->moveSlot (c.from, c.to), c.reply) << c.from << " " << c.to;
    EXPECT_TRUE (host->getTurns().empty());
}

TEST_F (HostedSlots, AMoveOutsideATurnIsATurnOfItsOwnAndUndoesAlone)
{
    loadNamed (0, "Zurimax Comp");
    loadNamed (2, "Tunesmith");
    int changed = 0;
    // The test asks for at least one call, so the host may report a single move more than once.
    host->onChainChanged = [&changed] { ++changed; };
    // A move shows up in the running order: slot 0 runs before slot 2 now, after it once moved,
    // and before it again after undo.
    ASSERT_LT (rack.slotOrder (0), rack.slotOrder (2));

    EXPECT_EQ (host->moveSlot (3, 1), "Moved Tunesmith to slot 1.");
    EXPECT_LT (rack.slotOrder (2), rack.slotOrder (0));
    // With no turn open, moveSlot opens and closes one itself and words its request, which undo
    // then repeats.
    EXPECT_FALSE (host->isTurnOpen());
    ASSERT_EQ (host->getTurns().size(), 1u);
    EXPECT_EQ (host->getTurns().back().request, "Move slot 3 to slot 1");
    EXPECT_EQ (host->getTurns().back().changeLines, juce::StringArray ({ "Moved Tunesmith to slot 1." }));
    EXPECT_GE (changed, 1);

    EXPECT_EQ (host->undoLastTurnText(), "Undid Move slot 3 to slot 1.");
    EXPECT_LT (rack.slotOrder (0), rack.slotOrder (2));
    EXPECT_EQ (nameIn (2), "Tunesmith");

    // Inside an open turn the move belongs to that turn.
    host->beginTurn ("tidy up");
    host->moveSlot (3, 1);
    EXPECT_TRUE (host->isTurnOpen());
    EXPECT_EQ (host->getTurns().back().request, "tidy up");
    host->endTurn ({});
}

TEST_F (HostedSlots, MoveRequestsAreToldFromAddRequests)
{
    // "The reverb" is one that is already there and can be moved, while "a reverb" asks for a new
    // one. A move also needs a destination, so "move the reverb" is not enough. Between slots,
    // "to" makes a move and "in" does not; case and end punctuation do not matter.
    const struct { const char* text; bool move; } cases[] = {
        { "put the reverb after the comp", true },  { "put a reverb after the comp", false },   { "move slot 2 to slot 5", true },
        { "Move the EQ in front of the comp!", true }, { "move an eq before the comp and add air", false }, { "put slot 2 in slot 5", false },
        { "move the reverb", false },               { "put an eq before the comp", false },      { "Put slot 1 to slot 3.", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::isMoveRequest (c.text), c.move) << c.text;
}

TEST_F (HostedSlots, FindPluginsListsEveryWordMatchUpToFifteen)
{
    for (const char* name : { "Zurimax Comp", "Zurimax Verb", "Tunesmith Comp (Mono)", "Peakcatcher" })
        listed (name);
    // Each word has to match, in any case and with the comma ignored, so the other Zurimax plug-in
    // and the other Comp are both left out.
    const auto found = tool ("find_plugins", { { "query", "zurimax, COMP" } });
    ASSERT_TRUE (found.isArray());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]["name"].toString(), "Zurimax Comp");
    EXPECT_EQ (found[0]["maker"].toString(), "KIV Test");

    // The plug-in listed with "(Mono)" is given without its bracketed ending.
    EXPECT_EQ (namesOf (tool ("find_plugins", { { "query", "comp" } })), juce::StringArray ({ "Tunesmith Comp", "Zurimax Comp" }));

    // With the four above this makes 18 listed plug-ins, so a search without a query has to stop
    // at its limit of 15.
    for (int i = 0; i < 14; ++i)
        listed ("Filler " + juce::String (i));
    EXPECT_EQ (tool ("find_plugins", {}).size(), 15);
}
