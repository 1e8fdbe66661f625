/*
 * Tests building a whole effect chain from a style recipe, and the recipe data itself. A style
 * lists roles; for each role the build uses an installed plug-in, a built-in unit or nothing, then
 * reports what was used, how many settings took and a weighted closeness score. The StyleRecipes
 * tests check the data and the object join, without a host. The StyleChain tests share a fixture
 * with a rack, a parameter tree, a catalogue and an order-recording processor: they list scripted
 * plug-ins first, call buildStyleChain, then compare the report with what the rack and parameters
 * really hold.
 */
#include "ai/ChainHostEnv.h"
#include "host/HostedTestPlugins.h"

#include "params/ParamSpec.h"
#include "presets/StyleChain.h"
#include "presets/StyleRecipes.h"
#include "processor/EffectKeys.h"

namespace
{
using namespace zarvik;

const char* const styleIds[] { "zelvo", "zelvo_melodic", "zelvo_rage", "quillo", "clean" };

// The base SetUp must run first because it provides the host used here. A turn is opened before
// each test so that turn() has an entry to return and the build's change lines have somewhere to
// go. Glides are off, as the tests read values straight after a build.
class StyleChain : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        host->glidesEnabled = false;
        host->beginTurn ("build me a chain");
    }

    const host::AiTurn& turn() const { return host->getTurns().back(); }

    // Finds the first chain entry for a role; the report must hold a chain array. A missing role
    // gives a void var whose properties read as empty text, so the caller's comparison fails with
    // a message rather than a crash.
    static juce::var entryFor (const juce::var& report, const juce::String& role)
    {
        for (const auto& entry : *report["chain"].getArray())
            if (entry["role"].toString() == role)
                return entry;
        return {};
    }

    // Flattens a JSON list to strings so that it can be compared in one step, order included.
    // Anything but an array gives an empty list.
    static juce::StringArray texts (const juce::var& list)
    {
        juce::StringArray out;
        if (const auto* items = list.getArray())
            for (const auto& item : *items)
                out.add (item.toString());
        return out;
    }

    // Reads a setting the way the plug-in itself displays it, value then unit, so the tests check
    // what the plug-in took and not what was sent. The trim drops the space left by an empty unit.
    // An unknown name comes back as "(no ...)", which makes a failed comparison name the missing
    // parameter. The slot must hold a plug-in.
    juce::String shownText (int slot, const juce::String& name)
    {
        for (auto* p : rack.slotInstance (slot)->getParameters())
            if (p->getName (64) == name)
                return (p->getCurrentValueAsText() + " " + p->getLabel()).trim();
        return "(no " + name + ")";
    }

    // Gives the parameter's plain value, so a switch reads 0 or 1. The id must exist in the tree,
    // because the returned pointer is dereferenced directly.
    float builtin (const char* id) const { return params.tree.getRawParameterValue (id)->load(); }

    /** Recipes written for one test: roles and styles as JSON text. */
    static juce::var recipes (const char* json)
    {
        auto parsed = juce::JSON::parse (json);
        EXPECT_TRUE (parsed.isObject()) << json;
        return parsed;
    }
};

// Takes the number at the front of a displayed text, such as 12 from "12 dB". Text without one
// becomes NaN, which fails EXPECT_NEAR at whatever tolerance, so an absent parameter cannot pass
// as zero.
double shownNumber (const juce::String& text)
{
    return host::leadingNumber (text).value_or (std::numeric_limits<double>::quiet_NaN());
}

//==============================================================================
TEST (StyleRecipes, GeneratorReproducesTheCommittedRecipes)
{
    // Runs the generator script into a scratch directory and compares its result byte for byte
    // with the committed source. A change to the script or its inputs that alters the output
    // therefore fails here until the data file is regenerated. Needs python3 on the path.
    const juce::File source (ZURI_SOURCE_DIR);
    const juce::TemporaryFile scratch;
    const auto out = scratch.getFile();
    // The temporary file object only supplies an unused path; the directory is made there, and
    // removed with its contents at the end.
    ASSERT_TRUE (out.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "python3", source.getChildFile ("tools/make_style_recipes.py").getFullPathName(), "--out",
                                                      out.getFullPathName() }));
    // The output is drained before waiting: a child that fills its output pipe would block, and
    // the wait would then run to its timeout. The text also explains a non-zero exit code.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    juce::MemoryBlock made, committed;
    ASSERT_TRUE (out.getChildFile ("presets/StyleRecipesData.cpp").loadFileAsData (made));
    ASSERT_TRUE (source.getChildFile ("presets/StyleRecipesData.cpp").loadFileAsData (committed));
    EXPECT_TRUE (made == committed);
    out.deleteRecursively();
}

