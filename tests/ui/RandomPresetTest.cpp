/*
 * Follows a random preset request from the choice of candidates to the step after the load.
 * Requests enter as spoken text, as a clause for the flavoured builder or as a direct call, and
 * those that find a candidate end in the host's preset loader. The fixture replaces that loader
 * with one that records each call and loads nothing, so any parameter change seen here comes from
 * overrides and exclusions. A loader that queues leaves the after-load step with the host, and the
 * test then runs it as the editor would.
 */
#include "UnitCommandsTestSupport.h"

#include "host/HostEventLog.h"
#include "presets/ArtistPresets.h"
#include "presets/BasicPresets.h"
#include "ui/PrefsStore.h"

#include <set>

namespace zarvik::test
{
namespace
{
/** What the recording loader was asked for, with the label and reply the host held meanwhile. */
struct LoadRecord
{
    juce::String id, label, reply;
    // Read before the loader clears the processor's flag, so it tells whether the caller had
    // confirmed the replacement beforehand.
    bool replaceConfirmed = false;
};

/** The unit command fixture with a recording preset loader that can refuse or queue a load, a
    seeded random source, and a context that starts from a fresh phrase picker. */
struct RandomPresetTest : UnitCommandFixture
{
    std::vector<LoadRecord> loads;
    // What the loader returns; false plays a host that refuses the load. The call is recorded
    // either way.
    bool loaderAnswer = true;
    // When true, the loader marks the load as pending, so the after-load step has to wait.
    bool loaderQueues = false;
    // A fixed seed makes the same draws come up on every run.
    juce::Random seeded { 20261217 };

    RandomPresetTest()
    {
        ui::resetConversationDraws();
        ui::setConversationDrawSource ([this] (int count) { return seeded.nextInt (count); });
        host.presetLoader = [this] (const juce::String& id)
        {
            // Label and reply are copied during the call because the host's fields are empty again
            // once the request is over. The confirmation is recorded first and then reset, so each
            // load has to set it anew.
            loads.push_back ({ id, host.nextPresetLabel, host.loadReplyText, processor.replaceConfirmed });
            processor.replaceConfirmed = false;
            if (loaderQueues)
                host.presetLoadPending = true;
            return loaderAnswer;
        };
    }

    // The draw source captures this fixture and uses its random generator, so the draws are reset
    // before the members go away.
    ~RandomPresetTest() override { ui::resetConversationDraws(); }

    /** A catalogue of `n` made-up ids in place of the built-in ones. */
    void useCatalogue (int n)
    {
        // Ignores the adlib flag, so both kinds of request draw from the same n ids.
        context->randomPresetSource = [n] (bool)
        {
            juce::StringArray ids;
            for (int i = 0; i < n; ++i)
                ids.add ("artist.test" + juce::String (i));
            return ids;
        };
    }

    // Calls the loader path directly, without parsing any text. `with` is the wording for the
    // reply, and `kinds` names what is to be taken out after the load.
    bool loadRandom (const std::vector<ParamValue>& overrides = {}, const juce::String& with = {}, const juce::StringArray& kinds = {})
    {
        return context->loadRandomPreset ("surprise me", false, context->getTurnId(), overrides, with, kinds);
    }

