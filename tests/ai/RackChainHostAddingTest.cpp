/*
 * Checks how a plug-in or a built-in unit gets its place in the chain, from the words of the
 * request to the slot that holds it. Tests fill the rack with loadAt, make names installable with
 * listed, then call the host directly or through callTool and compare the reply with the rack. A
 * placement is read from three values: position 0 runs before the units and 1 after them, an
 * anchor ties the slot to one unit, and the order number ranks slots that share a place. Unit
 * switches are parameters ending in _on, set to 0 beforehand so that a 1 shows the call turned
 * them on.
 */
#include "ChainHostEnv.h"

using namespace zarvik;

namespace
{
class AddingPlugins : public test::ChainHostEnv
{
protected:
    // An anchor of -1 means none. With replace set, the slot stands in for the anchored unit
    // instead of running behind it. A failed ASSERT leaves just this helper, so the calling test
    // carries on with the slot unset.
    void loadAt (int slot, const juce::String& name, int position, int anchor = -1, bool replace = false)
    {
        ASSERT_TRUE (load (slot, listed (name))) << lastError;
        rack.setPosition (slot, position);
        rack.setAnchor (slot, anchor, replace);
    }

    juce::var tool (const char* name, std::initializer_list<std::pair<const char*, juce::var>> pairs) { return host->callTool (name, args (pairs)); }

    // A refused call has no reply, which reads as an empty string and so fails the comparison.
    static juce::String replyOf (const juce::var& result) { return result.getProperty ("reply", {}).toString(); }
};
} // namespace

//==============================================================================
TEST_F (AddingPlugins, WithoutAPlaceANamedPlugInGoesAfterEverything)
{
    loadAt (0, "Tunesmith", 1);
    // Makes the name installable without loading it; a name that was not listed is refused as not
    // installed.
    listed ("Zurimax EQ");
    const auto result = tool ("add_plugin", { { "plugin", "Zurimax EQ" } });
    // Comparing the whole JSON text also pins the order of the keys and rules out extra ones.
    EXPECT_EQ (juce::JSON::toString (result, true),
               R"({"slot": 1, "plugin": "Zurimax EQ", "where": "at the end", "chosen_from": "named", "reply": "I added Zurimax EQ at the end."})");
    EXPECT_EQ (rack.slotPosition (1), 1);
    EXPECT_EQ (rack.slotAnchor (1), -1);
    // Both slots have position 1, so the order number alone says that the new plug-in runs last.
    EXPECT_GT (rack.slotOrder (1), rack.slotOrder (0));
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("Zurimax EQ placed at the end"));
}

TEST_F (AddingPlugins, PlacesAreReadAsStartOrdinalsNamesAndJobs)
{
    listed ("Zurimax EQ");
    // Taken while the rack is empty, so the entries and their numbers are those of the bare chain.
    const auto entries = host->chainEntries();
    ASSERT_GE (entries.size(), 4);
    const auto nameOf = [&entries] (int i) { return entries[i]["name"].toString(); };

    struct Case
    {
        juce::String where;
        juce::String said;
        int anchor;
        // -1 leaves the position unchecked, for rows where the anchor decides the place.
        int position;
    };
    // "before the second one" is stored as an anchor on the first unit, because an insert hangs
    // behind a unit. Ahead of the first there is nothing to hang on, so that row becomes position
    // 0 with no anchor. "number 3" means behind the third entry, index 2.
    const Case cases[] = {
        { "start", "at the start", -1, 0 },
        { "number 3", "after " + nameOf (2), (int) entries[2]["fx"], -1 },
        { "after the third effect", "after " + nameOf (2), (int) entries[2]["fx"], -1 },
        { "before " + entries[0]["module"].toString(), "before " + nameOf (0), -1, 0 },
        { "before the second one", "before " + nameOf (1), (int) entries[0]["fx"], -1 },
        { "last", "at the end", -1, 1 },
    };
    for (const auto& c : cases)
    {
        // An empty rack puts the new plug-in in slot 0, which is the slot the checks below read.
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        const auto result = host->addPlugin ("Zurimax EQ", c.where);
        EXPECT_EQ (replyOf (result), "I added Zurimax EQ " + c.said + ".") << c.where;
        EXPECT_EQ (rack.slotAnchor (0), c.anchor) << c.where;
        if (c.position >= 0)
        {
            EXPECT_EQ (rack.slotPosition (0), c.position) << c.where;
        }
    }

    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        rack.clearSlot (slot);
    const auto count = juce::String (entries.size());
    EXPECT_EQ (errorOf (host->addPlugin ("Zurimax EQ", "number 30")), "The chain only has " + count + " effects");
    // The quoted name comes without the leading "after". An unknown place is an error and doesn't
    // fall back to the end.
    EXPECT_EQ (errorOf (host->addPlugin ("Zurimax EQ", "after the kazoo")), "I couldn't find 'the kazoo' in the chain");
    EXPECT_EQ (errorOf (host->addPlugin ("Zurimax EQ", "kazoo")), "I couldn't find 'kazoo' in the chain");
}

