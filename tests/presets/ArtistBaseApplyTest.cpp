/*
 * Applies artist rows over their base racks and checks the whole outcome: parameters, order,
 * removed modules, sends, names and the recorded intent. Table rows go through applyArtistPreset
 * by id, while made-up rows from syntheticRow go straight to applyArtistRow with a chosen set of
 * base states. expectApplied works out what a row should leave from its base rack plus its
 * overrides. Snapshot does the opposite job, showing that a refused application left the processor
 * alone.
 */
#include "ArtistBaseRacks.h"

#include <cmath>
#include <limits>

using namespace zarvik;
using namespace zarvik::test;
using namespace zarvik::test::artistbase;

namespace
{
// Suffixes such as "~adlib-2" are appended to this to reach the other rows of the family.
const char* const familyId = "store.default-mixing-template-version-2";

/** Everything an application may change, to tell that a refused one changed nothing. */
struct Snapshot
{
    // Copies the state at the moment of construction, so a later Snapshot of the same processor
    // can be compared with it.
    explicit Snapshot (ZarvikProcessor& p)
    {
        for (auto* param : p.getParameters())
            values.push_back (param->getValue());
        order = p.getEffectOrder();
        removed = p.getRemovedModules();
        sends = sendTexts (p);
        names = p.getSendNames();
        presetId = p.getIntent().presetId;
        presetName = p.getIntent().presetName;
        hosted = hostedPlugins (p);
    }

    // Values are compared exactly, as a refusal must not even rewrite them. A field added to the
    // struct has to be filled in the constructor and compared here too.
    bool operator== (const Snapshot& o) const
    {
        return values == o.values && order == o.order && removed == o.removed && sends == o.sends && names == o.names
               && presetId == o.presetId && presetName == o.presetName && hosted == o.hosted;
    }

