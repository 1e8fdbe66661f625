#include "ai/LocalModel.h"
#include "ai/LocalModelTestSupport.h"
#include "ai/PresetRequests.h"
#include "ai/RackChainHost.h"
#include "host/HostEventLog.h"
#include "presets/ArtistPresets.h"
#include "presets/BasicPresets.h"
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/ParameterTreeHost.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include <gtest/gtest.h>

#include <set>

namespace zarvik::test
{
namespace
{
/** A local model that counts as ready, so that the style classification asks the stand-in. */
class ReadyStyleModel final : public ai::LocalModel
{
public:
    // The flag belongs to the base class, so it can only be set in the body, once the base has
    // been built from the settings. Nothing here checks that a server answers at those settings.
    explicit ReadyStyleModel (Settings s) : LocalModel (std::move (s)) { ready.store (true); }
};

// Exact match on the id over the browser's list. It is kept apart from findArtistPreset because a
// preset can only be picked by hand if the browser lists it too.
bool inBrowser (const juce::String& id)
{
    for (const auto& entry : host::browserPresetEntries())
        if (entry.id == id)
            return true;
    return false;
}

/** A processor with a conversation context, a recording preset loader and a seeded draw. */
struct ArtistPhrasesTest : LocalModelFixture
{
    // Members are built in this order and destroyed in reverse: the temporary home stands before
    // the processor is made, and the context, which is created from the processor, goes before the
    // processor does.
    TempHome home;
    ZarvikProcessor processor;
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);
    juce::StringArray loads, labels;
    // What the recording loader returns. Set to false, it plays a refused load; the id is still
    // added to loads.
    bool loaderAnswer = true;
    // The fixed seed gives each test the same sequence of draws on every run.
    juce::Random seeded { 4242 };

    void SetUp() override
    {
        LocalModelFixture::SetUp();
        // The draw state is reached through free functions and so outlives a fixture. It is reset
        // before the new source is set, and again in TearDown, because the source captures this
        // fixture and must not be called once the fixture is gone.
        ui::resetConversationDraws();
        ui::setConversationDrawSource ([this] (int count) { return seeded.nextInt (count); });
        context->followUpDelayMs = 0;
        // Answers false and never calls its callback, so no turn in these tests can get its reply
        // from the agent.
        context->chainAgentCall = [] (const juce::String&, std::function<void (juce::var)>) { return false; };
        host().presetLoader = [this] (const juce::String& id)
        {
            loads.add (id);
            // The label is read during the load, since it is a field of the host that a later
            // request may change. Each entry in labels thus belongs to the load at the same index.
            labels.add (host().nextPresetLabel);
            // Cleared at each load, refused or not, so a confirmation does not carry over to the
            // next one.
            processor.replaceConfirmed = false;
            return loaderAnswer;
        };
    }

    void TearDown() override
    {
        ui::resetConversationDraws();
        LocalModelFixture::TearDown();
    }

    // Dereferences without a check, so the processor must have a chain host for as long as the
    // fixture is used.
    host::RackChainHost& host() { return *processor.getChainHost(); }

