/*
 * Drives the tools that put built-in units on the four sends of the rack, and checks their replies
 * and what they leave behind. A test sets routes, names, removed units and order on the processor,
 * calls a tool on the host, then reads the same state back. Routes map a unit's key to a send from
 * 1 to 4, and a unit without a route is in the main chain. Several tests open a turn first,
 * because its request text and change lines matter, and the undo test closes the turn before
 * taking it back.
 */
#include "ChainHostEnv.h"

#include "ai/UnitVocabulary.h"

using namespace zarvik;

namespace
{
// The reverb words name two units in a drawn order: the fixture keeps the listed one (lumen first).
class BuiltinSends : public test::SpokenRequestEnv
{
protected:
    // Goes through callTool, so the reading of the arguments is tested too. A void send leaves the
    // argument out, which asks for a free send; 0 is a real value and means the main chain.
    juce::var sendModule (const juce::String& module, const juce::var& send = {})
    {
        auto a = send.isVoid() ? args ({ { "module", module } }) : args ({ { "module", module }, { "send", send } });
        return host->callTool ("send_module", a);
    }

    // A count of 0 leaves the property out, so the tool sees an entry that names its effect alone.
    static juce::var entries (std::initializer_list<std::pair<const char*, int>> list)
    {
        juce::Array<juce::var> made;
        for (const auto& [effect, count] : list)
            made.add (count == 0 ? args ({ { "effect", effect } }) : args ({ { "effect", effect }, { "count", count } }));
        return made;
    }

    int indexInOrder (const juce::String& key) const { return processor.order.indexOf (key); }

    /** Everything a send tool may change, to compare before and after an undo. */
    struct SendWorld
    {
        std::map<juce::String, int> routes;
        juce::StringArray names, removed, order;
        std::vector<float> values;
        /** Parameters within a millionth: an undo writes plain values back through the range. */
        bool operator== (const SendWorld& o) const
        {
            if (! (routes == o.routes && names == o.names && removed == o.removed && order == o.order && values.size() == o.values.size()))
                return false;
            // The margin grows with the value: 1000 may be off by 0.001, while anything up to 1
            // may be off by a millionth.
            for (size_t i = 0; i < values.size(); ++i)
                if (std::abs (values[i] - o.values[i]) > 1.0e-6f * std::max (1.0f, std::abs (values[i])))
                    return false;
            return true;
        }
    };

    SendWorld world() const
    {
        SendWorld w { processor.routes, processor.names, processor.removed, processor.order, {} };
        // Filled in the order of paramSpecs, so an index means the same parameter in two
        // snapshots.
        for (const auto& spec : paramSpecs())
            w.values.push_back (params.plain (spec.id));
        return w;
    }
};
} // namespace

