/*
 * Checks spoken requests about buses and send levels, from parsing the text to the changed state
 * and its undo. parseBusRequest turns a text into an action, a target and details; runBusRequest
 * carries such a text out, while runSendLevelCommand handles louder and quieter requests. Texts
 * meant for neither must come back void and leave no turn, so that another handler can have them.
 * Built-in mode works on the processor's routes and parameters, hosted mode on the rack's named
 * buses.
 */
#include "ChainHostEnv.h"

#include "ai/SpokenRequests.h"

using namespace zarvik;

namespace
{
// Flattens the items into one string such as "reverb x2, delay x1", so a table row can state them
// in a single column.
juce::String busItemsText (const juce::var& items)
{
    juce::StringArray parts;
    // A request for one kind of bus has no array here, which gives the empty string those rows
    // expect.
    if (const auto* list = items.getArray())
        for (const auto& item : *list)
            parts.add (item.getProperty ("effect", {}).toString() + " x" + item.getProperty ("count", {}).toString());
    return parts.joinIntoString (", ");
}

//==============================================================================
TEST (ParseBusRequest, ReadsActionTargetCountAndName)
{
    struct Case
    {
        const char* text;
        const char* action; // empty: void
        const char* target;
        int count;          // add only
        const char* name;   // other actions only
        const char* items;  // add with several parts only
    };
    // "two", "3" and "a couple of" are counts, and no number means 1. A bus with no effect named
    // is "blank", and an effect after "with" wins over the one before "bus", so "a reverb bus with
    // chorus" targets the chorus. With several parts, target and count repeat the first. Putting
    // an effect on an existing bus, or asking for more of it there, is not a bus request and gives
    // void.
    const Case cases[] {
        { "add two reverb buses", "add", "reverb", 2, "", "" },
        { "add a reverb bus and a delay bus", "add", "reverb", 1, "", "reverb x1, delay x1" },
        { "add 3 buses", "add", "blank", 3, "", "" },
        { "create a new send bus", "add", "blank", 1, "", "" },
        { "add a bus with a plate on it", "add", "plate", 1, "", "" },
        { "add a reverb bus with chorus", "add", "chorus", 1, "", "" },
        { "add a couple of delay buses", "add", "delay", 2, "", "" },
        { "Add reverb, delay and chorus buses!", "add", "reverb", 1, "", "reverb x1, delay x1, chorus x1" },
        { "give me two reverb buses and a delay bus", "add", "reverb", 2, "", "reverb x2, delay x1" },
        { "add the slapback bus please", "add", "slapback", 1, "", "" },
        { "add a reverb on the vocal bus", "", "", 0, "", "" },
        { "add more reverb to the bus", "", "", 0, "", "" },
        { "send more reverb to the bus", "", "", 0, "", "" },
        { "add a reverb", "", "", 0, "", "" },
        { "delete all buses", "delete", "all", 0, "all buses", "" },
        { "turn off the delay bus", "off", "delay", 0, "delay", "" },
        { "turn the delay bus off", "off", "delay", 0, "turn delay", "" },
        { "turn the reverb bus on", "on", "reverb", 0, "turn reverb", "" },
        { "unmute the reverb bus", "on", "reverb", 0, "reverb", "" },
        { "mute the chorus bus", "off", "chorus", 0, "chorus", "" },
        { "remove the empty bus", "delete", "blank", 0, "empty", "" },
        { "kill the vox space bus", "delete", "kill vox space", 0, "kill vox space", "" }, // "kill" is no name word
        { "turn the buses back on", "on", "all", 0, "turn buses on", "" },
        { "", "", "", 0, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto r = host::parseBusRequest (c.text);
        // An empty action marks a text that must be turned down.
        if (juce::String (c.action).isEmpty())
        {
            EXPECT_TRUE (r.isVoid()) << c.text;
            continue;
        }
        ASSERT_TRUE (r.isObject()) << c.text;
        EXPECT_EQ (r.getProperty ("action", {}).toString(), c.action) << c.text;
        EXPECT_EQ (r.getProperty ("target", {}).toString(), c.target) << c.text;
        if (juce::String (c.action) == "add")
        {
            EXPECT_EQ ((int) r.getProperty ("count", {}), c.count) << c.text;
            // The fallback of 1 tells a name that is present but void from one that is absent,
            // which would return the 1.
            EXPECT_TRUE (r.hasProperty ("name") && r.getProperty ("name", 1).isVoid()) << c.text;
            EXPECT_EQ (busItemsText (r.getProperty ("items", {})), c.items) << c.text;
        }
        else
        {
            // The name keeps words the parser did not strip, such as "turn delay" from "turn the
            // delay bus off", while the target is already the plain "delay".
            EXPECT_EQ (r.getProperty ("name", {}).toString(), c.name) << c.text;
            EXPECT_FALSE (r.hasProperty ("count")) << c.text;
        }
    }
}

TEST (ParseBusRequest, ContainsAnyWordReadsOnlyTheFirstEntries)
{
    // The entries carry their own spaces, so they match whole words only, and the text has to be
    // padded with spaces in the same way.
    const char* const words[] { " bus ", " sends " };
    EXPECT_TRUE (host::containsAnyWord (" the bus ", words, 1));
    // " sends " is the second entry, and with a count of 1 it must not be looked at.
    EXPECT_FALSE (host::containsAnyWord (" two sends ", words, 1));
    EXPECT_TRUE (host::containsAnyWord (" two sends ", words, 2));
    EXPECT_FALSE (host::containsAnyWord (" the BUS ", words, 2)); // case-sensitive
}

//==============================================================================
class SpokenBuses : public test::SpokenRequestEnv
{
};

TEST_F (SpokenBuses, TextsThatAreNotBusRequestsOpenNoTurn)
{
    // Both modes are tried, because the handlers take different paths in each.
    for (const bool builtin : { false, true })
    {
        ui::PrefsStore::set ("builtinOnly", builtin);
        for (const char* text : { "make it brighter", "add more reverb to the bus", "turn the reverb longer" })
        {
            // Neither handler may claim these texts; even "turn the reverb longer", with its verb
            // and effect, is not about a level.
            EXPECT_TRUE (host->runBusRequest (text).isVoid()) << text;
            EXPECT_TRUE (host->runSendLevelCommand (text).isVoid()) << text;
        }
        EXPECT_FALSE (host->isTurnOpen());
        EXPECT_EQ (turnCount(), 0u);
    }
}

TEST_F (SpokenBuses, BuiltinModeMakesAndSwitchesSendsInOneTurnEach)
{
    ui::PrefsStore::set ("builtinOnly", true);
    const auto added = host->runBusRequest ("add a reverb bus");
    EXPECT_EQ (reply (added), "I made a Reverb bus, at half volume.") << juce::JSON::toString (added);
    // The new bus takes send 1 and puts the lumen unit on it as the reverb.
    EXPECT_EQ (processor.routes, (std::map<juce::String, int> { { "lumen", 1 } }));
    ASSERT_EQ (turnCount(), 1u);
    EXPECT_EQ (host->getTurns().back().request, "add a reverb bus");
    EXPECT_EQ (host->getTurns().back().reply, reply (added));
    EXPECT_FALSE (host->isTurnOpen());

    const auto off = host->runBusRequest ("turn off the reverb bus");
    EXPECT_EQ (reply (off), "Turned off the Reverb bus.");
    // Turning a bus off bypasses its send; the route remains, so it can be switched on again.
    EXPECT_EQ (params.plain ("send1_bypass"), 1.0f);
    EXPECT_EQ (turnCount(), 2u);

    // A failure's text is the reply, and a turn that changed nothing leaves no entry.
    const auto missing = host->runBusRequest ("delete the kazoo bus");
    EXPECT_EQ (reply (missing), "I don't see a kazoo bus.");
    EXPECT_EQ (reply (missing), missing.getProperty ("error", {}).toString());
    EXPECT_EQ (turnCount(), 2u);

    // Turns are undone newest first: the bypass goes, then the bus itself.
    host->undoLastTurn();
    EXPECT_EQ (params.plain ("send1_bypass"), 0.0f);
    host->undoLastTurn();
    EXPECT_TRUE (processor.routes.empty());
}

TEST_F (SpokenBuses, HostedModeMakesAndDeletesHostedBuses)
{
    // builtinOnly is not set here, so the request works on the hosted rack.
    const auto added = host->runBusRequest ("add 2 buses");
    EXPECT_FALSE (added.hasProperty ("error")) << juce::JSON::toString (added);
    EXPECT_TRUE (reply (added).isNotEmpty());
    EXPECT_TRUE (rack.busName[0].isNotEmpty());
    EXPECT_TRUE (rack.busName[1].isNotEmpty());
    // The third name shows that exactly the two requested buses were made.
    EXPECT_TRUE (rack.busName[2].isEmpty());
    ASSERT_EQ (turnCount(), 1u);
    EXPECT_EQ (host->getTurns().back().request, "add 2 buses");

    // Both deletions share one turn, which is why a single undo brings the two names back.
    const auto deleted = host->runBusRequest ("delete all buses");
    EXPECT_FALSE (deleted.hasProperty ("error")) << juce::JSON::toString (deleted);
    EXPECT_TRUE (rack.busName[0].isEmpty() && rack.busName[1].isEmpty());
    EXPECT_EQ (turnCount(), 2u);

    host->undoLastTurn();
    EXPECT_TRUE (rack.busName[0].isNotEmpty() && rack.busName[1].isNotEmpty());
}

//==============================================================================
TEST_F (SpokenBuses, SendLevelsStepByThreeWithinTheirLimits)
{
    ui::PrefsStore::set ("builtinOnly", true);
    // The reverb sits on send 2 under a name of its own and the spool on send 3 under a standard
    // one, so the rows can reach a send by effect, by name or by letter.
    processor.routes = { { "lumen", 2 }, { "spool", 3 } };
    params.setPlain ("lumen_on", 1.0f);
    params.setPlain ("spool_on", 1.0f);
    processor.names = { "SEND A", "Vox Space", "SEND C", "SEND D" };

    struct Case
    {
        const char* text;
        const char* param;
        float start;
        int send;
        float level;
        const char* reply;
    };
    // One request moves a send by 3 dB within -60 to 6: -20 gives -17, -58 stops at -60 and not
    // -61, and 5 stops at 6 and not 8. "Too loud" means down, and "echo" finds the spool.
    const Case cases[] {
        { "turn the reverb up", "send2_level", -20.0f, 2, -17.0f, "Turned the Vox Space send up to -17.0 dB." },
        { "the reverb is too loud", "send2_level", -58.0f, 2, -60.0f, "Turned the Vox Space send down to -60.0 dB." },
        { "more vox space", "send2_level", 5.0f, 2, 6.0f, "Turned the Vox Space send up to 6.0 dB." },
        { "turn send c up", "send3_level", -10.0f, 3, -7.0f, "Turned the SEND C send up to -7.0 dB." },
        { "less echo please", "send3_level", -10.0f, 3, -13.0f, "Turned the SEND C send down to -13.0 dB." },
    };
    for (const auto& c : cases)
    {
        // Several rows share a parameter, so each sets its own start and does not depend on the
        // row before.
        params.setPlain (c.param, c.start);
        // Turns add up over the loop, so each row compares with the count just before it.
        const auto before = turnCount();
        const auto result = host->runSendLevelCommand (c.text);
        EXPECT_EQ ((int) result.getProperty ("send", {}), c.send) << c.text;
        EXPECT_NEAR ((float) result.getProperty ("level_db", {}), c.level, 1.0e-4f) << c.text;
        EXPECT_NEAR (params.plain (c.param), c.level, 1.0e-4f) << c.text;
        EXPECT_EQ (reply (result), c.reply) << c.text;
        EXPECT_EQ (turnCount(), before + 1) << c.text;
        EXPECT_EQ (host->getTurns().back().request, c.text);
    }

    // Up at the top changes nothing and keeps no turn.
    const auto before = turnCount();
    EXPECT_EQ (reply (host->runSendLevelCommand ("turn the reverb up")), "Turned the Vox Space send up to 6.0 dB.");
    EXPECT_EQ (turnCount(), before);

    // In turn: both directions at once, no direction, a length and not a level, an add request,
    // and no effect or send named.
    for (const char* text : { "more and less reverb", "reverb", "turn the reverb longer", "add more reverb", "turn it up" })
        EXPECT_TRUE (host->runSendLevelCommand (text).isVoid()) << text;

    // Hosted mode leaves the very text that worked above to others.
    ui::PrefsStore::set ("builtinOnly", false);
    EXPECT_TRUE (host->runSendLevelCommand ("turn the reverb up").isVoid());
}

TEST_F (SpokenBuses, AUnitsMixStepsByATenthAndIsUndone)
{
    ui::PrefsStore::set ("builtinOnly", true);
    // The chorus is switched on without being given a send here, so "more chorus" moves the unit's
    // own mix.
    params.setPlain ("ce1_on", 1.0f);
    params.setPlain ("ce1_mix", 0.5f);

    const auto up = host->runSendLevelCommand ("more chorus");
    EXPECT_EQ (up.getProperty ("unit", {}).toString(), "ce1");
    EXPECT_NEAR (params.plain ("ce1_mix"), 0.6f, 1.0e-4f);
    // The value text is taken from the parameter itself, so the test does not depend on how a mix
    // is written out.
    EXPECT_EQ (reply (up), "Turned the KIV CE-1's mix up to " + params.tree.getParameter ("ce1_mix")->getCurrentValueAsText() + ".");
    ASSERT_FALSE (host->getTurns().empty());
    EXPECT_EQ (host->getTurns().back().changeLines, juce::StringArray ("KIV CE-1 mix " + params.tree.getParameter ("ce1_mix")->getCurrentValueAsText()));

    // 0.05 less 0.1 would be negative, so the mix stops at 0.
    params.setPlain ("ce1_mix", 0.05f);
    host->runSendLevelCommand ("less chorus");
    EXPECT_NEAR (params.plain ("ce1_mix"), 0.0f, 1.0e-6f);

    host->undoLastTurn();
    EXPECT_NEAR (params.plain ("ce1_mix"), 0.05f, 1.0e-6f);
    // The first turn remembers the mix from before its own step, so this gives 0.5 and not the
    // 0.05 set by hand in between.
    host->undoLastTurn();
    EXPECT_NEAR (params.plain ("ce1_mix"), 0.5f, 1.0e-6f);

    // A kind that is neither on a send nor switched on.
    params.setPlain ("spool_on", 0.0f);
    params.setPlain ("echo201_on", 0.0f);
    const auto before = host->getTurns().size();
    const auto none = host->runSendLevelCommand ("turn the delay up");
    EXPECT_TRUE ((bool) none.getProperty ("unchanged", false));
    EXPECT_EQ (reply (none), "There's no delay in the rack yet. Say \"add a delay\" and I'll put one on a send.");
    EXPECT_EQ (host->getTurns().size(), before);
    EXPECT_FALSE (host->isTurnOpen());
}

} // namespace
