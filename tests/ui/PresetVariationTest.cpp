// Preset variations (deterministic per preset id, with their caps, ghost and demon rules, and
// never counted as a user edit) and the artist phrases looked up by id, name and alias.

#include "params/ParamSpec.h"
#include "presets/ArtistCatalog.h"
#include "presets/ArtistPresets.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "support/TempHome.h"
#include "ui/PresetIndex.h"
#include "ui/PresetVariation.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <map>

namespace zarvik::test
{
namespace
{
// Member order matters: the temporary home exists before the processor starts, and the context,
// made from the processor, is destroyed before it.
struct PresetVariationTest : ::testing::Test
{
    TempHome home;
    ZarvikProcessor processor;
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);

    /** Every parameter's value, in table order. */
    std::vector<double> snapshot() const
    {
        std::vector<double> values;
        for (const auto& spec : paramSpecs())
            values.push_back (context->paramValue (spec.id));
        return values;
    }

    // Turns a fraction into the parameter's own scale. A maximum of up to 1.5 marks a 0 to 1
    // parameter and keeps the fraction; otherwise 0.2 becomes 20. An unknown id also gets the
    // percent form.
    static double byScale (const char* id, double unit)
    {
        const auto* spec = findParamSpec (id);
        return spec != nullptr && spec->maxValue <= 1.5f ? unit : unit * 100.0;
    }
};
} // namespace

TEST_F (PresetVariationTest, EachPresetGetsItsOwnVariationAndAlwaysTheSameOne)
{
    // Mixes at the presets' usual levels, percent-scaled.
    const auto usual = [] (const juce::String& id) { return id == "verb_mix" ? 20.0 : id == "delay_mix" ? 25.0 : 0.0; };
    const auto plan = [&] (const char* id)
    {
        // A map makes the comparison independent of the order of the writes; if a key is written
        // twice, the last value counts.
        std::map<juce::String, double> writes;
        for (const auto& [key, value] : ui::presetVariationWrites (id, usual))
            writes[key] = value;
        return writes;
    };

    const auto first = plan ("store.pellux-glass-hours");
    EXPECT_EQ (plan ("store.pellux-glass-hours"), first);
    int differing = 0;
    for (const char* other : { "store.pellux-glass-hourz", "store.pellux-v2", "store.quillo-v2", "store.kade-ostrin-paper-moons" })
        differing += plan (other) != first ? 1 : 0;
    // One of the four ids may land on the same plan as the first, since the choices come from a
    // limited set. Similar ids such as "hours" and "hourz" are included on purpose to show that a
    // single letter can matter.
    EXPECT_GE (differing, 3);

    // Every choice stays within its recipe, whatever the id.
    int recipes[5] {};
    for (int i = 0; i < 200; ++i)
    {
        const auto id = "store.test-" + juce::String (i);
        std::map<juce::String, double> w;
        for (const auto& [key, value] : ui::presetVariationWrites (id, usual))
            w[key] = value;
        // Indexing the map creates a missing key with 0. That lies below each lower bound here and
        // is not among the delay divisions, so a missing write fails as well. The small tolerances
        // absorb rounding at the ends of the ranges.
        EXPECT_GE (w["verb_mix"], 10.0 - 1.0e-6);
        EXPECT_LE (w["verb_mix"], 30.0 + 1.0e-6);
        EXPECT_GE (w["delay_mix"], 13.0);
        EXPECT_LE (w["delay_mix"], 37.0);
        EXPECT_TRUE (w["fx_delay_division"] == 7.0 || w["fx_delay_division"] == 10.0 || w["fx_delay_division"] == 13.0);
        EXPECT_GE (w["verb_size"], 0.75 - 1.0e-9);
        EXPECT_LE (w["verb_size"], 1.15 + 1.0e-9);
        EXPECT_GE (w["verb_decay_s"], 1.4 - 1.0e-9);
        EXPECT_LE (w["verb_decay_s"], 4.9 + 1.0e-9);
        EXPECT_EQ (w["ghost_on"], 0.0);
        // The five air recipes, told apart by their bands.
        const bool lift = w["air_on"] == 1.0;
        // Uses count, not indexing, because the point is whether air_mix was written at all: it
        // must come with air_on at 1 and stay out otherwise.
        EXPECT_EQ (lift, w.count ("air_mix") == 1) << id;
        // Bands 19 and 22 are tested first and both mean recipe 3. Band 23 serves two recipes,
        // told apart by its sign: a cut is 4, a boost is 2. Band 20 alone is 1, and no listed band
        // at all is 0.
        const int recipe = w.count ("vq_b19_on") ? 3 : w.count ("vq_b22_on") ? 3
                         : w.count ("vq_b23_on") ? (w["vq_b23_gain"] < 0.0 ? 4 : 2)
                         : w.count ("vq_b20_on") ? 1 : 0;
        ++recipes[recipe];
        EXPECT_EQ (lift, recipe == 1 || recipe == 2 || recipe == 3) << id;
    }
    // 200 ids over five recipes average 40 each, so more than 10 is a loose bound. The ids are
    // fixed and the variation is deterministic, so the counts don't change from run to run.
    for (int count : recipes)
        EXPECT_GT (count, 10);

    // Mixes moved away from their usual levels are left alone.
    const auto moved = ui::presetVariationWrites ("store.pellux-v2", [] (const juce::String&) { return 50.0; });
    for (const auto& [key, value] : moved)
        EXPECT_TRUE (key != "verb_mix" && key != "delay_mix") << key;

    // The presets that are never varied are left exactly as they were.
    for (const auto& id : ui::neverVariedPresetIds())
    {
        EXPECT_TRUE (ui::presetVariationWrites (id, usual).empty()) << id;
        // The plan being empty is not enough: the snapshots around the real call also show that
        // applying it changes no parameter by another route.
        const auto before = snapshot();
        ui::applyPresetVariation (*context, id);
        EXPECT_EQ (snapshot(), before) << id;
    }
}