    /** Submits an utterance and runs the message loop until its turn has ended. */
    void say (const juce::String& text)
    {
        // A failed ASSERT in this helper leaves the helper only; the calling test carries on with
        // its next line. The final drain handles messages that were still queued when the turn
        // ended.
        context->submit (text);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! context->isBusy(); }, 8000)) << text;
        ASSERT_TRUE (drainMessages());
    }

    /** One clause straight to the dry and fix handler: whether it took it, and its reply. */
    std::pair<bool, juce::String> dryOrFix (const juce::String& clause)
    {
        // The count of recorded turns tells a fresh reply from an old one: lastReply alone could
        // still hold the answer to an earlier clause. A clause that is not taken and records
        // nothing gives { false, "" }.
        const auto before = processor.getTextPipeline().getTurnsRecorded();
        const bool handled = context->handleDryAndFixPhrases (clause, context->getTurnId());
        const bool replied = processor.getTextPipeline().getTurnsRecorded() > before;
        return { handled, replied ? context->lastReply() : juce::String() };
    }

    // Both helpers use plain units rather than the normalised 0 to 1, so 80 written to
    // pitch_retune_ms is read back as 80. An unknown id gives a null pointer here, which is
    // dereferenced.
    float get (const juce::String& id) { return processor.getState().getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float value) { host::setPlainParameter (processor.getState(), id, value); }

    /** A row of the artist table in `style` whose name no kind-of-artist word catches. */
    static const ui::ArtistAlias& artistOfStyle (const juce::String& style)
    {
        for (const auto& row : ui::artistAliasTable())
        {
            juce::String kind;
            // The alias is tried in a full request, because a match there would send the turn to a
            // kind of artist and not to this row. Aliases with a space are skipped as well. The
            // matcher needs somewhere to write the kind, but only its empty or filled list counts
            // here.
            if (row.styleId == style && ! row.alias.contains (" ") && ui::matchStyleWordClass ("make me sound like " + row.alias, kind).isEmpty())
                return row;
        }
        // Marks the test as failed but still returns a real row, so the caller's reference stays
        // valid.
        ADD_FAILURE() << "no artist of style " << style;
        return ui::artistAliasTable().front();
    }
};
} // namespace

//==============================================================================
TEST (ArtistTables, EveryStyleAndCandidateIsACataloguePresetAndTheRowsComeFromTheRegister)
{
    const auto& styles = ui::artistStyleTable();
    ASSERT_EQ (styles.size(), 15u);
    std::set<juce::String> styleIds;
    for (const auto& style : styles)
    {
        styleIds.insert (style.styleId);
        // Pop is the one style with three candidates; the others have two.
        EXPECT_EQ (style.candidates.size(), style.styleId == "pop" ? 3 : 2) << style.styleId;
        for (const auto& id : style.candidates)
        {
            EXPECT_NE (findArtistPreset (id), nullptr) << id;
            EXPECT_TRUE (inBrowser (id)) << id;
        }
    }
    EXPECT_TRUE (inBrowser (ui::defaultArtistBasePreset));

    // One size per class, in the order of the table. The length of this array also fixes the
    // number of classes, so a new class needs a new entry at the same position.
    const int classSizes[] { 5, 5, 6, 6, 6, 4, 4, 4, 7, 4, 4, 4, 6, 4 };
    const auto& classes = ui::styleWordClasses();
    ASSERT_EQ (classes.size(), std::size (classSizes));
    for (size_t i = 0; i < classes.size(); ++i)
    {
        EXPECT_EQ (classes[i].candidates.size(), classSizes[i]) << classes[i].displayName;
        for (const auto& id : classes[i].candidates)
            EXPECT_NE (findArtistPreset (id), nullptr) << id;
    }

    // Genres point to the basic presets, so they are looked up there and not among the artist
    // presets.
    const auto& genres = ui::genreRecommendations();
    ASSERT_EQ (genres.size(), 21u);
    for (const auto& genre : genres)
        EXPECT_NE (findBasicPreset (genre.presetId), nullptr) << genre.presetId;

    // The table is the register's "recordingArtists", made by tools/make_artist_aliases.py.
    const auto registerJson = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    // If the register is absent or is not valid JSON, the lookup gives an empty value whose array
    // is null, and the test stops here.
    const auto* rows = registerJson["recordingArtists"].getArray();
    ASSERT_NE (rows, nullptr);
    const auto& table = ui::artistAliasTable();
    ASSERT_EQ (table.size(), 303u);
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ ((size_t) rows->size(), table.size());
    std::set<juce::String> aliases;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = (*rows)[(int) i];
        // Rows are compared by position, so the table has to keep the register's order as well as
        // its content.
        EXPECT_EQ (table[i].displayName, row["name"].toString());
        EXPECT_EQ (table[i].alias, row["alias"].toString());
        // An alias is its display name put through wordKey, the form a lookup by name relies on.
        EXPECT_EQ (table[i].alias, ui::wordKey (table[i].displayName).trim());
        EXPECT_EQ (table[i].styleId, row["style"].toString());
        EXPECT_EQ (styleIds.count (table[i].styleId), 1u) << table[i].styleId;
        // The insert reports false for an alias seen before. A duplicate would make the answer of
        // a lookup depend on the order of the rows.
        EXPECT_TRUE (aliases.insert (table[i].alias).second) << table[i].alias;
    }
    const auto names = registerJson["conversationNames"];
    EXPECT_EQ (names["genreCrew"].toString(), ui::conversationNames().genreCrew);
    EXPECT_EQ (names["autotuneArtist"].toString(), ui::conversationNames().autotuneArtist);
    EXPECT_EQ (names["personEffect"].toString(), ui::conversationNames().personEffect);
}

