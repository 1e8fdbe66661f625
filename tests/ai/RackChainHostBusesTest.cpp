/*
 * Drives the host's bus tools on a rack of scripted plug-ins: adding, renaming, switching,
 * deleting and undoing send buses. A test usually lists or loads plug-ins, runs a tool call inside
 * a turn, and then compares the JSON result with the state the rack really holds and with the
 * turn's change lines. The wording of the turn's request is an input too, since "more reverb" and
 * "less reverb" give different results for the same arguments. Bus names exist in two forms: the
 * stored one, such as "Verb Bus" or "=Lead Space", and the shown one, such as "Reverb Bus" or
 * "Lead Space".
 */
#include "ChainHostEnv.h"

#include <limits>

using namespace zarvik;
using test::ShownParam;

namespace
{
// Turns a normalised value into whole percent, so 0.3 reads "30%". The chorus result "plugin Mix
// 50%" is a text in this form.
juce::String percentText (float v)
{
    return juce::String (juce::roundToInt (100.0f * v)) + "%";
}

// Shared set-up for the bus tests: plug-ins with a known wet control, turn handling, and
// ready-made buses.
class BusTools : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already uses the host.
        ChainHostEnv::SetUp();
        // The tests read parameters straight after a tool call and run no timer ticks, so a
        // gliding value would still be at its old position.
        host->glidesEnabled = false;
    }

    /** A time or modulation plug-in listed under a name, with a dry/wet control. */
    juce::PluginDescription wetPlugin (const juce::String& name, const juce::String& mixName = "Mix")
    {
        // The mix control must stay second, as mixOf reads index 1. It starts at 0.3, so a later
        // reading of 1.0 or 0.5 shows that the bus tool set it.
        return shownPlugin (name, { { "size", "Size", "%", percentText, 0.5f }, { "mix", mixName, "%", percentText, 0.3f } });
    }

    // Lists one plug-in for each effect kind the tools know, in the order reverb, delay, chorus.
    // The returned descriptions are dropped because only the listing matters; nothing is loaded
    // into a slot yet.
    void listCandidates()
    {
        wetPlugin ("ValhallaVintageVerb");
        wetPlugin ("H-Delay");
        wetPlugin ("kHs Chorus");
    }

    juce::var addBus (std::initializer_list<std::pair<const char*, juce::var>> pairs) { return host->callTool ("add_bus", args (pairs)); }

    // Wraps a call in a complete turn, so that its change lines and undo data can be read from the
    // host afterwards. It hands back the call's own result, not the entry that ends the turn.
    juce::var inTurn (const juce::String& request, const std::function<juce::var()>& call)
    {
        host->beginTurn (request);
        auto result = call();
        host->endTurn ("done");
        return result;
    }

    // Builds the "buses" argument: an array of effect and count objects in the order given, which
    // is also the order in which the buses are made.
    static juce::var list (std::initializer_list<std::pair<const char*, int>> entries)
    {
        juce::Array<juce::var> made;
        for (const auto& [effect, count] : entries)
            made.add (args ({ { "effect", effect }, { "count", count } }));
        return made;
    }

    /** A bus with a plug-in on it, named as bus creation names it. */
    void busWith (int bus, int slot, const juce::String& plugin, const juce::String& stored)
    {
        // A failed ASSERT returns from this helper only, and the calling test carries on without
        // the plug-in in its slot.
        ASSERT_TRUE (load (slot, wetPlugin (plugin))) << lastError;
        rack.setBus (slot, bus);
        rack.busName[(size_t) bus] = stored;
        // The known start level makes nudges easy to check: one step of 3 dB up from here is -17.
        rack.setBusSendDb (bus, -20.0f);
    }

    float mixOf (int slot) { return hostedParam (slot, 1).getValue(); }

    static juce::String replyOf (const juce::var& result) { return result.getProperty ("reply", {}).toString(); }

    /** Every field of every bus, to compare before and after an undo. */
    juce::String busFields() const
    {
        // Levels are written with three decimals and the four switches as one digit each, so two
        // snapshots can be compared as plain strings and a difference shows which bus and field it
        // is in.
        juce::String text;
        for (int bus = 0; bus < host::HostedRack::numBuses; ++bus)
            text << rack.busName[(size_t) bus] << "|" << juce::String (rack.busSendDb (bus), 3) << "|" << juce::String (rack.busReturnDb (bus), 3) << "|"
                 << (int) rack.busPre[(size_t) bus].load() << (int) rack.busMute[(size_t) bus].load() << (int) rack.busSolo[(size_t) bus].load()
                 << (int) rack.busBypassed[(size_t) bus].load() << "\n";
        return text;
    }
};
} // namespace

