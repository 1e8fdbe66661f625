/*
 * Checks how usage events turn into counts in usage.json, and how those counts become the Markdown
 * profile the assistant is given. Most tests feed events through learnUsage, then read the JSON
 * back from disk or build the profile and compare exact text. Level estimation, top lists and
 * genre detection are also called directly with values built in memory. Each test has its own
 * temporary home, so counts start from nothing, but the assistant's profile text lives in the
 * process and has to be cleared separately.
 */
#include "ai/ChainAgent.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"
#include "ui/UsageProfile.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
/** Usage learning in a throw-away home; the process-wide assistant profile is emptied after. */
struct UsageProfileTest : ::testing::Test
{
    TempHome home;

    ~UsageProfileTest() override { ai::setAssistantProfileText ({}); }

    // Parses the file again on every call, so the tests see what was really written and not a
    // cached value. A missing file gives a void var, whose properties read as void too.
    static juce::var usage() { return juce::JSON::parse (ui::profileFolder().getChildFile ("usage.json")); }

    // Builds a usage value in memory for estimateLevel, without touching the disk. The plugins
    // section is left out when the count is zero, so those rows also cover a usage value that has
    // no such section.
    static juce::var usageWith (const juce::StringArray& said, int pluginUses)
    {
        juce::Array<juce::var> texts;
        for (const auto& s : said)
            texts.add (s);
        // The raw objects are reference counted: wrapping each in a juce::var takes ownership, so
        // nothing here is deleted by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty ("said", texts);
        if (pluginUses > 0)
        {
            auto* plugins = new juce::DynamicObject();
            plugins->setProperty ("Some EQ", pluginUses);
            object->setProperty ("plugins", juce::var (plugins));
        }
        return juce::var (object);
    }
};

// The complete text for a home with no events, compared character for character. It uses bare line
// feeds, as the returned string does; the file on disk has CRLF instead. Every section, the last
// one included, ends with a blank line.
const char* const emptyProfile = "# KIV Zuri - your profile\n"
                                 "\n"
                                 "_Local to this computer. Built from what you say and how you use KIV Zuri. Reset it any time in Settings > Privacy._\n"
                                 "\n"
                                 "## Level\n"
                                 "- Not sure yet (keep it simple until we know)\n"
                                 "\n"
                                 "## Preferred plugins\n- (nothing yet)\n\n"
                                 "## Presets you load most\n- (nothing yet)\n\n"
                                 "## Genres\n- (nothing yet)\n\n"
                                 "## Suggestions you tap\n- (nothing yet)\n\n"
                                 "## Voice and defaults\n- (nothing yet)\n\n"
                                 "## Things you asked for recently\n- (nothing yet)\n\n";
} // namespace

TEST_F (UsageProfileTest, SwapsCountDoubleUnderThePluginsShortName)
{
    // Two swaps at 2 each and one plain use at 1 give 5. They meet under one key only because the
    // trailing maker in brackets is cut from the swap's name.
    ui::learnUsage ("swap", "Zest EQ 3 (Kivworks)");
    ui::learnUsage ("swap", "Zest EQ 3 (Kivworks)");
    ui::learnUsage ("plugin", "Zest EQ 3");
    // A name that is nothing but brackets keeps them, since cutting them would leave no key to
    // count under.
    ui::learnUsage ("plugin", "(Odd)");
    EXPECT_EQ ((int) usage()["plugins"]["Zest EQ 3"], 5);
    EXPECT_EQ ((int) usage()["plugins"]["(Odd)"], 1);
    EXPECT_TRUE (ui::buildUserProfile().contains ("## Preferred plugins\n- Zest EQ 3 (5)\n- (Odd) (1)\n\n"));
    EXPECT_TRUE (ui::profileFolder().getChildFile ("usage.json").loadFileAsString().contains ("\r\n"));
}

