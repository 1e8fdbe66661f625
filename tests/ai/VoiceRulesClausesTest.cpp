/*
 * Checks how an utterance is cut into clauses and how those clauses become parameter steps, preset
 * loads, questions or phrase actions. The first two tests call the word tables and text helpers
 * directly. The others send text through type() and compare the returned route, reply and changed
 * flag with the state left in host, intent, rules and history. That state carries over between
 * type() calls within a test, because follow-ups such as "more" read rules.lastModule or
 * rules.lastRequests from the utterance before. Order therefore matters inside a test, and several
 * cases reset the parameters or the remembered module first.
 */
#include "ai/VoiceRulesTestSupport.h"

#include "presets/ArtistCatalog.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
using WholePath = test::WholePathFixture;
} // namespace

// Pins the table sizes, so adding or dropping a word means updating the matching number here.
TEST (VoiceRulesClauseWords, TablesHaveTheirCounts)
{
    const auto& w = clauseWords();
    EXPECT_EQ (w.followUps.size(), 73u);
    EXPECT_EQ (w.controlStopWords.size(), 60u);
    EXPECT_EQ (w.loadPrefixes.size(), 8u);
    EXPECT_EQ (w.loadSuffixes.size(), 5u);
    EXPECT_EQ (w.separators.size(), 9u);
    EXPECT_EQ (w.leadIns.size(), 12u);
    EXPECT_EQ (w.valueLeadIns.size(), 4u);
    EXPECT_EQ (w.grit.size(), 24u);
    // The cut field must equal the length of its own text. Editing a suffix without its number
    // would take the wrong count of characters off a load name.
    for (const auto& suffix : w.loadSuffixes)
        EXPECT_EQ ((int) std::strlen (suffix.text), suffix.cut) << suffix.text;
    // Stops the test on a null array, because the next line dereferences it.
    ASSERT_NE (artistCatalog().getArray(), nullptr);
    EXPECT_EQ (artistCatalog().getArray()->size(), 43);

    // The index holds no stop word and no short alias besides "mix" and "q".
    const auto& index = controlWordIndex();
    for (const auto& entry : index)
    {
        const auto& word = entry.first;
        const auto& rows = entry.second;
        EXPECT_FALSE (std::any_of (w.controlStopWords.begin(), w.controlStopWords.end(), [&] (const char* s) { return word == s; })) << word;
        EXPECT_TRUE (word.length() > 3 || word == "mix" || word == "q") << word;
        EXPECT_FALSE (rows.empty());
    }
    // The vectors compare in order, so the rows of a shared control word must keep this sequence
    // as well as this content.
    EXPECT_EQ (index.at ("attack"), (std::vector<int> { rowFet, rowOpto }));
    EXPECT_EQ (index.at ("mix"), (std::vector<int> { rowTune, rowFet, rowOpto, rowLimiter, rowDemon, rowDouble }));
    // Uses count rather than at, since at throws for a missing key and the point here is that
    // "output" is missing.
    EXPECT_EQ (index.count ("output"), 0u);
}

