/*
 * Checks how a spoken add request is split into an effect and a place, and what running it does to
 * the rack. The parser cases feed plain text to a free function; the other tests drive the
 * fixture's host and then read the parameters, the processor's removed list, routes and names, or
 * the hosted slots. Changes are grouped into turns, so the tests count turns after a request and
 * undo them to see the earlier state return. The builtinOnly preference chooses between built-in
 * units and hosted plug-ins and has to be set before the request is run.
 */
#include "ChainHostEnv.h"

#include "ai/SpokenRequests.h"

using namespace zarvik;

namespace
{
TEST (ParseAddRequest, SplitsWhatFromWhere)
{
    struct Case
    {
        // Each row gives a spoken text and the two strings it should split into.
        const char* text;
        const char* what; // empty: void
        const char* where;
    };
    // Results come back in lower case, quoted names included, and "at the top" reads as "start".
    // "the end of the chain" shrinks to "end", but a place relative to another unit keeps its
    // words, so "after the 1176 in the chain" stays whole; only the "right" in front is dropped.
    const Case cases[] {
        { "please can you add a chorus at the end of the chain", "chorus", "end" },
        { "add the compressor right before the de-esser", "compressor", "before the de-esser" },
        { "Put an EQ at the start!", "eq", "start" },
        { "throw a delay after the 1176 in the chain", "delay", "after the 1176 in the chain" },
        { "add a pro-q plugin to my chain", "pro-q", "" },
        { "hey add another reverb effect", "reverb", "" },
        { "stick some tape on", "tape", "" },
        { "add a chorus right after the reverb", "chorus", "after the reverb" },
        { "drop \"Vintage Chorus\" at the top", "vintage chorus", "start" },
        { "add more reverb", "", "" },
        { "add a reverb bus", "", "" },
        { "add the zelvo preset", "", "" },
        { "move slot 2 to slot 5", "", "" },
        { "make it brighter", "", "" },
        { "add", "", "" },
        { "add the", "the", "" }, // an article alone is left as it is
    };
    for (const auto& c : cases)
    {
        const auto r = host::parseAddRequest (c.text);
        // An empty what marks a text the parser must turn down, so where is not looked at and the
        // object checks are skipped.
        if (juce::String (c.what).isEmpty())
        {
            EXPECT_TRUE (r.isVoid()) << c.text;
            continue;
        }
        // The test stops here on a void result, because getProperty on it would only hand back the
        // defaults and hide the real cause.
        ASSERT_TRUE (r.isObject()) << c.text;
        EXPECT_EQ (r.getProperty ("what", {}).toString(), c.what) << c.text;
        EXPECT_EQ (r.getProperty ("where", {}).toString(), c.where) << c.text;
    }
}

//==============================================================================
class SpokenAdds : public test::SpokenRequestEnv
{
};

TEST_F (SpokenAdds, BuiltinModeAddsUnitsOrSaysWhyNot)
{
    ui::PrefsStore::set ("builtinOnly", true);
    // The replies depend on this start state: the first chorus is in, its second copy is free and
    // the EQ is out.
    params.setPlain ("ce1_on", 1.0f);
    params.setPlain ("ce1x2_on", 0.0f);
    params.setPlain ("curve_on", 0.0f);

    // A plain "add" does not take a second copy when the unit is already in. The result still
    // carries a reply, is marked unchanged and leaves no turn.
    const auto present = host->runAddRequest ("add a chorus");
    EXPECT_EQ (reply (present), "KIV CE-1 is already in the rack. Say \"add another\" for a second one.");
    EXPECT_TRUE ((bool) present.getProperty ("unchanged", false));
    EXPECT_EQ (turnCount(), 0u);

    // The word "another" asks for the next free copy. With ce1 in, that is ce1x2, shown to the
    // user as "(2)".
    const auto second = host->runAddRequest ("add another chorus");
    EXPECT_EQ (reply (second), "Added KIV CE-1 (2).");
    EXPECT_EQ (second.getProperty ("module", {}).toString(), "ce1x2");
    EXPECT_EQ (params.plain ("ce1x2_on"), 1.0f);
    // Reading back() needs at least one turn, hence the ASSERT.
    ASSERT_EQ (turnCount(), 1u);
    EXPECT_EQ (host->getTurns().back().request, "add another chorus");
    EXPECT_EQ (host->getTurns().back().reply, "Added KIV CE-1 (2).");

    // "pro-q" reads as the EQ unit.
    EXPECT_EQ (reply (host->runAddRequest ("add a Pro-Q")), "Added KIV Pro Q.");
    EXPECT_EQ (params.plain ("curve_on"), 1.0f);

    // A refusal still answers the user, but the count stays at 2: the second chorus and the EQ.
    const auto phaser = host->runAddRequest ("add a phaser");
    EXPECT_EQ (reply (phaser), "Third Party Plugins is off, so I only use the KIV units, and there isn't a KIV phaser. Turn Third Party Plugins on to use your own plugins.");
    EXPECT_TRUE ((bool) phaser.getProperty ("unchanged", false));
    EXPECT_EQ (turnCount(), 2u);

    // A removed unit comes back, and undo takes it out again.
    processor.removed.add ("ce1x3");
    // With ce1 and ce1x2 both in, the next copy is ce1x3, the one just marked as removed.
    params.setPlain ("ce1x2_on", 1.0f);
    const auto third = host->runAddRequest ("add an extra chorus");
    EXPECT_EQ (third.getProperty ("module", {}).toString(), "ce1x3");
    EXPECT_FALSE (processor.removed.contains ("ce1x3"));
    host->undoLastTurn();
    EXPECT_TRUE (processor.removed.contains ("ce1x3"));
    EXPECT_EQ (params.plain ("ce1x3_on"), 0.0f);

    // Text that is no add request gives void and must not leave a turn open for the next request
    // to fall into.
    EXPECT_TRUE (host->runAddRequest ("make it brighter").isVoid());
    EXPECT_FALSE (host->isTurnOpen());
}

TEST_F (SpokenAdds, BuiltinModePutsAGhostOnASend)
{
    ui::PrefsStore::set ("builtinOnly", true);
    const auto ghost = host->runAddRequest ("add a ghost");
    EXPECT_FALSE (ghost.hasProperty ("error")) << juce::JSON::toString (ghost);
    // The ghost gets an entry in the send routes, which a check of its on switch alone would not
    // show.
    EXPECT_EQ (processor.routes.count ("ghost"), 1u);
    // The caller's reply and the one kept in the turn must be the same words.
    EXPECT_EQ (reply (ghost), host->getTurns().back().reply);
    EXPECT_EQ (host->getTurns().back().request, "add a ghost");
}

TEST_F (SpokenAdds, HostedModeAddsAListedPluginAndMovesSlots)
{
    // Hosted requests are matched against listed names; further down "add a kazoo", which is not
    // listed, comes back void.
    listed ("Vintage Chorus");
    listed ("Zeta Tone");
    const auto first = host->runAddRequest ("add vintage chorus at the start");
    EXPECT_FALSE (first.hasProperty ("error")) << juce::JSON::toString (first);
    // Spoken slots count from 1 and rack slots from 0, so the first plug-in is at index 0. The
    // null check has to come before getName.
    ASSERT_NE (rack.slotInstance (0), nullptr);
    EXPECT_EQ (rack.slotInstance (0)->getName(), "Vintage Chorus");
    EXPECT_TRUE (reply (first).isNotEmpty());
    ASSERT_EQ (turnCount(), 1u);
    EXPECT_EQ (host->getTurns().back().request, "add vintage chorus at the start");

    host->runAddRequest ("add zeta tone");
    ASSERT_NE (rack.slotInstance (1), nullptr);
    EXPECT_LT (rack.slotOrder (0), rack.slotOrder (1));

    // Slot 2 is index 1, Zeta Tone. The move changes slotOrder only: both plug-ins keep their
    // index, and index 1 now sorts before index 0.
    const auto moved = host->runAddRequest ("move slot 2 to slot 1");
    EXPECT_TRUE ((bool) moved.getProperty ("moved", false));
    EXPECT_EQ (reply (moved), "Moved Zeta Tone to slot 1.");
    EXPECT_LT (rack.slotOrder (1), rack.slotOrder (0));
    EXPECT_EQ (turnCount(), 3u);

    // "slot 0" is no slot: nothing moves and, with no add verb, the text is not ours.
    EXPECT_TRUE (host->runAddRequest ("move slot 0 to slot 5").isVoid());
    EXPECT_TRUE (host->runAddRequest ("add a kazoo").isVoid());
    // Still two adds and one move, as the two void requests added nothing.
    EXPECT_EQ (turnCount(), 3u);
    EXPECT_FALSE (host->isTurnOpen());

    // The void requests left no turn behind, so the newest one to undo is the move.
    host->undoLastTurn();
    EXPECT_LT (rack.slotOrder (0), rack.slotOrder (1));
}

//==============================================================================
TEST_F (SpokenAdds, TurnOffKindsTakesUnitsOutAndEmptiesTheirSends)
{
    // These are switched off first so that the count of 2 below comes only from the two units
    // turned on next.
    for (const char* key : { "verb224", "verb224x3", "verb224x4", "lumenx2", "lumenx3", "lumenx4", "ghost", "ghostx2", "ghostx3", "ghostx4" })
        params.setPlain (juce::String (key) + "_on", 0.0f);
    params.setPlain ("lumen_on", 1.0f);
    params.setPlain ("verb224x2_on", 1.0f);
    params.setPlain ("spool_on", 1.0f);
    // Routes hold send numbers from 1 while names is indexed from 0, so send 2 is names[1],
    // "Reverb".
    processor.routes = { { "verb224x2", 2 } };
    processor.names = { "SEND A", "Reverb", "SEND C", "SEND D" };

    // The turn is opened here, so turnOffKinds works inside it and endTurn closes it; the whole
    // removal is then one undo step.
    host->beginTurn ("take the reverb out");
    EXPECT_EQ (host->turnOffKinds ({ "reverb" }), 2);
    host->endTurn ("Done.");

    EXPECT_EQ (params.plain ("lumen_on"), 0.0f);
    EXPECT_EQ (params.plain ("verb224x2_on"), 0.0f);
    // The spool is not of the reverb kind and has to stay in.
    EXPECT_EQ (params.plain ("spool_on"), 1.0f);
    EXPECT_TRUE (processor.routes.empty());
    // An emptied send gets its standard name back in place of "Reverb".
    EXPECT_EQ (processor.names[1], "SEND B");
    // verb224 was already off, so it is not part of the returned 2, yet it is marked as removed
    // too.
    for (const char* key : { "lumen", "verb224x2", "verb224" })
        EXPECT_TRUE (processor.removed.contains (key)) << key;
    ASSERT_EQ (turnCount(), 1u);

    // One undo has to bring back switches, route, send name and removed marks together.
    host->undoLastTurn();
    EXPECT_EQ (params.plain ("lumen_on"), 1.0f);
    EXPECT_EQ (params.plain ("verb224x2_on"), 1.0f);
    EXPECT_EQ (processor.routes, (std::map<juce::String, int> { { "verb224x2", 2 } }));
    EXPECT_EQ (processor.names[1], "Reverb");
    EXPECT_TRUE (processor.removed.isEmpty());
}

TEST_F (SpokenAdds, TurnOffKindsWithoutKnownKindsChangesNothing)
{
    params.setPlain ("lumen_on", 1.0f);
    // An empty list matches no kind; it does not mean all kinds.
    EXPECT_EQ (host->turnOffKinds ({}), 0);
    EXPECT_EQ (host->turnOffKinds ({ "kazoo", "Reverb" }), 0); // kind words are exact
    EXPECT_EQ (params.plain ("lumen_on"), 1.0f);
    EXPECT_TRUE (processor.removed.isEmpty());
    // With nothing to switch off, no turn may be opened, or it would stay open with nobody to end
    // it.
    EXPECT_FALSE (host->isTurnOpen());
    EXPECT_EQ (turnCount(), 0u);
}

TEST_F (SpokenAdds, TurnOffKindsOpensATurnOfItsOwnWhenNoneIsOpen)
{
    params.setPlain ("ce1_on", 1.0f);
    EXPECT_EQ (host->turnOffKinds ({ "chorus" }), 1);
    EXPECT_EQ (params.plain ("ce1_on"), 0.0f);
    // The turn that turnOffKinds opens for itself is left open, so the caller has to end it before
    // undoing.
    ASSERT_TRUE (host->isTurnOpen());
    EXPECT_EQ (host->getTurns().back().request, "Manual AI tool call");
    host->endTurn ({});
    host->undoLastTurn();
    EXPECT_EQ (params.plain ("ce1_on"), 1.0f);
    EXPECT_FALSE (processor.removed.contains ("ce1"));
}

} // namespace