//==============================================================================
TEST_F (BusTools, NoArgumentsMakeOneBlankBus)
{
    const auto result = inTurn ("add a bus", [this] { return addBus ({}); });
    // The whole JSON is compared, so the order of the properties counts as well as their values. A
    // single bus is reported both at the top level and in "buses".
    EXPECT_EQ (juce::JSON::toString (result, true),
               R"({"bus": 0, "name": "Blank Bus", "send_db": -12.0, "buses": [{"bus": 0, "name": "Blank Bus", "send_db": -12.0}], "count": 1, "asked": 1, "reply": "I added a bus."})");
    // The rack stores the short form "Blank"; the word "Bus" is added when the name is shown.
    EXPECT_EQ (rack.busName[0], "Blank");
    EXPECT_NEAR (rack.busSendDb (0), -12.0f, 1.0e-3f);
    EXPECT_EQ (host->getTurns().back().changeLines, juce::StringArray ({ "Bus 'Blank Bus' added (empty, send -12.0 dB)" }));
}

TEST_F (BusTools, CountsAreClampedAndAShortfallIsReported)
{
    // Counts are held between 1 and 8: 0 and -4 both make one bus, and 20 makes eight.
    const struct { juce::var count; int made; const char* reply; } cases[] = {
        { 0, 1, "I added a bus." },
        { -4, 1, "I added a bus." },
        { 3, 3, "I added 3 buses." },
        { 20, 8, "I added 8 buses." },
    };
    for (const auto& c : cases)
    {
        // Frees the buses made by the case before; otherwise the count of 20 would find three
        // already taken and make five. The last case is left in place on purpose for the check
        // after the loop.
        rack.resetBuses();
        const auto result = inTurn ("buses", [&] { return addBus ({ { "count", c.count } }); });
        EXPECT_EQ ((int) result["count"], c.made) << (int) c.count;
        EXPECT_EQ (replyOf (result), c.reply) << (int) c.count;
    }

    // All eight are in use now: nothing more is made.
    EXPECT_EQ (errorOf (inTurn ("one more", [this] { return addBus ({}); })), "All 8 send buses are in use; remove one first");

    listCandidates();
    rack.resetBuses();
    // A name alone marks a bus as in use, so six names leave two buses free.
    for (int bus = 0; bus < 6; ++bus)
        rack.busName[(size_t) bus] = "Blank";
    // Three buses are asked for and two fit. The list is worked through in order, so both reverbs
    // are made and the delay gets nothing.
    const auto partial = inTurn ("two reverbs and a delay", [this] { return addBus ({ { "buses", list ({ { "reverb", 2 }, { "delay", 1 } }) } }); });
    EXPECT_EQ (replyOf (partial), "I added 2 Reverb Buses. (Only 2 of 3: All 8 send buses are in use; remove one first)");
    EXPECT_EQ ((int) partial["asked"], 3);
    // The top-level "bus" belongs to a result with a single bus; here two were made.
    EXPECT_FALSE (partial.hasProperty ("bus"));
}

