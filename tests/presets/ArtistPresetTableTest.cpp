/*
 * Walks the preset table row by row and checks ids, names, override lists, limiter values,
 * equalizer curves and the link between a variant and its parent. A variant's id is its parent's
 * id plus a tilde, a kind and a number, and the small helpers below take that apart so that the
 * tests can look the parent up again. Rows 0 to 71 are plain and rows 72 to 150 are variants, a
 * split that many loops rely on. The tests share no changing state and can run in any order.
 * Counts and extremes are exact, so a deliberate change to the data needs new numbers here.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "presets/ArtistPresets.h"
#include "presets/CurveVariation.h"
#include "presets/LimiterPresetTable.h"
#include "presets/SecondCurve.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace zarvik;

// Checks the regularities the artist and store table keeps: it is generated data, so these are
// the guard against a generator change that breaks them.

namespace
{
// Returns a std::string so that ids are compared and used as map keys by their text, not by
// pointer.
std::string idOf (int i) { return artistPresetAt (i).id; }
bool isVariant (const ArtistPreset& r) { return std::strchr (r.id, '~') != nullptr; }
// For "store.hyperpop~adlib-1" this gives "store.hyperpop". A plain id has no tilde, so find()
// gives npos, substr() keeps the whole text, and the row counts as its own parent.
std::string parentId (const ArtistPreset& r) { return std::string (r.id).substr (0, std::string (r.id).find ('~')); }
std::string suffix (const ArtistPreset& r) { const std::string id (r.id); return isVariant (r) ? id.substr (id.find ('~') + 1) : ""; }
// "adlib-2" becomes "adlib". A plain row has an empty suffix and therefore an empty kind, so it
// matches none of the kind comparisons below.
std::string kind (const ArtistPreset& r) { const auto s = suffix (r); return s.substr (0, s.find ('-')); }

// Null means that the row does not store the setting, which is different from storing it as 0;
// several tests depend on that difference. The pointer refers into the row's own list.
const PresetValue* valueOf (const ArtistPreset& r, const char* id)
{
    for (const auto& v : r.overrides)
        if (std::strcmp (v.id, id) == 0)
            return &v;
    return nullptr;
}

std::set<std::string> idsOf (const ArtistPreset& r)
{
    std::set<std::string> ids;
    for (const auto& v : r.overrides)
        ids.insert (v.id);
    return ids;
}

// Counts rows that store the id, whatever the value: a row that holds demon_on at 0 is counted
// too.
int rowsWith (const char* id)
{
    int n = 0;
    for (int i = 0; i < artistPresetCount(); ++i)
        n += valueOf (artistPresetAt (i), id) != nullptr ? 1 : 0;
    return n;
}

// The fourteen settings stored with the same value on each row outside base index 3. They are
// compared with exact float equality, so the literals here must round to the same floats as the
// table's.
const std::vector<std::pair<const char*, float>> commonBlock {
    { "cl1b_output_db", 11.1f }, { "cl1b_threshold", 0.288f }, { "comp_threshold_db", -40.5f }, { "distress_on", 0.0f },
    { "pitch_humanize", 0.0f }, { "pitch_retune_ms", 0.0f }, { "tdeess_freq", 6500.0f }, { "tdeess_listen", 0.0f },
    { "tdeess_range", 21.0f }, { "tdeess_threshold", 0.5f }, { "tdeess_wide", 0.0f }, { "tlim_auto", 0.0f },
    { "tlim_on", 1.0f }, { "tlim_release", 0.01f },
};
} // namespace

TEST (ArtistPresetTable, HasItsPlainRowsThenItsVariants)
{
    // Must stop the test on a mismatch: artistPresetAt clamps its index, so a shorter table would
    // hand out its last row again and fill the later checks with misleading failures.
    ASSERT_EQ (artistPresetCount(), 151);
    std::map<std::string, int> counts;
    std::set<std::string> ids, names;
    int nonAscii = 0;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        // Compares in both directions: a variant among the first 72 rows fails, and so does a
        // plain row after them.
        EXPECT_EQ (isVariant (r), i >= 72) << r.id;
        const std::string id (r.id);
        // The key is the id up to and including its first dot, plus the row type, so
        // "store.hyperpop~adlib-1" counts under "store.variant". The four counts checked below add
        // up to 151, which leaves no room for another prefix.
        ++counts[id.substr (0, id.find ('.') + 1) + (isVariant (r) ? "variant" : "plain")];
        EXPECT_TRUE (ids.insert (id).second) << id;
        EXPECT_TRUE (names.insert (r.name).second) << r.name;
        EXPECT_GE (id.size(), 10u);
        EXPECT_LE (id.size(), 73u);

        const auto name = artistPresetName (r);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (r.name, 1000)) << r.name;
        EXPECT_GE (name.length(), 3) << r.name;
        EXPECT_LE (name.length(), 31) << r.name;
        // length() counts characters and strlen counts bytes, so they differ when a name has a
        // multi-byte UTF-8 character. "Zoë Amberline" is 13 characters but 14 bytes.
        nonAscii += name.length() != (int) std::strlen (r.name) ? 1 : 0;
    }
    EXPECT_EQ (counts["artist.plain"], 11);
    EXPECT_EQ (counts["artist.variant"], 11);
    EXPECT_EQ (counts["store.plain"], 61);
    EXPECT_EQ (counts["store.variant"], 68);
    EXPECT_EQ (nonAscii, 17);
}

TEST (ArtistPresetTable, IdsKeepTheirGrammar)
{
    const std::set<std::string> flavours { "modern_aggressive", "wide_ambient", "polished_wide", "dark_saturated", "clean_intimate",
                                           "smooth_melodic", "bright_energetic", "bright_thin", "distorted_wide", "hazy_wide", "warm_melodic" };
    std::set<std::string> seenFlavours;
    int templates = 0;
    for (int i = 0; i < 72; ++i)
    {
        const juce::String id (artistPresetAt (i).id);
        if (id.startsWith ("artist."))
        {
            // Skips the 7 characters of "artist.". From "artist.zoe_amberline.warm_melodic" the
            // text up to the next dot, "zoe_amberline", is checked for its letters, and
            // "warm_melodic" goes into the set, where a flavour used twice fails.
            const auto rest = id.substring (7);
            EXPECT_TRUE (rest.upToFirstOccurrenceOf (".", false, false).containsOnly ("abcdefghijklmnopqrstuvwxyz_")) << id;
            EXPECT_TRUE (seenFlavours.insert (rest.fromFirstOccurrenceOf (".", false, false).toStdString()).second) << id;
        }
        else
        {
            ASSERT_TRUE (id.startsWith ("store.")) << id;
            EXPECT_TRUE (id.substring (6).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << id;
            templates += id.contains ("template") ? 1 : 0;
        }
    }
    EXPECT_EQ (seenFlavours, flavours);
    EXPECT_EQ (templates, 5);
}

TEST (ArtistPresetTable, VariantsFollowTheirParentsWithNumberedKinds)
{
    std::map<std::string, int> suffixes;
    std::map<std::string, std::map<std::string, int>> kindsOf;
    std::map<std::string, int> position;
    // Completed before the variants are visited, so that a parent can be found wherever it stands.
    for (int i = 0; i < 151; ++i)
        position[idOf (i)] = i;

    for (int i = 72; i < 151; ++i)
    {
        const auto& v = artistPresetAt (i);
        ++suffixes[suffix (v)];
        ++kindsOf[parentId (v)][kind (v)];
        // Asks count() first because operator[] would insert a missing parent at position 0, and
        // the check for a position below 72 would then pass.
        ASSERT_TRUE (position.count (parentId (v))) << v.id;
        EXPECT_LT (position[parentId (v)], 72) << v.id;
    }
    EXPECT_EQ (suffixes, (std::map<std::string, int> { { "adlib-1", 48 }, { "adlib-2", 11 }, { "adlib-3", 4 }, { "double-1", 9 },
                                                       { "double-2", 3 }, { "double-3", 2 }, { "harmony-1", 2 } }));
    EXPECT_EQ (kindsOf.size(), 49u);

    const std::map<std::string, std::string> words { { "adlib", "Adlib" }, { "double", "Double" }, { "harmony", "Harmony" } };
    for (int i = 72; i < 151; ++i)
    {
        const auto& v = artistPresetAt (i);
        const auto& parent = *findArtistPreset (parentId (v));
        // Counts the variants with the same parent and kind. It needs the finished totals of the
        // loop above, since the first sibling's name already depends on how many follow.
        const int siblings = kindsOf[parentId (v)][kind (v)];
        const auto number = suffix (v).substr (suffix (v).find ('-') + 1);
        std::string expected = std::string (parent.name) + " " + words.at (kind (v));
        // Three doubles are named "Double", "Double L" and "Double R". Otherwise two or more
        // siblings get their number, as in "Adlib 1" and "Adlib 2", and a single one gets the bare
        // word: "store.hyperpop~adlib-1" is "HYPER POP v2 Adlib".
        if (kind (v) == "double" && siblings == 3)
            expected += number == "1" ? "" : number == "2" ? " L" : " R";
        else if (siblings >= 2)
            expected += " " + number;
        EXPECT_EQ (std::string (v.name), expected) << v.id;
        EXPECT_EQ (v.baseIndex, parent.baseIndex) << v.id;

        // Numbers run from 1 without gaps.
        EXPECT_LE (std::stoi (number), siblings) << v.id;
    }
}

TEST (ArtistPresetTable, QuotedRowsStandWhereTheyBelong)
{
    const struct { int row; const char* id; const char* name; bool secondCurve; } rows[] = {
        { 59, "store.hyperpop-vocal-preset-stock-waves", "HYPERPOP", false },
        { 60, "store.hyperpop", "HYPER POP v2", false },
        { 67, "store.the-default-template", "Default Preset", false },
        { 68, "store.default-mixing-template-version-2", "Default Mix v2", false },
        { 69, "store.default-template", "Default Mixing Template", false },
        { 71, "store.the-recording-template", "RECORDING", false },
        { 72, "store.default-mixing-template-version-2~adlib-1", "Default Mix v2 Adlib 1", false },
        { 73, "store.default-mixing-template-version-2~adlib-2", "Default Mix v2 Adlib 2", true },
        { 74, "store.default-mixing-template-version-2~double-1", "Default Mix v2 Double", false },
        { 75, "store.default-mixing-template-version-2~double-2", "Default Mix v2 Double L", false },
        { 76, "store.default-mixing-template-version-2~double-3", "Default Mix v2 Double R", false },
        { 78, "store.hyperpop-vocal-preset-stock-waves~adlib-1", "HYPERPOP Adlib", true },
        { 85, "store.the-default-template~adlib-1", "Default Preset Adlib", false },
        { 90, "store.hyperpop~adlib-1", "HYPER POP v2 Adlib", false },
        { 91, "store.hyperpop~double-1", "HYPER POP v2 Double", false },
        { 102, "store.the-recording-template~adlib-1", "RECORDING Adlib", false },
    };
    for (const auto& r : rows)
    {
        const auto& row = artistPresetAt (r.row);
        EXPECT_STREQ (row.id, r.id);
        EXPECT_STREQ (row.name, r.name);
        EXPECT_EQ (row.baseIndex, 0) << r.id;
        EXPECT_EQ (row.secondCurve, r.secondCurve) << r.id;
    }
}

TEST (ArtistPresetTable, TheLiteralFamilyKeepsItsValues)
{
    const auto& parent = *findArtistPreset ("store.default-mixing-template-version-2");
    // Guards the loop below, which reads the overrides by position.
    ASSERT_EQ (parent.overrides.size(), 26u);
    const std::vector<std::pair<const char*, float>> expected {
        { "cl1b_output_db", 11.1f }, { "cl1b_threshold", 0.288f }, { "comp_threshold_db", -40.5f }, { "curve_b1_freq", 161.88f },
        { "curve_b2_freq", 470.15f }, { "curve_b2_gain", -3.02f }, { "curve_b3_freq", 1821.99f }, { "curve_b3_gain", -1.78f },
        { "curve_b4_freq", 9551.27f }, { "curve_b4_gain", 0.12f }, { "demon_on", 0 }, { "distress_on", 0 }, { "pitch_humanize", 0 },
        { "pitch_retune_ms", 0 }, { "send1_level", -22 }, { "send2_level", -22 }, { "tdeess_freq", 6500 }, { "tdeess_listen", 0 },
        { "tdeess_range", 21 }, { "tdeess_threshold", 0.5f }, { "tdeess_wide", 0 }, { "tlim_auto", 0 }, { "tlim_ceiling", 0 },
        { "tlim_on", 1 }, { "tlim_release", 0.01f }, { "tlim_threshold", -2.75f },
    };
    // Matching by position works because override lists are sorted by id; the expected list has to
    // stay in the same order.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_STREQ (parent.overrides[i].id, expected[i].first);
        EXPECT_EQ (parent.overrides[i].value, expected[i].second) << expected[i].first;
    }

    // The size covers the whole list, while the values are a selection. They show how levels move
    // from the parent: send1_level goes from -22 to -17 on the first adlib and to -19 on the first
    // double.
    const struct { const char* suffix; size_t size; std::vector<std::pair<const char*, float>> values; } variants[] = {
        { "~adlib-1", 30, { { "ce1x2_mix", 0.53f }, { "ce1x2_on", 1 }, { "lumen_decay", 0.496f }, { "spool_feedback", 38 }, { "send1_level", -17 },
                            { "send2_level", -17 }, { "tlim_threshold", -3 }, { "curve_b1_freq", 237.96f } } },
        { "~adlib-2", 79, { { "voices_on", 1 }, { "voices_mix", 75 }, { "voices_mod_depth", 10 }, { "voices_v1_delay", 10 }, { "voices_v1_detune", 11 },
                            { "voices_v1_gain", -2.8f }, { "voices_v1_pan", -0.91f }, { "voices_v4_delay", 31 }, { "voices_v4_detune", -14 },
                            { "voices_v4_pan", 0.35f }, { "width_on", 0 }, { "send2_level", -17 }, { "tlim_threshold", -5.75f }, { "curvex2_b2_gain", 2.5f } } },
        { "~double-1", 52, { { "voices_mix", 90 }, { "voices_v1_delay", 12 }, { "voices_v2_detune", -12 }, { "voices_v3_detune", 15 },
                             { "voices_v4_on", 1 }, { "width_on", 0 }, { "send1_level", -19 }, { "tlim_threshold", -0.25f } } },
        { "~double-2", 32, { { "width_on", 1 }, { "width_doubler_mix", 1 }, { "fx_width_mix", 60 }, { "out_pan", -1 }, { "send2_level", -19 },
                             { "tlim_threshold", -2.75f } } },
        { "~double-3", 45, { { "voices_mod_depth", 20 }, { "voices_v1_detune", 14 }, { "voices_v2_delay", 20 }, { "voices_v3_on", 0 },
                             { "voices_v4_on", 0 }, { "out_pan", 1 }, { "lumen_decay", 0.496f }, { "spool_feedback", 38 }, { "tlim_threshold", -2.25f } } },
    };
    for (const auto& v : variants)
    {
        const auto id = std::string (parent.id) + v.suffix;
        const auto* row = findArtistPreset (id);
        ASSERT_NE (row, nullptr) << id;
        EXPECT_EQ (row->overrides.size(), v.size) << id;
        for (const auto& value : v.values)
        {
            const auto* entry = valueOf (*row, value.first);
            ASSERT_NE (entry, nullptr) << id << " " << value.first;
            EXPECT_EQ (entry->value, value.second) << id << " " << value.first;
        }
        // In this family a variant adds to its parent's list and drops nothing. "~adlib-1" has 30
        // entries: the parent's 26 plus ce1x2_mix, ce1x2_on, lumen_decay and spool_feedback.
        for (const auto& kept : idsOf (parent))
            EXPECT_NE (valueOf (*row, kept.c_str()), nullptr) << id << " " << kept;
    }
}

TEST (ArtistPresetTable, ListsAreSortedKnownAndWithinRange)
{
    size_t total = 0;
    std::set<std::string> distinct;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        ASSERT_GE (r.overrides.size(), 1u) << r.id;
        EXPECT_LE (r.overrides.size(), 79u) << r.id;
        total += r.overrides.size();
        for (size_t k = 0; k < r.overrides.size(); ++k)
        {
            const auto& v = r.overrides[k];
            distinct.insert (v.id);
            if (k > 0)
            {
                // Strictly less, so a repeated id fails as well as one out of order.
                EXPECT_LT (std::strcmp (r.overrides[k - 1].id, v.id), 0) << r.id << " " << v.id;
            }
            const auto* spec = findParamSpec (v.id);
            // An id without a parameter spec ends the test here, before its range is read through
            // the pointer.
            ASSERT_NE (spec, nullptr) << r.id << " " << v.id;
            EXPECT_GE (v.value, spec->minValue) << r.id << " " << v.id;
            EXPECT_LE (v.value, spec->maxValue) << r.id << " " << v.id;
        }
    }
    EXPECT_EQ (total, 6286u);
    EXPECT_EQ (distinct.size(), 109u);
    EXPECT_EQ (artistPresetAt (73).overrides.size(), 79u);
}

TEST (ArtistPresetTable, BaseIndexesAndTheirLists)
{
    // Each list holds row numbers in table order, so for base index 2 the plain row comes before
    // its variant.
    std::map<int, std::vector<int>> byBase;
    for (int i = 0; i < 151; ++i)
        byBase[artistPresetAt (i).baseIndex].push_back (i);
    // The sizes add up to 147 + 1 + 2 + 1 = 151, so no row has another base index. A base index
    // without rows gives an empty list and stops here, before the elements are read.
    ASSERT_EQ (byBase[0].size(), 147u);
    ASSERT_EQ (byBase[1].size(), 1u);
    ASSERT_EQ (byBase[2].size(), 2u);
    ASSERT_EQ (byBase[3].size(), 1u);

    const auto& one = artistPresetAt (byBase[1][0]);
    EXPECT_FALSE (isVariant (one));
    EXPECT_TRUE (juce::String (one.id).startsWith ("store.")) << one.id;
    EXPECT_EQ (one.overrides.size(), 16u);

    const auto& plain2 = artistPresetAt (byBase[2][0]);
    const auto& adlib2 = artistPresetAt (byBase[2][1]);
    EXPECT_TRUE (juce::String (plain2.id).startsWith ("artist.")) << plain2.id;
    EXPECT_EQ (parentId (adlib2), plain2.id);
    EXPECT_EQ (kind (adlib2), "adlib");

    const auto& three = artistPresetAt (byBase[3][0]);
    EXPECT_TRUE (juce::String (three.id).startsWith ("store.")) << three.id;
    ASSERT_EQ (three.overrides.size(), 1u);
    EXPECT_STREQ (three.overrides[0].id, "distress_on");
    EXPECT_EQ (three.overrides[0].value, 0.0f);
    EXPECT_FALSE (three.secondCurve);
}

TEST (ArtistPresetTable, CommonBlockCarriesEachRowsLimiterPair)
{
    int limiterRows = 0;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        bool inTable = false;
        for (int t = 0; t < limiterPresetCount; ++t)
            inTable = inTable || r.id == std::string (LimiterPresetTable[t].id);
        limiterRows += inTable ? 1 : 0;
        // Row 0 must be absent from the limiter table and each other row present, which gives the
        // 150 counted below.
        EXPECT_EQ (inTable, i != 0) << r.id;

        // The row with base index 3 stores nothing but distress_on, so it has neither the common
        // block nor a limiter pair to compare.
        if (r.baseIndex == 3)
            continue;
        for (const auto& [id, value] : commonBlock)
        {
            const auto* v = valueOf (r, id);
            ASSERT_NE (v, nullptr) << r.id << " " << id;
            EXPECT_EQ (v->value, value) << r.id << " " << id;
        }
        const auto limiter = limiterSettingFor (r.id);
        EXPECT_EQ (valueOf (r, "tlim_threshold")->value, limiter.threshold) << r.id;
        EXPECT_EQ (valueOf (r, "tlim_ceiling")->value, limiter.ceiling) << r.id;
    }
    EXPECT_EQ (limiterRows, 150);
    // Row 0 has no entry in the limiter table, yet the lookup still returns a setting for its id.
    EXPECT_EQ (limiterSettingFor (idOf (0)).threshold, -3.5f);

    float lowest = 0, lowestCeiling = 0;
    // Skips the first 25 entries; the quarter steps and the extremes below are checked on the
    // remaining 150.
    for (int t = 25; t < limiterPresetCount; ++t)
    {
        const auto& row = LimiterPresetTable[t];
        // True for multiples of 0.25: -7.75 * 4 is -31 with no remainder, while -7.8 * 4 leaves
        // about -0.2. Quarters are exact in binary floating point, so comparing with 0 needs no
        // tolerance.
        EXPECT_EQ (std::fmod (row.threshold * 4.0f, 1.0f), 0.0f) << row.id;
        EXPECT_EQ (std::fmod (row.ceiling * 4.0f, 1.0f), 0.0f) << row.id;
        EXPECT_LE (row.threshold, 0.0f) << row.id;
        EXPECT_LE (row.ceiling, 0.0f) << row.id;
        lowest = std::min (lowest, row.threshold);
        lowestCeiling = std::min (lowestCeiling, row.ceiling);
    }
    EXPECT_EQ (limiterPresetCount, 25 + 150);
    EXPECT_EQ (lowest, -7.75f);
    EXPECT_EQ (lowestCeiling, -2.25f);
}

TEST (ArtistPresetTable, CurveBlockFollowsEachRowsOwnId)
{
    std::map<double, int> starts;
    std::map<std::string, double> startOf;
    std::vector<std::string> withoutBlock;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        const auto* b1 = valueOf (r, "curve_b1_freq");
        if (b1 == nullptr)
        {
            withoutBlock.push_back (r.id);
            continue;
        }
        // The seed comes from the row's full id, suffix included, so a variant has its own offsets
        // even where it shares its parent's starting frequency.
        const auto seed = curveVariationSeed (r.id);
        const double u1 = curveFrequencyOffset (seed, 1);
        // Works back from the stored frequency to the one it was varied from. With u1 at 0.5, a
        // stored 262.5 gives 262.5 / 1.05 = 250. Rounding to a whole number removes the small
        // error left by storing two decimals.
        const double start = std::round (b1->value / (1.0 + 0.10 * u1));
        ++starts[start];
        // Recorded while the loop runs, which works because plain rows come first: a parent's
        // start is known before a variant asks for it.
        startOf[r.id] = start;

        const auto near = [&] (const char* id, double expected) {
            // Kept to two decimals, then stored as a float.
            EXPECT_NEAR (valueOf (r, id)->value, expected, 0.005 + std::abs (expected) * 1e-6) << r.id << " " << id;
        };
        // The start of 153.36 was rounded to 153 above, so the fraction has to be put back before
        // the check; the other starts are whole numbers.
        near ("curve_b1_freq", (start == 153.0 ? 153.36 : start) * (1.0 + 0.10 * u1));
        near ("curve_b2_freq", 526.36 * (1.0 + 0.12 * curveFrequencyOffset (seed, 2)));
        near ("curve_b3_freq", 1694.0 * (1.0 + 0.12 * curveFrequencyOffset (seed, 3)));
        near ("curve_b4_freq", 10095.78 * (1.0 + 0.12 * curveFrequencyOffset (seed, 4)));
        near ("curve_b2_gain", -2.38 + 0.8 * curveGainOffset (seed, 2));
        // These two gains have no offset and are the same on each row that has a curve block, so
        // they are compared exactly.
        EXPECT_EQ (valueOf (r, "curve_b3_gain")->value, -1.78f) << r.id;
        EXPECT_EQ (valueOf (r, "curve_b4_gain")->value, 0.12f) << r.id;

        if (kind (r) == "adlib")
        {
            // An adlib does not inherit its parent's start: it begins at 250, or at 260 if the
            // parent does. A parent with a start of 153 therefore has adlibs at 250. Doubles and
            // harmonies keep the parent's start, as the other branch checks.
            EXPECT_EQ (start, startOf[parentId (r)] == 260.0 ? 260.0 : 250.0) << r.id;
        }
        else if (isVariant (r))
        {
            EXPECT_EQ (start, startOf[parentId (r)]) << r.id;
        }
    }
    // 71 + 1 + 10 + 62 + 2 = 146 rows, which together with the 5 rows without a curve block makes
    // 151.
    EXPECT_EQ (starts, (std::map<double, int> { { 153.0, 71 }, { 200.0, 1 }, { 230.0, 10 }, { 250.0, 62 }, { 260.0, 2 } }));

    ASSERT_EQ (withoutBlock.size(), 5u);
    EXPECT_EQ (withoutBlock[0], idOf (0));
    int storeRows = 0;
    for (const auto& id : withoutBlock)
    {
        const auto& r = *findArtistPreset (id);
        EXPECT_FALSE (isVariant (r)) << id;
        storeRows += juce::String (id).startsWith ("store.") && r.baseIndex == 0 ? 1 : 0;
    }
    EXPECT_EQ (storeRows, 1);
}

TEST (ArtistPresetTable, SecondCurveExactlyWhereItsSwitchIs)
{
    const auto block = curveVariantSettings ("curvex2");
    int rows = 0;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        // The flag and the stored switch must agree both ways, so neither can be changed alone.
        EXPECT_EQ (r.secondCurve, valueOf (r, "curvex2_on") != nullptr) << r.id;
        if (! r.secondCurve)
            continue;
        ++rows;
        EXPECT_NE (std::string (r.id).find ("~adlib-"), std::string::npos) << r.id;
        // The second curve has the same values on each row that carries it; unlike the first
        // curve, it is not varied by the row's id.
        for (const auto& v : block)
        {
            const auto* entry = valueOf (r, v.id.toRawUTF8());
            ASSERT_NE (entry, nullptr) << r.id << " " << v.id;
            EXPECT_EQ (entry->value, v.value) << r.id << " " << v.id;
        }
    }
    EXPECT_EQ (rows, 21);
    // The 21 rows above are known to hold the whole block, so a count of 21 for each id proves
    // that no other row carries a stray part of it.
    for (const auto& v : block)
        EXPECT_EQ (rowsWith (v.id.toRawUTF8()), 21) << v.id;
}

TEST (ArtistPresetTable, OptionalIdsAppearOnTheStatedNumberOfRows)
{
    // These numbers count stored ids, not switches that are on: demon_on is stored on 147 rows but
    // is 1 on just 4 of them, as counted further down.
    const std::map<std::string, int> rows {
        { "pre1073_hf", 36 }, { "eqp1a_high_boost", 4 }, { "distress_input", 91 }, { "distress_output", 61 }, { "tape_on", 27 },
        { "tape_input", 27 }, { "tape_output", 27 }, { "tair_high", 72 }, { "tair_mid", 30 }, { "demon_on", 147 }, { "demon_growl", 2 },
        { "demon_upper_mix", 3 }, { "demon_width", 3 }, { "fx_demon_mix", 3 }, { "clip_on", 14 }, { "clip_amount", 14 },
        { "clip_ceiling", 14 }, { "clip_mode", 14 }, { "clip_softness", 14 }, { "width_on", 81 }, { "width_doubler_mix", 46 },
        { "fx_width_mix", 46 }, { "voices_on", 37 }, { "voices_mix", 34 }, { "voices_mod_depth", 34 }, { "voices_v1_on", 35 },
        { "voices_v2_pan", 35 }, { "voices_v3_on", 35 }, { "voices_v4_on", 35 }, { "voices_v3_delay", 7 }, { "voices_v4_pan", 7 },
        { "ce1x2_on", 54 }, { "ce1x2_mix", 115 }, { "spool_division", 104 }, { "spool_feedback", 131 }, { "spool_lp", 6 },
        { "spool_analog", 2 }, { "spool_lofi", 2 }, { "lumen_mode", 114 }, { "lumen_decay", 136 }, { "lumen_predelay", 10 },
        { "send1_level", 125 }, { "send2_level", 135 }, { "out_pan", 4 },
    };
    for (const auto& [id, count] : rows)
        EXPECT_EQ (rowsWith (id.c_str()), count) << id;

    int demonOn = 0, widthOn = 0;
    for (int i = 0; i < 151; ++i)
    {
        const auto& r = artistPresetAt (i);
        demonOn += valueOf (r, "demon_on") != nullptr && valueOf (r, "demon_on")->value == 1.0f ? 1 : 0;
        const auto* width = valueOf (r, "width_on");
        widthOn += width != nullptr && width->value == 1.0f ? 1 : 0;
        // width_doubler_mix is stored exactly where width_on is 1, which is why both counts are
        // 46. A row that stores width_on as 0 must leave the mix out.
        EXPECT_EQ (width != nullptr && width->value == 1.0f, valueOf (r, "width_doubler_mix") != nullptr) << r.id;
        if (const auto* input = valueOf (r, "tape_input"))
        {
            // The output setting is the input setting with its sign turned, so a change to one
            // needs the opposite change to the other.
            EXPECT_EQ (valueOf (r, "tape_output")->value, -input->value) << r.id;
        }
        if (const auto* pan = valueOf (r, "out_pan"))
        {
            // The sign of the pan must match the side in the name: negative is left, the rest
            // right.
            EXPECT_TRUE (juce::String (r.name).endsWith (pan->value < 0 ? " Double L" : " Double R")) << r.id;
        }
    }
    EXPECT_EQ (demonOn, 4);
    EXPECT_EQ (widthOn, 46);
}

TEST (ArtistPresetTable, VariantsRelateToTheirParents)
{
    int droppedWidth = 0, droppedVoices = 0, adlibChoruses = 0;
    for (int i = 72; i < 151; ++i)
    {
        const auto& v = artistPresetAt (i);
        const auto& parent = *findArtistPreset (parentId (v));
        const auto own = idsOf (v);
        // Collects what the parent stores and the variant does not. Two kinds of gap are allowed:
        // exactly the two width mixes, when the variant switches width off and uses voices, or
        // nothing but voices_ settings, when it switches width on.
        std::set<std::string> missing;
        for (const auto& id : idsOf (parent))
            if (! own.count (id))
                missing.insert (id);
        if (missing == std::set<std::string> { "fx_width_mix", "width_doubler_mix" })
        {
            ++droppedWidth;
            EXPECT_EQ (valueOf (v, "width_on")->value, 0.0f) << v.id;
            EXPECT_NE (valueOf (v, "voices_mix"), nullptr) << v.id;
        }
        else if (! missing.empty())
        {
            ++droppedVoices;
            for (const auto& id : missing)
                EXPECT_EQ (id.rfind ("voices_", 0), 0u) << v.id << " " << id;
            EXPECT_EQ (valueOf (v, "width_on")->value, 1.0f) << v.id;
        }

        const auto* decay = valueOf (v, "lumen_decay");
        const auto* feedback = valueOf (v, "spool_feedback");
        ASSERT_TRUE (decay != nullptr && feedback != nullptr) << v.id;
        EXPECT_TRUE (decay->value >= 0.36f && decay->value <= 0.65f) << v.id;
        EXPECT_TRUE (feedback->value >= 32.0f && feedback->value <= 55.0f) << v.id;

        const auto* send1 = valueOf (v, "send1_level");
        const auto* send2 = valueOf (v, "send2_level");
        ASSERT_TRUE (send1 != nullptr && send2 != nullptr) << v.id;
        // A parent without send levels gives nothing to compare with, so for its variants just the
        // presence of both sends is checked.
        if (const auto* p1 = valueOf (parent, "send1_level"))
        {
            // Doubles raise both sends by 3 and adlibs by 5, while a harmony raises the first by 5
            // and the second by 6. A parent at -22 thus has an adlib at -17 and a double at -19.
            const float up1 = kind (v) == "double" ? 3.0f : 5.0f, up2 = kind (v) == "double" ? 3.0f : kind (v) == "harmony" ? 6.0f : 5.0f;
            EXPECT_NEAR (send1->value, p1->value + up1, 1e-4f) << v.id;
            EXPECT_NEAR (send2->value, valueOf (parent, "send2_level")->value + up2, 1e-4f) << v.id;
        }

        if (kind (v) == "adlib")
        {
            if (const auto* on = valueOf (v, "ce1x2_on"); on != nullptr && on->value == 1.0f)
                ++adlibChoruses;
            if (const auto* mix = valueOf (v, "ce1x2_mix"))
            {
                EXPECT_TRUE (mix->value >= 0.35f && mix->value <= 0.75f) << v.id;
            }
        }
        if (kind (v) == "double")
        {
            // A double has to get its doubling from somewhere, either the voices or the width
            // doubler.
            EXPECT_TRUE (valueOf (v, "voices_mix") != nullptr || valueOf (v, "width_doubler_mix") != nullptr) << v.id;
        }
    }
    // 7 + 2 = 9 of the 79 variants drop something; the other 70 store each id that their parent
    // stores.
    EXPECT_EQ (droppedWidth, 7);
    EXPECT_EQ (droppedVoices, 2);
    EXPECT_EQ (adlibChoruses, 52);

    // In plain rows these settings are optional, so they are checked where present. Both ends of
    // the decay and feedback ranges lie below those for variants: decay may go down to 0.248 here
    // but not under 0.36 there.
    for (int i = 0; i < 72; ++i)
    {
        const auto& r = artistPresetAt (i);
        if (const auto* decay = valueOf (r, "lumen_decay"))
        {
            EXPECT_TRUE (decay->value >= 0.248f && decay->value <= 0.55f) << r.id;
        }
        if (const auto* feedback = valueOf (r, "spool_feedback"))
        {
            EXPECT_TRUE (feedback->value >= 22.0f && feedback->value <= 45.0f) << r.id;
        }
        if (const auto* mix = valueOf (r, "ce1x2_mix"))
        {
            EXPECT_TRUE (mix->value >= 0.15f && mix->value <= 0.5f) << r.id;
        }
    }
}

TEST (ArtistPresetLookups, HoldIndexesAndFindOnlyExactIds)
{
    // Compares addresses to show that an index outside the table is clamped to the nearest row, so
    // -1 gives row 0, and 151 and 1000 give row 150.
    EXPECT_EQ (&artistPresetAt (-1), &artistPresetAt (0));
    for (int index : { 150, 151, 1000 })
        EXPECT_EQ (&artistPresetAt (index), &artistPresetAt (150)) << index;

    const auto* r = findArtistPreset ("store.default-mixing-template-version-2~double-3");
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (artistPresetName (*r), "Default Mix v2 Double R");
    EXPECT_EQ (findArtistPreset ("store.default-mixing-template-version-2"), &artistPresetAt (68));
    // Other case, a trailing space, a mere prefix, empty text and an id that is not in this table
    // must each give null.
    for (const char* id : { "STORE.DEFAULT-MIXING-TEMPLATE-VERSION-2", "store.default-mixing-template-version-2 ", "store.default", "",
                            "basics.clean-lead-vocal" })
        EXPECT_EQ (findArtistPreset (id), nullptr) << id;

    const auto* zoe = findArtistPreset ("artist.zoe_amberline.warm_melodic");
    ASSERT_NE (zoe, nullptr);
    EXPECT_EQ (artistPresetName (*zoe), juce::String (juce::CharPointer_UTF8 ("Zo\xc3\xab Amberline")));
    // Thirteen characters from fourteen bytes: a count of 14 would mean that the two bytes of the
    // accented letter had been read as separate characters.
    EXPECT_EQ (artistPresetName (*zoe).length(), 13);
}
