/*
 * Checks how a spoken or typed name is turned into unit keys, first against the plain vocabulary
 * tables and then against a host with live state. An alias row can hold two units, and a draw out
 * of five decides which comes first, so the tests replace the global draw source to get a known
 * order. The UnitResolving tests add what the tables can't know: which copies are switched on,
 * removed from the rack or held by a route. The draw source outlives a test, so whoever sets it
 * must also clear it.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using host::unitsForAlias;

namespace
{
/** Fixes the alias rows' draw to one outcome of five for the length of a test. */
struct FixedDraw
{
    // The requested count is ignored, so the outcome must itself lie in the row's range, 0 to 4
    // for a draw of five.
    explicit FixedDraw (int outcome) { host::setUnitDrawSource ([outcome] (int) { return outcome; }); }
    ~FixedDraw() { host::setUnitDrawSource ({}); }
};

// Starts with each unit that has an enable parameter switched off, so that on() alone decides
// which copies are active or busy.
class UnitResolving : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // Every copy of every unit off, so each test switches on what it needs.
        for (const auto& row : moduleInfos())
            if (row.enableParam != nullptr)
                params.setPlain (row.enableParam, 0.0f);
    }

    void TearDown() override
    {
        // Some tests set a draw source without a FixedDraw, so it is cleared here before the next
        // test can inherit it.
        host::setUnitDrawSource ({});
        ChainHostEnv::TearDown();
    }

    void on (const char* key) { params.setPlain (host::moduleEnableParam (key), 1.0f); }
};
} // namespace

// Looking rows up by index pins their order as well as their number, so inserting a row in the
// middle fails here even if the size is updated.
TEST (UnitVocabulary, TablesHaveTheirSizesAndRows)
{
    EXPECT_EQ (host::builtinAliasTable().size(), 31u);
    EXPECT_STREQ (host::builtinAliasTable()[12].alias, "la2a");
    EXPECT_STREQ (host::builtinAliasTable()[30].key, "demon");
    EXPECT_EQ (host::busKindTable().size(), 8u);
    EXPECT_STREQ (host::busKindTable()[5].label, "Parallel Comp");
    EXPECT_EQ (host::busKindTable()[3].words.size(), 10u);
    EXPECT_EQ (host::unitAliasTable().size(), 26u);
    EXPECT_EQ (host::unitAliasTable()[16].words.size(), 8u);
    EXPECT_STREQ (host::unitAliasTable()[25].keys[0], "pitch");
    EXPECT_EQ (host::unitDisplayNames().size(), 24u);
    EXPECT_EQ (host::roleWordTable().size(), 12u);
    EXPECT_EQ (host::roleWordTable()[1].pluginWords.size(), 15u);
    EXPECT_STREQ (host::roleWordTable()[11].role, "air");
    EXPECT_EQ (host::directUnitKeys().size(), 8);
    EXPECT_EQ (host::modelledUnitKinds().size(), 17);
}

TEST (UnitVocabulary, AliasRowsAndTheirDraws)
{
    // Outcomes 0 to 3 keep a row's order and 4 swaps it: "reverb" gives lumen first at 3 but
    // verb224 first at 4. "space echo" yields only echo201 although "space" alone means the
    // reverbs, and "sslx" yields nothing because a longer word is no match for "ssl".
    const struct { const char* text; int outcome; juce::StringArray keys; } cases[] = {
        { "reverb", 0, { "lumen", "verb224" } },   { "the big hall", 3, { "lumen", "verb224" } }, { "reverb", 4, { "verb224", "lumen" } },
        { "space", 0, { "lumen", "verb224" } },    { "space echo", 4, { "echo201" } },           { "tape echo", 0, { "echo201" } },
        { "delay", 0, { "spool", "echo201" } },    { "delay", 4, { "echo201", "spool" } },       { "tape", 0, { "tape" } },
        { "ssl", 0, { "e4000" } },                 { "sslx", 0, {} },                            { "clipper", 0, { "clip" } },
        { "chair", 0, { "tair" } },                { "the output limiter", 0, { "limiter" } },   { "limiter", 0, { "tlim" } },
        { "Pro-Q", 0, { "curve" } },               { "an eq", 0, { "curve" } },                  { "ce_1", 0, { "ce1" } },
        { "my 1176", 0, { "comp" } },              { "", 0, {} },                                { "kazoo", 0, {} },
    };
    for (const auto& c : cases)
    {
        FixedDraw draw (c.outcome);
        EXPECT_EQ (unitsForAlias (c.text), c.keys) << c.text << " draw " << c.outcome;
    }
}