TEST_F (BusTools, KindsAndNamedPlugInsMakeTheirBuses)
{
    listCandidates();
    // The control is labelled "Dry/Wet" here rather than "Mix", and must still be found and turned
    // fully up.
    wetPlugin ("KIV Peakcatcher V2", "Dry/Wet");
    // The preference takes the place of the built-in reverb send of -24 dB, which the send level
    // test sees.
    ui::PrefsStore::set ("defaultVerbSendDb", -20.0);
    const auto result = inTurn ("buses", [this] {
        // Mixes the ways to name an effect: a plural kind, a synonym, a plug-in's full name, a
        // plain kind, and an empty text for a blank bus.
        return addBus ({ { "buses", list ({ { "reverbs", 1 }, { "echo", 1 }, { "KIV Peakcatcher V2", 2 }, { "chorus", 1 }, { "", 1 } }) } });
    });
    EXPECT_EQ (replyOf (result), "I added a Reverb Bus, a Delay Bus, 2 Peakcatcher Buses, a Chorus Bus and a bus.");
    // Kinds are stored under fixed names, while a bus named after its plug-in gets a leading "=".
    // The name loses "KIV" and "V2", and the second bus of that name gets a " 2" so the two can be
    // told apart.
    const struct { int bus; const char* stored; const char* plugin; float sendDb; } made[] = {
        { 0, "Verb Bus", "ValhallaVintageVerb", -20.0f }, { 1, "Delay Bus", "H-Delay", -17.0f },   { 2, "=Peakcatcher Bus", "KIV Peakcatcher V2", -12.0f },
        { 3, "=Peakcatcher Bus 2", "KIV Peakcatcher V2", -12.0f }, { 4, "Chorus Bus", "kHs Chorus", -18.0f }, { 5, "Blank", "", -12.0f },
    };
    for (const auto& m : made)
    {
        EXPECT_EQ (rack.busName[(size_t) m.bus], m.stored);
        EXPECT_NEAR (rack.busSendDb (m.bus), m.sendDb, 1.0e-3f) << m.stored;
        EXPECT_NEAR (rack.busReturnDb (m.bus), 0.0f, 1.0e-3f) << m.stored;
        int slot = -1;
        // Looks up the slot from the bus, since the test does not assume which slot the host
        // picked. Empty slots are skipped, and -1 is left when no plug-in sits on the bus.
        for (int s = 0; s < host::HostedRack::numSlots; ++s)
            if (rack.slotInstance (s) != nullptr && rack.slotBus (s) == m.bus)
                slot = s;
        // A blank bus must have no plug-in at all, so the checks on name and mix below do not
        // apply to it.
        if (juce::String (m.plugin).isEmpty())
        {
            EXPECT_EQ (slot, -1);
            continue;
        }
        ASSERT_GE (slot, 0) << m.stored;
        EXPECT_EQ (rack.slotInstance (slot)->getName(), m.plugin);
        EXPECT_FLOAT_EQ (mixOf (slot), 1.0f) << m.stored; // fully wet through the plug-in's own control
    }
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("Bus 'Peakcatcher Bus 2': KIV Peakcatcher V2 100% wet, send -12.0 dB"));
    // The preset library holds saved ValhallaVintageVerb settings, which the new reverb takes.
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("Bus 'Verb Bus': ValhallaVintageVerb 100% wet with his ValhallaVintageVerb settings, send -20.0 dB"));

    // "echoes" is no kind word: it is looked up as a plug-in.
    EXPECT_EQ (errorOf (host->addPluginBus ("echoes", std::nullopt)), "'echoes' is not installed (or can't load here)");
}

