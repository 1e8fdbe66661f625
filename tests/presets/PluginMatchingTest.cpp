/*
 * Checks how a preset entry is matched to an installed plug-in. The first two tests read the fixed
 * tables and the name helpers, without the catalogue. The fixture tests put names into the test
 * catalogue, hand an entry to matchPlugin and read the item it appends: the kind of match, the
 * score, whether it is the same product and the description found. Where several installed
 * plug-ins would do, the order of the names in the tables decides, so the lists are compared in
 * order.
 */
#include "ai/ChainHostEnv.h"

#include "presets/PluginMatching.h"

namespace
{
using namespace zarvik;

class PluginMatching : public test::ChainHostEnv
{
protected:
    // Starts from an empty vector, so the size check covers this one entry. EXPECT_EQ does not
    // leave the function, so the test for empty keeps front() off an empty vector.
    MatchItem matchOne (const juce::var& entry, bool onBus = false)
    {
        std::vector<MatchItem> items;
        matchPlugin (items, entry, onBus);
        EXPECT_EQ (items.size(), 1u);
        return items.empty() ? MatchItem() : items.front();
    }
};

TEST (PluginMatchingTables, RolesAndAcceptedNames)
{
    const auto& roles = presetRoleTable();
    EXPECT_EQ (roles.size(), 12u);
    EXPECT_EQ (roles.at ("tune").unitKey, "pitch");
    EXPECT_EQ (roles.at ("tune").preferred, juce::StringArray ({ "Auto-Tune Pro", "Auto-Tune Artist", "Auto-Tune EFX+", "Auto-Tune Access" }));
    EXPECT_EQ (roles.at ("clean").unitKey, "gate");
    EXPECT_EQ (roles.at ("comp").preferred, juce::StringArray ({ "CLA-76", "CLA-2A", "RCompressor", "Pro-C 2", "SSLComp" }));
    EXPECT_EQ (roles.at ("verb").unitKey, "verb224");
    // at() throws for an unknown key, so this role has to be in the table with empty fields and
    // not be left out of it.
    EXPECT_TRUE (roles.at ("other").unitKey.isEmpty());
    EXPECT_TRUE (roles.at ("other").preferred.isEmpty());

    const auto& equivalents = pluginEquivalents();
    EXPECT_EQ (equivalents.size(), 3u);
    EXPECT_EQ (equivalents.at ("Auto-Tune"), "Auto-Tune Pro");
    EXPECT_EQ (equivalents.at ("RComp"), "RCompressor");
    EXPECT_EQ (equivalents.at ("L1"), "L1 limiter");
}

TEST (PluginMatchingTables, LettersAndCandidateNames)
{
    // Letters are kept in lower case; digits, blanks and hyphens drop out. Two versions of a
    // product therefore compare equal, and a name made of digits gives an empty string.
    const std::pair<const char*, const char*> letters[] = {
        { "Pro-Q 2", "proq" }, { "Pro-Q 4", "proq" }, { "Auto-Tune Pro", "autotunepro" }, { "CLA-76", "cla" }, { "CLA-2A", "claa" }, { "1176", "" },
    };
    for (const auto& [name, expected] : letters)
        EXPECT_EQ (pluginLetters (name), expected) << name;

    // Candidates run from the newest version down to the one asked for: version 2 gives 4, 3, 2
    // and version 3 gives 4, 3. A name without a version ends the list in its own spelling, and
    // one with the maker in front is not expanded.
    const std::pair<const char*, juce::StringArray> candidates[] = {
        { "Pro-Q 2", { "Pro-Q 4", "Pro-Q 3", "Pro-Q 2" } },
        { "Pro-Q 3", { "Pro-Q 4", "Pro-Q 3" } },
        { "pro-q", { "Pro-Q 4", "Pro-Q 3", "pro-q" } },
        { "FabFilter Pro-Q 3", { "FabFilter Pro-Q 3" } },
        { "CLA-76", { "CLA-76" } },
    };
    for (const auto& [name, expected] : candidates)
        EXPECT_EQ (candidatePluginNames (name), expected) << name;
}

TEST_F (PluginMatching, ThePrefixRuleRefusesLooseCatalogueHits)
{
    listed ("Pro-Q 3 (Mono)");
    listed ("FabFilter Saturn 2");
    // Case and punctuation do not count, but the installed name has to begin with the name asked
    // for; a suffix after it is allowed.
    const std::pair<const char*, const char*> cases[] = {
        { "Pro-Q 3", "Pro-Q 3 (Mono)" }, { "Pro-Q", "Pro-Q 3 (Mono)" }, { "pro q 3", "Pro-Q 3 (Mono)" },
        { "Saturn 2", "" }, // the catalogue finds it inside the maker's name, which is not its name
        { "Pro-Q 4", "" },  { "--", "" },
    };
    for (const auto& [asked, expected] : cases)
    {
        const auto found = findInstalledPlugin (asked);
        EXPECT_EQ (found ? found->name : juce::String(), expected) << asked;
    }
    // The catalogue itself does resolve this name, so the refusal above comes from the prefix rule
    // and not from a failed lookup.
    EXPECT_TRUE (host::PluginCatalog::shared()->resolve ("Saturn 2").has_value());
}

TEST_F (PluginMatching, ScoreTable)
{
    struct Case
    {
        const char* why;
        std::vector<const char*> installed;
        juce::var entry;
        const char* match;
        double score;
        bool sameProduct;
        const char* found;
    };
    // An exact match scores 1.0 when the entry is calibrated and 0.9 when not. Another version
    // scores 0.85 and still counts as the same product; another pitch-corrector edition scores 0.7
    // and does not. Substitutes need a known role in "func". The stock maker is compared with its
    // case, so the lower-case spelling is matched like any other maker.
    const Case cases[] = {
        { "exact, calibrated", { "CLA-76" }, args ({ { "plugin", "CLA-76" }, { "vendor", "Waves" }, { "func", "comp" }, { "calibrated", true } }),
          "exact", 1.0, true, "CLA-76" },
        { "exact, not calibrated", { "CLA-76" }, args ({ { "plugin", "CLA-76" }, { "func", "comp" }, { "calibrated", false } }), "exact", 0.9, true, "CLA-76" },
        { "accepted name, calibrated", { "Auto-Tune Pro" }, args ({ { "plugin", "Auto-Tune" }, { "func", "tune" }, { "calibrated", true } }),
          "exact", 1.0, true, "Auto-Tune Pro" },
        { "accepted name", { "RCompressor" }, args ({ { "plugin", "RComp" }, { "func", "comp" } }), "exact", 0.9, true, "RCompressor" },
        { "the newest candidate first", { "Pro-Q 2", "Pro-Q 4" }, args ({ { "plugin", "Pro-Q 2" }, { "func", "eq" } }), "exact", 0.9, true, "Pro-Q 4" },
        { "a candidate with its own suffix", { "Pro-Q 3 (Mono)" }, args ({ { "plugin", "Pro-Q 2" }, { "func", "eq" }, { "calibrated", true } }),
          "exact", 1.0, true, "Pro-Q 3 (Mono)" },
        { "another version", { "Pro-Q 2" }, args ({ { "plugin", "Pro-Q 4" }, { "func", "eq" } }), "substitute", 0.85, true, "Pro-Q 2" },
        { "another pitch-corrector edition", { "Auto-Tune Artist" }, args ({ { "plugin", "Auto-Tune Pro" }, { "func", "tune" } }),
          "substitute", 0.7, false, "Auto-Tune Artist" },
        { "the editions in role order", { "Auto-Tune Access", "Auto-Tune EFX+" }, args ({ { "plugin", "Auto-Tune" }, { "func", "tune" } }),
          "substitute", 0.7, false, "Auto-Tune EFX+" },
        { "another product of the role", { "CLA-2A" }, args ({ { "plugin", "CLA-76" }, { "func", "comp" } }), "none", 0.0, false, "" },
        { "stock plug-in of the source host", { "CLA-76" }, args ({ { "plugin", "CLA-76" }, { "vendor", "Image-Line" }, { "func", "comp" } }),
          "none", 0.0, false, "" },
        { "stock maker spelled otherwise", { "CLA-76" }, args ({ { "plugin", "CLA-76" }, { "vendor", "image-line" }, { "func", "comp" } }),
          "exact", 0.9, true, "CLA-76" },
        { "no role: exact", { "CLA-76" }, args ({ { "plugin", "CLA-76" } }), "exact", 0.9, true, "CLA-76" },
        { "no role: never a substitute", { "Pro-Q 2" }, args ({ { "plugin", "Pro-Q 4" } }), "none", 0.0, false, "" },
        { "unknown role: never a substitute", { "Pro-Q 2" }, args ({ { "plugin", "Pro-Q 4" }, { "func", "sparkle" } }), "none", 0.0, false, "" },
        { "a loose catalogue hit", { "FabFilter Pro-Q 3" }, args ({ { "plugin", "Pro-Q 3" }, { "func", "eq" } }), "none", 0.0, false, "" },
    };
    for (const auto& c : cases)
    {
        // Both stores are emptied for each row; a plug-in left from the row before could otherwise
        // be matched.
        catalog->list.clear();
        test::ScriptedFormat::factories().clear();
        for (const auto* name : c.installed)
            listed (name);
        const auto item = matchOne (c.entry, true);
        EXPECT_EQ (item.match, c.match) << c.why;
        EXPECT_DOUBLE_EQ (item.score, c.score) << c.why;
        EXPECT_EQ (item.sameProduct, c.sameProduct) << c.why;
        EXPECT_EQ (item.found ? item.found->name : juce::String(), c.found) << c.why;
        EXPECT_EQ (item.func, c.entry.getProperty ("func", {}).toString()) << c.why;
        EXPECT_TRUE (item.onBus) << c.why;
        // matchPlugin is told that the entry sits on a bus but not on which one, so the index
        // stays at -1.
        EXPECT_EQ (item.bus, -1) << c.why;
        EXPECT_EQ (item.entry, c.entry) << c.why;
    }
}

TEST_F (PluginMatching, EveryEntryAppendsOneItemInOrder)
{
    listed ("CLA-76");
    std::vector<MatchItem> items;
    matchPlugin (items, args ({ { "plugin", "CLA-76" } }), false);
    matchPlugin (items, args ({ { "plugin", "Fruity Limiter" }, { "vendor", "Image-Line Software" } }), false);
    matchPlugin (items, args ({ { "plugin", "Nowhere" }, { "func", "comp" } }), true);
    // Even a void entry appends an item, which keeps the items at the same indices as the entries.
    matchPlugin (items, juce::var(), true);
    // An assertion, because the lines below index up to items[3].
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].match, "exact");
    EXPECT_EQ (items[1].match, "none");
    EXPECT_EQ (items[2].match, "none");
    EXPECT_FALSE (items[0].onBus);
    EXPECT_TRUE (items[2].onBus);
    EXPECT_FALSE (items[3].found.has_value());
}

} // namespace