    /** One flavoured request through the builder, with the reply it gave. */
    Outcome build (const juce::String& clause)
    {
        return observe ([&]
        {
            context->buildFlavouredPreset (clause, context->getTurnId());
            return false;
        });
    }
};
} // namespace

//==============================================================================
TEST (RandomPresetCandidates, SkipTemplatesVariantsDoublesAndTheOtherKind)
{
    // Each id stands for one rule. A "~" marks a variant, kept only for adlib requests and only if
    // it is an adlib one; "template" rules an id out even with an adlib variant behind it.
    const juce::StringArray catalogue { "artist.a",          "artist.a~adlib-1",          "artist.a~double-2", "store.b~harmony-1",
                                        "store.x-template", "store.x-template~adlib-1", "store.c" };
    const juce::StringArray basics { "basics.clean-lead-vocal", "basics.trap-adlib-vocal", "basics.rap-double-vocal", "basics.adlib-double" };

    EXPECT_EQ (ui::randomPresetCandidates (catalogue, basics, false), (juce::StringArray { "artist.a", "store.c", "basics.clean-lead-vocal" }));
    // "basics.adlib-double" appears in neither result: "adlib" keeps it from the normal list and
    // "double" from the adlib list.
    EXPECT_EQ (ui::randomPresetCandidates (catalogue, basics, true), (juce::StringArray { "artist.a~adlib-1", "basics.trap-adlib-vocal" }));
    EXPECT_TRUE (ui::randomPresetCandidates ({}, {}, false).isEmpty());

    for (const bool adlib : { false, true })
    {
        const auto builtin = ui::builtinRandomPresetCandidates (adlib);
        EXPECT_GT (builtin.size(), 3) << adlib;
        for (const auto& id : builtin)
        {
            EXPECT_FALSE (id.contains ("template")) << id;
            EXPECT_TRUE (findArtistPreset (id) != nullptr || findBasicPreset (id) != nullptr) << id;
            // Catalogue ids show the kind by their "~adlib-" suffix, basics by the plain word, so
            // the two need different tests.
            const bool adlibId = id.contains ("~adlib-") || (id.startsWith ("basics.") && id.contains ("adlib"));
            EXPECT_EQ (adlibId, adlib) << id;
            EXPECT_FALSE (id.contains ("double") || (! adlib && id.contains ("~"))) << id;
        }
    }
}

TEST_F (RandomPresetTest, TheRecentListKeepsHalfTheCatalogueUpToTwelveAndThePoolAvoidsIt)
{
    // The kept count is half the catalogue, rounded down, but at least 1 and at most 12: 3 gives
    // 1, 24 gives 12, and 30 would give 15 but stays at 12.
    const std::pair<int, int> cases[] { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 10, 5 }, { 24, 12 }, { 30, 12 } };
    for (const auto& [n, kept] : cases)
    {
        useCatalogue (n);
        // Clears the history of the previous size, whose ids could also exist in this catalogue
        // and would distort the count.
        context->recentRandomPresets.clear();
        loads.clear();
        for (int draw = 0; draw < 40; ++draw)
            ASSERT_TRUE (loadRandom()) << n;
        EXPECT_EQ (context->recentRandomPresets.size(), kept) << n;
        // Compares each load with up to `kept` loads before it; `back <= i` keeps the index in
        // range. A catalogue of one is left out, since it can only repeat its single id.
        for (size_t i = 1; i < loads.size(); ++i)
            for (size_t back = 1; back <= (size_t) kept && back <= i && n > 1; ++back)
                EXPECT_NE (loads[i].id, loads[i - back].id) << n << " draw " << i;
        if (n == 1)
        {
            for (const auto& load : loads)
                EXPECT_EQ (load.id, "artist.test0");
        }
    }
}

TEST_F (RandomPresetTest, PickPhraseNeverRepeatsAnIndexOverManyPicksFromMixedLists)
{
    // The last character of each phrase is its index, so the picked index can be read back from
    // the text. The prefixes keep the lists distinct, because the rule is about the index and
    // holds across lists: "a1" may not be followed by "b1".
    const juce::StringArray three { "a0", "a1", "a2" }, five { "b0", "b1", "b2", "b3", "b4" }, one { "c0" };
    int last = -1;
    for (int pick = 0; pick < 600; ++pick)
    {
        const auto& list = pick % 3 == 0 ? three : five;
        const int index = ui::pickPhrase (list).getLastCharacters (1).getIntValue();
        EXPECT_NE (index, last) << "pick " << pick;
        last = index;
    }
    // A list of one has no other index to move to, so its phrase has to come back whatever was
    // picked before.
    EXPECT_EQ (ui::pickPhrase (one), "c0");
}