TEST_F (BusTools, SendLevelsAreTheDefaultsOrTheLevelTheRackHolds)
{
    listCandidates();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A blank bus keeps -12 dB even when -3 is passed. A missing level gives the kind's default,
    // and so does one that is not a number: -18 for chorus, -24 for reverb. A usable level is
    // taken as given, and 4.0 is held at the top of the range, 0 dB.
    const struct { const char* effect; juce::var sendDb; float held; } cases[] = {
        { "blank", -3.0, -12.0f }, { "chorus", {}, -18.0f }, { "reverb", nan, -24.0f }, { "delay", -30.0, -30.0f }, { "reverb", 4.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Slots are emptied along with the buses, so the second reverb case starts from a clean
        // rack and gets bus 0 again instead of meeting the plug-in of the first.
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        rack.resetBuses();
        // A void level stands for leaving "send_db" out of the arguments, which is a different
        // input from passing a number that cannot be used.
        const auto result = inTurn ("a bus", [&] { return c.sendDb.isVoid() ? addBus ({ { "effect", c.effect } }) : addBus ({ { "effect", c.effect }, { "send_db", c.sendDb } }); });
        EXPECT_FLOAT_EQ ((float) result["send_db"], c.held) << c.effect;
        EXPECT_NEAR (rack.busSendDb (0), c.held, 1.0e-3f) << c.effect;
    }
}

TEST_F (BusTools, AChorusFollowsAReverbOnItsBusOnlyForOneBus)
{
    listCandidates();
    // The flag arrives as the text "TRUE" here and as a real boolean below; both count as set.
    auto result = inTurn ("a reverb bus with chorus", [this] { return addBus ({ { "effect", "reverb" }, { "chorus", "TRUE" } }); });
    ASSERT_TRUE (result["chorus"].isObject()) << juce::JSON::toString (result);
    EXPECT_EQ (juce::JSON::toString (result["chorus"], true), R"({"slot": 1, "plugin": "kHs Chorus", "mix": "plugin Mix 50%"})");
    EXPECT_EQ (rack.slotBus (1), rack.slotBus (0));
    // Being on the same bus is not enough: the chorus needs a higher order than the reverb to
    // process the reverb's output.
    EXPECT_GT (rack.slotOrder (1), rack.slotOrder (0));
    // Half wet, unlike a chorus on a bus of its own, which is set to 1.0, so part of the plain
    // reverb still comes through.
    EXPECT_NEAR (mixOf (1), 0.5f, 0.01f);
    EXPECT_TRUE ((bool) result["his_settings"]);
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("Bus 'Verb Bus': kHs Chorus after ValhallaVintageVerb at 50% mix"));

    // A named plug-in with the chorus flag gets the first installed reverb instead.
    wetPlugin ("Peakcatcher");
    result = inTurn ("peak bus with chorus", [this] { return addBus ({ { "effect", "Peakcatcher" }, { "chorus", true } }); });
    EXPECT_EQ (result["plugin"].toString(), "ValhallaVintageVerb");

    result = inTurn ("two reverb buses", [this] { return addBus ({ { "effect", "reverb" }, { "chorus", true }, { "count", 2 } }); });
    EXPECT_EQ (replyOf (result), "I added 2 Reverb Buses.");
    int choruses = 0;
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot))
            choruses += instance->getName() == "kHs Chorus" ? 1 : 0;
    // The first two requests put one chorus each on their bus. The request for two reverb buses
    // adds none, so the total stays at two.
    EXPECT_EQ (choruses, 2);
}

TEST_F (BusTools, MissingPlugInsAndFullRacksLeaveNoBusBehind)
{
    // Nothing has been listed yet, so every kind fails. For reverb and delay the error names the
    // candidates in the order they are tried.
    EXPECT_EQ (errorOf (host->addBusOfKind ("reverb", false, std::nullopt)),
               "No reverb plugin installed (tried ValhallaVintageVerb, RVerb, ValhallaSupermassive, ValhallaRoom, ValhallaPlate, H-Reverb, Renaissance Reverb, TrueVerb)");
    EXPECT_EQ (errorOf (host->addBusOfKind ("delay", false, std::nullopt)), "No delay plugin installed (tried H-Delay, SuperTap 2-Taps, ValhallaDelay)");
    EXPECT_EQ (errorOf (host->addBusOfKind ("chorus", false, std::nullopt)), "No chorus plugin installed");

    // A plug-in that cannot load here leaves neither a bus nor a slot.
    const auto wide = script ("Silkleveler Wide", [] (test::ScriptedInstance& p) { p.fixedLayout = true; }, 2, 10);
    // The plug-in has to be in the catalogue, or the lookup would already fail with "not
    // installed" and the load would not be reached.
    catalog->list.addType (wide);
    const auto failed = inTurn ("a silk bus", [this] { return host->addPluginBus ("Silkleveler Wide", std::nullopt); });
    EXPECT_EQ (errorOf (failed), "Too many channels for a Zuri slot");
    EXPECT_TRUE (rack.busName[0].isEmpty());
    // A turn in which nothing changed leaves no entry in the history, so there is nothing to undo.
    EXPECT_TRUE (host->getTurns().empty());

    listCandidates();
    // Fills all 16 slots. The candidates are listed just before, so the errors below come from the
    // full rack and not from a missing plug-in.
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        ASSERT_TRUE (load (slot, listed ("Filler " + juce::String (slot))));
    EXPECT_EQ (errorOf (host->addBusOfKind ("reverb", false, std::nullopt)), "All 16 hosted slots are in use");
    EXPECT_EQ (errorOf (host->addPluginBus ("kHs Chorus", std::nullopt)), "All 16 hosted slots are in use");
    EXPECT_TRUE (rack.busName[0].isEmpty());
}