TEST (ArtistNames, ExtractedFromThePhrasingsWithTheStopList)
{
    const auto& first = ui::artistAliasTable().front();
    juce::String hundredWords;
    // The loop adds 200 words, whatever the variable is called. A request that long is expected to
    // give no name.
    for (int i = 0; i < 200; ++i)
        hundredWords << " word" << i;
    // An empty second string means that no name is found. The name need not be in the table: "lil
    // nobody" is returned, while "the radio" and "a rapper" are stopped. Names come back in lower
    // case, without the punctuation and with a hyphen turned into a space, and they end before
    // "type preset", "vibe" or "and then".
    const std::pair<juce::String, juce::String> cases[] {
        { "make me sound like Kade Marlo", "kade marlo" },
        { "Make me a preset like " + first.displayName + ", please!", first.alias },
        { "give me a " + first.displayName + " type preset real quick", first.alias },
        { "sound like " + first.displayName + " and then add reverb", first.alias },
        { "load the artist Quillo vibe", "quillo" },
        { "make me sound like 2Pac-ish!!", "2pac ish" },
        { "make me a preset like the radio", "" },
        { "make me a preset like lil nobody", "lil nobody" },
        { "make me sound like a rapper", "" },
        { "make me a dark preset", "" },
        { "make me sound like " + juce::String (ui::conversationNames().personEffect), "" },
        { "make me sound like" + hundredWords, "" },
        { "turn the reverb up", "" },
        { "", "" },
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ (ui::extractArtistName (text), name) << text;

    // The lookup ignores case and punctuation. The checks below compare pointers, so a leading
    // "lil", "young" or "the" must lead to the very same row and not just to an equal one.
    const auto* found = ui::findArtistEntry (first.displayName.toUpperCase() + "!");
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->alias, first.alias);
    EXPECT_EQ (ui::findArtistEntry ("lil " + first.alias), found);
    EXPECT_EQ (ui::findArtistEntry ("young " + first.alias), found);
    EXPECT_EQ (ui::findArtistEntry ("the " + first.alias), found);
    EXPECT_EQ (ui::findArtistEntry ("nobody at all"), nullptr);
    EXPECT_EQ (ui::findArtistEntry (""), nullptr);
}

TEST (ArtistStyles, ModelRepliesParsedAndThePromptHoldsTheStyles)
{
    // Ids match as whole words, so "popular" does not count as pop. A space can stand for the
    // underscore, and the longer id wins: "pop soft" gives pop_soft, not pop. When a reply names
    // two styles, the first one is taken, as in "rnb or pop".
    const std::pair<const char*, const char*> cases[] {
        { "Melodic trap.", "melodic_trap" }, { "pop soft", "pop_soft" },  { "I would say rnb or pop", "rnb" },
        { "popular", "" },                   { "hip-hop", "" },           { "", "" },
        { "DARK_TRAP", "dark_trap" },        { "Probably drill, maybe rap", "drill" }, { "\"hyperpop\"", "hyperpop" },
    };
    for (const auto& [reply, style] : cases)
        EXPECT_EQ (ui::parseArtistStyleReply (reply), juce::String (style)) << reply;

    const auto prompt = ui::artistStylePrompt();
    const juce::String ids ("pop, pop_soft, soul, rnb, melodic_trap, dark_trap, rage, ambient_trap, bright_rap, rap, drill, rock, country, latin, hyperpop");
    // The list of styles starts at character 111 and 532 characters follow it. Any edit to the
    // prompt's wording moves these numbers, so they have to be updated together with the text.
    EXPECT_EQ (prompt.indexOf (ids), 111);
    EXPECT_EQ (prompt.length(), 111 + ids.length() + 532);
    EXPECT_TRUE (prompt.endsWith ("If unsure, reply pop."));
}