TEST (VoiceRulesClauseWords, TextToolsOfTheClauseStage)
{
    const struct
    {
        const char* text;
        std::vector<const char*> clauses;
    } splits[] {
        { "reverb up and delay too", { "reverb up", "delay too" } },
        { "plus 3 db", { "plus 3 db" } },
        { "output plus three db", { "output plus three db" } },
        { "reverb plus delay", { "reverb", "delay" } },
        { "a and then b after that c , d but e", { "a", "b", "c", "d", "e" } },
        { "and , then", {} },
    };
    for (const auto& s : splits)
    {
        const auto clauses = splitClauses (s.text);
        // Stops on a length mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ (clauses.size(), (int) s.clauses.size()) << s.text;
        for (size_t i = 0; i < s.clauses.size(); ++i)
            EXPECT_EQ (clauses[(int) i], s.clauses[i]) << s.text;
    }

    // The module name becomes "~" so that another module can be put in its place later. The
    // template is empty when nothing but the name, with or without "the", remains, and also when
    // no module is named, as in "turn it up".
    EXPECT_EQ (actionTemplate ("turn the demon up"), "turn the ~ up");
    EXPECT_EQ (actionTemplate ("demon 40"), "~ 40");
    EXPECT_EQ (actionTemplate ("demon"), "");
    EXPECT_EQ (actionTemplate ("the demon"), "");
    EXPECT_EQ (actionTemplate ("turn it up"), "");

    EXPECT_EQ (moduleSpokenName (rowTune), "autotune");
    EXPECT_EQ (moduleSpokenName (rowOpto), "la2a");
    EXPECT_EQ (moduleSpokenName (rowRackMix), "rack mix");
    // "mixer" stays because the match covers whole words. The inserted "rack mix" itself contains
    // "mix" and must not be expanded a second time. The text is padded with a space at both ends.
    EXPECT_EQ (replaceWholeWord (" more mix and mixer mix ", "mix", "rack mix"), " more rack mix and mixer rack mix ");

    // A follow-up may open with words of correction such as "no wait" or "actually", but what
    // remains has to be a direction or a value without a target of its own.
    for (const auto* c : { "more", "no more", "no wait more", "actually a bit more", "set it to 5", "to 40 percent", "up 3" })
        EXPECT_TRUE (isFollowUpClause (c)) << c;
    // These fail for different reasons: "no" and "wait" carry no change, "set it to" lacks its
    // value, and "more reverb" and "make it brighter" say what to change.
    for (const auto* c : { "no", "more reverb", "make it brighter", "set it to", "wait" })
        EXPECT_FALSE (isFollowUpClause (c)) << c;

    // Three edits: k becomes s, e becomes i, and a g is added. Against an empty string the
    // distance is the length of the other one.
    EXPECT_EQ (editDistance ("kitten", "sitting"), 3);
    EXPECT_EQ (editDistance ("", "abc"), 3);
    EXPECT_EQ (editDistance ("zelvo", "zelvo"), 0);

    // Load names lose their suffixes once each, in order, then a leading "the ".
    EXPECT_EQ (loadPhraseName ("load the big vocals preset"), "big");
    EXPECT_EQ (loadPhraseName ("sound like big vocal preset"), "big");
    EXPECT_EQ (loadPhraseName ("pull up the golden chain"), "golden");
    EXPECT_EQ (loadPhraseName ("load the limiter"), "");  // names a module
    EXPECT_EQ (loadPhraseName ("load trap"), "");         // a known style
    EXPECT_EQ (loadPhraseName ("turn the demon up"), ""); // no load prefix
}

// A question between two modules must leave parameters and undo history alone, so the reply asks
// back and the undo count stays at zero.
TEST_F (WholePath, EitherOrQuestionsAskBackAndChangeNothing)
{
    const auto turn = type ("1176 or la2a");
    EXPECT_EQ (turn.route, "voice:or");
    EXPECT_EQ (turn.reply, "The 1176 or the LA-2A?");
    EXPECT_FALSE (turn.changed);
    EXPECT_EQ (history.undoCount(), 0);

    EXPECT_EQ (type ("should i use the demon or the double").reply, "The demon or the double?");
    // "or" has to stand between the two module names. In this line and the next it belongs to
    // "more or less" and "or so", so the question route must not catch them.
    EXPECT_NE (type ("more or less 1176 and la2a").route, "voice:or");
    EXPECT_NE (type ("la2a or so and 1176").route, "voice:or");
}