TEST_F (UsageProfileTest, SaidTextsAreCutAndTheOldestLeavesAfterForty)
{
    // Trimming has to come before the cut at 160: cutting first would spend two of the characters
    // on the leading spaces and leave 158 x's.
    ui::learnUsage ("said", "  " + juce::String::repeatedString ("x", 200) + "  ");
    EXPECT_EQ (usage()["said"][0].toString(), juce::String::repeatedString ("x", 160));
    // With the long text already stored, these make 41 entries, so exactly one has to go and
    // "request 1" becomes the first.
    for (int i = 1; i <= 40; ++i)
        ui::learnUsage ("said", "request " + juce::String (i));
    const auto recorded = usage();
    const auto* said = recorded["said"].getArray();
    ASSERT_NE (said, nullptr);
    ASSERT_EQ (said->size(), 40);
    EXPECT_EQ ((*said)[0].toString(), "request 1");
    EXPECT_EQ ((*said)[39].toString(), "request 40");

    // The profile shows the newest eight, latest first: requests 40 down to 33. The blank line
    // straight after 33 proves the list ends there.
    const auto profile = ui::buildUserProfile();
    EXPECT_TRUE (profile.contains ("## Things you asked for recently\n- \"request 40\"\n- \"request 39\"\n"));
    EXPECT_TRUE (profile.contains ("- \"request 33\"\n\n"));
    EXPECT_FALSE (profile.contains ("\"request 32\""));
}

TEST_F (UsageProfileTest, EventsAreDroppedWhenLearningIsOffBlankOrOfAnotherKind)
{
    // An unknown kind and a blank text must not even create the file, which is why its existence
    // is checked and not its content.
    ui::learnUsage ("mood", "happy");
    ui::learnUsage ("pill", "   ");
    EXPECT_FALSE (ui::profileFolder().getChildFile ("usage.json").exists());

    ui::PrefsStore::set ("learn", false);
    ui::learnUsage ("preset", "Night Drive");
    EXPECT_FALSE (ui::profileFolder().getChildFile ("usage.json").exists());
    EXPECT_TRUE (ui::buildUserProfile().contains ("## Presets you load most\n- (nothing yet)\n"));

    // Both events after switching back on are counted once; the preset learned while learning was
    // off is not made up for, or Night Drive would stand at 2.
    ui::PrefsStore::set ("learn", true);
    ui::learnUsage ("preset", "Night Drive");
    ui::learnUsage ("pill", "More air");
    EXPECT_EQ ((int) usage()["presets"]["Night Drive"], 1);
    EXPECT_EQ ((int) usage()["pills"]["More air"], 1);
}

TEST_F (UsageProfileTest, AnUnreadableUsageFileCountsAsEmpty)
{
    const auto file = ui::profileFolder().getChildFile ("usage.json");
    // Valid JSON that is not an object is treated like broken JSON. Each pass overwrites the file
    // first, so the count is 1 every time and nothing carries over from the pass before.
    for (const auto* content : { "[1, 2, 3]", "{ broken", "\"text\"", "" })
    {
        ASSERT_TRUE (file.replaceWithText (content));
        EXPECT_TRUE (ui::buildUserProfile().contains ("- Not sure yet")) << content;
        ui::learnUsage ("pill", "Warmer");
        EXPECT_EQ (juce::JSON::toString (usage(), true), R"({"pills": {"Warmer": 1}})") << content;
    }
    // Sections of the wrong type are replaced, counts that are no numbers start again.
    ASSERT_TRUE (file.replaceWithText (R"({"said": "oops", "pills": [1], "presets": {"A": "many", "B": 1e300}})"));
    // The replaced sections keep their place in the object, so the expected text has the original
    // key order. A holds text and B a number far beyond the int range; both restart and end at 1.
    ui::learnUsage ("said", "hello");
    ui::learnUsage ("pill", "Warmer");
    ui::learnUsage ("preset", "A");
    ui::learnUsage ("preset", "B");
    EXPECT_EQ (juce::JSON::toString (usage(), true), R"({"said": ["hello"], "pills": {"Warmer": 1}, "presets": {"A": 1, "B": 1}})");
}

TEST_F (UsageProfileTest, CountsAreKeptUnderTrimmedShortKeys)
{
    juce::var usage (new juce::DynamicObject());
    // The 100 k's are trimmed and cut to 80, which is the very key the second call uses, so 2 + 1
    // gives 3. The blank key adds nothing.
    ui::bumpUsageCount (usage, "pills", "  " + juce::String::repeatedString ("k", 100) + " ", 2);
    ui::bumpUsageCount (usage, "pills", juce::String::repeatedString ("k", 80), 1);
    ui::bumpUsageCount (usage, "pills", "   ", 1);
    EXPECT_EQ (juce::JSON::toString (usage, true), "{\"pills\": {\"" + juce::String::repeatedString ("k", 80) + "\": 3}}");
}