TEST_F (AddingPlugins, TheStartIsBeforeEveryPreSlotAndAUnitComesBeforeItsInserts)
{
    loadAt (0, "Tunesmith", 0);
    loadAt (1, "Peakcatcher", 0);
    listed ("Zurimax EQ");
    host->addPlugin ("Zurimax EQ", "start");
    const int first = slotHolding ("Zurimax EQ");
    EXPECT_LT (rack.slotOrder (first), rack.slotOrder (0));
    EXPECT_LT (rack.slotOrder (first), rack.slotOrder (1));

    loadAt (5, "Silkleveler", 0, effectKeyIndex ("curve"));
    listed ("Zurimax Comp");
    // Cutting at " after " keeps the unit's display name out of the check. If the reply had no "
    // after ", the whole text would remain and the comparison would fail.
    EXPECT_EQ (replyOf (host->addPlugin ("Zurimax Comp", "after curve")).upToFirstOccurrenceOf (" after ", false, false), "I added Zurimax Comp");
    const int comp = slotHolding ("Zurimax Comp");
    EXPECT_EQ (rack.slotAnchor (comp), effectKeyIndex ("curve"));
    // "After curve" means directly behind the unit, so the new plug-in has to run ahead of
    // Silkleveler, which was already inserted there.
    EXPECT_LT (rack.slotOrder (comp), rack.slotOrder (5));

    // After a plug-in that is inserted there, the new one runs right behind it.
    listed ("Zurimax Gloss");
    host->addPlugin ("Zurimax Gloss", "after silkleveler");
    const int behind = slotHolding ("Zurimax Gloss");
    EXPECT_EQ (rack.slotAnchor (behind), effectKeyIndex ("curve"));
    EXPECT_GT (rack.slotOrder (behind), rack.slotOrder (5));
}

TEST_F (AddingPlugins, AddingUndoesWithTheOtherSlotsOrder)
{
    loadAt (0, "Tunesmith", 0);
    loadAt (1, "Peakcatcher", 0);
    listed ("Zurimax EQ");
    // A snapshot of the whole rack as text, so the undo must also restore the order numbers of
    // slots 0 and 1 and not merely remove the new plug-in.
    const auto before = juce::JSON::toString (rack.saveState());
    host->beginTurn ("add zurimax first");
    host->addPlugin ("Zurimax EQ", "start");
    host->endTurn ("done");
    host->undoLastTurn();
    EXPECT_EQ (juce::JSON::toString (rack.saveState()), before);
}

TEST_F (AddingPlugins, AddPluginAfterAnchorsAtUnitsAndHostedPlugIns)
{
    listed ("Zurimax EQ");
    loadAt (4, "Silkleveler", 0, effectKeyIndex ("tape"), true);
    loadAt (6, "Peakcatcher", 1);
    // Silkleveler stands in for tape, so naming it gives tape as the anchor. Peakcatcher has no
    // anchor and sits behind the units, so naming it gives the end, as an empty place does.
    const struct { const char* after; const char* said; } cases[] = {
        { "comp", "comp" }, { "Silkleveler", "tape" }, { "peakcatcher", "end" }, { "", "end" }, { "first", "start" },
    };
    for (const auto& c : cases)
    {
        const auto result = host->addPluginAfter ("Zurimax EQ", c.after);
        EXPECT_EQ (result["after"].toString(), c.said) << c.after;
        EXPECT_EQ (result["maker"].toString(), "KIV Test");
        // Frees the slot again, so each case starts from the same two loaded plug-ins.
        host->removeSlot ((int) result["slot"]);
    }
    EXPECT_EQ (errorOf (host->addPluginAfter ("Zurimax EQ", "kazoo")), "'kazoo' is not a module in builtin_order");
    EXPECT_EQ (errorOf (host->addPluginAfter ("Zurimax Quasar", "")), "'Zurimax Quasar' is not installed (or can't load here)");
    // Slots 4 and 6 are still held; fillers take the rest, so the next add finds no room.
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) == nullptr)
        {
            ASSERT_TRUE (load (slot, listed ("Filler " + juce::String (slot))));
        }
    EXPECT_EQ (errorOf (host->addPluginAfter ("Zurimax EQ", "")), "All 16 hosted slots are in use; replace or remove one first");
    EXPECT_EQ (errorOf (host->addPlugin ("Zurimax EQ", "")), "All 16 hosted slots are in use; remove one first");
}