// Each spoken name is one letter away from the name in the preset id, for example "nira" for
// "nyra" or "marlow" for "marlo". The load has to reach the intent, the reply and the load notice
// alike.
TEST_F (WholePath, LooselyNamedArtistsLoad)
{
    const struct
    {
        const char* utterance;
        const char* id;
    } cases[] {
        { "load nira solenne", "artist.nyra_solenne.wide_ambient" },
        { "make me sound like kade marlow", "artist.kade_marlo.polished_wide" },
        { "switch to the nyra solanne vocal preset", "artist.nyra_solenne.wide_ambient" },
    };
    for (const auto& c : cases)
    {
        const auto turn = type (c.utterance);
        EXPECT_EQ (turn.route, "voice:artist-fuzzy") << c.utterance;
        EXPECT_EQ (intent.presetId, c.id) << c.utterance;
        EXPECT_EQ (turn.reply, artistPhrases (c.id)) << c.utterance;
        EXPECT_TRUE (turn.changed) << c.utterance;
        EXPECT_EQ (loadedNotices[loadedNotices.size() - 1], c.id);
    }

    // Too short, too far, or a module: nothing loads loosely.
    for (const auto* u : { "load xy", "load qqqqqqqqqqqq", "load the limiter" })
        EXPECT_NE (type (u).route, "voice:artist-fuzzy") << u;

    // A held load answers with the unsaved-changes question.
    unsaved = true;
    const auto held = type ("load nira solenne");
    EXPECT_EQ (held.reply, "You have unsaved changes. Say yes to replace them, or no to keep them.");
    // The matched id is kept as pending, so a later yes has something to load. The misspelt name
    // would otherwise have to be matched again.
    EXPECT_EQ (rules.pendingPresetId, "artist.nyra_solenne.wide_ambient");
}

TEST_F (WholePath, MultiClauseUtterancesBorrowAndApplyAsOneStep)
{
    // Both compressors, the demon and the width are on at 40, which leaves room to move either
    // way, so a step up and a step down can both be seen.
    const test::ParamValues start { { "comp_on", 1.0f }, { "comp2_on", 1.0f }, { "fx_comp_compress", 40.0f }, { "fx_comp2_compress", 40.0f },
                                    { "demon_on", 1.0f }, { "fx_demon_mix", 40.0f }, { "width_on", 1.0f }, { "fx_width_mix", 40.0f } };
    resetAll (start);
    const auto turn = type ("turn the 1176 up, la2a too");
    EXPECT_EQ (turn.route, "voice:voice");
    EXPECT_GT (host.plain ("fx_comp_compress"), 40.0f);
    EXPECT_GT (host.plain ("fx_comp2_compress"), 40.0f);
    // The template outlives the utterance. A later "double too" fills it with another module.
    EXPECT_EQ (rules.lastTemplate, "turn the ~ up");
    type ("undo");
    test::expectParams (host, start, "one undo takes both back");

    // A bare module after a step borrows it; with no neighbour, "too" takes the last utterance's.
    type ("1176 down, la2a");
    // The LA-2A clause has no direction of its own, so falling below 40 proves that it took "down"
    // from the 1176 clause.
    EXPECT_LT (host.plain ("fx_comp2_compress"), 40.0f);
    type ("turn the demon up");
    // This utterance has a single clause and nothing beside it to borrow from, so the direction
    // comes from the previous type() call. The order of these two calls matters.
    type ("double too");
    EXPECT_GT (host.plain ("fx_width_mix"), 40.0f);

    // A clause only the phrase layer reads runs as a phrase action in the same undo step.
    resetAll (start);
    const auto mixed = type ("turn the demon up and make it brighter");
    EXPECT_EQ (mixed.route, "voice:voice");
    EXPECT_GT (host.plain ("fx_demon_mix"), 40.0f);
    EXPECT_GT (amountOf (intent.amounts, "brightness"), 0.0f);
    type ("undo");
    test::expectParams (host, start, "one undo takes the module step and the phrase back");
    // Undo has to bring back the amount held in intent as well as the host parameters, or the two
    // would disagree about the brightness.
    EXPECT_NEAR (amountOf (intent.amounts, "brightness"), 0.0f, 1.0e-3f);
}

TEST_F (WholePath, APhraseOnlyClauseGoesToThePhraseLayer)
{
    // A null plan is how the rules pass an utterance on. The phrase layer then answers, and its
    // route lacks the "voice:" prefix.
    EXPECT_EQ (rules.plan ("make it brighter"), nullptr);
    const auto turn = type ("make it brighter");
    EXPECT_FALSE (turn.route.startsWith ("voice:"));
    EXPECT_TRUE (turn.route.isNotEmpty());
    EXPECT_TRUE (turn.changed);
    EXPECT_GT (amountOf (intent.amounts, "brightness"), 0.0f);
}