TEST (StyleRecipes, HoldTheFiveStylesInTheKeysTheBuilderReads)
{
    // Compares addresses, not contents: repeated calls must hand back the same string object
    // instead of building a new one.
    EXPECT_EQ (&styleRecipesText(), &styleRecipesText());
    const auto& recipes = styleRecipes();
    ASSERT_TRUE (recipes["styles"].isObject());
    EXPECT_EQ (recipes["styles"].getDynamicObject()->getProperties().size(), 5);

    juce::StringArray artists;
    const auto artistRegister = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    for (const auto& artist : *artistRegister["artists"].getArray())
        artists.add (artist["name"].toString());

    for (const auto* id : styleIds)
    {
        const auto st = recipes["styles"][id];
        ASSERT_TRUE (st.isObject()) << id;
        const auto label = st["label"].toString();
        EXPECT_TRUE (label.isNotEmpty()) << id;
        // Styles named after a person name an artist of the register.
        if (juce::String (id) != "clean")
        {
            EXPECT_TRUE (artists.contains (label.upToFirstOccurrenceOf (" ", false, false))) << label;
        }
        ASSERT_TRUE (st["roles"].isArray()) << id;
        for (const auto& role : *st["roles"].getArray())
            EXPECT_TRUE (recipes["roles"][role.toString().toRawUTF8()].isObject()) << id << " " << role.toString();
        // The style's "eq" value is a key into the shared eq_curves table, so a misspelt curve
        // name shows up here as a non-array.
        const auto curve = recipes["eq_curves"][st["eq"].toString().toRawUTF8()];
        ASSERT_TRUE (curve.isArray()) << id;
        for (const auto& band : *curve.getArray())
            EXPECT_TRUE (band["shape"].isString() && (double) band["freq"] > 20.0 && (double) band["q"] > 0.0) << id;
    }

    juce::StringArray zam;
    for (const auto& role : recipes["roles"].getDynamicObject()->getProperties())
    {
        const auto name = role.name.toString();
        EXPECT_GT ((double) role.value["weight"], 0.0) << name;
        for (const auto& candidate : *role.value["candidates"].getArray())
        {
            const auto plugin = candidate["plugin"].toString();
            EXPECT_TRUE (candidate["exact"].isBool()) << plugin;
            // Hosted settings must not use names that are also built-in parameter ids: the build
            // leaves such names out without counting them as failures, so a clash would silently
            // lose a setting.
            for (const auto& p : candidate["params"].getDynamicObject()->getProperties())
                EXPECT_EQ (findParamSpec (p.name.toString()), nullptr) << plugin << " " << p.name.toString();
            if (plugin.startsWith ("Zam") || plugin.startsWith ("ZaM"))
                zam.add (plugin);
        }
        // A fallback is optional, and so is its module. When a module is named it must have an
        // enable parameter, since a fallback works by switching the unit on. Its settings follow
        // the opposite rule from hosted ones: each name must be a known built-in id.
        if (const auto fallback = role.value["builtin"]; fallback.isObject())
        {
            if (fallback.hasProperty ("module"))
            {
                const auto* info = findModuleInfo (fallback["module"].toString());
                ASSERT_NE (info, nullptr) << name;
                EXPECT_NE (info->enableParam, nullptr) << name;
            }
            for (const auto& p : fallback["params"].getDynamicObject()->getProperties())
                EXPECT_NE (findParamSpec (p.name.toString()), nullptr) << name << " " << p.name.toString();
        }
    }
    // Counts candidate entries, so a plug-in listed under two roles counts twice. The minimum
    // keeps the loop below from passing on an empty list.
    EXPECT_GE (zam.size(), 5);
    for (const auto& name : zam)
        EXPECT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin (name) })) << name;
}

