/*
 * Checks the operations that switch, remove, reorder and move modules, each with its reply, its
 * effect on the rack or processor, and its undo. Switching a module can depend on the wording of
 * the open turn's request, so those tests begin the turn before the call. Requests that are
 * refused must leave no turn open. Hosted plug-ins matter here too: they can already be doing a
 * module's job, and they can be moved around each other or anchored at a built-in unit.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using test::ScriptedParam;

namespace
{
class ModuleOps : public test::ChainHostEnv
{
protected:
    // Goes through the tool call rather than setModuleOn, so "on" may arrive as text as well as a
    // boolean.
    juce::var setModule (const juce::String& module, const juce::var& on) { return host->callTool ("set_module", args ({ { "module", module }, { "on", on } })); }

    void loadNamed (int slot, const juce::String& name) { ASSERT_TRUE (load (slot, plugin (name, { { "g", "Gain", "", {}, 0.5f } }))); }
};
} // namespace

TEST_F (ModuleOps, OnIsTrueOnlyForTrue)
{
    host->beginTurn ("switch");
    params.setPlain ("comp_on", 0.0f);
    setModule ("Comp", "TRUE");
    EXPECT_EQ (params.plain ("comp_on"), 1.0f);
    // Only true, or its text in any case, switches on. "yes" counts as false and turns the unit
    // off, which is visible because it was on just before.
    setModule ("Comp", "yes");
    EXPECT_EQ (params.plain ("comp_on"), 0.0f);
    setModule ("Comp", true);
    EXPECT_EQ (params.plain ("comp_on"), 1.0f);
    EXPECT_EQ (errorOf (host->setModuleOn ("kazoo", true)), "'kazoo' has no on/off switch or is not a built-in module");
    host->endTurn ({});
}

TEST_F (ModuleOps, LessHalvesTheMixAndKillWordsSwitchOff)
{
    // "less" or "back off" alone halves the mix, 0.8 to 0.4, and keeps the unit on, although "back
    // off" contains "off". "no more" wins over "back off" in the same request and switches off
    // with the mix left alone.
    const struct { const char* request; float mix; float on; } cases[] = {
        { "turn the comp down, less comp please", 0.4f, 1.0f },
        { "back off the comp", 0.4f, 1.0f },
        { "no more comp, back off", 0.8f, 0.0f },
        { "comp off", 0.8f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // The cases share the same two parameters, so both are set again before each one.
        params.setPlain ("comp_on", 1.0f);
        params.setPlain ("comp_mix", 0.8f);
        host->beginTurn (c.request);
        setModule ("comp", false);
        host->endTurn ({});
        EXPECT_NEAR (params.plain ("comp_mix"), c.mix, 1.0e-4f) << c.request;
        EXPECT_EQ (params.plain ("comp_on"), c.on) << c.request;
    }

    // In built-in mode the unit is switched off without a reduce test.
    ui::PrefsStore::set ("builtinOnly", true);
    params.setPlain ("comp_on", 1.0f);
    host->beginTurn ("less comp");
    setModule ("comp", false);
    host->endTurn ({});
    EXPECT_EQ (params.plain ("comp_on"), 0.0f);
    // Put back by hand, because the preference is not part of the fixture.
    ui::PrefsStore::set ("builtinOnly", false);
}

TEST_F (ModuleOps, SwitchingOffNamesAHostedPluginDoingTheSameJob)
{
    loadNamed (3, "CLA-76");
    params.setPlain ("comp_on", 1.0f);
    host->beginTurn ("off");
    // The built-in goes off, but CLA-76 is also a compressor and keeps running. The note gives its
    // slot so that the caller can remove it as a second step.
    const auto result = host->setModuleOn ("comp", false);
    EXPECT_EQ (result.getProperty ("note", {}).toString(),
               "Turned off the built-in comp. The hosted plugin CLA-76 in slot 3 is still processing; to remove that plugin call remove_plugin with slot 3.");
    host->endTurn ({});
}

TEST_F (ModuleOps, TimeEffectsGoToTheirHostedBus)
{
    loadNamed (2, "Test Reverb");
    rack.setBus (2, 0);
    rack.busName[0] = "Reverb";
    // The hosted reverb already does this job, so the answer is marked unchanged and points to the
    // bus send.
    const auto result = setModule ("reverb", true);
    EXPECT_EQ (result.getProperty ("unchanged", {}), juce::var (true));
    EXPECT_EQ (result.getProperty ("note", {}).toString(), "There is already a Reverb Bus: it does this job. Turn the bus send up for more.");
}

TEST_F (ModuleOps, RemovalTakesAUnitOutAndRefusesTheOutputLimiter)
{
    for (const char* limiter : { "limiter", "the output limiter" })
        EXPECT_EQ (errorOf (host->callTool ("remove_module", args ({ { "module", limiter } }))), "The output limiter is always in circuit; it can't be removed.") << limiter;
    EXPECT_EQ (errorOf (host->removeBuiltin ("kazoo")), "I don't see a kazoo in the rack.");
    // Neither refusal may leave a turn behind, or the next request would be recorded into it.
    EXPECT_FALSE (host->isTurnOpen());

    params.setPlain ("tape_on", 1.0f);
    // With the unit on and routed to send 2, the removal has three things to clear and the undo
    // has three to bring back: the switch, the removed entry and the route.
    processor.routes["tape"] = 2;
    host->beginTurn ("remove the tape");
    const auto removed = host->removeBuiltin ("tape");
    EXPECT_EQ (removed.getProperty ("reply", {}).toString(), "Removed KIV Tape.");
    EXPECT_EQ (removed.getProperty ("module", {}).toString(), "tape");
    EXPECT_EQ (params.plain ("tape_on"), 0.0f);
    EXPECT_TRUE (processor.removed.contains ("tape"));
    EXPECT_EQ (processor.routes.count ("tape"), 0u);
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("KIV Tape removed"));
    host->endTurn ("done");

    host->undoLastTurn();
    EXPECT_EQ (params.plain ("tape_on"), 1.0f);
    EXPECT_FALSE (processor.removed.contains ("tape"));
    EXPECT_EQ (processor.routes["tape"], 2);

    // Switching on brings a removed unit back.
    processor.removed.add ("tape");
    host->beginTurn ("tape on");
    host->setModuleOn ("tape", true);
    EXPECT_FALSE (processor.removed.contains ("tape"));
    host->endTurn ({});
}

TEST_F (ModuleOps, ReorderTakesOnlyTheWholeOrderAndSavesItOncePerTurn)
{
    const auto before = processor.order;
    juce::Array<juce::var> reversed;
    for (int i = before.size(); --i >= 0;)
        reversed.add (before[i]);
    // Three ways to be wrong: the right length with one unit twice and another lost, the right
    // length with an unknown key, and one unit missing. A check of length alone would catch only
    // the last.
    auto repeated = reversed;
    repeated.set (1, reversed[0]);
    auto unknown = reversed;
    unknown.set (0, "kazoo");
    auto shorter = reversed;
    shorter.remove (0);

    for (const auto& bad : { repeated, unknown, shorter })
        EXPECT_EQ (errorOf (host->reorderBuiltin (bad)), "Order must list all of: " + before.joinIntoString (", "));
    EXPECT_EQ (errorOf (host->callTool ("reorder_builtin", args ({ { "order", "comp" } }))), "Order must list all of: " + before.joinIntoString (", "));
    // A refused order never reaches the processor, so there is nothing to undo.
    EXPECT_TRUE (processor.ordersSet.empty());
    EXPECT_FALSE (host->isTurnOpen());

    host->beginTurn ("reorder");
    EXPECT_EQ (host->reorderBuiltin (reversed).getProperty ("order", {}).size(), before.size());
    // The second reorder in the same turn must not overwrite the saved order. If it did, the undo
    // would go back to the first reorder instead of the order before the turn.
    auto once = reversed;
    once.swap (0, 1);
    host->reorderBuiltin (once);
    host->endTurn ("done");
    EXPECT_EQ (host->getTurns().back().savedOrder, before);
    EXPECT_TRUE (host->getTurns().back().changeLines[0].startsWith ("Built-in order: " + reversed[0].toString() + " > "));

    host->undoLastTurn();
    EXPECT_EQ (processor.order, before);

    // A host built without hooks has no way to set the order and says so, even for a valid list.
    host::RackChainHost bare (rack, params.tree, history, {});
    EXPECT_EQ (errorOf (bare.reorderBuiltin (reversed)), "Reordering not available");
}

TEST_F (ModuleOps, HostedPluginsMoveAroundEachOtherWithUndo)
{
    loadNamed (0, "Test Compressor");
    loadNamed (1, "Other Thing");
    loadNamed (2, "Hall Reverb");
    // Each digit is the place of slot 0, 1 and 2 in turn. With the reverb of slot 2 first, then
    // slots 0 and 1, the text is "120".
    const auto order = [this] { return juce::String (rack.slotOrder (0)) + juce::String (rack.slotOrder (1)) + juce::String (rack.slotOrder (2)); };
    ASSERT_EQ (order(), "012");

    EXPECT_EQ (host->moveModule ("reverb", "after the compressor"), "Moved Hall Reverb after compressor.");
    EXPECT_EQ (order(), "021");
    // With no turn open, a move opens and closes its own, with a request text made from the two
    // names.
    EXPECT_FALSE (host->isTurnOpen());
    EXPECT_EQ (host->getTurns().back().request, "Move reverb after compressor");
    EXPECT_EQ (host->moveModule ("reverb", "after the compressor"), "Hall Reverb is already after compressor.");
    EXPECT_EQ (host->moveModule ("reverb", "before compressor"), "Moved Hall Reverb in front of compressor.");
    // A target without "after" or "before" is taken as in front of it.
    EXPECT_EQ (host->moveModule ("reverb", "compressor"), "Hall Reverb is already in front of compressor.");
    EXPECT_EQ (order(), "120");

    // Two undos bring back the start order, so the "already" replies in between added no turns of
    // their own.
    host->undoLastTurn();
    EXPECT_EQ (order(), "021");
    host->undoLastTurn();
    EXPECT_EQ (order(), "012");
    // Moving changes only the processing order; the plug-in stays in slot 2, so slot numbers given
    // out earlier remain right.
    EXPECT_EQ (rack.slotInstance (2)->getName(), "Hall Reverb");

    // Nothing matches: no reply, no turn.
    const auto turns = host->getTurns().size();
    EXPECT_EQ (host->moveModule ("chorus", "after the reverb"), "");
    EXPECT_EQ (host->getTurns().size(), turns);
    EXPECT_EQ (host->moveModule ("reverb", "after the kazoo"), "I don't see a kazoo to put the reverb after.");
    EXPECT_EQ (host->moveModule ("reverb", "before the compx thing"), "I don't see a compressor to put the reverb in front of.");
}

TEST_F (ModuleOps, HostedPluginsAnchorAtBuiltinUnits)
{
    loadNamed (4, "Test EQ");
    // No hosted reverb is loaded, so the move below has to fall back on the built-in one, which
    // must exist.
    ASSERT_GE (host::builtinEffectIndex ("reverb"), 0);
    EXPECT_EQ (host->moveModule ("eq", "after the reverb"), "Moved Test EQ after reverb.");
    EXPECT_EQ (rack.slotAnchor (4), host::builtinEffectIndex (host::roleOf ("reverb")));
    EXPECT_EQ (host->moveModule ("eq", "after the reverb"), "Test EQ is already after reverb.");

    host->undoLastTurn();
    // The undo restores -1, meaning no anchor, so the plug-in is free of the unit again.
    EXPECT_EQ (rack.slotAnchor (4), -1);
}