TEST_F (WholePath, FollowUpsContinueTheLastStep)
{
    resetAll ({ { "demon_on", 1.0f }, { "fx_demon_mix", 40.0f } });
    type ("raise the demon, actually a bit more");
    const auto afterBoth = host.plain ("fx_demon_mix");
    // Going past 50 from 40 shows that "a bit more" was added on top of the raise, as a plain step
    // is 10 points in the checks below.
    EXPECT_GT (afterBoth, 50.0f);
    type ("more");
    EXPECT_NEAR (host.plain ("fx_demon_mix"), afterBoth + 10.0f, 0.5f);
    type ("turn it down");
    // "more" added 10 points and "turn it down" takes the same 10 away, so the mix lands where it
    // stood after the first utterance.
    EXPECT_NEAR (host.plain ("fx_demon_mix"), afterBoth, 0.5f);
    EXPECT_EQ (rules.lastModule, (int) rowDemon);

    // "louder" is always the output, even right after the demon.
    const auto louder = type ("louder");
    EXPECT_EQ (louder.route, "voice:voice");
    EXPECT_GT (host.plain ("out_gain_db"), 0.0f);
    EXPECT_NEAR (host.plain ("fx_demon_mix"), afterBoth, 0.5f);

    // With nothing remembered, a lone follow-up asks which effect.
    rules.lastModule = -1;
    EXPECT_EQ (type ("more").reply, "Which effect would you like to change?");
}

// When the last step was a set of requests and not a module change, a follow-up rewrites those
// requests. The sign flips and the size is scaled: "+20" under "a bit less" becomes "-10", while
// the worded "more" becomes "a little less".
TEST_F (WholePath, FollowUpsRepeatTheLastRequests)
{
    rules.lastRequests = { Request::modify ("brightness", "+20"), Request::modify ("warmth", "more") };
    rules.lastStepWasRequest = true;
    const auto turn = type ("a bit less");
    EXPECT_EQ (turn.route, "voice:voice");
    EXPECT_EQ (turn.reply, "Less brightness and warmth.");
    // Stops here if the count is wrong, as the next lines index both requests.
    ASSERT_EQ (rules.lastRequests.size(), 2u);
    EXPECT_EQ (rules.lastRequests[0].amount, "-10");
    EXPECT_EQ (rules.lastRequests[1].amount, "a little less");
    EXPECT_LT (amountOf (intent.amounts, "brightness"), 0.0f);
    EXPECT_TRUE (rules.lastStepWasRequest);
    // Repeating requests must not invent a module, or the next "more" would move an effect that
    // the user did not name.
    EXPECT_EQ (rules.lastModule, -1);

    const auto again = type ("do it again");
    EXPECT_EQ (again.reply, "More brightness and warmth.");
}