TEST (StyleRecipes, JoinedObjectsTakeTheSecondOnSharedNames)
{
    const auto first = juce::JSON::parse (R"({"a": 1, "b": 2})"), second = juce::JSON::parse (R"({"b": 3, "c": 4})");
    // On a shared name the second object wins, so "b" becomes 3 and keeps its place between "a"
    // and "c". An argument that is not an object, such as text, an array or a void var, counts as
    // an empty object.
    const struct { juce::var first, second; const char* joined; } cases[] = {
        { first, second, R"({"a": 1, "b": 3, "c": 4})" },
        { first, juce::var ("text"), R"({"a": 1, "b": 2})" },
        { juce::var (juce::Array<juce::var> { 1, 2 }), second, R"({"b": 3, "c": 4})" },
        { juce::var(), juce::var(), "{}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (host::makeVarObjectJoined (c.first, c.second), true), c.joined);
    // A juce::var holding an object shares it by reference, so joining in place would have changed
    // "first" for its other holders. This proves the join works on a copy.
    EXPECT_EQ (juce::JSON::toString (first, true), R"({"a": 1, "b": 2})");
}

//==============================================================================
TEST_F (StyleChain, EveryStyleBuildsFromBuiltInUnitsAloneWithTheirWeightedScores)
{
    // Listed on purpose: the build below is called with false, so even an installed compressor
    // must stay out of the rack.
    compressor ("CLA-76");
    const auto old = listed ("Old Plug");
    const struct { const char* style; const char* label; int closeness; } cases[] = {
        { "zelvo", "Zelvo", 66 }, { "zelvo_melodic", "Zelvo Melodic", 62 }, { "zelvo_rage", "Zelvo Rage", 77 },
        { "quillo", "Quillo", 66 }, { "clean", "Clean", 80 },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        // Each round starts with a loaded slot and two units switched on, so the later checks show
        // that a build clears the rack and turns off units outside the style, instead of adding to
        // what was there.
        ASSERT_TRUE (host->insertPlugin (3, old, -3, false, error)) << error;
        host->setBuiltinParam ("width_on", "on");
        host->setBuiltinParam ("ghost_on", "1");

        const auto report = host->buildStyleChain (c.style, false);
        EXPECT_EQ (report["style"].toString(), c.label);
        EXPECT_EQ ((int) report["closeness"], c.closeness) << c.style;
        EXPECT_EQ ((int) report["params_failed"], 0) << c.style << " " << juce::JSON::toString (report);
        EXPECT_GT ((int) report["params_set"], 0) << c.style;
        EXPECT_EQ (loadedSlots(), 0) << c.style;
        EXPECT_EQ (builtin ("width_on"), 0.0f) << c.style;
        EXPECT_EQ (builtin ("ghost_on"), 0.0f) << c.style;
        for (const auto& entry : *report["chain"].getArray())
        {
            const auto match = entry["match"].toString();
            EXPECT_TRUE (match == "builtin" || match == "none") << c.style;
            // Both sides are booleans: the "built-in " prefix has to appear exactly when the match
            // is "builtin", and a skipped role must not carry it.
            EXPECT_EQ (entry["used"].toString().startsWith ("built-in "), match == "builtin") << c.style;
        }
        EXPECT_EQ (turn().changeLines[turn().changeLines.size() - 1], "Built " + juce::String (c.label) + " chain (closeness " + juce::String (c.closeness) + "%)");
    }
}

TEST_F (StyleChain, EveryStyleBuildsWithItsTunerEqualiserAnd1176Installed)
{
    pitchCorrector ("Auto-Tune Pro");
    chunkEq ("Pro-Q 4");
    compressor ("CLA-76");
    // The three hosted roles score 1 where the built-ins scored 0.7 and 0.8.
    const struct { const char* style; int closeness, hosted; } cases[] = {
        { "zelvo", 77, 3 }, { "zelvo_melodic", 73, 3 }, { "zelvo_rage", 91, 3 }, { "quillo", 77, 3 }, { "clean", 90, 2 },
    };
    for (const auto& c : cases)
    {
        const auto report = host->buildStyleChain (c.style, true);
        EXPECT_EQ ((int) report["closeness"], c.closeness) << c.style;
        EXPECT_EQ ((int) report["params_failed"], 0) << c.style << " " << juce::JSON::toString (report);
        // The styles are built one after another on the same rack, so an exact count also shows
        // that the previous style's plug-ins were taken out.
        EXPECT_EQ (loadedSlots(), c.hosted) << c.style;
    }
}

TEST_F (StyleChain, ZelvoWithItsOwnPlugInsPlacesThemAndLeavesTheRestToBuiltIns)
{
    pitchCorrector ("Auto-Tune Pro");
    chunkEq ("Pro-Q 4");
    compressor ("CLA-76");

    // An empty style name builds Zelvo from the standard recipes.
    const auto report = host->buildStyleChain ("", true);
    EXPECT_EQ (report["style"].toString(), "Zelvo");
    // A null position marks a role that takes no slot, either a built-in unit or a skipped one;
    // for those only the report entry is checked.
    const struct { const char* role; const char* used; const char* match; const char* at; bool replaces; } cases[] = {
        { "tune", "Auto-Tune Pro", "exact", "pitch", true },
        { "eq", "Pro-Q 4", "exact", "curve", true },
        { "comp76", "CLA-76", "exact", "comp", true },
        { "comp1", "skipped", "none", nullptr, false },
        { "clean", "built-in gate", "builtin", nullptr, false },
        { "limit", "built-in limiter", "builtin", nullptr, false },
        { "verb", "built-in verb224", "builtin", nullptr, false },
    };
    for (const auto& c : cases)
    {
        const auto entry = entryFor (report, c.role);
        EXPECT_EQ (entry["used"].toString(), c.used) << c.role;
        EXPECT_EQ (entry["match"].toString(), c.match) << c.role;
        if (c.at == nullptr)
            continue;
        const int slot = slotHolding (c.used);
        ASSERT_GE (slot, 0) << c.role;
        EXPECT_EQ (rack.slotAnchor (slot), effectKeyIndex (c.at)) << c.role;
        EXPECT_EQ (rack.slotReplaces (slot), c.replaces) << c.role;
    }
    EXPECT_EQ (texts (report["notes"]), juce::StringArray ({ "Set the key and scale in Auto-Tune Pro (its state is not readable, so Zuri leaves it at its defaults).",
                                                             "No RComp/CLA-2A: the built-in 1176 stage does all the levelling." }));

    // The curve's four bands went into the equaliser; the rest of its bands are out of use.
    const int eq = slotHolding ("Pro-Q 4");
    const auto curve = styleRecipes()["eq_curves"]["zelvo"];
    // The equaliser numbers its bands from 1 while the recipe array starts at 0, hence n - 1. The
    // frequency tolerance is relative, one per cent of the target, so a band at 1000 Hz may read
    // between 990 and 1010.
    for (int n = 1; n <= 4; ++n)
    {
        const auto band = curve[n - 1];
        const auto prefix = "Band " + juce::String (n) + " ";
        EXPECT_EQ (shownText (eq, prefix + "Used"), "Used") << n;
        EXPECT_EQ (shownText (eq, prefix + "Shape"), band["shape"].toString()) << n;
        EXPECT_NEAR (shownNumber (shownText (eq, prefix + "Frequency")), (double) band["freq"], (double) band["freq"] * 0.01) << n;
    }
    EXPECT_EQ (shownText (eq, "Band 5 Used"), "Unused");
    const int comp = slotHolding ("CLA-76");
    EXPECT_NEAR (shownNumber (shownText (comp, "Input")), 12.0, 0.05);
    EXPECT_NEAR (shownNumber (shownText (comp, "Output")), -12.0, 0.05);
    EXPECT_EQ (shownText (comp, "Ratio"), "4");

    // Hosted units stand in for the pitch, equaliser and 1176 units, which are off; the
    // fallbacks are on.
    for (const auto* off : { "pitch_on", "curve_on", "comp_on", "comp2_on" })
        EXPECT_EQ (builtin (off), 0.0f) << off;
    for (const auto* on : { "gate_on", "tdeess_on", "tair_on", "echo201_on", "verb224_on" })
        EXPECT_EQ (builtin (on), 1.0f) << on;
    // Weights: tune 3, clean 1, eq 2, comp1 2, comp76 2, five more of 1. Hosted exact picks score
    // 1, the fallbacks 0.6 (gate), 0.85 (de-esser, air), 0.9 (limiter), 0.7 (delay, reverb):
    // 11.6 / 15. Settings: four bands of five and three gains, two tuner and five compressor
    // values, eleven built-in values.
    EXPECT_EQ ((int) report["closeness"], 77);
    EXPECT_EQ ((int) report["params_set"], 41);
    EXPECT_EQ ((int) report["params_failed"], 0);
}

TEST_F (StyleChain, AZamPluginsCompressorStandsInForThe1176WithItsSettings)
{
    // This test loads the real ZamComp, which must be installed, unlike the scripted plug-ins used
    // elsewhere. Its description is read from the plug-in file and put in the catalogue directly,
    // and there must be exactly one type before types[0] is used.
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamComp") }));
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> types;
    vst3.findAllTypesForFile (types, test::zamPlugin ("ZamComp"));
    ASSERT_EQ (types.size(), 1);
    catalog->list.addType (*types[0]);

    const auto report = host->buildStyleChain ("clean", true);
    const auto entry = entryFor (report, "comp76");
    EXPECT_EQ (entry["used"].toString(), "ZamComp");
    // A candidate not marked exact is reported as a substitute and scores 0.8 instead of 1. It
    // still takes over the built-in compressor's position and switches that unit off, as an exact
    // pick would.
    EXPECT_EQ (entry["match"].toString(), "substitute");
    EXPECT_EQ (entry["params_failed"].size(), 0);
    const int slot = slotHolding ("ZamComp");
    ASSERT_GE (slot, 0);
    EXPECT_EQ (rack.slotAnchor (slot), effectKeyIndex ("comp"));
    EXPECT_TRUE (rack.slotReplaces (slot));
    const struct { const char* name; double value; } settings[] = { { "Threshold", -22.0 }, { "Ratio", 4.0 }, { "Attack", 5.0 }, { "Release", 80.0 }, { "Makeup", 4.0 } };
    for (const auto& s : settings)
        EXPECT_NEAR (shownNumber (shownText (slot, s.name)), s.value, 0.01) << s.name;
    EXPECT_EQ (builtin ("comp_on"), 0.0f);
    // Roles: clean 1 x 0.6, eq 2 x 0.8, the substitute 2 x 0.8, de-esser and air 0.85, limiter 0.9.
    EXPECT_EQ ((int) report["closeness"], 80);
    EXPECT_EQ ((int) report["params_failed"], 0);
}

TEST_F (StyleChain, PlacesEachRoleAtItsPositionAndUnlistedRolesAfterThePreviousPick)
{
    for (const auto* name : { "X Sat", "Clean Up", "Some EQ", "Y Sat", "Level Amp", "Strip", "Peak Amp" })
        listed (name);
    // The roles x, y and console have no position of their own. The first has no earlier pick to
    // follow and goes after pitch; the others follow the pick before them, so y lands after curve
    // and console after comp2. Known roles replace their built-in unit, except clean, which goes
    // to the front with anchor -1.
    const auto r = recipes (R"({"styles": {"s": {"label": "Test", "roles": ["x", "clean", "eq", "y", "comp1", "console", "comp76"]}},
        "roles": {"x": {"weight": 1, "candidates": [{"plugin": "X Sat", "exact": true}]},
                  "clean": {"weight": 1, "candidates": [{"plugin": "Clean Up", "exact": true}]},
                  "eq": {"weight": 1, "candidates": [{"plugin": "Some EQ", "exact": true}]},
                  "y": {"weight": 1, "candidates": [{"plugin": "Y Sat", "exact": true}]},
                  "comp1": {"weight": 1, "candidates": [{"plugin": "Level Amp", "exact": true}]},
                  "console": {"weight": 1, "candidates": [{"plugin": "Strip", "exact": true}]},
                  "comp76": {"weight": 1, "candidates": [{"plugin": "Peak Amp", "exact": true}]}}})");
    const auto report = host->buildStyleChain (r, "s", true);
    EXPECT_EQ ((int) report["closeness"], 100);

    const struct { const char* plugin; int anchor; bool replaces; const char* line; } cases[] = {
        { "X Sat", effectKeyIndex ("pitch"), false, "after pitch" },
        { "Clean Up", -1, false, "first in chain" },
        { "Some EQ", effectKeyIndex ("curve"), true, "in place of built-in curve" },
        { "Y Sat", effectKeyIndex ("curve"), false, "after curve" },
        { "Level Amp", effectKeyIndex ("comp2"), true, "in place of built-in comp2" },
        { "Strip", effectKeyIndex ("comp2"), false, "after comp2" },
        { "Peak Amp", effectKeyIndex ("comp"), true, "in place of built-in comp" },
    };
    for (const auto& c : cases)
    {
        const int slot = slotHolding (c.plugin);
        ASSERT_GE (slot, 0) << c.plugin;
        EXPECT_EQ (rack.slotAnchor (slot), c.anchor) << c.plugin;
        EXPECT_EQ (rack.slotReplaces (slot), c.replaces) << c.plugin;
        EXPECT_TRUE (turn().changeLines.contains ("Slot " + juce::String (slot + 1) + ": " + c.plugin + " (KIV Test) " + c.line)) << c.plugin;
    }
    // The anchor alone does not fix the playing order, so this checks that the front anchor really
    // puts the plug-in first, ahead of X Sat, although X Sat comes earlier in the role list.
    EXPECT_EQ (rack.slotPosition (slotHolding ("Clean Up")), 0);
}

TEST_F (StyleChain, SeventeenInstalledRolesLeaveTheLightestLastOneToItsBuiltIn)
{
    // The rack takes 16 plug-ins, so one of 17 roles has to fall back. The lowest weight loses,
    // and among equals the last one: role 16 when all weigh 2, and role 8 when roles 4 and 8 weigh
    // 1. A value of -1 matches no role and leaves the weights equal.
    const struct { const char* what; int lightA, lightB; int loser; } cases[] = {
        { "equal weights", -1, -1, 16 },
        { "two light roles", 4, 8, 8 },
    };
    for (int n = 0; n < 17; ++n)
        listed ("Unit " + juce::String (n));
    for (const auto& c : cases)
    {
        // The raw pointers are reference-counted objects; wrapping them in a juce::var below takes
        // over their ownership, so they need no delete.
        auto* roles = new juce::DynamicObject();
        juce::Array<juce::var> order;
        for (int n = 0; n < 17; ++n)
        {
            const auto role = "r" + juce::String (n);
            order.add (role);
            roles->setProperty (role, juce::JSON::parse (R"({"weight": )" + juce::String (n == c.lightA || n == c.lightB ? 1 : 2)
                                                         + R"(, "candidates": [{"plugin": "Unit )" + juce::String (n)
                                                         + R"(", "exact": true}], "builtin": {"module": "tape", "score": 0.5}})"));
        }
        auto* styles = new juce::DynamicObject();
        styles->setProperty ("many", host::makeVarObject ({ { "label", "Many" }, { "roles", order } }));
        const auto r = host::makeVarObject ({ { "styles", juce::var (styles) }, { "roles", juce::var (roles) } });

        const auto report = host->buildStyleChain (r, "many", true);
        // The second case starts with the rack still full from the first, so the build has to free
        // the slots before it fills them.
        EXPECT_EQ (loadedSlots(), 16) << c.what;
        for (int n = 0; n < 17; ++n)
        {
            const auto entry = report["chain"][n];
            EXPECT_EQ (entry["used"].toString(), n == c.loser ? juce::String ("built-in tape") : "Unit " + juce::String (n)) << c.what << " " << n;
            EXPECT_EQ (entry["match"].toString(), n == c.loser ? "builtin" : "exact") << c.what << " " << n;
        }
        // Running out of slots is handled by the fallback alone and adds no note, unlike a plug-in
        // that fails to load.
        EXPECT_EQ (report["notes"].size(), 0) << c.what;
        EXPECT_EQ (builtin ("tape_on"), 1.0f) << c.what;
    }
}