TEST_F (PresetVariationTest, MixCapsGhostAndDemonRules)
{
    for (const char* id : { "fx_width_mix", "width_doubler_mix" })
    {
        if (findParamSpec (id) == nullptr)
            continue;
        // The cap only lowers: 0.35 comes down to 0.2, while 0.15 further down is already below it
        // and must stay, not be raised to 0.2.
        context->setParameter (id, (float) byScale (id, 0.35));
        ui::applyPresetVariation (*context, "store.pellux-v2");
        EXPECT_NEAR (context->paramValue (id), byScale (id, 0.2), 1.0e-3) << id;
        context->setParameter (id, (float) byScale (id, 0.15));
        ui::applyPresetVariation (*context, "store.pellux-v2");
        EXPECT_NEAR (context->paramValue (id), byScale (id, 0.15), 1.0e-3) << id;
    }

    // This id is one of the ghost presets, so ghost goes on with its own mix. The order of the two
    // loads matters: the second preset is not one of them and has to switch off what the first
    // switched on.
    ui::applyPresetVariation (*context, "store.the-quillo-preset");
    EXPECT_EQ (context->paramValue ("ghost_on"), 1.0);
    EXPECT_NEAR (context->paramValue ("ghost_mix"), byScale ("ghost_mix", 0.18), 1.0e-3);
    ui::applyPresetVariation (*context, "store.pellux-v2");
    EXPECT_EQ (context->paramValue ("ghost_on"), 0.0);

    // Starts the mixes at zero so that the 0.2 expected below can only come from the demon rule.
    for (const char* id : { "fx_demon_mix", "demon_lower_mix", "demon_upper_mix" })
        if (findParamSpec (id) != nullptr)
            context->setParameter (id, 0.0f);
    // The upper-case ZELVO shows that the demon words match without regard to case.
    ui::applyPresetVariation (*context, "store.ZELVO-melodic-nights");
    int demonMixes = 0;
    for (const char* id : { "fx_demon_mix", "demon_lower_mix", "demon_upper_mix" })
        if (findParamSpec (id) != nullptr)
        {
            ++demonMixes;
            EXPECT_NEAR (context->paramValue (id), byScale (id, 0.2), 1.0e-3) << id;
        }
    // Guards against an empty pass: if none of the three ids were in the parameter table, the loop
    // above would check nothing.
    EXPECT_GT (demonMixes, 0);
}