TEST_F (AddingPlugins, AddEffectReplacesTheJobsUnitOrFallsBackToIt)
{
    params.setPlain ("tair_on", 0.0f);
    auto result = host->addEffect ("Air", "");
    EXPECT_EQ (result["module"].toString(), "air");
    EXPECT_EQ (result["chosen_from"].toString(), "built-in (no installed plugin for this job)");
    EXPECT_EQ (params.plain ("tair_on"), 1.0f);

    // From here on a plug-in for the saturation job can be found, so it is preferred to the unit
    // and takes tape's place.
    listed ("Saturn 2");
    result = host->addEffect ("sat", "");
    EXPECT_EQ (result["replaces"].toString(), "tape");
    EXPECT_EQ (result["chosen_from"].toString(), "installed plugins");
    EXPECT_EQ (rack.replacingSlotFor (effectKeyIndex ("tape")), (int) result["slot"]);

    // With the unit already stood in for, the plug-in is added at the end instead.
    result = host->addEffect ("saturation", "");
    EXPECT_EQ (result["after"].toString(), "end");
    EXPECT_EQ (result["chosen_from"].toString(), "installed plugins");

    params.setPlain ("demon_on", 0.0f);
    // This job is met by the demon unit itself: the reply names it as a built-in plug-in and the
    // unit is switched on.
    result = host->addEffect ("Demon harmony", "");
    EXPECT_EQ (result["plugin"].toString(), "KIV Demon (Zuri built-in)");
    EXPECT_EQ (params.plain ("demon_on"), 1.0f);

    EXPECT_EQ (errorOf (host->addEffect ("Kazoo", "")), "Don't know the effect 'Kazoo'");
}

//==============================================================================
TEST_F (AddingPlugins, TheBuiltinGateSwitchesUnitsOnOrRefuses)
{
    listed ("Zurimax EQ");
    // The preference is not part of the fixture and is switched off again in the last statement.
    // The checks in between are EXPECTs, which don't return on failure; an ASSERT here could leave
    // it on for later tests.
    ui::PrefsStore::set ("builtinOnly", true);
    params.setPlain ("curve_on", 0.0f);
    // Pro-Q 3 was not listed, yet the call succeeds, because the request is met by switching on
    // the curve unit.
    EXPECT_FALSE (tool ("add_plugin", { { "plugin", "Pro-Q 3" } }).hasProperty ("error"));
    EXPECT_EQ (params.plain ("curve_on"), 1.0f);
    // Zurimax EQ is listed, so the refusal comes from the preference and not from a missing
    // plug-in.
    EXPECT_EQ (errorOf (tool ("add_plugin", { { "plugin", "Zurimax EQ" } })),
               "Use built-in KIV plugins is on (Settings > Plugins), so only KIV's built-in plugins are used. Zurimax EQ was not added.");
    // Slot 2 is empty, yet the answer is about the preference, so that is checked before the slot.
    // The text is compared up to its first full stop.
    EXPECT_EQ (errorOf (tool ("replace_plugin", { { "slot", 2 }, { "plugin", "Zurimax EQ" } })).upToFirstOccurrenceOf (".", false, false),
               "Use built-in KIV plugins is on (Settings > Plugins), so only KIV's built-in plugins are used");

    params.setPlain ("comp_on", 0.0f);
    EXPECT_EQ (tool ("add_plugin", { { "plugin", "KIV 1176" } })["module"].toString(), "comp");
    EXPECT_EQ (params.plain ("comp_on"), 1.0f);
    EXPECT_EQ (errorOf (tool ("add_plugin", { { "plugin", "built-in eq" } })), "'built-in eq' is not installed (or can't load here)");
    EXPECT_FALSE (tool ("add_effect", { { "kind", "width" } }).hasProperty ("error"));
    // Slot 0 still being free shows that none of the calls above put a plug-in in the rack.
    EXPECT_EQ (host->firstFreeSlot(), 0);
    ui::PrefsStore::set ("builtinOnly", false);
}