TEST_F (StyleChain, TheBuiltInOrderLevelsBeforeThe1176AndResetsToTheDefault)
{
    host->buildStyleChain ("zelvo", false);
    // A reference, so it follows later changes of the processor's order. The counts of ordersSet
    // taken below are copies, used to show that an order already in place is not set again, either
    // by a second build or by a second reset.
    const auto& order = processor.order;
    EXPECT_EQ (order.indexOf ("comp2") + 1, order.indexOf ("comp"));
    EXPECT_EQ (order.size(), 75);
    EXPECT_NE (order, host::defaultEffectOrderKeys());
    const auto setsAfterBuild = processor.ordersSet.size();
    host->buildStyleChain ("clean", false);
    EXPECT_EQ (processor.ordersSet.size(), setsAfterBuild);

    host->resetEffectOrder();
    EXPECT_EQ (processor.order, host::defaultEffectOrderKeys());
    const auto setsAfterReset = processor.ordersSet.size();
    host->resetEffectOrder();
    EXPECT_EQ (processor.ordersSet.size(), setsAfterReset);

    // Without the processor's order hooks, neither touches the order.
    host::RackChainHost hookless (rack, params.tree, history, {});
    hookless.resetEffectOrder();
    EXPECT_EQ (hookless.buildStyleChain ("clean", false)["style"].toString(), "Clean");
    EXPECT_EQ (processor.ordersSet.size(), setsAfterReset);
}