TEST (StyleWordClasses, RequestsMatchTheirKindAndEffectsOrOtherPhrasesRuleThemOut)
{
    // The request has to be about the speaker: "make me" matches where "make it" does not, and a
    // bare "a rapper" is no request. A named effect rules the match out. The kind that comes back
    // can differ from the words used: "pro rapper" becomes "professional rapper".
    const std::pair<const char*, const char*> cases[] {
        { "make me sound like a rapper", "rapper" },      { "make me sound like a pop singer", "singer" },
        { "give me a sad vibe", "sad" },                  { "make me sound like an R&B singer", "R&B" },
        { "i want to sound like a pro rapper", "professional rapper" },
        { "make it sound like a rapper", "" },            { "make me sound like a rapper with reverb", "" },
        { "a rapper", "" },                               { "make me sound like a toaster", "" },
    };
    for (const auto& [clause, kind] : cases)
    {
        // Declared inside the loop so that a kind left from the case before cannot pass for a
        // match. The kind and the candidates must be empty together.
        juce::String found;
        const auto candidates = ui::matchStyleWordClass (clause, found);
        EXPECT_EQ (found, juce::String (kind)) << clause;
        EXPECT_EQ (candidates.isEmpty(), juce::String (kind).isEmpty()) << clause;
    }
}

//==============================================================================
TEST_F (ArtistPhrasesTest, NoiseAndDistortionQuestionsGetADiagnosisAndAFixOffer)
{
    for (const auto* clause : { "why is my vocal so noisy", "why does it sound distorted?" })
    {
        const auto problem = juce::String (clause).contains ("noisy") ? "noise" : "distortion";
        // The expected text comes from the same host just before the clause is handled, so this
        // test ties the reply to the diagnosis without fixing its wording.
        const auto expected = host().diagnose (problem);
        const auto [handled, reply] = dryOrFix (clause);
        EXPECT_TRUE (handled) << clause;
        EXPECT_EQ (reply, expected["reply"].toString()) << clause;
        const auto* causes = expected["causes"].getArray();
        // A fix is on offer only if the diagnosis lists at least one cause; otherwise the name
        // stays empty.
        EXPECT_EQ (context->fixName, causes != nullptr && ! causes->isEmpty() ? juce::String (problem) : juce::String()) << clause;
    }

    // The questions above may have left a fix on offer, which would hide whether the requests
    // below set one.
    context->fixName.clear();
    for (const auto* request : { "add more noise", "make it distorted" })
    {
        const auto [handled, reply] = dryOrFix (request);
        EXPECT_TRUE (context->fixName.isEmpty()) << request;
        EXPECT_FALSE (reply.isNotEmpty() && reply == host().diagnose ("noise")["reply"].toString()) << request;
    }
}

TEST_F (ArtistPhrasesTest, MakeItDryTakesTheTimeEffectsOffOnlyWithBuiltInUnitsOnly)
{
    ui::PrefsStore::set ("builtinOnly", false);
    // With the preference off, the handler leaves the clause alone and records no turn, hence the
    // empty reply.
    EXPECT_EQ (dryOrFix ("make it dry"), std::make_pair (false, juce::String()));

    ui::PrefsStore::set ("builtinOnly", true);
    // Gives the request something to take off. Without an effect running, the reply would be the
    // "already dry" one tested at the end.
    set ("lumen_on", 1);
    const auto turnsBefore = host().getTurns().size();
    const auto [handled, reply] = dryOrFix ("make it dry");
    EXPECT_TRUE (handled);
    // The wording is drawn, so either sentence is right.
    EXPECT_TRUE (reply == "I dried it out." || reply == "Your vocal's dry now.") << reply;
    EXPECT_NEAR (get ("lumen_on"), 0.0f, 1.0e-4f);
    EXPECT_EQ (host().getTurns().size(), turnsBefore + 1);
    EXPECT_FALSE (host().sendsJson().size() > 0);

    // The effect is off by now, so the same wish is still handled but answered differently.
    EXPECT_EQ (dryOrFix ("dry it out"), std::make_pair (true, juce::String ("It's already dry.")));
}