TEST_F (UsageProfileTest, TopListsPutTheHighestFirstAndKeepRecordedOrderInTies)
{
    // b, c and e tie at 2 and must stay in the order they were recorded, so the sort has to be
    // stable. A limit of 4 drops only d, and a limit above the number of entries returns all five.
    const auto counts = juce::JSON::parse (R"({"b": 2, "a": 3, "c": 2, "d": 1, "e": 2})");
    EXPECT_EQ (ui::topUsageLines (counts, 4), juce::StringArray ({ "a (3)", "b (2)", "c (2)", "e (2)" }));
    EXPECT_EQ (ui::topUsageLines (counts, 10).size(), 5);
    EXPECT_TRUE (ui::topUsageLines (juce::var ("x"), 5).isEmpty());
}

TEST_F (UsageProfileTest, TheLevelFollowsTechnicalWordsPluginUseAndBeginnersQuestions)
{
    // Each text holds the same four technical words, and the second ratio in the middle one does
    // not count again: 3 x 4 = 12. Ten plug-in uses add 0.15 each, which makes 1.5.
    const juce::StringArray dense { "set the ratio, attack, release and threshold", "ratio attack release threshold ratio",
                                    "lower the threshold, faster attack, slower release, higher ratio" };
    // The rows with three events stay unknown however they are made up, while four entries are
    // enough for a level. The pair with 10 and 9 plug-in uses brackets the step to intermediate
    // between 2.35 and 2.5.
    const struct { juce::StringArray said; int plugins; const char* level; } cases[] = {
        { { "hello", "more", "less" }, 0, "unknown" },                         // 3 events
        { { "a", "b" }, 1, "unknown" },
        { dense, 10, "advanced" },                                             // 12 + 1.5 = 13.5
        { { "eq hpf lpf", "shelf bell", "de-ess the sidechain", "low cut and high cut" }, 0, "advanced" }, // 8
        { { "hpf", "more air", "louder", "warmer" }, 10, "intermediate" },     // 1 + 1.5 = 2.5
        { { "hpf", "more air", "louder", "warmer" }, 9, "beginner" },          // 1 + 1.35 = 2.35
        { { "how do i make it sound good", "help", "is this good", "idk" }, 0, "beginner" },
        { { "add 3 db at 200 hz", "more air", "louder", "warmer" }, 0, "beginner" },  // 2
        { { "add 3 db at 200 hz", "hz hz hz", "louder", "warmer" }, 0, "intermediate" }, // 2 + 1: once per entry
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::estimateLevel (usageWith (c.said, c.plugins)), c.level) << c.said.joinIntoString (" | ") << " / " << c.plugins;
    EXPECT_EQ (ui::estimateLevel (juce::var()), "unknown");
}