TEST_F (StyleChain, AnUnknownStyleChangesNothing)
{
    const auto old = listed ("Old Plug");
    juce::String error;
    ASSERT_TRUE (host->insertPlugin (2, old, -3, false, error)) << error;
    host->setBuiltinParam ("width_on", "on");
    // Copied before the calls, since turn() returns a reference to the live turn and a comparison
    // with that would hold whatever was added.
    const auto lines = turn().changeLines;

    // Style ids are matched exactly, so the label "Zelvo" is not the id "zelvo". Recipes without
    // styles, or with a style that is not an object, give the same error. The check comes before
    // the rack is cleared, which is why the old plug-in and the width switch survive.
    const struct { juce::var recipes; const char* style; const char* error; } cases[] = {
        { styleRecipes(), "Zelvo", "Unknown style 'Zelvo'" },
        { styleRecipes(), "airy pop", "Unknown style 'airy pop'" },
        { juce::var(), "", "Unknown style ''" },
        { juce::JSON::parse (R"({"styles": {"zelvo": ["tune"]}})"), "zelvo", "Unknown style 'zelvo'" },
    };
    for (const auto& c : cases)
    {
        const auto result = host->buildStyleChain (c.recipes, c.style, true);
        EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (host::errorResult (c.error), true)) << c.style;
    }
    EXPECT_EQ (turn().changeLines, lines);
    EXPECT_EQ (slotHolding ("Old Plug"), 2);
    EXPECT_EQ (builtin ("width_on"), 1.0f);
    EXPECT_TRUE (processor.ordersSet.empty());
}