TEST_F (PresetVariationTest, TheCatalogueNamesOfTheRulesComeFromTheRegisterAndExist)
{
    const auto reg = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    // Gives an empty list when the register node is missing or not an array, so a renamed key
    // shows up as a mismatch below and not as a crash.
    const auto texts = [] (const juce::var& list)
    {
        juce::StringArray out;
        if (const auto* items = list.getArray())
            for (const auto& item : *items)
                out.add (item.toString());
        return out;
    };
    // These comparisons include the order, so the lists in the code and in the register must be
    // edited together and kept in the same sequence.
    EXPECT_EQ (texts (reg["variation"]["neverVaried"]), ui::neverVariedPresetIds());
    EXPECT_EQ (texts (reg["variation"]["ghost"]), ui::ghostPresetIds());
    EXPECT_EQ (texts (reg["variation"]["demonWords"]), ui::demonPresetWords());

    EXPECT_EQ (ui::neverVariedPresetIds().size(), 10);
    const auto bundles = texts (reg["browser"]["bundleIds"]);
    for (const auto& id : ui::neverVariedPresetIds())
        EXPECT_NE (findArtistPreset (id), nullptr) << id;
    // A ghost id may name a bundle from the register instead of an artist preset, so either source
    // is accepted.
    for (const auto& id : ui::ghostPresetIds())
        EXPECT_TRUE (findArtistPreset (id) != nullptr || bundles.contains (id)) << id;
    // Each demon word names the catalogue of the artist of "zelvo".
    for (const auto& word : ui::demonPresetWords())
    {
        // Both conditions must hold for the same entry: its id contains the word, and that id
        // resolves to an artist preset.
        bool named = false;
        for (const auto& entry : *reg["presets"].getArray())
            named = named || (entry["id"].toString().contains (word) && findArtistPreset (entry["id"].toString()) != nullptr);
        EXPECT_TRUE (named) << word;
    }
}

TEST_F (PresetVariationTest, ArtistPhrasesAreFoundByIdNameAndAlias)
{
    const auto zelvo = juce::String ("Zelvo loaded. Hard, bright and up front.");
    EXPECT_EQ (artistPhrases ("artist.zelvo.modern_aggressive"), zelvo);
    struct Case
    {
        const char* name;
        bool found;
    };
    // The name may stand among other words, in any case and with spaces around it, but it has to
    // be whole: "zelv" finds nothing. A miss gives an empty string.
    for (const auto& c : { Case { "Zelvo", true }, Case { "  ZELVO baby ", true }, Case { "the zelvo sound", true },
                           Case { "zelv", false }, Case { "", false }, Case { "<script>", false } })
        EXPECT_EQ (artistPhraseByName (c.name), c.found ? zelvo : juce::String()) << c.name;
    EXPECT_EQ (artistPhraseByName ("nyra"), "Nyra Solenne loaded. Wide, airy and floating.");
}

namespace
{
struct PresetVariationHookTest : EditorBridgeTest
{
};
} // namespace

TEST_F (PresetVariationHookTest, AVariationAfterAVoiceLoadNeverCountsAsAUserEdit)
{
    // The editor is opened before the hook is checked and called, and it stays alive to the end
    // because its context is polled for the result.
    auto editor = open();
    auto& rules = processor.getTextPipeline().getVoiceRules();
    ASSERT_TRUE (rules.onPresetLoaded != nullptr);

    processor.unsavedChanges = false;
    rules.onPresetLoaded ("store.the-quillo-preset");
    // The variation reaches the parameters through the message loop, so the test pumps it for up
    // to three seconds until ghost_on shows the change.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->getContext().paramValue ("ghost_on") == 1.0; }, 3000));
    EXPECT_FALSE (processor.unsavedChanges);
    EXPECT_FALSE (processor.presetLoading);

    // Changes the user had made before stay marked.
    processor.unsavedChanges = true;
    // A preset outside the ghost list turns ghost_on back to 0, which gives this second load a
    // visible end of its own after the first left it at 1.
    rules.onPresetLoaded ("store.pellux-v2");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->getContext().paramValue ("ghost_on") == 0.0; }, 3000));
    EXPECT_TRUE (processor.unsavedChanges);
}

} // namespace zarvik::test