TEST_F (RandomPresetTest, ARandomLoadPreparesTheHostAnswersAndLogs)
{
    ui::PrefsStore::set ("hostEventLog", true);
    // A different id to start with, so the check below proves that the load replaced it.
    host.lastPresetId = "basics.x";
    const auto outcome = say ("surprise me");
    ASSERT_TRUE (outcome.handled);
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].label, "Vocal preset");
    EXPECT_TRUE (loads[0].replaceConfirmed);
    EXPECT_EQ (loads[0].reply, outcome.reply);
    EXPECT_TRUE (juce::StringArray ({ "Let me know how that sounds.", "How does this sound?", "Does this sound good?", "How's that?", "Try this one." })
                     .contains (outcome.reply))
        << outcome.reply;
    EXPECT_EQ (host.lastPresetId, loads[0].id);
    // Label and reply apply to one load only. If they stayed set, a later load could show the text
    // of this one.
    EXPECT_TRUE (host.nextPresetLabel.isEmpty());
    EXPECT_TRUE (host.loadReplyText.isEmpty());
    EXPECT_TRUE (context->lastTurnWasRandom.thisTurn);
    EXPECT_FALSE (context->lastTurnWasRandom.adlib);
    EXPECT_TRUE (host::hostEventLogFile().loadFileAsString().contains ("robot random preset: \"surprise me\" -> " + loads[0].id));

    const auto adlib = say ("give me a random adlib preset");
    ASSERT_TRUE (adlib.handled);
    EXPECT_EQ (loads.back().label, "Adlib preset");
    EXPECT_TRUE (loads.back().id.contains ("adlib")) << loads.back().id;
    EXPECT_TRUE (juce::StringArray ({ "Here's an adlib one. How's that?", "Try this on your adlibs.", "Adlib preset. How's it sound?" })
                     .contains (adlib.reply))
        << adlib.reply;
    EXPECT_TRUE (context->lastTurnWasRandom.adlib);
}

TEST_F (RandomPresetTest, AnotherOneNeedsARandomTurnBeforeItAndSomethingElseDoesNot)
{
    // With no random turn before it, "another one" has nothing to refer to and must not reach the
    // loader. "something different" needs no such context.
    context->lastTurnWasRandom = { false, false, false };
    EXPECT_FALSE (say ("another one").handled);
    EXPECT_TRUE (loads.empty());

    EXPECT_TRUE (say ("something different").handled);
    EXPECT_EQ (loads.size(), 1u);

    // The previous turn drew an adlib preset: "another one" draws another adlib one.
    context->lastTurnWasRandom = { false, true, true };
    EXPECT_TRUE (say ("another one").handled);
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads.back().label, "Adlib preset");
    // Extra wording changes the meaning: "with more reverb" makes this something other than a
    // request for a new preset, so the count must stay the same.
    const auto loadsBefore = loads.size();
    say ("another one with more reverb");
    EXPECT_EQ (loads.size(), loadsBefore);
}