TEST_F (WholePath, ClauseEdgeCases)
{
    const struct
    {
        const char* utterance;
        test::ParamValues given;
        test::ParamValues after;
        const char* route; // "" for any route but the voice rules'
    } cases[] {
        { "key of c, minor", { { "pitch_root", 5.0f } }, { { "pitch_root", 0.0f }, { "pitch_scale", 2.0f }, { "pitch_on", 1.0f } }, "voice:voice" },
        { "a minor", {}, { { "pitch_root", 9.0f }, { "pitch_scale", 2.0f } }, "voice:voice" },
        { "b flat", { { "pitch_scale", 1.0f } }, { { "pitch_root", 10.0f }, { "pitch_scale", 1.0f } }, "voice:voice" },
        { "transpose up 14 half steps", { { "pitch_root", 0.0f } }, { { "pitch_root", 11.0f } }, "voice:voice" },
        { "2 whole steps down", { { "pitch_root", 5.0f } }, { { "pitch_root", 1.0f } }, "voice:voice" },
        { "transpose minus 3", { { "pitch_root", 5.0f } }, { { "pitch_root", 2.0f } }, "voice:voice" },
        { "plus 3 db", { { "out_gain_db", 1.0f } }, { { "out_gain_db", 4.0f } }, "voice:voice" },
        { "output plus 3 db", { { "out_gain_db", 1.0f } }, { { "out_gain_db", 3.0f } }, "voice:voice" },
        { "im not clipping", { { "out_gain_db", 1.0f } }, { { "out_gain_db", 1.0f } }, "" },
        { "more mix", { { "fx_mix", 50.0f } }, { { "fx_mix", 60.0f } }, "voice:voice" },
        { "make it more evil", {}, { { "demon_on", 1.0f } }, "voice:voice" },
    };
    for (const auto& c : cases)
    {
        resetAll (c.given);
        // Clears the remembered module so that a row cannot pick up a target from the row before
        // it.
        rules.lastModule = -1;
        const auto turn = type (c.utterance);
        if (juce::String (c.route).isEmpty())
            EXPECT_FALSE (turn.route.startsWith ("voice:")) << c.utterance;
        else
            EXPECT_EQ (turn.route, c.route) << c.utterance;
        test::expectParams (host, c.after, c.utterance);
    }

    // These hold a lone note letter or a scale word in ordinary speech, such as the "a" in "a
    // little". Reading one as a key would retune the vocal, so root and scale have to stay at 4
    // and 1.
    for (const auto* noKey : { "a little", "minor tweak on the demon", "put it in a church", "be" })
    {
        resetAll ({ { "pitch_root", 4.0f }, { "pitch_scale", 1.0f } });
        type (noKey);
        test::expectParams (host, { { "pitch_root", 4.0f }, { "pitch_scale", 1.0f } }, noKey);
    }

    rules.lastModule = -1;
    // Two modules own an attack control, so the rules ask which one is meant. Once a module is
    // remembered, the same words act on it without asking.
    EXPECT_EQ (type ("more attack").reply, "Which effect's attack? 1176 or LA-2A.");
    rules.lastModule = rowOpto;
    const auto attack = host.plain ("comp2_attack_ms");
    type ("more attack");
    EXPECT_NE (host.plain ("comp2_attack_ms"), attack);

    // "turn it up" after the demon steps the demon, not the output.
    resetAll ({ { "demon_on", 1.0f }, { "fx_demon_mix", 40.0f } });
    type ("turn the demon up");
    const auto demon = host.plain ("fx_demon_mix");
    type ("turn it up");
    EXPECT_GT (host.plain ("fx_demon_mix"), demon);
    EXPECT_NEAR (host.plain ("out_gain_db"), 0.0f, 1.0e-3f);
}

TEST_F (WholePath, UnclearAndHalfUnderstoodClauses)
{
    // The module is known but "banana" is no control of it, so the reply lists what can be
    // changed. The demon is still remembered, which lets the next clause leave its name out.
    const auto unclear = type ("demon banana");
    EXPECT_EQ (unclear.route, "voice:voice");
    EXPECT_EQ (unclear.reply, "I can change the Demon's mix, low octave, high octave, width or tone.");
    EXPECT_FALSE (unclear.changed);
    EXPECT_EQ (rules.lastModule, (int) rowDemon);

    // The clause that was understood is applied and the other is only reported at the end of the
    // reply. When neither brings a change, as below, the notice moves to the front.
    const auto half = type ("turn the demon up and flibber the jabber");
    EXPECT_EQ (half.route, "voice:voice");
    EXPECT_TRUE (half.changed);
    EXPECT_TRUE (half.reply.endsWith (", didn't catch the rest.")) << half.reply;

    EXPECT_EQ (type ("demon banana and flibber the jabber").reply,
               "I didn't catch the rest. I can change the Demon's mix, low octave, high octave, width or tone.");

    EXPECT_EQ (rules.plan ("flibber the jabber"), nullptr);
    EXPECT_EQ (rules.plan ("and , then"), nullptr);
    EXPECT_EQ (type ("what does the double do").reply, "The Double makes a fake double track for a wider vocal.");
}
