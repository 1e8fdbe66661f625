/*
 * Follows an AI turn from beginTurn through its recorded changes to endTurn and on to undo. The
 * save, snapshot and record calls note the state before a change, so the tests make them ahead of
 * the change they cover. endTurn returns an entry and keeps the turn in the list if something was
 * recorded. Undo walks that list from the newest turn downwards, marks turns as undone instead of
 * removing them, and restores parameters, slots, order, buses, settings and sends. Each open turn
 * also holds one group of the parameter history, which must be closed again at the end.
 */
#include "ChainHostEnv.h"

#include <cstdlib>
#include <ctime>

namespace rack_chain_host_turns_test
{

using namespace zarvik;
using test::ChainHostEnv;
using test::ScriptedParam;

namespace
{
class RackChainHostTurns : public ChainHostEnv
{
protected:
    /** A closed turn that changed one built-in parameter. */
    juce::String paramTurn (const juce::String& request, const char* id, const juce::String& value)
    {
        // Opens, changes and closes in one go; the returned id is what undoTurn takes. The value
        // should differ from the current one, or the turn has nothing to record.
        host->beginTurn (request);
        EXPECT_FALSE (host->setBuiltinParam (id, value).hasProperty ("error"));
        return host->endTurn ("Done.")["id"].toString();
    }