TEST_F (RandomPresetTest, TheAfterLoadStepRunsOnceForALoadAtOnceAndForAQueuedLoad)
{
    useCatalogue (4);
    set ("lumen_on", 1);
    // The unknown id comes first on purpose: it must be skipped without keeping the two valid
    // overrides behind it from being written.
    const std::vector<ParamValue> overrides { { "no_such_param", 1.0f }, { "tape_on", 1.0f }, { "tape_input", 3.0f } };

    for (const bool queued : { false, true })
    {
        set ("tape_on", 0);
        set ("tape_input", 0);
        set ("lumen_on", 1);
        // The earlier pass left the tape module on, so its state is put back each time. Removing
        // it as well shows that an override brings a removed module back.
        processor.setModuleRemoved ("tape", true);
        loaderQueues = queued;
        const auto turnsBefore = host.getTurns().size();

        ASSERT_TRUE (loadRandom (overrides, "no reverb", { "reverb" })) << queued;
        // The reply is complete before a queued load has finished; it names the exclusion and then
        // goes on with a random phrase.
        EXPECT_TRUE (context->lastReply().startsWith ("Here's one with no reverb. ")) << context->lastReply();

        if (queued)
        {
            // The editor finishes the load later and runs the step then.
            EXPECT_NEAR (get ("tape_input"), 0.0f, 1.0e-4f);
            ASSERT_TRUE (host.afterPresetLoad != nullptr);
            // Same order as a finished load: the pending mark goes first, then the step runs. The
            // exchange empties the hook before calling it, so the step can't be run a second time.
            host.presetLoadPending = false;
            std::exchange (host.afterPresetLoad, nullptr)();
        }
        EXPECT_TRUE (host.afterPresetLoad == nullptr) << queued;
        EXPECT_NEAR (get ("tape_on"), 1.0f, 1.0e-4f) << queued;
        EXPECT_NEAR (get ("tape_input"), 3.0f, 1.0e-3f) << queued;
        EXPECT_FALSE (processor.getRemovedModules().contains ("tape")) << queued;
        EXPECT_NEAR (get ("lumen_on"), 0.0f, 1.0e-4f) << queued;
        // Taking out the reverb records exactly one turn, whether the load was immediate or
        // queued.
        ASSERT_EQ (host.getTurns().size(), turnsBefore + 1) << queued;
        EXPECT_EQ (host.getTurns().back().reply, "Took out no reverb.");
    }
}

TEST_F (RandomPresetTest, FlavourWordsAndExclusionsReachTheLoadedPreset)
{
    useCatalogue (6);
    struct Case
    {
        const char* clause;
        const char* label;
        std::vector<ParamRow> values;
        std::vector<const char*> switchedOff;
    };
    const Case cases[] {
        { "make me a dark wide preset with no reverb", "a darker top, KIV Voices stacked wide and no reverb",
          { { "tair_high", 0.3f }, { "voices_on", 1 }, { "voices_v1_pan", -0.85f }, { "voices_mix", 80 } }, { "lumen_on" } },
        { "make me a dry preset", "no reverb, delay, chorus or doubling", {}, { "lumen_on" } },
        { "make a preset with reverb and delay", "a bigger, longer reverb", { { "lumen_decay", 0.5f }, { "send2_level", -15 } }, {} },
        { "make me a preset without any reverb or delay", "no reverb or delay", {}, { "lumen_on" } },
        { "make me an auto-tune preset", "harder tune and more chorus", { { "pitch_retune_ms", 0 } }, {} },
        { "make me a bright, lo-fi preset", "more air on top and lo-fi tape on it", { { "tair_high", 0.35f }, { "tape_on", 1 } }, {} },
        { "loud loud LOUD punchy preset, in your face", "KIV Limiter pushing it louder", { { "tlim_on", 1 }, { "tlim_threshold", -4 } }, {} },
    };
    for (const auto& c : cases)
    {
        // The expected values are absolute, so each case starts from the same settings. tair_high
        // begins at 0.5, which equals neither the 0.3 of "dark" nor the 0.35 of "bright", so a
        // missing write can't pass.
        setAll ({ { "lumen_on", 1 }, { "tair_high", 0.5f }, { "tape_on", 0 }, { "lumen_decay", 0.2f }, { "tlim_on", 0 } });
        const auto outcome = build (c.clause);
        // The reply is the label sentence followed by a drawn phrase. Cutting at the first ". "
        // leaves the fixed part only, for example "Here's one with no reverb or delay".
        EXPECT_EQ (outcome.reply.upToFirstOccurrenceOf (". ", false, false), juce::String ("Here's one with ") + c.label) << c.clause;
        EXPECT_EQ (loads.back().label, "Vocal preset") << c.clause;
        for (const auto& [id, value] : c.values)
            EXPECT_NEAR (get (id), value, 2.0e-3f) << c.clause << ": " << id;
        for (const auto* id : c.switchedOff)
            EXPECT_NEAR (get (id), 0.0f, 1.0e-4f) << c.clause << ": " << id;
        // A request that excludes nothing must leave the reverb on, as set at the start of the
        // case.
        if (c.switchedOff.empty())
        {
            EXPECT_NEAR (get ("lumen_on"), 1.0f, 1.0e-4f) << c.clause;
        }
    }

    const auto adlib = build ("new adlib preset");
    EXPECT_EQ (loads.back().label, "Adlib preset");
    EXPECT_FALSE (adlib.reply.startsWith ("Here's one with"));
}