    std::vector<float> values;
    juce::StringArray order, removed, sends, names;
    juce::String presetId, presetName;
    int hosted = 0;
};

/** What a parameter holds after being set to `value`: its range and step apply. */
float held (ZarvikProcessor& p, const juce::String& id, float value)
{
    // The id must name an existing parameter, as the pointer is used directly.
    auto* param = p.getState().getParameter (id);
    return param->convertFrom0to1 (param->convertTo0to1 (value));
}

const ArtistPreset* rowNamed (const char* id)
{
    const auto* row = findArtistPreset (id);
    // EXPECT because googletest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_NE (row, nullptr) << id;
    return row;
}

/** The modules the row switches on that are effects, so that it brings them into the chain. */
juce::StringArray switchedOnBy (const ArtistPreset& row)
{
    juce::StringArray keys;
    // "demon_on" loses its last three characters and leaves "demon", an effect key. "curve_b5_on"
    // leaves "curve_b5", which is no effect, so it is skipped. Values under 0.5 count as off.
    for (const auto& v : row.overrides)
        if (const juce::String id (v.id); id.endsWith ("_on") && v.value >= 0.5f && effectKeyIndex (id.dropLastCharacters (3)) >= 0)
            keys.add (id.dropLastCharacters (3));
    return keys;
}

/** Checks the processor holds the row applied over its base rack. */
void expectApplied (ZarvikProcessor& p, const ArtistPreset& row)
{
    SCOPED_TRACE (row.id);
    // The same clamp that BaseIndexIsHeldWithinTheFourRacks checks, so expectations can be looked
    // up for an out-of-range index.
    const int base = juce::jlimit (0, 3, (int) row.baseIndex);
    const auto switched = switchedOnBy (row);

    // The base rack, with the modules the row switches on back in the chain.
    auto removed = expectedRemoved (base);
    // Removing a key the base never listed does nothing, so modules already in the chain need no
    // special case.
    for (const auto& key : switched)
        removed.removeString (key);
    // Sorted, so the order in which modules were removed does not matter.
    EXPECT_EQ (sorted (p.getRemovedModules()), removed);
    EXPECT_EQ (sendTexts (p), expectedSends (base));
    EXPECT_EQ (p.getSendNames(), juce::StringArray ({ "Delay", "Reverb", "SEND C", "SEND D" }));
    EXPECT_EQ (hostedPlugins (p), 0);

    // The row's values over it, each an explicit setting of the intent.
    bool pans = false;
    for (const auto& v : row.overrides)
    {
        // The tolerance grows with the value: 0.0001 up to 1, but 0.42 for a frequency of 4200.
        EXPECT_NEAR (plain (p, v.id), held (p, v.id, v.value), 1.0e-4f * juce::jmax (1.0f, std::abs (v.value))) << v.id;
        EXPECT_EQ (p.getIntent().explicitParams.count (v.id), 1u) << v.id;
        // A row that sets its own pan is exempt from the centre check below.
        pans = pans || juce::String (v.id) == "out_pan";
    }
    if (! pans)
    {
        EXPECT_EQ (plain (p, "out_pan"), 0.0f);
    }
    // The pan counts as an explicit setting even when the row does not name it.
    EXPECT_EQ (p.getIntent().explicitParams.count ("out_pan"), 1u);

    // The second curve goes just before the second chorus, which is on and in the chain in
    // every base rack, with the phone-style curve.
    const auto order = p.getEffectOrder();
    if (row.secondCurve)
    {
        EXPECT_EQ (order.indexOf ("curvex2") + 1, order.indexOf ("ce1x2"));
        EXPECT_EQ (plain (p, "curvex2_on"), 1.0f);
        EXPECT_NEAR (plain (p, "curvex2_b1_freq"), 320.0f, 0.01f);
        EXPECT_NEAR (plain (p, "curvex2_b2_gain"), 2.5f, 0.01f);
        EXPECT_NEAR (plain (p, "curvex2_b3_freq"), 4200.0f, 0.01f);
        // With the curve taken out of both lists the rest must match, so placing it moved no other
        // module.
        auto rest = order, expected = expectedOrder (base);
        rest.removeString ("curvex2");
        expected.removeString ("curvex2");
        EXPECT_EQ (rest, expected);
    }
    else
    {
        EXPECT_EQ (order, expectedOrder (base));
        EXPECT_EQ (plain (p, "curvex2_on"), 0.0f);
    }

    EXPECT_EQ (p.getIntent().presetId, juce::String (row.id));
    EXPECT_EQ (p.getIntent().presetName, artistPresetName (row));
}

// Adds nothing to RackTest; it gives these tests their own suite name.
class ApplyArtistPreset : public RackTest
{
};

// The id is not meant to be found in the table, so these rows are passed to applyArtistRow
// directly.
ArtistPreset syntheticRow (std::int32_t baseIndex, std::vector<PresetValue> values, bool secondCurve = false)
{
    ArtistPreset row;
    row.id = "test.synthetic";
    // The long dash is deliberate: SwitchingAModuleOnBringsItBack checks that it survives as
    // UTF-8.
    row.name = "Synthetic — Row";
    row.baseIndex = baseIndex;
    row.overrides = std::move (values);
    row.secondCurve = secondCurve;
    return row;
}
} // namespace

TEST_F (ApplyArtistPreset, AnIdNoRowHasChangesNothing)
{
    ZarvikProcessor p;
    fillRack (p);
    // One snapshot serves the whole loop, since each attempt must leave the processor as it was.
    const Snapshot before (p);
    for (const char* id : { "STORE.DEFAULT-MIXING-TEMPLATE-VERSION-2", "Store.default-mixing-template-version-2",
                            "store.default-mixing-template-version-2 ", "store.default", "", "basics.clean-lead-vocal" })
    {
        EXPECT_FALSE (applyArtistPreset (p, id)) << id;
        EXPECT_TRUE (Snapshot (p) == before) << id;
    }
    p.releaseResources();
}

TEST_F (ApplyArtistPreset, AnEmptyBaseStateChangesNothing)
{
    ZarvikProcessor p;
    fillRack (p);
    const Snapshot before (p);
    const auto& states = artistBaseStates();
    for (const std::int32_t base : { 2, 1, 0, 3 })
    {
        // A copy, so the shared base states stay intact for the other tests.
        auto holed = states;
        // Just the requested base is emptied. Falling back to one of the other three would change
        // the rack and be caught.
        holed[(size_t) base] = {};
        // The row also carries a value, so a refusal that came after writing the overrides would
        // show in the snapshot.
        EXPECT_FALSE (applyArtistRow (p, syntheticRow (base, { { "demon_on", 1.0f } }), holed)) << base;
        EXPECT_TRUE (Snapshot (p) == before) << base;
    }
    p.releaseResources();
}