TEST_F (ArtistPhrasesTest, ANewPresetRequestGoesToTheFlavouredBuilder)
{
    const auto [handled, reply] = dryOrFix ("make me a dry preset");
    EXPECT_TRUE (handled);
    EXPECT_TRUE (reply.startsWith ("Here's one with no reverb, delay, chorus or doubling. ")) << reply;
    ASSERT_EQ (loads.size(), 1);
    EXPECT_EQ (labels[0], "Vocal preset");

    // The reply names the flavours one after the other: "dark" becomes a darker top, "wide" the
    // stacked voices, and the missing reverb comes last.
    const auto wide = dryOrFix ("make me a dark wide preset with no reverb");
    EXPECT_TRUE (wide.second.startsWith ("Here's one with a darker top, KIV Voices stacked wide and no reverb. ")) << wide.second;

    // A request that names an artist is left to the artist steps.
    const auto& artist = ui::artistAliasTable().front();
    EXPECT_FALSE (dryOrFix ("make me a " + artist.alias + " preset with no reverb").first);
}

TEST_F (ArtistPhrasesTest, RecommendationsOfferTheGenresBasicPreset)
{
    // The rows follow the order of genreRecommendations, because the loop below compares preset
    // ids by index. The first word goes into the question, as in "what preset would you recommend
    // for drill songs".
    const std::pair<const char*, const char*> cases[] {
        { "distort", "Distorted Rage Vocal" }, { "hyperpop", "Hyperpop Vocal" },   { "drill", "Drill Vocal" },
        { "emo", "Emo Rock Vocal" },          { "cloud", "Cloud Rap Vocal" },     { "adlib", "Trap Adlib Vocal" },
        { "double", "Rap Double Vocal" },     { "hook", "Wide Stack Hook" },      { "soul", "Soulful R&B Vocal" },
        { "r&b", "Dark R&B Vocal" },          { "bedroom", "Bedroom Pop Vocal" }, { "radio", "Loud Radio Vocal" },
        { "lofi", "Lo-Fi Tape Vocal" },       { "phone", "Telephone Lo-Fi Vocal" }, { "stadium", "Stadium Vocal" },
        { "phonk", "Wide Ghost Hook" },       { "melodic", "Airy Melodic Vocal" }, { "pop", "Bright Pop Vocal" },
        { "smooth", "Smooth Lead Vocal" },    { "warm", "Warm Hi-Fi Vocal" },     { "freestyle", "Rap Slap Vocal" },
    };
    ASSERT_EQ (std::size (cases), ui::genreRecommendations().size());
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto clause = juce::String ("what preset would you recommend for ") + cases[i].first + " songs";
        const auto [handled, reply] = dryOrFix (clause);
        EXPECT_TRUE (handled) << clause;
        EXPECT_EQ (reply, juce::String ("For that I'd start with the ") + cases[i].second + " preset in Basics. Should I load it up?") << clause;
        // A recommendation only keeps the id as an offer, which the user still has to accept.
        EXPECT_EQ (context->offeredPresetId, ui::genreRecommendations()[i].presetId) << clause;
    }

    // Without a genre in the question, the clean lead vocal is the default.
    const auto [handled, reply] = dryOrFix ("can you recommend a preset");
    EXPECT_TRUE (handled);
    EXPECT_EQ (reply, "For that I'd start with the Clean Lead Vocal preset in Basics. Should I load it up?");
    EXPECT_EQ (context->offeredPresetId, "basics.clean-lead-vocal");

    // A genre before a beat word is no artist.
    dryOrFix ("what preset would you recommend for a drill type beat");
    EXPECT_EQ (context->offeredPresetId, "basics.drill-vocal");

    // An artist the catalogue has no preset for is offered a build instead.
    const auto& artist = ui::artistAliasTable().front();
    const auto offer = dryOrFix ("what preset would you suggest for a " + artist.alias + " type beat");
    EXPECT_EQ (offer.second, "I don't have a " + artist.displayName + " preset yet, but I can build one off the closest sound. Want me to?");
    // The offer keeps a complete request for later, written with the display name and not with the
    // alias that was typed.
    EXPECT_EQ (context->deferredUtterance, "make me a preset like " + artist.displayName);
}