TEST_F (UsageProfileTest, GenresComeFromTheWordTableThenTheArtistNames)
{
    // The detected name need not be the word that was found: "lofi" gives "lo-fi" and "rnb" gives
    // "r&b". Case does not matter, and "trap" must not be taken for the "rap" inside it.
    const struct { const char* text; const char* genre; } cases[] = {
        { "make it more afrobeats", "afro" }, { "lofi please", "lo-fi" },    { "trap", "trap" },
        { "some RAP vocals", "rap" },         { "rnb vibes", "r&b" },        { "pluggnb hook", "plugg" },
        { "Hip Hop verse", "hip hop" },        { "a phonk thing", "phonk" }, { "sound like Zelvo", "rage" },
        { "loutres type beat", "rage" },       { "comskak chorus", "melodic" }, { "more air please", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::detectGenre (c.text), c.genre) << c.text;

    // Genres are counted as a side effect of both said and preset events. In the profile trap
    // leads with 2, and the two single counts keep their recorded order.
    ui::learnUsage ("said", "make it more afrobeats");
    ui::learnUsage ("preset", "Lofi Tape");
    ui::learnUsage ("said", "trap");
    ui::learnUsage ("said", "trap again");
    EXPECT_EQ (juce::JSON::toString (usage()["genres"], true), R"({"afro": 1, "lo-fi": 1, "trap": 2})");
    EXPECT_TRUE (ui::buildUserProfile().contains ("## Genres\n- trap (2)\n- afro (1)\n- lo-fi (1)\n\n"));
}

TEST_F (UsageProfileTest, TheWordTablesHaveTheirSizesAndTheArtistsAreInTheRegister)
{
    // These sizes and the first and last genre words pin the tables, so a change to them has to be
    // made here as well.
    EXPECT_EQ (ui::usagewords::technical().size(), 35);
    EXPECT_EQ (ui::usagewords::novice().size(), 13);
    EXPECT_EQ (ui::usagewords::genres().size(), 25);
    EXPECT_EQ (ui::usagewords::genres()[0], "trap");
    EXPECT_EQ (ui::usagewords::genres()[24], "pluggnb");

    // Read from the source tree through a path compiled into the test, so the test needs that tree
    // in place when it runs.
    const auto registerJson = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    // Looks for the word as a recording artist's alias first and returns that style; otherwise an
    // artist with that key counts as rage when one of its titles contains the word. An unknown
    // word gives an empty style, which then fails the genre check.
    auto styleOf = [&] (const juce::String& word) -> juce::String
    {
        for (const auto& a : *registerJson["recordingArtists"].getArray())
            if (a["alias"].toString() == word)
                return a["style"].toString();
        for (const auto& a : *registerJson["artists"].getArray())
            if (a["key"].toString() == word)
                for (const auto& t : *a["titles"].getArray())
                    if (t["title"].toString().containsIgnoreCase ("rage"))
                        return "rage";
        return {};
    };
    int rage = 0, melodic = 0;
    for (const auto& row : ui::usagewords::genreArtists())
    {
        const auto style = styleOf (row.word);
        EXPECT_TRUE (style.contains (row.genre)) << row.word << " is " << style;
        rage += juce::String (row.genre) == "rage" ? 1 : 0;
        melodic += juce::String (row.genre) == "melodic" ? 1 : 0;
    }
    EXPECT_EQ (rage, 4);
    EXPECT_EQ (melodic, 1);
}

TEST_F (UsageProfileTest, TheProfileIsWrittenWholeAndHandedToTheAssistantWhileAllowed)
{
    // One build does three things: it returns the text, writes it to profile.md and hands it to
    // the assistant. All three are compared with the same constant.
    EXPECT_EQ (ui::buildUserProfile(), emptyProfile);
    EXPECT_EQ (ui::profileMdPath(), ui::profileFolder().getChildFile ("profile.md"));
    EXPECT_EQ (ui::profileMdPath().loadFileAsString(), juce::String (emptyProfile).replace ("\n", "\r\n"));
    EXPECT_EQ (ai::userProfileText(), emptyProfile);

    // Only the two usable entries may appear: the blank name and the number are skipped, and the
    // rest keep the order of the preference.
    ui::PrefsStore::set ("defaultPlugins", juce::JSON::parse (R"({"reverb": "ZamVerb", "eq": "", "comp": 3, "delay": "ZamDelay"})"));
    for (int i = 0; i < 12; ++i)
        ui::learnUsage ("preset", "Preset number " + juce::String (i) + " " + juce::String::repeatedString ("z", 60));
    // Each text is 141 characters, under the cut at 160, so all eight appear whole. With quotes,
    // dash and line end they fill 8 x 146 = 1168 characters, and the presets and headings carry
    // the profile past 1800.
    for (int i = 0; i < 8; ++i)
        ui::learnUsage ("said", "please make the vocal sit better in the mix, take " + juce::String (i) + juce::String::repeatedString (".", 90));
    const auto profile = ui::buildUserProfile();
    EXPECT_TRUE (profile.contains ("## Voice and defaults\n- Default reverb: ZamVerb\n- Default delay: ZamDelay\n\n"));
    EXPECT_TRUE (profile.contains ("## Level\n- Beginner\n\n"));
    // Without a profile longer than 1800 the next check would pass even if nothing were cut. The
    // file still gets the whole text; only the assistant's copy is shortened.
    ASSERT_GT (profile.length(), 1800);
    EXPECT_EQ (ai::userProfileText(), profile.substring (0, 1800));

    // Either switch alone must empty the assistant's text while the profile is still built and
    // saved in full. Each one is turned on again before the next is tried, so that the two are
    // tested apart.
    for (const auto* pref : { "aiUseProfile", "aiEnabled" })
    {
        ui::PrefsStore::set (pref, false);
        EXPECT_EQ (ui::buildUserProfile(), profile) << pref;
        EXPECT_TRUE (ai::userProfileText().isEmpty()) << pref;
        EXPECT_EQ (ui::profileMdPath().loadFileAsString(), profile.replace ("\n", "\r\n"));
        ui::PrefsStore::set (pref, true);
    }
    ui::buildUserProfile();
    EXPECT_EQ (ai::userProfileText(), profile.substring (0, 1800));
}

} // namespace zarvik::test