TEST_F (ApplyArtistPreset, RowsOfEveryBaseIndexOverAFullRack)
{
    // The first row of each base index, the family's second-curve ad-lib and its panned doubles.
    juce::StringArray ids;
    // The break leaves the inner loop alone, so the search goes on with the next base index.
    for (int base = 0; base < artistBaseCount; ++base)
        for (int i = 0; i < artistPresetCount(); ++i)
            if (artistPresetAt (i).baseIndex == base)
            {
                ids.add (artistPresetAt (i).id);
                break;
            }
    // Four ids means each base index has at least one row.
    ASSERT_EQ (ids.size(), 4);
    for (const char* suffix : { "~adlib-2", "~double-2", "~double-3" })
        ids.add (familyId + juce::String (suffix));

    for (const auto& id : ids)
    {
        ZarvikProcessor p;
        fillRack (p);
        // An off-centre pan beforehand makes the reset to 0 visible for rows that do not set one.
        setParam (p, "out_pan", 0.6f);
        ASSERT_TRUE (applyArtistPreset (p, id)) << id;
        expectApplied (p, *rowNamed (id.toRawUTF8()));
        p.releaseResources();
    }
}

TEST_F (ApplyArtistPreset, EveryRowOfTheTable)
{
    // Shared by all rows, so each is applied over the previous one's result, second curves and
    // switched-on modules included.
    ZarvikProcessor p;
    for (int i = 0; i < artistPresetCount(); ++i)
    {
        const auto& row = artistPresetAt (i);
        ASSERT_TRUE (applyArtistPreset (p, row.id)) << row.id;
        expectApplied (p, row);
    }
    // The base states are built once and reused, however many rows are applied.
    EXPECT_EQ (artistBaseStateBuilds(), 1);
}

TEST_F (ApplyArtistPreset, TheOnlyBaseOneRowGivesTheBaseOneRack)
{
    const ArtistPreset* row = nullptr;
    for (int i = 0; i < artistPresetCount(); ++i)
        if (artistPresetAt (i).baseIndex == 1)
            row = &artistPresetAt (i);
    ASSERT_NE (row, nullptr);

    ZarvikProcessor p;
    fillRack (p);
    ASSERT_TRUE (applyArtistPreset (p, row->id));
    // Its values switch the brickwall limiter on, which brings it back into the chain.
    expectBaseRack (p, 1, { "tlim" });
    // The row adds tlim to what the base runs; list equality also compares the order.
    auto running = modulesOn (1);
    running.add ("tlim");
    EXPECT_EQ (modulesRunning (p), running);
    p.releaseResources();
}

TEST_F (ApplyArtistPreset, SwitchingAModuleOnBringsItBack)
{
    ZarvikProcessor p;
    // Of these four values just demon_on brings a module back; the others are still written as
    // parameters.
    ASSERT_TRUE (applyArtistRow (p, syntheticRow (1, { { "curve_b5_on", 1.0f }, { "demon_on", 1.0f }, { "ghost_on", 0.4f }, { "voices_v2_on", 1.0f } }),
                                 artistBaseStates()));
    auto removed = expectedRemoved (1);
    removed.removeString ("demon"); // a band or voice switch names no module; 0.4 switches nothing on
    EXPECT_EQ (sorted (p.getRemovedModules()), removed);
    EXPECT_TRUE (modulesRunning (p).contains ("demon"));
    EXPECT_EQ (plain (p, "curve_b5_on"), 1.0f);
    // The bytes e2 80 94 are the long dash in UTF-8. Reading the row's name byte by byte as
    // Latin-1 would give different text.
    EXPECT_EQ (p.getIntent().presetName, juce::String::fromUTF8 ("Synthetic \xe2\x80\x94 Row"));
}

TEST_F (ApplyArtistPreset, BaseIndexIsHeldWithinTheFourRacks)
{
    // -5 is held to rack 0 and 9 to rack 3.
    for (const auto& [index, base] : { std::pair { -5, 0 }, std::pair { 9, 3 } })
    {
        ZarvikProcessor p;
        ASSERT_TRUE (applyArtistRow (p, syntheticRow (index, {}), artistBaseStates()));
        EXPECT_EQ (p.getEffectOrder(), expectedOrder (base)) << index;
        EXPECT_EQ (sendTexts (p), expectedSends (base)) << index;
        // The send level differs between the two racks, which confirms that the base's values were
        // loaded as well as its order.
        EXPECT_NEAR (plain (p, "send2_level"), base == 0 ? -19.3f : -35.2f, 1.0e-3f) << index;
    }
}