TEST_F (ArtistPhrasesTest, ClassPhrasesLoadACandidateThatChangesBetweenCalls)
{
    juce::String kind;
    const auto candidates = ui::matchStyleWordClass ("make me sound like a rapper", kind);
    say ("make me sound like a rapper");
    ASSERT_EQ (loads.size(), 1);
    EXPECT_TRUE (candidates.contains (loads[0]));
    EXPECT_TRUE (context->lastReply().startsWith ("You sound like a rapper now. That's the ")) << context->lastReply();
    say ("make me sound like a rapper");
    ASSERT_EQ (loads.size(), 2);
    // The same phrase twice in a row must not give the same preset. The first pick is drawn, so
    // the test checks that it belongs to the class and not which one it is.
    EXPECT_NE (loads[1], loads[0]);

    say ("give me a sad vibe");
    ASSERT_EQ (loads.size(), 3);
    EXPECT_TRUE (context->lastReply().startsWith ("Here's a sad sound: the ")) << context->lastReply();

    loaderAnswer = false;
    say ("make me sound like an R&B singer");
    EXPECT_EQ (context->lastReply(), "Couldn't load that one.");
}

TEST_F (ArtistPhrasesTest, AKnownStyleWritesItsSettingsAfterTheBaseAndRunsTheFollowUp)
{
    const auto& artist = artistOfStyle ("drill");
    // Both values are moved away from 10 first. The recording loader changes no parameters, so
    // finding 10 afterwards shows that the style's own settings were written.
    set ("pitch_retune_ms", 80);
    set ("pitch_humanize", 80);
    const auto turnsBefore = host().getTurns().size();
    say ("make me sound like " + artist.alias + " and then hello");
    ASSERT_GE (loads.size(), 1);
    EXPECT_EQ (loads[0], "store.ozzo-grae-sirens");
    EXPECT_EQ (labels[0], artist.displayName);
    EXPECT_NEAR (get ("pitch_retune_ms"), 10.0f, 0.01f);
    EXPECT_NEAR (get ("pitch_humanize"), 10.0f, 0.01f);
    ASSERT_GT (host().getTurns().size(), turnsBefore);
    // Reads the first turn added since the count was taken. The context's last reply would not do,
    // as the follow-up may already have replaced it.
    EXPECT_EQ (host().getTurns()[turnsBefore].reply, "All right, I built a preset that sounds like " + artist.displayName + ".");

    // The rest of the utterance ran after the build, as a turn of its own.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return processor.getTextPipeline().getHistory().back().text == "hello"; }, 5000));
    // Lets the follow-up finish too, so that no turn is still running when the fixture is torn
    // down.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! context->isBusy(); }, 5000));
}