TEST_F (StyleChain, ClosenessIsTheWeightedMeanLessHalfTheShareOfFailedSettings)
{
    compressor ("Comp A");
    // Comp B is not listed, so role a takes its second candidate. The weighted mean is (2 x 1 + 1
    // x 0.5 + 1 x 0) / 4 = 0.625. One of four counted settings fails, which takes off half of 0.25
    // as a factor: 0.625 x 0.875 = 0.547, shown as 55. Both "comp_ratio" on the hosted plug-in and
    // "Drive" on the built-in unit stay out of the two counts.
    const auto r = recipes (R"({"styles": {"s": {"label": "Test", "roles": ["a", "b", "c"]}},
        "roles": {"a": {"weight": 2, "candidates": [{"plugin": "Comp B", "exact": true},
                                                     {"plugin": "Comp A", "exact": true,
                                                      "params": {"Input": "3 dB", "Output": "-6 dB", "Mix": "50 %", "Nope": "1", "comp_ratio": "9"}}],
                        "builtin": {"module": "comp", "score": 0.8}},
                  "b": {"weight": 1, "builtin": {"module": "tape", "score": 0.5, "params": {"Drive": "3"}}},
                  "c": {"weight": 1}}})");
    const auto ratio = builtin ("comp_ratio");
    const auto report = host->buildStyleChain (r, "s", true);

    EXPECT_EQ (juce::JSON::toString (report, true),
               R"({"style": "Test", "chain": [{"role": "a", "used": "Comp A", "match": "exact", "params_failed": ["Nope"]}, )"
               R"({"role": "b", "used": "built-in tape", "match": "builtin", "params_failed": []}, )"
               R"({"role": "c", "used": "skipped", "match": "none", "params_failed": []}], )"
               R"("closeness": 55, "params_set": 3, "params_failed": 1, "notes": []})");
    // A recipe value named by a built-in id is no hosted setting; it is not applied either.
    EXPECT_EQ (builtin ("comp_ratio"), ratio);
    EXPECT_NEAR (shownNumber (shownText (slotHolding ("Comp A"), "Mix")), 50.0, 0.1);
}