TEST (UnitVocabulary, TheDrawsKeepTheirOneInFiveUnderASeed)
{
    juce::Random seeded (20261216);
    // The lambda holds a reference to the local generator, so the source has to be cleared before
    // this test returns.
    host::setUnitDrawSource ([&seeded] (int count) { return seeded.nextInt (count); });
    int lumenFirst = 0, echoFirst = 0;
    for (int i = 0; i < 1000; ++i)
    {
        lumenFirst += unitsForAlias ("reverb")[0] == "lumen" ? 1 : 0;
        echoFirst += unitsForAlias ("echo")[0] == "echo201" ? 1 : 0;
    }
    host::setUnitDrawSource ({});
    // Four outcomes of five put lumen first, about 800 of 1000, while echo201 leads its row only
    // on the fifth, about 200. The spread is near 13, so a margin of 60 leaves ample room.
    EXPECT_NEAR (lumenFirst, 800, 60);
    EXPECT_NEAR (echoFirst, 200, 60);
}

TEST (UnitVocabulary, DisplayNamesAndSuffixes)
{
    // A copy number becomes a bracketed suffix, so "ce1x3" reads "KIV CE-1 (3)". "x2" has no key
    // before its suffix and comes back whole, as does the unknown "foo".
    const struct { const char* key; const char* name; } cases[] = {
        { "pitch", "KIV Tune" }, { "verb224x4", "KIV 224 (4)" }, { "ce1x3", "KIV CE-1 (3)" }, { "comp", "KIV 1176" },
        { "foo", "foo" },        { "x2", "x2" },                 { "limiter", "the output limiter" }, { "spool", "KIV Ridu Didid" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::unitDisplayName (c.key), c.name) << c.key;
    EXPECT_EQ (host::stripInstanceSuffix ("ce1x4"), "ce1");
    EXPECT_EQ (host::stripInstanceSuffix ("x2"), "x2");
    EXPECT_EQ (host::stripInstanceSuffix ("tapex"), "tapex");
}

TEST (UnitVocabulary, ArticlesRolesAndPluginJobs)
{
    EXPECT_EQ (host::stripArticles ("The reverb plugin"), "reverb");
    EXPECT_EQ (host::stripArticles ("that eq one"), "eq");
    EXPECT_EQ (host::stripArticles ("a the delay"), "delay");
    EXPECT_EQ (host::stripArticles ("  "), "");

    const struct { const char* word; const char* role; } roles[] = {
        { "compressors", "comp" }, { "the eqs", "eq" }, { "verbs", "verb" }, { "phaser", "phaser" },
        { "noise gate", "gate" },  { "Tuners", "pitch" }, { "my de-esser", "deesser" }, { "air", "air" },
    };
    for (const auto& r : roles)
        EXPECT_EQ (host::roleOf (r.word), r.role) << r.word;

    EXPECT_TRUE (host::matchesRole ("FabFilter Pro-Q 3", "the eq"));
    EXPECT_TRUE (host::matchesRole ("CLA-76", "compressor"));
    // Matching works on the words in the plugin's name, so a reverb whose name doesn't say so is
    // not recognised.
    EXPECT_FALSE (host::matchesRole ("Valhalla Supermassive", "reverb"));
    EXPECT_TRUE (host::matchesRole ("MetaFlanger", "phaser flanger") == false);
    EXPECT_TRUE (host::matchesRole ("Big Phaser", "phaser"));
    EXPECT_FALSE (host::matchesRole ("", "eq"));
    EXPECT_FALSE (host::matchesRole ("Pro-Q", ""));
}

TEST (UnitVocabulary, SendCarryingAUnit)
{
    const auto sends = juce::JSON::parse (R"([{"send": 1, "units": ["ghost", "lumenx2"]}, {"send": 3, "units": ["echo201"]}, {"send": 4}])");
    EXPECT_EQ (host::sendCarryingUnit (sends, "ghost"), 1);
    // "the delay" goes through the alias row, which holds spool and echo201. Only echo201 is on a
    // send, so the answer is 3 whichever the draw puts first.
    EXPECT_EQ (host::sendCarryingUnit (sends, "the delay"), 3);
    EXPECT_EQ (host::sendCarryingUnit (sends, "lumen"), 1);
    EXPECT_EQ (host::sendCarryingUnit (sends, "chorus"), -1);
    EXPECT_EQ (host::sendCarryingUnit (juce::var(), "ghost"), -1);
}

//==============================================================================
TEST_F (UnitResolving, DirectKeysStandAsTheyAre)
{
    // The first flag asks for the active copy, the second for a free one, and neither set takes
    // the name as it stands.
    for (const char* word : { "KIV Lumen", "builtin:lumen", "LUMEN" })
        for (const auto& mode : { std::pair { false, false }, { true, false }, { false, true } })
            EXPECT_EQ (host->resolveUnits (word, mode.first, mode.second), "lumen") << word;
    EXPECT_EQ (host->resolveUnits ("builtin:ce1x3", false, false), "ce1x3");
    EXPECT_EQ (host->resolveUnits ("ce1x9", false, false), "ce1x9");
    EXPECT_EQ (host->resolveUnits ("limiter", false, false), "limiter");
    // A direct key is tried before the alias rows: unitsForAlias turns "limiter" into tlim, yet
    // here it stays the output limiter.
    EXPECT_EQ (host->resolveUnits ("the output limiter", false, false), "limiter");

    // A route makes comp2 busy, which matters only when a free copy is asked for.
    processor.routes["comp2"] = 2;
    EXPECT_EQ (host->resolveUnits ("comp2", false, true), "");
    EXPECT_EQ (host->resolveUnits ("comp2", true, false), "comp2");
    EXPECT_EQ (host->resolveUnits ("comp2", false, false), "comp2");
}

TEST_F (UnitResolving, ActiveCopyIsTheOneSwitchedOnAndInTheRack)
{
    FixedDraw draw (0);
    // lumen leads the row at draw 0 but is off, so the search moves on to the copy that is on.
    on ("verb224x2");
    EXPECT_EQ (host->resolveUnits ("reverb", true, false), "verb224x2");
    processor.removed.add ("verb224x2");
    EXPECT_EQ (host->resolveUnits ("reverb", true, false), "lumen"); // none left: the first alias
    host::setUnitDrawSource ([] (int) { return 4; });
    EXPECT_EQ (host->resolveUnits ("reverb", true, false), "verb224");
    host::setUnitDrawSource ([] (int) { return 0; });
    EXPECT_EQ (host->resolveUnits ("reverb", false, false), "lumen");
    EXPECT_EQ (host->resolveUnits ("kazoo", true, false), "");
}

TEST_F (UnitResolving, FreeCopyIsOneNotBusy)
{
    on ("ce1");
    EXPECT_EQ (host->resolveUnits ("chorus", false, true), "ce1x2");
    on ("ce1x2");
    processor.routes["ce1x3"] = 1;
    processor.removed.add ("ce1x2"); // on but removed counts as free
    EXPECT_EQ (host->resolveUnits ("chorus", false, true), "ce1x2");
    // With ce1, ce1x2 and ce1x4 on and ce1x3 routed, no copy is free. The result is empty, whereas
    // an active lookup that finds nothing falls back to the first alias.
    processor.removed.clear();
    on ("ce1x4");
    EXPECT_EQ (host->resolveUnits ("chorus", false, true), "");
    EXPECT_EQ (host->resolveUnits ("chorus", false, false), "ce1");
}

TEST_F (UnitResolving, AWordThatNamesNoUnitResolvesToNothing)
{
    for (const char* word : { "gain staging", "", "  ", "xy" })
        for (const auto& mode : { std::pair { false, false }, { true, false }, { false, true } })
            EXPECT_EQ (host->resolveUnits (word, mode.first, mode.second), "") << word;
}