TEST_F (AddingPlugins, PlugInToolsAreRoutedByTheirPlaceAndKind)
{
    listed ("Zurimax EQ");
    listed ("ValhallaVintageVerb");
    listed ("CLA-76");
    loadAt (5, "Silkleveler", 1);

    // The reply names a bus although a place in the chain was given, so for this plug-in the kind
    // outweighs the place.
    auto result = tool ("add_plugin", { { "plugin", "ValhallaVintageVerb" }, { "after", "comp" } });
    EXPECT_EQ (result["name"].toString(), "ValhallaVintageVerb Bus");

    result = tool ("add_plugin", { { "plugin", "Zurimax EQ" }, { "after", "comp" } });
    EXPECT_EQ (result["after"].toString(), "comp");
    EXPECT_EQ (rack.slotAnchor ((int) result["slot"]), effectKeyIndex ("comp"));

    // A unit as the place is answered with its key under "after", as addPluginAfter does; a hosted
    // plug-in is answered with a phrase under "where", as addPlugin does.
    result = tool ("add_plugin", { { "plugin", "Zurimax EQ" }, { "after", "Silkleveler" } });
    EXPECT_EQ (result["where"].toString(), "after Silkleveler");

    // Through the tool the installed compressor goes to the end of the chain, whereas addEffect
    // called directly puts Saturn 2 in the place of tape.
    result = tool ("add_effect", { { "kind", "compressor" } });
    EXPECT_EQ (result["plugin"].toString(), "CLA-76");
    EXPECT_EQ (result["chosen_from"].toString(), "installed plugins");
    EXPECT_EQ (result["where"].toString(), "at the end");

    params.setPlain ("width_on", 0.0f);
    result = tool ("add_effect", { { "kind", "width" } });
    EXPECT_EQ (result["chosen_from"].toString(), "built-in (no installed plugin for this job)");
    EXPECT_EQ (params.plain ("width_on"), 1.0f);
}

TEST_F (AddingPlugins, BuiltinWordsAndTheMakersOwnPlugInsRestoreUnits)
{
    listed ("Zurimax EQ");
    loadAt (3, "Zurimax EQ", 0, effectKeyIndex ("curve"), true);
    // The word for the built-in is accepted in any mix of case here. Restoring empties the slot
    // that stood in, so the unit runs again.
    EXPECT_EQ (tool ("replace_module", { { "module", "curve" }, { "plugin", "Built-In" } })["restored"], juce::var (true));
    EXPECT_EQ (rack.slotInstance (3), nullptr);

    loadAt (3, "Zurimax EQ", 0, effectKeyIndex ("comp"), true);
    EXPECT_EQ (tool ("replace_module", { { "module", "comp" }, { "plugin", "KIV 1176" } })["restored"], juce::var (true));
    // The call above has already restored comp, so asking again is an error and not a silent
    // success. "rack built-in" is understood as the built-in too, not looked up as a plug-in.
    EXPECT_EQ (errorOf (tool ("replace_module", { { "module", "comp" }, { "plugin", "rack built-in" } })), "The built-in comp is not replaced");

    loadAt (3, "Zurimax EQ", 1);
    params.setPlain ("demon_on", 0.0f);
    const auto swapped = tool ("replace_plugin", { { "slot", 3 }, { "plugin", "KIV Demon" } });
    EXPECT_EQ (swapped["note"].toString(), "KIV Demon is Zuri's own demon module: switched the built-in on instead of loading the plugin");
    EXPECT_EQ (rack.slotInstance (3), nullptr);
    EXPECT_EQ (params.plain ("demon_on"), 1.0f);
}