TEST_F (StyleChain, DamagedRecipesReadAsEmpty)
{
    compressor ("Comp A");
    // Wrong types are read as missing. A fallback without a usable module name is reported as the
    // limiter, a candidate without "exact" is a substitute, and a role with no recipe is skipped.
    // An object as a setting's value counts as a failure.
    const auto r = recipes (R"({"styles": {"s": {"label": 5, "roles": ["a", 7, "b", "c"], "override": "x", "eq": ["curve"]}},
        "roles": {"a": {"weight": "2", "candidates": "Comp A", "builtin": {"module": 3, "score": "0.9", "params": [1, 2]}},
                  "b": {"weight": 1, "candidates": [5, {"plugin": 9}, {"plugin": "Comp A", "params": "loud", "eq": "proq"}]},
                  "c": {"weight": -4, "builtin": {"module": "tape", "score": 40, "params": {"tape_input": {"db": 3}}}}},
        "eq_curves": 3})");
    const auto report = host->buildStyleChain (r, "s", true);
    // The score matches role b counting alone: 1 x 0.8 / 1 = 0.8. The one setting tried failed, so
    // the full share of failures halves that to 40.
    EXPECT_EQ (juce::JSON::toString (report, true),
               R"({"style": "", "chain": [{"role": "a", "used": "built-in limiter", "match": "builtin", "params_failed": []}, )"
               R"({"role": "7", "used": "skipped", "match": "none", "params_failed": []}, )"
               R"({"role": "b", "used": "Comp A", "match": "substitute", "params_failed": []}, )"
               R"({"role": "c", "used": "built-in tape", "match": "builtin", "params_failed": ["tape_input"]}], )"
               R"("closeness": 40, "params_set": 0, "params_failed": 1, "notes": []})");
}