TEST_F (BusTools, ExistingTimeEffectsAreTurnedOrEditedInsteadOfDoubled)
{
    busWith (2, 4, "ValhallaVintageVerb", "Verb Bus");
    // The cases build on each other: "more" raises the send from -20 to -17, and "less" brings it
    // back to -20. Their order matters.
    const struct { const char* request; float sendDb; } nudges[] = { { "more reverb please", -17.0f }, { "less reverb", -20.0f } };
    for (const auto& n : nudges)
    {
        // The arguments are the same both times; the direction comes from the text of the turn's
        // request.
        const auto result = inTurn (n.request, [this] { return addBus ({ { "effect", "reverb" } }); });
        EXPECT_FALSE (result.hasProperty ("error")) << n.request;
        EXPECT_NEAR (rack.busSendDb (2), n.sendDb, 1.0e-3f) << n.request;
    }
    EXPECT_TRUE (rack.busName[0].isEmpty());

    ASSERT_TRUE (load (6, shownPlugin ("Test Delay", { { "fb", "Feedback", "%", percentText, 0.3f }, { "mix", "Mix", "%", percentText, 0.5f } })));
    rack.setBus (6, 3);
    rack.busName[3] = "Delay Bus";
    // Neither the parameter nor the value is in the arguments. Both are taken from the request,
    // where "forty percent" becomes 0.4.
    const auto edited = inTurn ("delay feedback forty percent", [this] { return addBus ({ { "effect", "delay" } }); });
    EXPECT_EQ (edited["param"].toString(), "Feedback");
    EXPECT_NEAR (hostedParam (6, 0).getValue(), 0.4f, 0.01f);
    EXPECT_EQ (edited["note"].toString(), "The Delay Bus is already there: changed it instead of adding a bus");
    EXPECT_TRUE (rack.busName[0].isEmpty());
}

TEST_F (BusTools, AReverbOrderRequestMovesInsteadOfAddingABus)
{
    ASSERT_TRUE (load (0, listed ("Zurimax Comp")));
    ASSERT_TRUE (load (1, wetPlugin ("ValhallaVintageVerb")));
    rack.setPosition (0, 1);
    rack.setPosition (1, 1);
    // The arguments ask for a reverb bus, but the request is about order, so the loaded reverb is
    // moved. The word "compressor" finds the plug-in called "Zurimax Comp".
    const auto result = inTurn ("put the reverb before the compressor", [this] { return addBus ({ { "effect", "reverb" } }); });
    EXPECT_EQ (replyOf (result), "Moved ValhallaVintageVerb in front of compressor.");
    EXPECT_FALSE ((bool) result["unchanged"]);
    for (const auto& name : rack.busName)
        EXPECT_TRUE (name.isEmpty());
}

TEST_F (BusTools, BuiltinModeMakesSendsNotBusTools)
{
    listCandidates();
    // Suitable plug-ins are listed, yet with this preference the result is a route in the
    // processor, with no named bus and slot 0 still free.
    ui::PrefsStore::set ("builtinOnly", true);
    const auto result = inTurn ("a reverb bus", [this] { return addBus ({ { "buses", list ({ { "reverb", 1 } }) } }); });
    EXPECT_EQ (replyOf (result), "I made a Reverb bus, at half volume.");
    EXPECT_EQ (processor.routes.size(), 1u);
    EXPECT_TRUE (rack.busName[0].isEmpty());
    EXPECT_EQ (host->firstFreeSlot(), 0);
    // Restores the preference. The checks above are EXPECTs, which do not leave the test when they
    // fail, so this line is still reached.
    ui::PrefsStore::set ("builtinOnly", false);
}