    // Lists the ids in the order they were undone. It expects a successful undo, since an error
    // result has no "undone" array to read.
    juce::StringArray undoneIds (const juce::var& result)
    {
        juce::StringArray ids;
        for (const auto& id : *result["undone"].getArray())
            ids.add (id.toString());
        return ids;
    }
};

// Expects an object: the pointer is used without a check, unlike in the function of the same name
// in RackChainHostTest.cpp.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}
} // namespace

//==============================================================================
TEST_F (RackChainHostTurns, AReadOnlyTurnIsDroppedButItsEntryReturned)
{
    int historyCalls = 0, chainCalls = 0;
    host->onHistoryChanged = [&] { ++historyCalls; };
    host->onChainChanged = [&] { ++chainCalls; };

    // Closing without an open turn gives void and not an entry with empty fields.
    EXPECT_TRUE (host->endTurn ("nothing open").isVoid());

    host->beginTurn ("what is on the chain?");
    EXPECT_EQ (history.currentGroupDepth(), 1);
    EXPECT_EQ (history.currentGroupId().substring (0, 4), "grp_");
    // A line of text does not count as a change. Without a recorded parameter, slot, order or the
    // like, the turn is still read-only and gets dropped.
    host->ensureTurn().changeLines.add ("a line alone is no change");
    const auto entry = host->endTurn ("Nothing much.");
    // The key order is part of the check. The entry comes back complete although the turn itself
    // is not kept.
    EXPECT_EQ (keysOf (entry), juce::StringArray ({ "id", "request", "reply", "time", "changes", "undone" }));
    EXPECT_EQ (entry["id"].toString(), "ai_1");
    EXPECT_EQ (entry["request"].toString(), "what is on the chain?");
    EXPECT_EQ (entry["reply"].toString(), "Nothing much.");
    EXPECT_FALSE ((bool) entry["undone"]);
    EXPECT_TRUE (host->getTurns().empty());
    EXPECT_EQ (history.currentGroupDepth(), 0);
    EXPECT_EQ (historyCalls + chainCalls, 0);

    // A turn that changes something stays, and tells both listeners.
    const auto id = paramTurn ("more squash", "comp_ratio", "9");
    // The dropped turn used up ai_1, so ids are not handed out twice. The counter holds the next
    // number, hence 3 after two turns.
    EXPECT_EQ (id, "ai_2");
    EXPECT_EQ (host->getTurns().size(), 1u);
    EXPECT_EQ (historyCalls, 1);
    EXPECT_EQ (chainCalls, 1);
    EXPECT_EQ (host->getTurnCounter(), 3);
}

TEST_F (RackChainHostTurns, EntryTimeIsLocalIsoTextEndingInZAtOffsetZero)
{
    const auto* oldTz = std::getenv ("TZ");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = oldTz != nullptr ? oldTz : "";
    ::setenv ("TZ", "UTC", 1);
    ::tzset();
    host->beginTurn ("x");
    // The text is made while the zone is UTC, and the checks wait until the old zone is back. A
    // failing ASSERT leaves the test early and would otherwise leave UTC set for the tests after
    // it.
    const auto time = host->endTurn ("y")["time"].toString();
    if (oldTz != nullptr)
        ::setenv ("TZ", saved.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();

    // 24 characters: 10 for the date, 1 for T, 8 for the time, 1 for the point, 3 for milliseconds
    // and 1 for Z. The positions checked below follow from that: the first dash at 4, T at 10 and
    // the point at 19.
    ASSERT_EQ (time.length(), 24) << time; // 2026-12-16T11:51:51.123Z
    EXPECT_TRUE (time.endsWith ("Z")) << time;
    EXPECT_EQ (time.substring (4, 5), "-");
    EXPECT_EQ (time.substring (10, 11), "T");
    EXPECT_EQ (time.substring (19, 20), ".");
    EXPECT_TRUE (time.substring (0, 4).containsOnly ("0123456789"));
}

TEST_F (RackChainHostTurns, HistoryIsTrimmedToTheUndoHistoryPreference)
{
    // The preference is held between 5 and 200: 2 is raised to 5 and 1000 is cut to 200. Without a
    // preference 50 turns stay, and 12 lies in the range and is used as it is.
    const struct { juce::var pref; size_t kept; } cases[] = { { 2, 5 }, { 1000, 200 }, { juce::var(), 50 }, { 12, 12 } };
    for (const auto& c : cases)
    {
        // A new host for each row starts with an empty list. The preference is written after it is
        // built, so the limit cannot be one that was read in the constructor.
        host = std::make_unique<host::RackChainHost> (rack, params.tree, history, processor.orderHooks());
        if (c.pref.isVoid())
            ui::profileFolder().getChildFile ("prefs.json").deleteFile();
        else
            ui::PrefsStore::set ("undoHistory", c.pref);
        // 210 turns are more than the largest limit, so each row has something to trim.
        for (int i = 0; i < 210; ++i)
        {
            host->beginTurn ("turn " + juce::String (i));
            // Saving the order is enough to make the turn count as a change, though nothing is
            // moved. Without it endTurn would drop the turn and the list would stay empty.
            host->saveOrder();
            host->endTurn ({});
        }
        ASSERT_EQ (host->getTurns().size(), c.kept) << c.pref.toString();
        EXPECT_EQ (host->getTurns().back().request, "turn 209"); // the oldest go
    }
}

TEST_F (RackChainHostTurns, NestedBeginLeavesTwoTurnsAndOneGroupLevel)
{
    // Left open on purpose. The second beginTurn closes it with an empty reply and keeps it in the
    // list although it recorded nothing, unlike endTurn, which drops such a turn.
    host->beginTurn ("first");
    host->beginTurn ("second");
    // The group of the first turn is closed before the second opens. If the levels piled up, a
    // single endTurn could not bring the depth back to 0.
    EXPECT_EQ (history.currentGroupDepth(), 1);
    host->setBuiltinParam ("comp_ratio", "7");
    EXPECT_EQ (history.newest()->groupLabel, "AI: second");
    host->endTurn ("Second done.");
    EXPECT_EQ (history.currentGroupDepth(), 0);
    EXPECT_FALSE (host->isTurnOpen());
    ASSERT_EQ (host->getTurns().size(), 2u);
    EXPECT_EQ (host->getTurns()[0].reply, "");
    EXPECT_EQ (host->getTurns()[1].reply, "Second done.");
}

//==============================================================================
TEST_F (RackChainHostTurns, UndoRestoresBuiltinParametersAndHandsThemToTheIntent)
{
    const float before = params.plain ("comp_ratio");
    host->beginTurn ("punchier...");
    // Two writes to one parameter merge into one entry that keeps the first "before" and the last
    // "after", here the starting value and 10. The text lines do not merge, so three writes give
    // three lines but two entries.
    host->setBuiltinParam ("comp_ratio", "8");
    host->setBuiltinParam ("comp_ratio", "10");
    host->setBuiltinParam ("gate_on", "on");
    host->endTurn ("Done.");
    const auto& turn = host->getTurns().back();
    ASSERT_EQ (turn.paramChanges.size(), 2u); // one entry per parameter
    EXPECT_NEAR (turn.paramChanges[0].before, before, 0.01f);
    EXPECT_NEAR (turn.paramChanges[0].after, 10.0f, 0.01f);
    EXPECT_EQ (turn.changeLines.size(), 3);

    // Emptied so that the list below holds just what the undo hands over.
    processor.applied.clear();
    const int absorbedBefore = processor.absorbed;
    EXPECT_TRUE (host->canUndo());
    // The spoken text loses the dots at the end of the request, while the label in the history
    // keeps them.
    EXPECT_EQ (host->undoLastTurnText(), "Undid punchier.");
    EXPECT_NEAR (params.plain ("comp_ratio"), before, 0.01f);
    EXPECT_EQ (params.plain ("gate_on"), 0.0f);

    const auto& undo = *history.newest();
    // The undo is a history entry of its own with a different origin from a write made in a turn,
    // which has 1, and it belongs to no group.
    EXPECT_EQ (undo.origin, 3);
    EXPECT_EQ (undo.label, "Undo AI: punchier...");
    EXPECT_TRUE (undo.groupId.isEmpty());

    // The intent learns the restored values, so the next request keeps them.
    EXPECT_EQ (processor.absorbed, absorbedBefore + 1);
    ASSERT_EQ (processor.applied.size(), 2u);
    EXPECT_EQ (processor.applied[0].first, "comp_ratio");
    EXPECT_NEAR (processor.applied[0].second, before, 0.01f);

    // The turn is still in the list but marked as undone, so there is nothing left to undo: the
    // time is 0 and the text is empty.
    EXPECT_FALSE (host->canUndo());
    EXPECT_EQ (host->lastUndoableTime(), 0);
    EXPECT_EQ (errorOf (host->undoLastTurn()), "Nothing to undo");
    EXPECT_EQ (host->undoLastTurnText(), "");
}

TEST_F (RackChainHostTurns, UndoWalksFromTheNewestDownToTheNamedTurn)
{
    // Three turns on one parameter, so its value tells how far an undo went: 2.5 after a, 5 after
    // b and 7 after c.
    const auto a = paramTurn ("a", "comp_ratio", "2.5");
    const auto b = paramTurn ("b", "comp_ratio", "5");
    const auto c = paramTurn ("c", "comp_ratio", "7");
    EXPECT_EQ (host->lastUndoableTime(), host->getTurns().back().time);

    // Undoing the second-newest takes the newest with it.
    auto result = host->undoTurn (b);
    // c goes first and b second. The order matters: c restores 5 and then b restores 2.5, while
    // the other way round would end at 5.
    EXPECT_EQ (undoneIds (result), juce::StringArray (c, b));
    EXPECT_NEAR (params.plain ("comp_ratio"), 2.5f, 0.01f);
    ASSERT_EQ (result["history"].size(), 3);
    // The returned history runs from the newest turn to the oldest, the reverse of getTurns(), so
    // a is at index 2.
    EXPECT_EQ (result["history"][0]["id"].toString(), c);
    EXPECT_TRUE ((bool) result["history"][0]["undone"]);
    EXPECT_FALSE ((bool) result["history"][2]["undone"]);

    // A new turn, then undoing an already undone one: the newer live turn only.
    const auto d = paramTurn ("d", "comp_ratio", "9");
    // c is undone already, so the walk from the top undoes d and skips c. The value returns to
    // 2.5, which it had when d began.
    result = host->undoTurn (c);
    EXPECT_EQ (undoneIds (result), juce::StringArray (d));
    EXPECT_NEAR (params.plain ("comp_ratio"), 2.5f, 0.01f);

    // An id that names no turn undoes nothing.
    EXPECT_EQ (errorOf (host->undoTurn ("ai_99")), "No AI turn has the id \"ai_99\"");
    EXPECT_EQ (errorOf (host->undoTurn ("")), "No AI turn has the id \"\"");
    EXPECT_NEAR (params.plain ("comp_ratio"), 2.5f, 0.01f);
    EXPECT_TRUE (host->canUndo());
    EXPECT_EQ (undoneIds (host->undoTurn (a)), juce::StringArray (a));

    // Nothing while a turn is open.
    host->beginTurn ("busy");
    // An open turn blocks undo whatever the id, so that a half-finished change is not mixed with
    // older ones.
    EXPECT_EQ (errorOf (host->undoTurn (a)), "AI is still working");
    EXPECT_EQ (errorOf (host->undoLastTurn()), "AI is still working");
}

TEST_F (RackChainHostTurns, UndoPutsHostedSlotsBack)
{
    const auto first = plugin ("Slot Keeper", { { "gain", "Gain", "dB", {}, 0.5f } });
    const auto second = plugin ("Slot Intruder", {});
    ASSERT_TRUE (load (2, first));
    // The plug-in's saved state is these ten characters without an end mark, so the text read back
    // later has to match exactly.
    scripted (2).plain.replaceAll ("kept state", 10);
    rack.setMix (2, 0.4f);

    host->beginTurn ("swap slot 3, fill slot 5");
    // Taken before the slot is refilled. Slots count from 0 here, so the third slot of the request
    // is index 2.
    host->snapshotSlot (2);
    // This slot is empty, and its snapshot is void. On undo that means the slot is cleared again.
    host->snapshotSlot (4);
    ASSERT_TRUE (load (2, second));
    rack.setMix (2, 1.0f);
    host->snapshotSlot (2); // once per turn: the first state stays
    ASSERT_TRUE (load (4, first));
    host->endTurn ("Swapped.");
    ASSERT_EQ (host->getTurns().back().slotSnapshots.size(), 2u);
    EXPECT_TRUE (host->getTurns().back().slotSnapshots.at (4).isVoid());

    host->undoLastTurn();
    // Checked first, as the next lines use the instance. Its name, saved state and mix all have to
    // come back, since the turn replaced the plug-in and set the mix to 1.
    ASSERT_NE (rack.slotInstance (2), nullptr);
    EXPECT_EQ (rack.slotInstance (2)->getName(), "Slot Keeper");
    EXPECT_EQ (scripted (2).plain.toString(), "kept state");
    EXPECT_NEAR (rack.getSlot (2).mix.load(), 0.4f, 1e-6f);
    EXPECT_EQ (rack.slotInstance (4), nullptr);
}

TEST_F (RackChainHostTurns, UndoPutsHostedParametersBackNewestFirst)
{
    const auto d = plugin ("Param Box", { { "cut", "Cutoff", "Hz", {}, 0.2f }, { "mode", "Mode", "", { "Soft", "Hard", "Wild", "Off" }, 0.0f } });
    ASSERT_TRUE (load (0, d));
    ASSERT_TRUE (load (1, d));
    // This reference lasts as long as slot 0 keeps its instance. The loop records parameter
    // changes and takes no snapshot, so the undo does not reload the slot.
    auto& cut = hostedParam (0, 0);

    for (const bool glides : { false, true })
    {
        host->glidesEnabled = glides;
        cut.setValue (0.2f);
        host->beginTurn ("sweep");
        for (const float v : { 0.5f, 0.7f, 0.9f })
        {
            // Recorded before the value is set, because getValue() has to deliver the old one. The
            // three records run 0.2 to 0.5, 0.5 to 0.7 and 0.7 to 0.9.
            host->recordHostedParamChange (0, 0, cut.getValue(), v);
            cut.setValue (v);
        }
        // A stepped parameter never glides back through its other options.
        hostedParam (0, 1).setValue (0.0f);
        host->recordHostedParamChange (0, 1, 0.0f, 1.0f);
        hostedParam (0, 1).setValue (1.0f);
        host->endTurn ("Swept.");

        host->undoLastTurn();
        // Read before a timer tick has run, so the stepped parameter must be back at once even
        // with glides on.
        EXPECT_EQ (hostedParam (0, 1).getValue(), 0.0f) << glides;
        if (glides)
        {
            // The three changes leave one glide, not three. Its target is the oldest "before",
            // 0.2, because undoing from the newest change ends there.
            ASSERT_EQ (host->getGlides().size(), 1u);
            EXPECT_FLOAT_EQ (host->getGlides()[0].target, 0.2f);
            // The timer is driven by hand for the full number of steps, which brings the glide to
            // its target without waiting.
            for (int i = 0; i < host::RackChainHost::glideSteps; ++i)
                host->timerCallback();
        }
        EXPECT_FLOAT_EQ (cut.getValue(), 0.2f) << glides;
    }

    // A change after the slot's snapshot is undone by the snapshot, not by a glide.
    host->glidesEnabled = true;
    host->beginTurn ("reload and tweak");
    // The order matters: with the snapshot first, the later change is marked as covered by it.
    host->snapshotSlot (1);
    host->recordHostedParamChange (1, 0, 0.2f, 0.8f);
    hostedParam (1, 0).setValue (0.8f);
    host->endTurn ("Tweaked.");
    EXPECT_TRUE (host->getTurns().back().hostedParamChanges[0].coveredBySnapshot);
    host->undoLastTurn();
    // A glide as well would be superfluous, since the slot is loaded anew and its parameter starts
    // at 0.2.
    EXPECT_TRUE (host->getGlides().empty());
    EXPECT_FLOAT_EQ (hostedParam (1, 0).getValue(), 0.2f); // the fresh instance of the snapshot
}

TEST_F (RackChainHostTurns, UndoPutsOrderBusesSettingsAndSendsBack)
{
    ui::PrefsStore::set ("voiceReplies", false);
    rack.busName[1] = "=Choir";
    rack.setBusSendDb (1, -12.0f);
    processor.routes["verb224"] = 1;
    processor.removed = { "tape", "ce1" };
    // A copy, because the processor's own list is replaced during the turn.
    const auto orderBefore = processor.order;

    host->beginTurn ("rearrange everything");
    host->saveOrder();
    auto moved = processor.order;
    moved.move (1, 10);
    processor.order = moved;
    // Saved before name and send level change. Bus 3 has no name yet, and undo has to return it to
    // that state too.
    host->saveBuses();
    rack.busName[1] = "";
    rack.setBusSendDb (1, -90.0f);
    rack.busName[3] = "Delay";
    // Takes the old value, so it comes before the preference is set.
    host->recordSettingChange ("voiceReplies", false);
    ui::PrefsStore::set ("voiceReplies", true);
    host->recordSettingChange ("processingMode", host->chainSetting ("processingMode", "mixing"));
    // Saved before the routes, the send names and the removed list are altered below.
    host->saveSends();
    processor.routes.erase ("verb224");
    processor.routes["echo201"] = 2;
    processor.names.set (0, "Big Room");
    processor.removed = { "ce1", "clip" };
    host->endTurn ("Rearranged.");

    host->undoLastTurn();
    ASSERT_FALSE (processor.ordersSet.empty());
    EXPECT_EQ (processor.order, orderBefore);
    EXPECT_EQ (rack.busName[1], "=Choir");
    EXPECT_NEAR (rack.busSendDb (1), -12.0f, 0.01f);
    EXPECT_EQ (rack.busName[3], "");
    // The fallback is true, the opposite of what is expected, so a deleted preference would not
    // pass for a restored one.
    EXPECT_FALSE ((bool) ui::PrefsStore::get ("voiceReplies", true));
    EXPECT_EQ (processor.mode, "live");
    // The whole map is compared: the erased route must return and "echo201", added during the
    // turn, must be gone.
    EXPECT_EQ (processor.routes, (std::map<juce::String, int> { { "verb224", 1 } }));
    EXPECT_EQ (processor.names[0], "SEND A");
    EXPECT_EQ (processor.removed, juce::StringArray ({ "tape", "ce1" }));
}

TEST_F (RackChainHostTurns, ASendOnlyTurnIsKept)
{
    host->beginTurn ("send the verb to A");
    // Saving the sends is the one thing recorded here. It is enough to keep the turn although no
    // parameter, slot or order changed.
    host->saveSends();
    processor.routes["verb224"] = 1;
    host->endTurn ("Sent.");
    ASSERT_EQ (host->getTurns().size(), 1u);
    host->undoLastTurn();
    EXPECT_TRUE (processor.routes.empty());
}

//==============================================================================
TEST_F (RackChainHostTurns, FinishedTurnsWriteTwelveLinesAtMost)
{
    // 15 changes: one id that does not exist, one threshold and 13 times the ratio, so that the
    // line limit is passed.
    std::vector<ParamChange> changes;
    changes.push_back ({ "not_a_param", 0.0f, 1.0f });
    changes.push_back ({ "comp_threshold_db", -18.0f, -24.0f });
    for (int i = 0; i < 13; ++i)
        changes.push_back ({ "comp_ratio", 2.0f, 4.0f });
    int historyCalls = 0;
    host->onHistoryChanged = [&] { ++historyCalls; };
    host->recordFinishedTurn ("tighten", "Tightened.", changes);

    ASSERT_EQ (host->getTurns().size(), 1u);
    const auto& turn = host->getTurns()[0];
    EXPECT_FALSE (host->isTurnOpen());
    EXPECT_EQ (turn.reply, "Tightened.");
    EXPECT_EQ (turn.paramChanges.size(), 15u);
    // Twelve lines and one for the rest. The unknown id gets no line, so the threshold comes first
    // with 11 ratio lines after it. It does count in the total, though: 15 - 12 = 3 more.
    ASSERT_EQ (turn.changeLines.size(), 13);
    EXPECT_EQ (turn.changeLines[0], "Comp Threshold -24.0dB"); // text and label run together
    EXPECT_EQ (turn.changeLines[1], "Comp Ratio 4.0");
    EXPECT_EQ (turn.changeLines[12], "and 3 more");
    EXPECT_EQ (historyCalls, 1);
    EXPECT_EQ (history.currentGroupDepth(), 0);

    // Nothing while a turn is open, nor for an empty list.
    host->beginTurn ("open");
    // Ignored while a turn is open. That turn recorded nothing and is dropped by endTurn, so the
    // list still holds the first one alone.
    host->recordFinishedTurn ("x", "y", changes);
    host->endTurn ({});
    host->recordFinishedTurn ("x", "y", {});
    EXPECT_EQ (host->getTurns().size(), 1u);
}

} // namespace rack_chain_host_turns_test