TEST_F (StyleChain, APlugInThatFailsToLoadIsANoteAndTheBuildGoesOn)
{
    // Listed by an earlier scan, but gone since: the format cannot make it any more.
    listed ("Too Wide");
    // Has to come after listed(), so that the catalogue still offers the plug-in while the format
    // can no longer create it.
    test::ScriptedFormat::factories().erase ("Too Wide");
    compressor ("Comp A");
    const auto r = recipes (R"({"styles": {"s": {"label": "Test", "roles": ["wide", "comp76"]}},
        "roles": {"wide": {"weight": 1, "candidates": [{"plugin": "Too Wide", "exact": true}], "builtin": {"module": "tape", "score": 1}},
                  "comp76": {"weight": 1, "candidates": [{"plugin": "Comp A", "exact": true}]}}})");
    const auto report = host->buildStyleChain (r, "s", true);

    // The failed role leaves the report's chain altogether and is not replaced by its built-in
    // tape, even though one is given. Its weight still counts, so closeness is 1 / 2 = 50.
    ASSERT_EQ (report["chain"].size(), 1) << juce::JSON::toString (report);
    EXPECT_EQ (report["chain"][0]["used"].toString(), "Comp A");
    ASSERT_EQ (report["notes"].size(), 1);
    EXPECT_EQ (report["notes"][0].toString(), "Too Wide failed to load: Scripted plug-in \"Too Wide\" cannot be created");
    EXPECT_EQ ((int) report["closeness"], 50);
    EXPECT_EQ (slotHolding ("Too Wide"), -1);
}

TEST_F (StyleChain, TheWholeBuildUndoesAsOneTurn)
{
    compressor ("CLA-76");
    const auto old = listed ("Old Plug");
    juce::String error;
    ASSERT_TRUE (host->insertPlugin (5, old, -3, false, error)) << error;
    // Closes the turn opened in SetUp, so inserting the old plug-in belongs to an earlier turn
    // than the build and the undo below does not take it out.
    host->endTurn ("ok");
    const auto orderBefore = processor.order;
    const auto gateBefore = builtin ("gate_on");

    host->beginTurn ("make it clean");
    host->buildStyleChain ("clean", true);
    host->endTurn ("built");
    EXPECT_EQ (slotHolding ("Old Plug"), -1);
    host->undoLastTurn();
    // Undo has to restore everything the build touched: the removed plug-in returns to its old
    // slot, the new one goes, and the effect order and built-in switches read as before.
    EXPECT_EQ (slotHolding ("Old Plug"), 5);
    EXPECT_EQ (slotHolding ("CLA-76"), -1);
    EXPECT_EQ (processor.order, orderBefore);
    EXPECT_EQ (builtin ("gate_on"), gateBefore);
}

} // namespace