//==============================================================================
TEST_F (BusTools, RenameCutsUserNamesAndFallsBackToTheKind)
{
    busWith (3, 2, "H-Delay", "=Slapback");
    rack.busName[5] = "Blank";
    const juce::String sixty = juce::String::repeatedString ("abcdef", 10);
    // A name that is blank after trimming falls back to what the bus holds: "Delay Bus" for the
    // one with H-Delay, "Blank" for the one without a plug-in. The null entries mark the long
    // name, whose expected text is worked out in the loop.
    const struct { int bus; juce::String name; const char* stored; const char* shown; } cases[] = {
        { 3, "  ", "Delay Bus", "Delay Bus" },
        { 5, "", "Blank", "Blank Bus" },
        { 5, "  Lead Space ", "=Lead Space", "Lead Space" },
        { 3, sixty, nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto result = inTurn ("rename", [&] { return host->callTool ("rename_bus", args ({ { "bus", c.bus }, { "name", c.name } })); });
        // The cut to 40 characters applies to the name itself, so the stored text has 41 with its
        // "=".
        const juce::String stored = c.stored != nullptr ? juce::String (c.stored) : "=" + sixty.substring (0, 40);
        EXPECT_EQ (rack.busName[(size_t) c.bus], stored);
        EXPECT_EQ (result["name"].toString(), c.shown != nullptr ? juce::String (c.shown) : sixty.substring (0, 40));
    }
    // Bus 0 exists but is not in use, while 8 and -1 lie outside the range; all three give the
    // same error.
    for (const int bus : { 0, 8, -1 })
        EXPECT_EQ (errorOf (host->renameBus (bus, "x")), "No bus " + juce::String (bus));

    // Undo goes back one turn, to the name from the first case, and not to the "=Slapback" the
    // test began with. The failed renames in between do not count.
    EXPECT_EQ (host->undoLastTurnText(), "Undid rename.");
    EXPECT_EQ (rack.busName[3], "Delay Bus");
}

TEST_F (BusTools, TargetsSelectByUserNameKindAndShownName)
{
    busWith (2, 1, "ValhallaVintageVerb", "Verb Bus");
    busWith (5, 2, "ValhallaVintageVerb", "Verb Bus");
    busWith (6, 3, "H-Delay", "=Lead Space");

    // With two reverb buses the shown names are "Reverb Bus 1" and "Reverb Bus 2", so "reverb bus"
    // fits neither. It works further down, where one reverb bus is left.
    EXPECT_EQ (errorOf (host->applyBusAction ("delete", "reverb bus", {})), "No bus called 'reverb bus'");
    EXPECT_EQ (errorOf (host->applyBusAction ("explode", "reverb", {})), "Unknown bus action explode");
    const auto off = host->applyBusAction ("off", "Lead Space", {});
    EXPECT_EQ (replyOf (off), "I turned off the Lead Space.");
    EXPECT_TRUE (rack.busBypassed[6].load());
    // The target can also come in the third argument, and upper or lower case makes no difference.
    EXPECT_EQ (replyOf (host->applyBusAction ("on", "", "LEAD SPACE")), "I turned on the Lead Space.");
    EXPECT_FALSE (rack.busBypassed[6].load());

    // The bare kind selects every bus of that kind, here 2 and 5, and leaves the delay on bus 6
    // alone.
    const auto removed = host->callTool ("delete_bus", args ({ { "target", "reverb" } }));
    EXPECT_EQ (replyOf (removed), "I removed the buses.");
    EXPECT_EQ (juce::JSON::toString (removed["buses"], true), "[2, 5]");
    EXPECT_EQ (removed["names"].toString(), "Reverb Bus 1, Reverb Bus 2");
    EXPECT_TRUE (rack.busName[2].isEmpty() && rack.busName[5].isEmpty());
    EXPECT_EQ (rack.slotInstance (1), nullptr);
    EXPECT_EQ (rack.slotInstance (2), nullptr);

    busWith (4, 1, "ValhallaVintageVerb", "Verb Bus");
    EXPECT_EQ (juce::JSON::toString (host->applyBusAction ("off", "reverb bus", {})["buses"], true), "[4]");
    // Without a target the action covers all buses in use, here 4 and 6, hence the plural reply.
    EXPECT_EQ (replyOf (host->callTool ("bus_power", args ({ { "on", false } }))), "I turned off the buses.");

    rack.resetBuses();
    EXPECT_EQ (errorOf (host->callTool ("bus_power", args ({}))), "There are no buses");
}

TEST_F (BusTools, DeletingAndSwitchingBusesUndoEveryBusField)
{
    busWith (1, 3, "ValhallaVintageVerb", "Verb Bus");
    // Return level, pre, mute and solo are moved off their starting values, so an undo that
    // forgets one of them shows up in the comparison.
    rack.setBusReturnDb (1, -6.0f);
    rack.setBusPre (1, true);
    rack.setBusMute (1, true);
    rack.setBusSolo (1, true);
    const auto before = busFields();

    const auto deleted = inTurn ("delete the reverb bus", [this] { return host->callTool ("delete_bus", args ({ { "bus", 1 } })); });
    EXPECT_EQ (juce::JSON::toString (deleted, true), R"({"bus": 1, "deleted": "Reverb Bus", "plugins_removed": 1})");
    EXPECT_TRUE (host->getTurns().back().changeLines.contains ("Deleted Reverb Bus (1 plugin)"));
    // Makes sure the snapshot does react to the deletion; without this the equality after the undo
    // would prove little.
    EXPECT_NE (busFields(), before);
    host->undoLastTurn();
    EXPECT_EQ (busFields(), before);
    EXPECT_EQ (rack.slotBus (3), 1);

    // With no "on" argument, bus_power switches the buses off.
    inTurn ("switch the buses off", [this] { return host->callTool ("bus_power", args ({})); });
    EXPECT_TRUE (rack.busBypassed[1].load());
    host->undoLastTurn();
    EXPECT_EQ (busFields(), before);

    for (const int bus : { 0, 9 })
        EXPECT_EQ (errorOf (host->deleteBus (bus)), "No bus " + juce::String (bus));
}

TEST_F (BusTools, ATimeEffectWordReusesTheBusThatDoesIt)
{
    busWith (2, 1, "ValhallaVintageVerb", "Verb Bus");
    // The level carries over from case to case: the bare word leaves -20, "more" gives -17, and
    // "less" returns to -20.
    const struct { const char* request; float sendDb; bool unchanged; } cases[] = {
        { "reverb", -20.0f, true }, { "more reverb", -17.0f, false }, { "less reverb", -20.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto result = inTurn (c.request, [this] { return host->addEffectBus ("reverb"); });
        // In this result "bus" holds the shown name, whereas add_bus puts the bus number there.
        EXPECT_EQ (result["bus"].toString(), "Reverb Bus");
        // The test looks at whether the property is present, not at its value: it is left out when
        // the send was changed.
        EXPECT_EQ (result.hasProperty ("unchanged"), c.unchanged) << c.request;
        EXPECT_NEAR (rack.busSendDb (2), c.sendDb, 1.0e-3f) << c.request;
    }
    // One step down from -58 would be -61, so this checks that the send stops at -60.
    rack.setBusSendDb (2, -58.0f);
    inTurn ("less reverb", [this] { return host->addEffectBus ("reverb"); });
    EXPECT_NEAR (rack.busSendDb (2), -60.0f, 1.0e-3f);
    EXPECT_EQ (inTurn ("reverb", [this] { return host->addEffectBus ("reverb"); })["note"].toString(),
               "The Reverb Bus already does this: nothing added. Raise its send for more.");

    // A plug-in named by the user goes on a bus of its own.
    wetPlugin ("Zurimax Hall Verb");
    // The name contains "Verb" and a reverb bus is already there, but a full plug-in name wins
    // over the kind, so a new bus is made.
    const auto own = inTurn ("zurimax hall verb", [this] { return host->addEffectBus ("Zurimax Hall Verb"); });
    EXPECT_EQ (own["name"].toString(), "Zurimax Hall Verb Bus");
}