TEST_F (ArtistPhrasesTest, TheModelClassifiesOffTheMessageThreadAndItsStyleLandsInTheTurn)
{
    // The 200 ms delay keeps the turn open long enough for the two checks right after submit to
    // see it unfinished.
    const int port = startStandIn ("runtime", object ({ { "chat_content", "Melodic trap." }, { "chat_delay_ms", 200 } }));
    ASSERT_GT (port, 0);
    context->styleModel = std::make_shared<ReadyStyleModel> (settingsFor (port));

    context->submit ("make me a preset like Nobody Known");
    EXPECT_TRUE (context->isBusy()); // the chat runs on its own thread
    EXPECT_TRUE (loads.isEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! context->isBusy(); }, 8000));
    ASSERT_EQ (loads.size(), 1);
    EXPECT_EQ (loads[0], "store.zelvo-melodic-nights");
    EXPECT_EQ (context->lastReply(), "All right, I built a preset that sounds like Nobody Known.");

    const auto requests = requestsOf ("runtime");
    ASSERT_EQ (requests.size(), 1u);
    const auto body = juce::JSON::parse (requests[0]["body"].toString());
    const auto* messages = body["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    juce::String user, system;
    // The conditional picks the string to assign to: the user message goes to one, and a message
    // with any other role to the other.
    for (const auto& message : *messages)
        (message["role"].toString() == "user" ? user : system) = message["content"].toString();
    EXPECT_EQ (user, "Artist: Nobody Known");
    EXPECT_EQ (system, ui::artistStylePrompt());

    // Nonsense from the model, or no model at all, gives pop.
    writeConfig ("runtime", object ({ { "chat_content", "popular" } }));
    say ("make me a preset like Someone Else");
    EXPECT_EQ (loads[1], "artist.kade_marlo.polished_wide");
    context->styleModel = nullptr;
    say ("make me a preset like Third Person");
    EXPECT_EQ (loads[2], "artist.kade_marlo.polished_wide");
}

TEST_F (ArtistPhrasesTest, AContextGoneWhileTheModelThinksDoesNothing)
{
    const int port = startStandIn ("runtime", object ({ { "chat_content", "rock" }, { "chat_delay_ms", 300 } }));
    ASSERT_GT (port, 0);
    context->styleModel = std::make_shared<ReadyStyleModel> (settingsFor (port));
    context->submit ("make me a preset like Nobody Known");
    // Destroys the context while the chat is still waiting. From here on neither the test nor
    // TearDown may use it.
    context.reset();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requestsOf ("runtime").size() == 1; }, 5000));
    // 400 ms is longer than the 300 ms for which the reply is held back, so a late result has had
    // time to arrive. The loader sits on the host, which is still alive, and would have recorded a
    // load.
    runMessageLoopFor (400);
    EXPECT_TRUE (drainMessages());
    EXPECT_TRUE (loads.isEmpty());
}

TEST_F (ArtistPhrasesTest, AnAbandonedTurnStillGetsItsStyleButNoFollowUp)
{
    const int port = startStandIn ("runtime", object ({ { "chat_content", "rock" }, { "chat_delay_ms", 200 } }));
    ASSERT_GT (port, 0);
    context->styleModel = std::make_shared<ReadyStyleModel> (settingsFor (port));
    context->submit ("make me a preset like Nobody Known and then hello");
    context->cancelTurn();
    // Waits for the load and not for the busy flag, because the turn was already given up when the
    // model answered.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return loads.size() == 1; }, 8000));
    EXPECT_EQ (loads[0], "store.craylex-redline");
    EXPECT_TRUE (drainMessages());
    const auto& history = processor.getTextPipeline().getHistory();
    ASSERT_FALSE (history.empty());
    // The build is the last entry in the history, which shows that "hello" never ran.
    EXPECT_EQ (history.back().reply, "All right, I built a preset that sounds like Nobody Known.");
    EXPECT_FALSE (context->isTurnOpen());
}

TEST_F (ArtistPhrasesTest, ARefusedBaseLoadWritesNothingAndDropsTheFollowUp)
{
    loaderAnswer = false;
    const auto& artist = artistOfStyle ("rock");
    const auto turnsBefore = host().getTurns().size();
    const auto before = processor.getTextPipeline().getTurnsRecorded();
    say ("make me sound like " + artist.alias + " and then hello");
    EXPECT_EQ (context->lastReply(), "I couldn't build that one right now. Try again in a sec.");
    // The host has no new turn, so no settings were written after the refusal.
    EXPECT_EQ (host().getTurns().size(), turnsBefore);
    EXPECT_TRUE (drainMessages());
    // Exactly one more turn is recorded, the one with the apology. A follow-up that still ran
    // would have made it two.
    EXPECT_EQ (processor.getTextPipeline().getTurnsRecorded(), before + 1);
}

} // namespace zarvik::test