TEST_F (RandomPresetTest, AHugeClauseOfRepeatedFlavourWordsWritesEachOverrideOnce)
{
    useCatalogue (6);
    juce::String clause ("make me a");
    // Each round adds 11 characters, so 3000 rounds give 33,000, which is more than the length
    // asserted below.
    for (int i = 0; i < 3000; ++i)
        clause << " dark moody";
    clause << " preset with no reverb";
    ASSERT_GT (clause.length(), 30000);

    set ("lumen_on", 1);
    const auto outcome = build (clause);
    // 6000 flavour words still make one phrase in the reply. Only the first 80 characters are
    // printed on failure, as the full reply might be very long.
    EXPECT_TRUE (outcome.reply.startsWith ("Here's one with a darker top and no reverb. ")) << outcome.reply.substring (0, 80);
    EXPECT_NEAR (get ("tair_high"), 0.3f, 1.0e-3f);
    EXPECT_NEAR (get ("spool_lp"), 3000.0f, 1.0f);
    // The reverb went off in one turn of its own.
    EXPECT_EQ (outcome.turnsAdded, 1);
}

TEST_F (RandomPresetTest, RefusalsAnswerNothingAndLeaveTheParametersAlone)
{
    const auto before = snapshot();

    context->randomPresetSource = [] (bool) { return juce::StringArray(); };
    EXPECT_FALSE (loadRandom ({ { "tape_input", 5.0f } }));
    // Here the source has an entry, but the filter drops it as a template, so the result must
    // equal that of an empty catalogue: no load and no call to the loader.
    context->randomPresetSource = [] (bool adlib) { return ui::randomPresetCandidates ({ "store.only-template" }, {}, adlib); };
    EXPECT_FALSE (loadRandom ({ { "tape_input", 5.0f } }));
    EXPECT_TRUE (loads.empty());

    useCatalogue (3);
    loaderAnswer = false;
    EXPECT_FALSE (loadRandom ({ { "tape_input", 5.0f } }, "more tape", { "reverb" }));
    EXPECT_EQ (loads.size(), 1u);
    // A refused id still enters the recent list, so the next draw avoids it. The after-load step
    // and the random-turn mark, by contrast, must not remain.
    EXPECT_EQ (context->recentRandomPresets, juce::StringArray { loads[0].id });
    EXPECT_TRUE (host.afterPresetLoad == nullptr);
    EXPECT_FALSE (context->lastTurnWasRandom.thisTurn);

    auto loader = std::move (host.presetLoader);
    // Set to null explicitly, because a moved-from std::function is not guaranteed to be empty.
    host.presetLoader = nullptr;
    EXPECT_FALSE (loadRandom ({ { "tape_input", 5.0f } }));
    // Puts the refusing loader back for the builder call at the end, which is then turned down as
    // well.
    host.presetLoader = std::move (loader);

    // Has to come before the builder call below, which gives a reply of its own. Up to here each
    // refusal must have left the turn count and the parameters untouched.
    EXPECT_EQ (processor.getTextPipeline().getTurnsRecorded(), 0u);
    EXPECT_EQ (snapshot(), before);

    // The flavoured builder answers for itself when nothing loads.
    EXPECT_EQ (build ("make me a dark preset").reply, "I couldn't build one right now. Try again in a sec.");
}

} // namespace zarvik::test
