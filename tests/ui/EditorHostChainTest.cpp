/*
 * Calls operations by name with a payload, as the page does, and compares each answer with the
 * processor's own state: parameter values, hosted slots, buses and the list of removed modules.
 * Operations that edit the chain are also judged by their traces, namely the number of turns in
 * the history, the number of history events sent to the page and whether a turn is still open.
 * Tests that load a plug-in put it into the shared catalogue first, and they fail rather than skip
 * when the zam-plugins bundle is not installed.
 */
#include "ai/RackChainHost.h"
#include "host/HostedTestPlugins.h"
#include "host/PluginCatalog.h"
#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zarvik::test
{
namespace
{
/** The native function's chain, send, parameter and hint operations on an editor, with
    zam-plugins in the catalogue for the operations that load one. */
struct EditorHostChainTest : EditorBridgeTest
{
    // Members are initialised in the order they are declared, after the base class, so the editor
    // is open before the chain host and the rack are bound. Both references point into the
    // processor.
    std::unique_ptr<ui::PlimFxEditor> editor = open();
    host::RackChainHost& chain = *processor.getChainHost();
    host::HostedRack& rack = processor.getHostedRack();
    // What this test put into the shared catalogue, kept so that the destructor can take exactly
    // those entries out again.
    juce::Array<juce::PluginDescription> added;

    // Starts with third-party plug-ins allowed. One case below switches this preference on, and
    // the case after it switches it off again.
    EditorHostChainTest() { ui::PrefsStore::set ("builtinOnly", false); }

    ~EditorHostChainTest() override
    {
        // The catalogue is reached through shared() and not owned by the fixture, so entries left
        // behind could change what a later test finds.
        auto* catalog = host::PluginCatalog::shared();
        for (const auto& description : added)
            catalog->list.removeType (description);
    }

    juce::var call (const juce::String& op, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
    {
        return callKivHost (*editor, op, payload);
    }

    /** Puts a zam-plugins bundle into the catalogue and returns its identifier. */
    juce::String catalogueZam (const char* name)
    {
        juce::PluginDescription description;
        // The installed check comes first, so a missing bundle is never loaded. The load is done
        // to fill in the description, and its instance is dropped at once. An empty result means
        // that either step failed, which callers assert against.
        if (! zamPluginsInstalled ({ zamPlugin (name) }) || loadVst3 (zamPlugin (name), description) == nullptr)
            return {};
        host::PluginCatalog::shared()->list.addType (description);
        added.add (description);
        return description.createIdentifierString();
    }

    // The id has to name an existing parameter, because JUCE returns a null pointer for an unknown
    // one and it is read here without a check.
    float value (const char* id) { return processor.getState().getRawParameterValue (id)->load(); }

    int historySize() { return chain.historyJson().size(); }
    // The history lists the newest turn first.
    juce::var newestTurn() { return chain.historyJson()[0]; }
    // Counts the events gathered so far, so tests take the number before a call and compare the
    // difference.
    size_t historyEvents() { return events (*editor, "kivAgentHistory").size(); }

    /** The slot that holds a plug-in whose name contains `name`; -1 when none does. */
    int slotHolding (const juce::String& name)
    {
        // Goes from the lowest slot upwards, so with two matching plug-ins the lower slot is
        // returned. The test on the instance skips empty slots.
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && instance->getName().contains (name))
                return slot;
        return -1;
    }
};

juce::StringArray groupKeys (const juce::var& object)
{
    // Stays empty when the var holds no object, so a missing answer and an object without groups
    // look the same to the caller.
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

juce::var varList (std::initializer_list<juce::var> values)
{
    return juce::Array<juce::var> (values);
}
} // namespace

// Runs one table of operations on a single editor. Each case goes through the same cycle: not
// applied, applied by the call, taken back by an undo, then applied again as the starting point
// for the next case. The order of the table therefore matters.
TEST_F (EditorHostChainTest, EachToolOperationIsOneUndoableTurnWithItsHistoryEvent)
{
    const auto zamComp = catalogueZam ("ZamComp");
    ASSERT_TRUE (zamComp.isNotEmpty());

    // The payload is an initializer list, which does not own its elements. They live as long as
    // the table because the entries are brace-initialised in place; a Case copied out of the table
    // must not outlive it. An empty setUp is skipped, while applied is called for each case.
    struct Case
    {
        const char* op;
        std::initializer_list<std::pair<const char*, juce::var>> payload;
        const char* label;
        std::function<void()> setUp;
        std::function<bool()> applied;
    };
    // Later rows lean on earlier ones. Deleting bus 0 works because the row before left it named
    // "Vox Space", and adding after tape first restores comp so that no ZamComp is left in the
    // rack. The addBus payload names no kind, and its expected label has two spaces in a row,
    // which are compared exactly.
    const Case cases[] = {
        { "moduleOff", { { "module", "comp" } }, "Remove built-in comp", [&] { setParam ("comp_on", 1.0f); },
          [&] { return value ("comp_on") < 0.5f; } },
        // With the rack's own units only, a reverb bus is a built-in reverb on a send.
        { "addBus", {}, "Add  bus", [&] { ui::PrefsStore::set ("builtinOnly", true); },
          [&] { return ! groupKeys (processor.getSendGroups()).isEmpty(); } },
        { "busRename", { { "bus", 0 }, { "name", "Vox Space" } }, "Rename bus",
          [&] {
              // Hosted plug-ins are allowed again and a blank bus is added, so that the rename has
              // a bus 0 to work on.
              ui::PrefsStore::set ("builtinOnly", false);
              call ("addBus", { { "kind", "blank" } });
          },
          [&] { return chain.hostedBusName (0) == "Vox Space"; } },
        { "busDelete", { { "bus", 0 }, { "name", "" } }, "Delete bus", {}, [&] { return rack.busName[0].isEmpty(); } },
        { "replaceModule", { { "module", "comp" }, { "id", zamComp } }, "Replace comp", {},
          [&] { return rack.replacingSlotFor (effectKeyIndex ("comp")) >= 0; } },
        { "restoreModule", { { "module", "comp" } }, "Restore built-in comp",
          [&] { call ("replaceModule", { { "module", "comp" }, { "id", zamComp } }); },
          [&] { return rack.replacingSlotFor (effectKeyIndex ("comp")) < 0; } },
        { "addAfter", { { "module", "tape" }, { "id", zamComp } }, "Add plugin after tape",
          [&] { call ("restoreModule", { { "module", "comp" } }); }, [&] { return slotHolding ("ZamComp") >= 0; } },
        { "removeModule", { { "module", "tape" }, { "slot", 5 } }, "Remove tape",
          [&] {
              // Gives the removal two things to do, a switch to turn off and slot 5 to empty, and
              // the check wants both. A failed assertion in this lambda leaves only the lambda,
              // but it is still recorded as a failure.
              setParam ("tape_on", 1.0f);
              ASSERT_TRUE (installVst3 (rack, 5, zamPlugin ("ZamComp")));
          },
          [&] { return value ("tape_on") < 0.5f && rack.slotInstance (5) == nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.op);
        if (c.setUp)
            c.setUp();
        // If the effect were already there, finding it after the call would prove nothing.
        ASSERT_FALSE (c.applied());
        // Counted after setUp, since the operations called there may add turns and events of their
        // own.
        const int turnsBefore = historySize();
        const auto eventsBefore = historyEvents();

        const auto answer = call (c.op, c.payload);
        EXPECT_TRUE ((bool) answer["ok"]) << juce::JSON::toString (answer["error"]);
        EXPECT_FALSE (answer.hasProperty ("error"));
        EXPECT_TRUE (answer["slots"].isArray());
        EXPECT_TRUE (c.applied());
        EXPECT_FALSE (chain.isTurnOpen());
        EXPECT_EQ (historySize(), turnsBefore + 1);
        EXPECT_EQ (newestTurn()["request"].toString(), c.label);
        // Fatal, because the next line takes the last event and needs at least one to exist.
        ASSERT_EQ (historyEvents(), eventsBefore + 1);
        EXPECT_EQ (events (*editor, "kivAgentHistory").back()[0]["request"].toString(), c.label);

        // The page's own edit is undone from the assistant's history like any other turn.
        const auto undone = call ("agentUndo");
        EXPECT_FALSE (undone.hasProperty ("error")) << undone["error"].toString();
        EXPECT_FALSE (c.applied());
        // An undone turn stays at the front of the history and is marked, not dropped.
        EXPECT_TRUE ((bool) call ("agentHistory")[0]["undone"]);

        // Applied again for the next case to build on.
        call (c.op, c.payload);
    }

    EXPECT_TRUE (processor.getRemovedModules().contains ("tape"));
    // The last case left tape removed. Slot -1 names no hosted slot, so only the unit itself is
    // removed here, and the answer has to list both units.
    const auto removed = call ("removeModule", { { "module", "comp" }, { "slot", -1 } })["removed"];
    ASSERT_TRUE (removed.isArray());
    EXPECT_TRUE (removed.getArray()->contains ("tape"));
    EXPECT_TRUE (removed.getArray()->contains ("comp"));
}

TEST_F (EditorHostChainTest, AFailedToolAnswersItsErrorAndLeavesNoTurnOpen)
{
    const auto zamComp = catalogueZam ("ZamComp");
    ASSERT_TRUE (zamComp.isNotEmpty());

    struct Case
    {
        const char* op;
        std::initializer_list<std::pair<const char*, juce::var>> payload;
    };
    // A copy taken before the failing calls, to show at the end that none of them changed the
    // list.
    const auto removedBefore = processor.getRemovedModules();
    // Where a row tests a bad module name, the plug-in id is a valid one, so only the name can
    // cause the error. Restoring comp fails because nothing has replaced it in this test. The bus
    // rows try a text, buses that are not there and infinity.
    const Case cases[] = {
        { "moduleOff", { { "module", "no-such-unit" } } },
        { "moduleOff", { { "module", varList ({ 1, 2 }) } } },
        { "busRename", { { "bus", "first" }, { "name", "Vox" } } },
        { "busRename", { { "bus", 3 }, { "name", "Vox" } } },
        { "busDelete", { { "bus", 12 } } },
        { "busDelete", { { "bus", std::numeric_limits<double>::infinity() } } },
        { "replaceModule", { { "module", "comp" }, { "id", "No Such Plugin" } } },
        { "replaceModule", { { "module", "no-such-unit" }, { "id", zamComp } } },
        { "restoreModule", { { "module", "comp" } } },
        { "addAfter", { { "module", "nowhere" }, { "id", zamComp } } },
        { "removeModule", { { "module", "no-such-unit" }, { "slot", 7 } } },
    };

    for (const auto& c : cases)
    {
        // Several rows share an operation, so the first payload value is added to tell them apart.
        // This needs at least one entry in each payload.
        SCOPED_TRACE (c.op + juce::JSON::toString (juce::var (c.payload.begin()->second)));
        const int turnsBefore = historySize();
        const auto eventsBefore = historyEvents();
        const auto answer = call (c.op, c.payload);
        EXPECT_FALSE ((bool) answer["ok"]);
        EXPECT_TRUE (answer["error"].isString());
        EXPECT_TRUE (answer["error"].toString().isNotEmpty());
        EXPECT_TRUE (answer["slots"].isArray());
        EXPECT_FALSE (chain.isTurnOpen());
        EXPECT_EQ (historySize(), turnsBefore); // a turn that changed nothing is not kept
        // The page gets a history event after a failed operation as well, although the history
        // itself did not grow.
        EXPECT_EQ (historyEvents(), eventsBefore + 1);
    }

    EXPECT_EQ (processor.getRemovedModules(), removedBefore);
    // The two rows that paired a valid plug-in with an unknown module must not leave that plug-in
    // loaded.
    EXPECT_EQ (slotHolding ("ZamComp"), -1);
}

TEST_F (EditorHostChainTest, PageEditsWaitWhileTheAssistantsTurnIsOpen)
{
    setParam ("comp_on", 1.0f);
    // Opens the turn on the chain host directly, which puts the editor in the busy state without a
    // model or an agent thread.
    chain.beginTurn ("warm it up");
    const auto answer = call ("moduleOff", { { "module", "comp" } });
    EXPECT_FALSE ((bool) answer["ok"]);
    EXPECT_EQ (answer["error"].toString(), "The AI is still working on the last request");
    EXPECT_EQ (value ("comp_on"), 1.0f);
    // The refused call must not close a turn that it did not open.
    EXPECT_TRUE (chain.isTurnOpen());
    EXPECT_EQ (call ("agentUndo")["error"].toString(), "AI is still working");
    // Once the turn is closed, the same call that was refused above goes through.
    chain.endTurn ({});
    EXPECT_TRUE ((bool) call ("moduleOff", { { "module", "comp" } })["ok"]);
}

TEST_F (EditorHostChainTest, TheRacksOwnPluginTurnsOnItsBuiltInUnitExceptOnABus)
{
    const auto zamComp = catalogueZam ("ZamComp");
    ASSERT_TRUE (zamComp.isNotEmpty());

    // Into a main slot holding another plug-in: the plug-in goes and the built-in comes on.
    setParam ("comp_on", 0.0f);
    // The unit is both switched off and removed from the rack, so the load has to undo both for
    // the checks below to pass.
    processor.setModuleRemoved ("comp", true);
    ASSERT_TRUE (installVst3 (rack, 2, zamPlugin ("ZamComp")));
    const auto eventsBefore = historyEvents();
    const auto loaded = call ("load", { { "slot", 2 }, { "id", "KIV 1176" } });
    EXPECT_TRUE ((bool) loaded["ok"]);
    EXPECT_EQ (loaded["builtin"].toString(), "comp");
    EXPECT_EQ (value ("comp_on"), 1.0f);
    EXPECT_EQ (rack.slotInstance (2), nullptr);
    EXPECT_FALSE (processor.getRemovedModules().contains ("comp"));
    EXPECT_EQ (newestTurn()["request"].toString(), "Turn on built-in comp");
    EXPECT_EQ (historyEvents(), eventsBefore + 1);
    // One undo covers the whole swap: the switch goes back to 0 and slot 2 holds a hosted plug-in
    // again.
    call ("agentUndo");
    EXPECT_EQ (value ("comp_on"), 0.0f);
    EXPECT_NE (rack.slotInstance (2), nullptr);

    // A slot on a hosted bus loads the plug-in itself, and this one is not installed.
    const auto onBus = call ("addToBus", { { "bus", 1 }, { "id", zamComp } });
    ASSERT_TRUE ((bool) onBus["ok"]) << onBus["error"].toString();
    // The slot is read from the answer, so the test does not depend on how slots are assigned to
    // buses.
    const int busSlot = (int) onBus["slot"];
    const auto plain = call ("load", { { "slot", busSlot }, { "id", "KIV 1176" } });
    EXPECT_FALSE (plain.hasProperty ("builtin"));
    EXPECT_FALSE ((bool) plain["ok"]);
    EXPECT_EQ (plain["error"].toString(), "Plugin not found: KIV 1176");
    EXPECT_EQ (value ("comp_on"), 0.0f);

    // Replacing the unit the plug-in stands for leaves a hosted replacement alone; replacing
    // another unit restores that one first.
    ASSERT_TRUE ((bool) call ("replaceModule", { { "module", "comp" }, { "id", zamComp } })["ok"]);
    // Kept so that the next check can tell that the same slot still does the replacing, not just
    // some slot.
    const int replacing = rack.replacingSlotFor (effectKeyIndex ("comp"));
    ASSERT_GE (replacing, 0);
    EXPECT_EQ (call ("replaceModule", { { "module", "comp" }, { "id", "KIV 1176" } })["builtin"].toString(), "comp");
    EXPECT_EQ (rack.replacingSlotFor (effectKeyIndex ("comp")), replacing);
    // This id stands for comp2, not for comp. The hosted replacement of comp is therefore taken
    // out, giving -1, and comp2 is switched on.
    EXPECT_EQ (call ("replaceModule", { { "module", "comp" }, { "id", "KIV LA2A" } })["builtin"].toString(), "comp2");
    EXPECT_EQ (rack.replacingSlotFor (effectKeyIndex ("comp")), -1);
    EXPECT_EQ (value ("comp2_on"), 1.0f);

    const auto after = call ("addAfter", { { "module", "tape" }, { "id", "KIV Gate" } });
    EXPECT_EQ (after["builtin"].toString(), "gate");
    EXPECT_EQ (value ("gate_on"), 1.0f);
    EXPECT_TRUE ((bool) after["ok"]) << after["error"].toString();
    EXPECT_FALSE (chain.isTurnOpen());
}

// Adds two plug-ins after the same module and uses the optional "before" field to put the second
// one ahead of the first.
TEST_F (EditorHostChainTest, AddedPluginMovesBeforeTheSlotTheCallNames)
{
    const auto zamComp = catalogueZam ("ZamComp");
    const auto zamEq = catalogueZam ("ZamEQ2");
    ASSERT_TRUE (zamComp.isNotEmpty() && zamEq.isNotEmpty());
    const auto first = call ("addAfter", { { "module", "tape" }, { "id", zamEq } });
    ASSERT_TRUE ((bool) first["ok"]) << first["error"].toString();
    const int eqSlot = slotHolding ("ZamEQ2");
    ASSERT_GE (eqSlot, 0);

    const auto second = call ("addAfter", { { "module", "tape" }, { "id", zamComp }, { "before", eqSlot } });
    ASSERT_TRUE ((bool) second["ok"]) << second["error"].toString();
    const int compSlot = slotHolding ("ZamComp");
    ASSERT_GE (compSlot, 0);
    // Slot numbers say where a plug-in is stored and slotOrder says where it runs, so the two
    // orders are compared and not the slot numbers.
    EXPECT_LT (rack.slotOrder (compSlot), rack.slotOrder (eqSlot));
}

TEST_F (EditorHostChainTest, SendLayoutAndGroupsRoundTrip)
{
    // Only a holder for the two lists. No var ever wraps it, so nothing shares its ownership and
    // the test deletes it itself once the values have been copied into the payload.
    auto* layout = new juce::DynamicObject();
    layout->setProperty ("names", varList ({ "Plate", "Slap", "Wide", "Dark" }));
    layout->setProperty ("order", varList ({ 3, 1, 4, 2 }));
    const auto answered = call ("setSendLayout", { { "names", layout->getProperty ("names") }, { "order", layout->getProperty ("order") } });
    // Compares the one-line JSON text, so the order of the properties counts as well as their
    // values.
    EXPECT_EQ (juce::JSON::toString (answered, true), R"({"names": ["Plate", "Slap", "Wide", "Dark"], "order": [3, 1, 4, 2]})");
    EXPECT_EQ (juce::JSON::toString (call ("sendLayout"), true), juce::JSON::toString (answered, true));
    delete layout;

    // Group 2 is stored and read back, and group 0 removes the entry. With the entry gone, its
    // absence after asking for group 9 shows that 9 was refused, not that an old value was kept.
    EXPECT_EQ ((int) call ("setSendGroup", { { "module", "verb224" }, { "group", 2 } })["verb224"], 2);
    EXPECT_EQ ((int) call ("sendGroups")["verb224"], 2);
    EXPECT_FALSE (call ("setSendGroup", { { "module", "verb224" }, { "group", 0 } }).hasProperty ("verb224"));
    EXPECT_FALSE (call ("setSendGroup", { { "module", "verb224" }, { "group", 9 } }).hasProperty ("verb224"));
    EXPECT_FALSE (call ("setSendGroup", { { "module", "no-such-unit" }, { "group", 1 } }).hasProperty ("no-such-unit"));
}

TEST_F (EditorHostChainTest, RemovedModulesComeBackWhenTheirSwitchIsOn)
{
    // The default rack keeps the spare copies of each unit out of it.
    const auto before = call ("removedModules");
    ASSERT_TRUE (before.isArray());
    // The var has to hold an array, because getArray() returns null for anything else.
    const auto listed = [] (const juce::var& removed, const char* key) { return removed.getArray()->contains (key); };
    ASSERT_FALSE (listed (before, "tape"));
    ASSERT_FALSE (listed (before, "comp"));
    ASSERT_TRUE (listed (before, "tapex2"));

    setParam ("tape_on", 1.0f);
    setParam ("comp_on", 1.0f);
    call ("removeModule", { { "module", "tape" } });
    const auto both = call ("removeModule", { { "module", "comp" } })["removed"];
    EXPECT_TRUE (listed (both, "tape") && listed (both, "comp"));
    // Exactly two more than at the start, so neither unit is listed twice.
    EXPECT_EQ (both.size(), before.size() + 2);
    EXPECT_EQ (juce::JSON::toString (call ("removedModules")), juce::JSON::toString (both));

    // Setting the parameter is enough to bring tape back; no operation is called for it.
    setParam ("tape_on", 1.0f); // the page switched it back on
    const auto after = call ("removedModules");
    EXPECT_FALSE (listed (after, "tape"));
    EXPECT_TRUE (listed (after, "comp"));
    EXPECT_TRUE (listed (after, "tapex2")); // still off
    // Tape came back through its switch and comp through this call, so the list has to match the
    // starting one, order included.
    EXPECT_EQ (juce::JSON::toString (call ("unremoveModule", { { "module", "comp" } })), juce::JSON::toString (before));
}

TEST_F (EditorHostChainTest, ParametersAreListedAndSetForBuiltInAndHostedTargets)
{
    const auto all = call ("allParams");
    ASSERT_TRUE (all["builtin"].isArray());
    bool foundBuiltin = false;
    for (const auto& entry : *all["builtin"].getArray())
        foundBuiltin = foundBuiltin || entry["id"].toString() == "fx_width_mix";
    EXPECT_TRUE (foundBuiltin);

    // A successful set answers with a text and a refused one with a void var. NaN and an unknown
    // id are both refused, and the NaN leaves the earlier 1.0 in place.
    EXPECT_TRUE (call ("set", { { "target", "builtin" }, { "id", "comp_on" }, { "value", 1.0 } }).isString());
    EXPECT_EQ (value ("comp_on"), 1.0f);
    EXPECT_TRUE (call ("set", { { "target", "builtin" }, { "id", "comp_on" }, { "value", std::numeric_limits<double>::quiet_NaN() } }).isVoid());
    EXPECT_EQ (value ("comp_on"), 1.0f);
    EXPECT_TRUE (call ("set", { { "target", "builtin" }, { "id", "no_such_param" }, { "value", 0.5 } }).isVoid());

    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp") }));
    ASSERT_TRUE (installVst3 (rack, 4, zamPlugin ("ZamComp")));
    // The lower-case filter has to match "Attack" and nothing else, so the match ignores case.
    const auto hosted = call ("params", { { "slot", 4 }, { "filter", "attack" } });
    ASSERT_EQ (hosted.size(), 1);
    EXPECT_EQ (hosted[0]["name"].toString(), "Attack");
    EXPECT_EQ (call ("params", { { "slot", 4 } }).size(), rack.slotInstance (4)->getParameters().size());
    EXPECT_TRUE (juce::JSON::toString (call ("allParams")["hosted"]).contains ("Attack"));

    // Taken from the listing instead of written out, which checks that the ids listed are the ones
    // that set accepts.
    const auto id = hosted[0]["id"];
    const auto text = call ("set", { { "target", "hosted:4" }, { "id", id }, { "value", 0.25 } });
    EXPECT_TRUE (text.isString());
    juce::AudioProcessorParameter* attack = nullptr;
    // Looks the parameter up on the plug-in instance, so the value is checked without going
    // through the operations under test.
    for (auto* parameter : rack.slotInstance (4)->getParameters())
        if (parameter->getName (32) == "Attack")
            attack = parameter;
    ASSERT_NE (attack, nullptr);
    EXPECT_NEAR (attack->getValue(), 0.25f, 1.0e-4f);
    EXPECT_TRUE (call ("set", { { "target", "hosted:4" }, { "id", id }, { "value", std::numeric_limits<double>::infinity() } }).isVoid());
    EXPECT_NEAR (attack->getValue(), 0.25f, 1.0e-4f);
    // Only slot 4 was loaded in this test, and a slot without a plug-in answers an empty list.
    EXPECT_TRUE (call ("params", { { "slot", 9 } }).size() == 0);
}

TEST_F (EditorHostChainTest, CompressorHintIsCopiedAnsweredAndListed)
{
    // No hint is reported as undefined, which the test keeps apart from an empty object.
    EXPECT_TRUE (call ("compHint").isUndefined());
    chain.pendingCompressorHint = host::makeVarObject ({ { "slot", 2 }, { "plugin", "CLA-76" } });
    auto hint = call ("compHint");
    ASSERT_TRUE (hint.isObject());
    EXPECT_EQ ((int) hint["slot"], 2);
    // Object vars share their object when copied, so writing 9 into the answer would also change
    // the pending hint unless the operation had cloned it.
    hint.getDynamicObject()->setProperty ("slot", 9);
    EXPECT_EQ ((int) chain.pendingCompressorHint["slot"], 2);

    const auto eventsBefore = historyEvents();
    // Turning the hint down clears it and tells the page once, so a later "do" finds nothing to
    // act on.
    const auto answered = call ("compAction", { { "action", "notnow" } });
    EXPECT_TRUE ((bool) answered["ok"]);
    EXPECT_EQ (historyEvents(), eventsBefore + 1);
    EXPECT_TRUE (call ("compHint").isUndefined());
    EXPECT_EQ (call ("compAction", { { "action", "do" } })["error"].toString(), "No compressor hint");

    EXPECT_TRUE (call ("compStatus").isArray());
    EXPECT_FALSE ((bool) call ("agentBusy"));
    EXPECT_TRUE (call ("agentHistory").isArray());
}

} // namespace zarvik::test