//==============================================================================
TEST_F (BuiltinSends, SendModuleRefusesWithTheTextsAndChangesNothing)
{
    processor.routes = { { "tape", 1 }, { "clip", 2 }, { "tlim", 3 }, { "voices", 4 } };
    const auto before = world();
    // A number above 4 is refused outright. A missing or negative one asks for a free send
    // instead, and fails here because the four are taken.
    const struct { const char* module; juce::var send; const char* error; } cases[] = {
        { "tune", 1, "KIV Tune can't go in a send (its latency would smear the return)" },
        { "lumen", 5, "There are four sends (1-4)" },
        { "lumen", 99, "There are four sends (1-4)" },
        { "lumen", {}, "All four sends are in use: add it to one of them (send 1-4)" },
        { "lumen", -3, "All four sends are in use: add it to one of them (send 1-4)" },
        { "Kazoo", 2, "'Kazoo' isn't a KIV unit that can go in a send" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (errorOf (sendModule (c.module, c.send)), c.error) << c.module;
    EXPECT_TRUE (before == world());
    // No turn was begun, and a refused call mustn't leave one open.
    EXPECT_FALSE (host->isTurnOpen());

    // Cleared after the comparison above: without this hook the three ways onto a send give one
    // and the same answer.
    host->setModuleSend = nullptr;
    EXPECT_EQ (errorOf (sendModule ("lumen", 1)), "Sends aren't available here");
    EXPECT_EQ (errorOf (host->callTool ("add_to_bus", args ({ { "module", "chorus" }, { "bus", "a" } }))), "Sends aren't available here");
    EXPECT_EQ (errorOf (host->addSendBuses (entries ({ { "reverb", 0 } }), false)), "Sends aren't available here");
}

TEST_F (BuiltinSends, SendModuleNamesUnitsByKeyAliasAndPrefix)
{
    // Here "reverb" stands for verb224, whereas addSendBuses takes lumen for the same word.
    const struct { const char* module; const char* key; } cases[] = {
        { "verb224x2", "verb224x2" }, { "reverb", "verb224" }, { "builtin:KIV Lumen", "lumen" }, { "Echo", "echo201" }, { "ghost", "ghost" },
    };
    for (const auto& c : cases)
    {
        processor.routes.clear();
        const auto result = sendModule (c.module, 2);
        EXPECT_EQ (result.getProperty ("module", {}).toString(), c.key) << c.module;
        // The map gives 0 for a missing key, so a unit that was never routed fails the check.
        EXPECT_EQ (processor.routes[c.key], 2) << c.module;
    }
}

TEST_F (BuiltinSends, ANewSendTakesTheLowestFreeOneAtHalfVolume)
{
    processor.routes = { { "tape", 1 }, { "clip", 2 } };
    // Values that must change: the level is overwritten because the send was empty, and the unit
    // is switched on.
    params.setPlain ("send3_level", -3.0f);
    params.setPlain ("lumen_on", 0.0f);
    host->beginTurn ("put the lumen on a send");
    const auto result = sendModule ("lumen");
    host->endTurn ({});

    EXPECT_EQ ((int) result["send"], 3);
    EXPECT_EQ (result["where"].toString(), "SEND C");
    EXPECT_EQ (result["note"].toString(), "In a send the unit is wet only: set its amount with set_param send3_level (dB)");
    EXPECT_EQ ((int) result["sends"]["lumen"], 3);
    EXPECT_EQ (processor.routes["lumen"], 3);
    // Half volume is the midpoint of the level range: (-60 + 6) / 2 = -27 dB, with the limits that
    // GhostWithoutMix declares.
    EXPECT_FLOAT_EQ (params.plain ("send3_level"), -27.0f);
    EXPECT_EQ (params.plain ("lumen_on"), 1.0f);
    // With no other unit on the send there is nothing to queue behind, so the order isn't written.
    EXPECT_TRUE (processor.ordersSet.empty());
}

TEST_F (BuiltinSends, JoiningASendKeepsItsLevelAndQueuesTheUnitBehindItsUnits)
{
    processor.routes = { { "lumen", 1 } };
    params.setPlain ("send1_level", -10.0f);
    // The move proves something only if tape starts ahead of lumen.
    ASSERT_LT (indexInOrder ("tape"), indexInOrder ("lumen"));
    const auto result = sendModule ("tape", 1);
    EXPECT_EQ (result["where"].toString(), "SEND A");
    // The send was in use, so its level isn't reset to half volume.
    EXPECT_FLOAT_EQ (params.plain ("send1_level"), -10.0f);
    EXPECT_EQ (indexInOrder ("tape"), indexInOrder ("lumen") + 1);

    // A unit already behind the send's units stays where it is.
    const auto order = processor.order;
    // The route is written by hand, so that the ordering step runs alone.
    processor.routes["ghost"] = 1;
    host->moveAfterSendUnits ("ghost", 1);
    EXPECT_EQ (processor.order, order);
}

TEST_F (BuiltinSends, TheMainChainTakesAUnitBackAndTextSendsReadTheirLeadingNumber)
{
    processor.routes = { { "tape", 2 } };
    params.setPlain ("tape_on", 0.0f);
    const auto back = sendModule ("tape", 0);
    EXPECT_EQ (back["where"].toString(), "the main chain");
    EXPECT_FALSE (back.hasProperty ("note"));
    EXPECT_EQ (processor.routes.count ("tape"), 0u);
    // Taking a unit back leaves its switch as it was, unlike a move to a send, which turns it on.
    EXPECT_EQ (params.plain ("tape_on"), 0.0f);

    // "two" has no leading digits and reads as 0, the main chain. "-1" is negative, so the lowest
    // free send is taken, which is 1 with the routes cleared.
    const struct { const char* text; int send; } cases[] = { { "2", 2 }, { " 3 please", 3 }, { "two", 0 }, { "-1", 1 } };
    for (const auto& c : cases)
    {
        processor.routes.clear();
        EXPECT_EQ ((int) sendModule ("clip", c.text)["send"], c.send) << c.text;
    }
}

//==============================================================================
TEST_F (BuiltinSends, SendsAreFoundByLetterNumberNameAndUnit)
{
    processor.routes = { { "lumen", 1 }, { "spool", 2 } };
    processor.names = { "Reverb", "Slap Delay", "SEND C", "SEND D" };
    // A send is found by its letter or number even when empty, as "D" is. The words the and bus
    // are dropped, and nothing is left of " the bus ". Part of a name is enough, as "rev" and
    // "delay" show, but the two letters of "re" are too few. A unit's key finds the send it sits
    // on.
    const struct { const char* word; int send; } cases[] = {
        { "send b", 2 }, { "b", 2 }, { "2", 2 }, { "senda", 1 }, { "send 2", 2 }, { "D", 4 }, { "the reverb bus", 1 },
        { "rev", 1 },    { "re", -1 }, { "slap", 2 }, { "delay", 2 }, { "lumen", 1 }, { "kazoo", -1 }, { " the bus ", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host->findBuiltinSend (c.word), c.send) << c.word;
}

TEST_F (BuiltinSends, AddToBusPutsAFreeCopyOnAnExistingSend)
{
    processor.routes = { { "lumen", 1 } };
    processor.names.set (0, "Reverb");
    params.setPlain ("send1_level", -12.0f);
    // Taken out of the rack beforehand, so the tool has to bring the copy back as well as route
    // it.
    processor.removed.add ("ce1x2");

    host->beginTurn ("add chorus to the reverb");
    const auto result = host->callTool ("add_to_bus", args ({ { "module", "chorus" }, { "bus", "reverb" } }));
    const auto lines = host->getTurns().back().changeLines;
    host->endTurn ({});

    EXPECT_EQ (result["module"].toString(), "ce1x2"); // ce1 is switched on, so the first free copy is the second
    EXPECT_EQ ((int) result["send"], 1);
    EXPECT_EQ (reply (result), "Added KIV CE-1 (2) to the Reverb bus.");
    EXPECT_TRUE (lines.contains ("KIV CE-1 (2) added to 'Reverb'"));
    EXPECT_EQ (processor.routes["ce1x2"], 1);
    EXPECT_FALSE (processor.removed.contains ("ce1x2"));
    EXPECT_EQ (params.plain ("ce1x2_on"), 1.0f);
    EXPECT_FLOAT_EQ (params.plain ("send1_level"), -12.0f);
    EXPECT_EQ (indexInOrder ("ce1x2"), indexInOrder ("lumen") + 1);
}

TEST_F (BuiltinSends, AddToBusRefusals)
{
    processor.routes = { { "lumen", 1 } };
    processor.names.set (0, "Reverb");
    // ce1 is already on, so switching on its other three copies leaves no chorus free.
    for (const char* copy : { "ce1x2_on", "ce1x3_on", "ce1x4_on" })
        params.setPlain (copy, 1.0f);
    const auto before = world();
    const struct { const char* module; const char* bus; const char* error; } cases[] = {
        { "chorus", "reverb", "I don't have a free chorus to put on it." },
        { "tune", "reverb", "KIV Tune can't go in a send." },
        { "chorus", "kazoo bus", "I don't see a kazoo bus bus. Say \"make me a kazoo bus\" first." },
        { "chorus", "re", "I don't see a re bus. Say \"make me a re bus\" first." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (errorOf (host->addUnitToBus (c.module, c.bus)), c.error) << c.module << " " << c.bus;
    EXPECT_TRUE (before == world());
}

//==============================================================================
TEST_F (BuiltinSends, NewSendsAreNamedByTheirUnitAtHalfVolume)
{
    // A new bus has to be heard, so a mute or bypass left on its send must be cleared.
    params.setPlain ("send1_mute", 1.0f);
    params.setPlain ("send2_bypass", 1.0f);
    host->beginTurn ("make me a reverb and a delay bus");
    const auto result = host->addSendBuses (entries ({ { "reverb", 0 }, { "delay", 0 } }), false);
    const auto lines = host->getTurns().back().changeLines;
    host->endTurn ({});

    EXPECT_EQ (reply (result), "I made a Reverb bus and a Delay bus, at half volume.");
    ASSERT_EQ (result["buses"].size(), 2);
    EXPECT_EQ (juce::JSON::toString (result["buses"][0], true), "{\"send\": 1, \"name\": \"Reverb\", \"unit\": \"lumen\", \"level_db\": -27}");
    EXPECT_EQ (result["buses"][1]["unit"].toString(), "spool");
    EXPECT_EQ (processor.names, juce::StringArray ({ "Reverb", "Delay", "SEND C", "SEND D" }));
    for (const char* id : { "send1_level", "send2_level" })
        EXPECT_FLOAT_EQ (params.plain (id), -27.0f) << id;
    for (const char* id : { "send1_mute", "send2_bypass" })
        EXPECT_EQ (params.plain (id), 0.0f) << id;
    EXPECT_EQ (params.plain ("lumen_on"), 1.0f);
    EXPECT_TRUE (lines.contains ("Bus 'Reverb' (SEND A): KIV Lumen, send -27 dB"));
    EXPECT_TRUE (lines.contains ("Bus 'Delay' (SEND B): KIV Ridu Didid, send -27 dB"));

    host->beginTurn ("an air bus");
    // The article follows the name: "an Air bus", but "a Reverb bus" above.
    EXPECT_EQ (reply (host->addSendBuses (entries ({ { "air", 0 } }), false)), "I made an Air bus, at half volume.");
    host->endTurn ({});
}

TEST_F (BuiltinSends, AnExistingSendIsReusedUnlessAnotherIsAsked)
{
    processor.routes = { { "lumen", 1 } };
    processor.names.set (0, "Reverb");
    // The words of the turn decide: this call and the one under "add another reverb bus" have the
    // same arguments, yet the first reuses the send and the other makes a second.
    host->beginTurn ("give me a reverb bus");
    const auto same = host->addSendBuses (entries ({ { "reverb", 0 } }), false);
    host->endTurn ({});
    EXPECT_EQ ((bool) same["unchanged"], true);
    EXPECT_TRUE (reply (same).startsWith ("There's already a Reverb send doing that. I left it as it is"));
    EXPECT_EQ (processor.routes.size(), 1u);

    processor.routes["spool"] = 2;
    processor.names.set (1, "Delay");
    host->beginTurn ("reverb and delay buses");
    EXPECT_TRUE (reply (host->addSendBuses (entries ({ { "reverb", 0 }, { "delay", 0 } }), false)).startsWith ("There's already those sends (Reverb, Delay) doing"));
    host->endTurn ({});

    host->beginTurn ("add another reverb bus");
    const auto second = host->addSendBuses (entries ({ { "reverb", 0 } }), false);
    host->endTurn ({});
    EXPECT_EQ (reply (second), "I made a Reverb 2 bus, at half volume.");
    // The second copy of lumen goes to send 3, the lowest one free, and the number in the name
    // keeps the two buses apart.
    EXPECT_EQ (processor.routes["lumenx2"], 3);
    EXPECT_EQ (processor.names[2], "Reverb 2");
}

TEST_F (BuiltinSends, CountsAreCappedAndTheLastErrorFollowsThePartialReply)
{
    // Leaves three sends free, so of the nine delays asked for three are made, and the error about
    // the rest comes after them in the reply.
    processor.routes = { { "tape", 1 } };
    host->beginTurn ("delay buses");
    const auto result = host->addSendBuses (entries ({ { "delay", 9 } }), false);
    host->endTurn ({});
    EXPECT_EQ (reply (result), "I made a Delay bus, a Delay 2 bus and a Delay 3 bus, at half volume. All four sends are in use. Remove one first, or add it to one of them.");
    EXPECT_EQ (result["buses"].size(), 3);

    // "blank" and an empty effect name no unit, and share one text. An unknown effect is answered
    // like one that has no free unit.
    const struct { const char* effect; const char* error; } cases[] = {
        { "blank", "A send in the rack needs a unit in it. Tell me what goes on it: reverb, delay, chorus, ghost..." },
        { "", "A send in the rack needs a unit in it. Tell me what goes on it: reverb, delay, chorus, ghost..." },
        { "limiter", "I don't have a free unit for a limiter bus (all four copies are in use)." },
        { "kazoo", "I don't have a free unit for a kazoo bus (all four copies are in use)." },
    };
    // Frees the sends taken by the delay buses above, since the errors here are about the unit and
    // not about a lack of sends.
    processor.routes = { { "tape", 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (errorOf (host->addSendBuses (entries ({ { c.effect, 0 } }), false)), c.error) << c.effect;
    EXPECT_EQ (errorOf (host->addSendBuses (juce::Array<juce::var>(), false)), "Nothing to add");
}

TEST_F (BuiltinSends, TheChorusFlagAddsAChorusBehindANewReverbOnly)
{
    host->beginTurn ("a reverb and a delay bus, with chorus");
    host->addSendBuses (entries ({ { "reverb", 0 }, { "delay", 0 } }), true);
    host->endTurn ({});
    // The chorus joins lumen on send 1; the count below shows that the delay's send still holds
    // one unit.
    EXPECT_EQ (processor.routes["ce1x2"], 1);
    EXPECT_EQ (indexInOrder ("ce1x2"), indexInOrder ("lumen") + 1);
    int onDelay = 0;
    for (const auto& [key, send] : processor.routes)
        onDelay += send == 2 ? 1 : 0;
    EXPECT_EQ (onDelay, 1);
}

//==============================================================================
TEST_F (BuiltinSends, SendActionsSelectByTargetAndReply)
{
    // Asked before the routes are set, since this answer depends on the sends being empty.
    EXPECT_EQ (errorOf (host->applySendAction ("delete", "all")), "There aren't any buses yet.");

    // Two units share send 2, so deleting that bus has to take out both.
    processor.routes = { { "lumen", 1 }, { "spool", 2 }, { "spoolx2", 2 } };
    processor.names = { "Reverb", "Delay", "SEND C", "SEND D" };
    params.setPlain ("spool_on", 1.0f);
    params.setPlain ("spoolx2_on", 1.0f);

    EXPECT_EQ (errorOf (host->applySendAction ("off", "kazoo")), "I don't see a kazoo bus.");
    EXPECT_EQ (errorOf (host->applySendAction ("explode", "all")), "Unknown bus action explode");

    // The cases run on from one another: "on" undoes the bypass set by "off". "every bus" and an
    // empty target both pick the full set, so send 1 is checked for one and send 2 for the other.
    const struct { const char* action; const char* target; const char* reply; const char* param; float value; } cases[] = {
        { "off", "the delay bus", "Turned off the Delay bus.", "send2_bypass", 1.0f },
        { "on", "delay", "Turned the Delay bus back on.", "send2_bypass", 0.0f },
        { "mute", "every bus", "Muted the buses.", "send1_mute", 1.0f },
        { "unmute", "", "Unmuted the buses.", "send2_mute", 0.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (reply (host->applySendAction (c.action, c.target)), c.reply) << c.action;
        EXPECT_EQ (params.plain (c.param), c.value) << c.action;
    }
    // The off and on cases named the delay bus, so send 1 must not be bypassed.
    EXPECT_EQ (params.plain ("send1_bypass"), 0.0f);

    host->beginTurn ("delete the delay bus");
    EXPECT_EQ (reply (host->applySendAction ("delete", "delay")), "Removed the Delay bus.");
    const auto lines = host->getTurns().back().changeLines;
    host->endTurn ({});
    EXPECT_TRUE (lines.contains ("Bus 'Delay' deleted"));
    EXPECT_EQ (processor.routes, (std::map<juce::String, int> { { "lumen", 1 } }));
    // The name falls back to the default, and the units leave the rack switched off instead of
    // returning to the main chain.
    EXPECT_EQ (processor.names[1], "SEND B");
    EXPECT_TRUE (processor.removed.contains ("spool") && processor.removed.contains ("spoolx2"));
    EXPECT_EQ (params.plain ("spool_on"), 0.0f);
}

TEST_F (BuiltinSends, TheBusToolsReachTheSendsInBuiltinMode)
{
    // A static setting that later tests would see, so it is put back at the end. The checks
    // between are EXPECT, which carry on after a failure and reach that line.
    ui::PrefsStore::set ("builtinOnly", true);
    processor.routes = { { "lumen", 1 } };
    processor.names.set (0, "Reverb");
    EXPECT_EQ (reply (host->callTool ("bus_power", args ({ { "on", false }, { "target", "reverb" } }))), "Turned off the Reverb bus.");
    EXPECT_EQ (params.plain ("send1_bypass"), 1.0f);
    EXPECT_EQ (reply (host->callTool ("delete_bus", args ({ { "target", "a" } }))), "Removed the Reverb bus.");
    EXPECT_TRUE (processor.routes.empty());
    ui::PrefsStore::set ("builtinOnly", false);
}

//==============================================================================
TEST_F (BuiltinSends, EverySendToolIsUndoneWithItsRoutesNamesAndOrder)
{
    const std::vector<std::pair<const char*, std::function<juce::var()>>> tools {
        { "send to a new send", [this] { return sendModule ("tape"); } },
        { "send to an existing send", [this] { return sendModule ("tape", 1); } },
        { "send back to the main chain", [this] { return sendModule ("lumen", 0); } },
        { "add to a bus", [this] { return host->addUnitToBus ("chorus", "reverb"); } },
        { "add send buses", [this] { return host->addSendBuses (entries ({ { "delay", 2 } }), true); } },
        { "add another reverb send with chorus", [this] { return host->addSendBuses (entries ({ { "reverb", 0 } }), true); } },
        { "delete a send", [this] { return host->applySendAction ("delete", "reverb"); } },
        { "switch all sends off", [this] { return host->applySendAction ("off", "all"); } },
        { "mute a send", [this] { return host->applySendAction ("mute", "a"); } },
    };
    for (const auto& [request, tool] : tools)
    {
        // Lumen holds send 1 and tape starts out of the rack, so an undo has to bring back a
        // filled route, a name and a removed unit. The order isn't reset here; it carries over
        // from the undo of the pass before.
        processor.routes = { { "lumen", 1 } };
        processor.names = { "Reverb", "SEND B", "SEND C", "SEND D" };
        processor.removed = { "tape" };
        params.setPlain ("lumen_on", 1.0f);
        const auto before = world();

        host->beginTurn (request);
        const auto result = tool();
        host->endTurn ("done");
        EXPECT_FALSE (result.hasProperty ("error")) << request << ": " << errorOf (result);
        // Without a change the comparison after the undo would prove nothing.
        EXPECT_FALSE (before == world()) << request;

        EXPECT_FALSE (host->undoLastTurn().hasProperty ("error")) << request;
        EXPECT_TRUE (before == world()) << request;
    }
}

//==============================================================================
TEST_F (BuiltinSends, AGhostFromAPresetLandsOnAFreeSendAtALevelFromItsMix)
{
    // The mix becomes a gain: 20 * log10 (0.5) = -6.0206 dB and 20 * log10 (0.1) = -20 dB. The
    // ends are held: 100 would give 0 dB but stops at -6, and 1 would give -40 dB but stops at
    // -30.
    const struct { float mix; float level; } cases[] = { { 50.0f, -6.0206f }, { 100.0f, -6.0f }, { 1.0f, -30.0f }, { 10.0f, -20.0f } };
    for (const auto& c : cases)
    {
        // Also drops the ghost's route from the pass before; a ghost already on a send would be
        // left alone.
        processor.routes = { { "tape", 1 } };
        processor.names.set (1, "SEND B");
        params.setPlain ("ghost_on", 1.0f);
        params.setPlain ("ghost_mix", c.mix);
        params.setPlain ("send2_mute", 1.0f);
        host->routeGhostToSend();
        EXPECT_EQ (processor.routes["ghost"], 2) << c.mix;
        EXPECT_NEAR (params.plain ("send2_level"), c.level, 0.05f) << c.mix;
        // The ghost is fully wet in the send, since the level now sets the amount. The next pass
        // sets the mix again.
        EXPECT_EQ (params.plain ("ghost_mix"), 100.0f);
        EXPECT_EQ (params.plain ("send2_mute"), 0.0f);
        EXPECT_EQ (processor.names[1], "Ghost");
    }
    EXPECT_TRUE (host->getTurns().empty());

    // Nothing to do: switched off, taken out of the rack, or already on a send.
    const auto leaveAlone = [this] (const char* why)
    {
        const auto routes = processor.routes;
        host->routeGhostToSend();
        EXPECT_EQ (processor.routes, routes) << why;
    };
    // The sends are emptied so that the lack of a free one can't be the reason. The later steps
    // lift the condition before them, leaving one reason at a time.
    processor.routes.clear();
    params.setPlain ("ghost_on", 0.0f);
    leaveAlone ("off");
    params.setPlain ("ghost_on", 1.0f);
    processor.removed.add ("ghost");
    leaveAlone ("removed");
    processor.removed.clear();
    processor.routes["ghost"] = 3;
    leaveAlone ("on a send");

    // No free send: the ghost is switched off instead.
    processor.routes = { { "tape", 1 }, { "clip", 2 }, { "tlim", 3 }, { "voices", 4 } };
    // The ghost is on from the steps above, and the new map has dropped its route to send 3.
    host->routeGhostToSend();
    EXPECT_EQ (params.plain ("ghost_on"), 0.0f);
    EXPECT_EQ (processor.routes.count ("ghost"), 0u);
}

namespace
{
/** A tree with the ghost switch and the send parameters but no ghost mix. */
class GhostWithoutMix final : public test::QuietProcessor<>
{
public:
    GhostWithoutMix() : tree (*this, nullptr, "Ghost", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout made;
        made.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "ghost_on", 1 }, "Ghost Enabled", 0.0f, 1.0f, 1.0f));
        for (int send = 1; send <= 4; ++send)
        {
            const auto id = "send" + juce::String (send);
            made.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id + "_level", 1 }, id, -60.0f, 6.0f, 0.0f));
            // Mute and bypass start on, so reading 0 afterwards shows that the routing cleared
            // them.
            made.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id + "_mute", 1 }, id, true));
            made.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id + "_bypass", 1 }, id, true));
        }
        return made;
    }

    const juce::String getName() const override { return "GhostWithoutMix"; }
    juce::AudioProcessorValueTreeState tree;
};
} // namespace