TEST_F (ApplyArtistPreset, ValuesNamingNoParameterAreDroppedAndBadValuesHandled)
{
    // A base whose removed list holds a key that has no switch parameter.
    ArtistBaseStates states;
    const auto documents = artistBaseDocuments();
    // Every base gets the same extra settings, so the removed list starts with a key that no
    // parameter belongs to.
    for (int i = 0; i < artistBaseCount; ++i)
        states[(size_t) i] = makeArtistBaseState (documents[(size_t) i], R"({"removed_modules": "ghostly,tape", "hw_units": 3})");

    ZarvikProcessor p;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value per case: an unknown id, a valid switch, a number below the range, NaN and a null
    // id. The application still succeeds.
    ASSERT_TRUE (applyArtistRow (p, syntheticRow (0, { { "ghostly_on", 1.0f }, { "tape_on", 1.0f }, { "tlim_ceiling", -100.0f },
                                                       { "tlim_threshold", nan }, { nullptr, 1.0f } }),
                                 states));
    // tape is back because the row switches it on. ghostly stays removed because ghostly_on names
    // no parameter and is dropped.
    EXPECT_EQ (sorted (p.getRemovedModules()), sorted ({ "ghostly", "e4000", "e4000x2", "e4000x3", "e4000x4" }));
    EXPECT_EQ (p.getIntent().explicitParams.count ("ghostly_on"), 0u);
    EXPECT_EQ (plain (p, "tape_on"), 1.0f);
    // -100 is held to the lowest value the parameter allows.
    EXPECT_EQ (plain (p, "tlim_ceiling"), -30.0f);
    EXPECT_NEAR (plain (p, "tlim_threshold"), -3.5f, 1.0e-3f); // the base's value stays
    // A skipped NaN must not be recorded as an explicit setting either.
    EXPECT_EQ (p.getIntent().explicitParams.count ("tlim_threshold"), 0u);
}

TEST_F (ApplyArtistPreset, ASecondCurveRowPlacesItBeforeTheChorusThatRuns)
{
    std::vector<PresetValue> curve;
    // Takes just the curve's values from the real ad-lib row, so its other overrides cannot
    // influence where the curve is placed.
    for (const auto& v : rowNamed ("store.default-mixing-template-version-2~adlib-2")->overrides)
        if (juce::String (v.id).startsWith ("curvex2"))
            curve.push_back (v);
    ASSERT_EQ (curve.size(), 27u);

    // The second chorus is on and in the chain in every base rack.
    for (std::int32_t base = 0; base < artistBaseCount; ++base)
    {
        ZarvikProcessor p;
        ASSERT_TRUE (applyArtistRow (p, syntheticRow (base, curve, true), artistBaseStates()));
        const auto order = p.getEffectOrder();
        EXPECT_EQ (order.indexOf ("curvex2") + 1, order.indexOf ("ce1x2")) << base;
        EXPECT_FALSE (p.getRemovedModules().contains ("curvex2")) << base;
        EXPECT_EQ (plain (p, "curvex2_on"), 1.0f) << base;
        EXPECT_EQ (plain (p, "curvex2_b3_shape"), 4.0f) << base;
    }

    // Over base 1 the first chorus is on the main chain; with the second one switched off by the
    // row, the second curve goes before the first.
    auto values = curve;
    // Appended to a copy of the curve values: the first chorus goes on and the second goes off,
    // which moves the expected place from ce1x2 to ce1.
    values.push_back ({ "ce1_on", 1.0f });
    values.push_back ({ "ce1x2_on", 0.0f });
    ZarvikProcessor p;
    ASSERT_TRUE (applyArtistRow (p, syntheticRow (1, values, true), artistBaseStates()));
    const auto order = p.getEffectOrder();
    EXPECT_EQ (order.indexOf ("curvex2") + 1, order.indexOf ("ce1"));
    EXPECT_FALSE (p.getRemovedModules().contains ("curvex2"));
    // Switching ce1 on must leave it in the chain, or the curve would have nothing to sit in front
    // of.
    EXPECT_FALSE (p.getRemovedModules().contains ("ce1"));
    EXPECT_EQ (plain (p, "curvex2_on"), 1.0f);
}