TEST_F (BuiltinSends, AGhostWithoutAMixParameterSitsAtTheFixedShare)
{
    // Declared first, because the history and the host refer to its tree and have to go before it
    // does.
    GhostWithoutMix bare;
    ChangeHistory bareHistory { bare.tree };
    host::RackChainHost bareHost (rack, bare.tree, bareHistory, processor.orderHooks());
    // Routes still land in the fixture's processor, while the level and switches are read from the
    // bare tree.
    processor.install (bareHost);
    bareHost.routeGhostToSend();
    EXPECT_EQ (processor.routes["ghost"], 1);
    // With no mix to read, the ghost gets a share of about 0.18: 20 * log10 (0.18) = -14.89 dB.
    EXPECT_NEAR (bare.tree.getRawParameterValue ("send1_level")->load(), -14.89f, 0.01f);
    EXPECT_EQ (bare.tree.getRawParameterValue ("send1_mute")->load(), 0.0f);
    EXPECT_EQ (bare.tree.getRawParameterValue ("send1_bypass")->load(), 0.0f);
}

TEST_F (BuiltinSends, LabelsAndPlainWrites)
{
    const struct { const char* key; const char* label; } cases[] = {
        { "lumen", "Reverb" }, { "verb224", "Reverb" }, { "spool", "Delay" }, { "echo201", "Delay" }, { "ce1", "Chorus" },
        { "ghost", "Ghost" },  { "width", "Doubler" },  { "tair", "Air" },    { "e4000", "4000E" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::sendUnitLabel (c.key), c.label) << c.key;

    host::setPlainParameter (params.tree, "send4_level", -18.5f);
    EXPECT_FLOAT_EQ (params.plain ("send4_level"), -18.5f);
    // An unknown id has to be ignored; the test passes if the call returns.
    host::setPlainParameter (params.tree, "no_such_param", 1.0f);
}
