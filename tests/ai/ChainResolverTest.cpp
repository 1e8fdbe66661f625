/*
 * Tests the function that combines a base document, concept amounts and optional layers into a
 * complete set of parameter values. Concepts move the base values, overrides replace the result,
 * suppressed modules are shielded from concepts, and a late step limits the added gain unless an
 * explicit choice prevents it. A null pointer means that the layer is absent. The inputs are
 * passed in on each call, so the tests need neither a host nor a fixture.
 */
#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// Leaves the other concepts at zero, so a shift in the result comes from this one. The id must be
// a known concept because its index is read directly.
ConceptAmounts with (const char* id, float amount)
{
    ConceptAmounts a {};
    a[(size_t) findConcept (id)->index] = amount;
    return a;
}

// Builds a sparse document: ids that are not listed are absent, and the resolver has to supply
// them.
PresetDocument baseWith (std::initializer_list<std::pair<const char*, float>> values)
{
    PresetDocument d;
    for (const auto& [id, v] : values)
        d.values[id] = v;
    return d;
}

float valueOf (const PresetDocument& d, const char* id)
{
    // Throws for an absent id, so a parameter the resolver left out cannot pass as a zero.
    return d.values.at (id);
}
} // namespace

TEST (ChainResolver, NeutralIntentGivesTheDefaults)
{
    const auto resolved = ChainIntent::resolve ({}, {}, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ (resolved.values.size(), paramSpecs().size());
    EXPECT_FLOAT_EQ (valueOf (resolved, "lim_ceiling_db"), -0.3f);
    for (const auto& spec : paramSpecs())
        if (spec.type == paramFloat)
        {
            // Compared with the clamped default because the resolver limits values to their range.
            // Choices and switches are skipped here, as they are rounded by rules tested further
            // down.
            EXPECT_FLOAT_EQ (valueOf (resolved, spec.id), juce::jlimit (spec.minValue, spec.maxValue, spec.defaultValue)) << spec.id;
        }

    // An amount this small counts as neutral. The maps are compared exactly, so even a tiny leak
    // into one parameter would show.
    const auto tiny = ChainIntent::resolve ({}, with ("brightness", 0.00005f), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (tiny.values, resolved.values);
}

TEST (ChainResolver, MovesSetsAndOverrides)
{
    const auto base = baseWith ({ { "tair_on", 1.0f }, { "tair_high", 0.2f } });
    const auto bright = ChainIntent::resolve (base, with ("brightness", 50.0f), nullptr, nullptr, nullptr, nullptr);
    // Half the amount adds 0.1875, while the full amount contributes 0.25 in a later test. That is
    // three quarters of the effect, so the response is not a straight line.
    EXPECT_FLOAT_EQ (valueOf (bright, "tair_high"), 0.2f + 0.1875f);

    const auto off = baseWith ({ { "tair_on", 0.0f } });
    // A concept can switch on a module it needs, but 14 is too weak for that and 15 is enough.
    EXPECT_EQ (valueOf (ChainIntent::resolve (off, with ("brightness", 14.0f), nullptr, nullptr, nullptr, nullptr), "tair_on"), 0.0f);
    EXPECT_EQ (valueOf (ChainIntent::resolve (off, with ("brightness", 15.0f), nullptr, nullptr, nullptr, nullptr), "tair_on"), 1.0f);
    // A negative amount needs the module running as well, so it also turns the switch on.
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "width_on", 0.0f } }), with ("width", -10.0f), nullptr, nullptr, nullptr, nullptr), "width_on"), 1.0f);

    // An override replaces the concept result, giving 0.9 and not 0.9 plus a move. The limiter
    // ceiling ignores its override and keeps the default, yet the last check shows that a base
    // value for it is accepted. Unknown ids are dropped.
    ParamMap overrides { { "tair_high", 0.9f }, { "lim_ceiling_db", -6.0f }, { "no_such_param", 3.0f } };
    const auto pinned = ChainIntent::resolve (base, with ("brightness", 50.0f), nullptr, &overrides, nullptr, nullptr);
    EXPECT_FLOAT_EQ (valueOf (pinned, "tair_high"), 0.9f);
    EXPECT_FLOAT_EQ (valueOf (pinned, "lim_ceiling_db"), -0.3f);
    EXPECT_EQ (pinned.values.count ("no_such_param"), 0u);
    EXPECT_FLOAT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "lim_ceiling_db", -1.0f } }), {}, nullptr, nullptr, nullptr, nullptr), "lim_ceiling_db"), -1.0f);
}

TEST (ChainResolver, SuppressedAndSwitchedOffModulesKeepTheirBase)
{
    const auto base = baseWith ({ { "tair_on", 1.0f }, { "tair_high", 0.2f } });
    const IdSet suppressed { "tair" };
    ParamMap overrides { { "tair_mid", 0.7f } };
    // Suppression holds back concepts but not overrides, so the high band stays at 0.2 at full
    // brightness while the mid band still goes to 0.7.
    const auto held = ChainIntent::resolve (base, with ("brightness", 100.0f), nullptr, &overrides, &suppressed, nullptr);
    EXPECT_FLOAT_EQ (valueOf (held, "tair_high"), 0.2f);
    EXPECT_FLOAT_EQ (valueOf (held, "tair_mid"), 0.7f);
    // The contribution list honours the same suppressed set, which keeps explanations in line with
    // what the resolver did.
    EXPECT_TRUE (conceptContributions ("tair_high", with ("brightness", 100.0f), &suppressed).empty());
    const auto reach = conceptContributions ("tair_high", with ("brightness", 100.0f), nullptr);
    ASSERT_EQ (reach.size(), 1u);
    EXPECT_FLOAT_EQ (reach[0].value, 0.25f);

    // The reverb switched off by an override: the space move on its mix does not reach it.
    ParamMap off { { "verb224_on", 0.0f } };
    const auto space = ChainIntent::resolve (baseWith ({ { "verb224_mix", 0.3f } }), with ("space", 50.0f), nullptr, &off, nullptr, nullptr);
    EXPECT_FLOAT_EQ (valueOf (space, "verb224_mix"), 0.3f);
}

TEST (ChainResolver, RoundsChoicesAndSwitches)
{
    // Halves go to the even choice: 2.5 gives 2 and 3.5 gives 4. Rounding halves upwards would
    // give 3 for the first. An index of 40 is clamped to the last choice, 11.
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "pitch_root", 2.5f } }), {}, nullptr, nullptr, nullptr, nullptr), "pitch_root"), 2.0f);
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "pitch_root", 3.5f } }), {}, nullptr, nullptr, nullptr, nullptr), "pitch_root"), 4.0f);
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "pitch_root", 40.0f } }), {}, nullptr, nullptr, nullptr, nullptr), "pitch_root"), 11.0f);
    // Switches follow a different rule from choices. Exactly 0.5 turns on, where rounding to even
    // would give 0.
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "tape_on", 0.5f } }), {}, nullptr, nullptr, nullptr, nullptr), "tape_on"), 1.0f);
    EXPECT_EQ (valueOf (ChainIntent::resolve (baseWith ({ { "tape_on", 0.49f } }), {}, nullptr, nullptr, nullptr, nullptr), "tape_on"), 0.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values that are not finite fall back to the default whether they come from the base or an
    // override. Clamping alone would not stop NaN, since comparisons with it are false.
    ParamMap bad { { "comp_ratio", nan } };
    const auto clean = ChainIntent::resolve (baseWith ({ { "tape_input", std::numeric_limits<float>::infinity() } }), {}, nullptr, &bad, nullptr, nullptr);
    EXPECT_FLOAT_EQ (valueOf (clean, "tape_input"), findParamSpec ("tape_input")->defaultValue);
    EXPECT_FLOAT_EQ (valueOf (clean, "comp_ratio"), findParamSpec ("comp_ratio")->defaultValue);
}

TEST (ChainResolver, AddedGainBudget)
{
    // The budget is 9 dB, and makeup gives way before output gain. With 2 and 12 the excess is 5,
    // so makeup loses its 2 and output the other 3. Makeup does not count while the compressor is
    // off, and a negative output gain earns no credit: 12 and -6 still count as 12. A total of
    // exactly 9 is left alone.
    const struct
    {
        float compOn, makeup, gain, wantMakeup, wantGain;
        bool noted;
        juce::StringArray ids;
        juce::String line;
    } cases[] {
        { 1, 6, 6, 3, 6, true, { "comp_makeup_db" }, "Added-gain budget: 12.0 dB trimmed to 9.0 dB" },
        { 1, 2, 12, 0, 9, true, { "comp_makeup_db", "out_gain_db" }, "Added-gain budget: 14.0 dB trimmed to 9.0 dB" },
        { 0, 6, 12, 6, 9, true, { "out_gain_db" }, "Added-gain budget: 12.0 dB trimmed to 9.0 dB" },
        { 1, 12, -6, 9, -6, true, { "comp_makeup_db" }, "Added-gain budget: 12.0 dB trimmed to 9.0 dB" },
        { 1, 4, 5, 4, 5, false, {}, {} },
    };
    for (const auto& c : cases)
    {
        // Created anew for each case so that entries from an earlier one cannot be counted.
        ResolveNotes notes;
        const auto base = baseWith ({ { "comp_on", c.compOn }, { "comp_makeup_db", c.makeup }, { "out_gain_db", c.gain } });
        const auto r = ChainIntent::resolve (base, {}, &notes, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ (valueOf (r, "comp_makeup_db"), c.wantMakeup) << c.makeup << " " << c.gain;
        EXPECT_FLOAT_EQ (valueOf (r, "out_gain_db"), c.wantGain) << c.makeup << " " << c.gain;
        ASSERT_EQ (notes.entries.size(), c.noted ? 1u : 0u);
        if (c.noted)
        {
            EXPECT_EQ (notes.entries[0].key, "added-gain budget");
            EXPECT_EQ (notes.entries[0].ids, c.ids);
            EXPECT_EQ (notes.lines, juce::StringArray (c.line));
        }

        // The document form of the late step agrees with the resolver's own.
        auto document = base;
        ResolveNotes again;
        // Works in place on a document holding just these three parameters. Comparing the lines
        // also covers the case within budget, where both lists are empty.
        applyGainBudget (document, base, &again, nullptr);
        EXPECT_FLOAT_EQ (valueOf (document, "comp_makeup_db"), c.wantMakeup);
        EXPECT_EQ (again.lines, notes.lines);
    }

    ResolveNotes notes;
    // Naming one of the two gains as explicit lifts the budget for both, so the total of 40 dB
    // stays and no note is written.
    const IdSet explicitSet { "out_gain_db" };
    const auto kept = ChainIntent::resolve (baseWith ({ { "comp_on", 1 }, { "comp_makeup_db", 20 }, { "out_gain_db", 20 } }), {}, &notes, nullptr, nullptr, &explicitSet);
    EXPECT_FLOAT_EQ (valueOf (kept, "out_gain_db"), 20.0f);
    EXPECT_FLOAT_EQ (valueOf (kept, "comp_makeup_db"), 20.0f);
    EXPECT_TRUE (notes.entries.empty());
}

TEST (ChainResolver, SmallHelpers)
{
    const IdSet suppressed { "comp" };
    // Takes a parameter id and looks up its module. A null set suppresses nothing, and an unknown
    // id is not suppressed.
    EXPECT_TRUE (moduleIsSuppressed (&suppressed, "comp_ratio"));
    EXPECT_FALSE (moduleIsSuppressed (&suppressed, "tape_input"));
    EXPECT_FALSE (moduleIsSuppressed (nullptr, "comp_ratio"));
    EXPECT_FALSE (moduleIsSuppressed (&suppressed, "no_such"));
    const auto d = baseWith ({ { "comp_ratio", 4.0f } });
    EXPECT_EQ (documentValueOr (d, "comp_ratio", 1.0f), 4.0f);
    EXPECT_EQ (documentValueOr (d, "tape_input", 1.0f), 1.0f);

    auto resolved = baseWith ({ { "tape_on", 0.0f }, { "tape_input", 9.0f } });
    // With the tape switched off, its input returns from 9 to the base value of 2. The switch
    // keeps its own value, or the module could come back on.
    restoreDisabledModules (resolved, baseWith ({ { "tape_input", 2.0f } }));
    EXPECT_FLOAT_EQ (valueOf (resolved, "tape_input"), 2.0f);
    EXPECT_FLOAT_EQ (valueOf (resolved, "tape_on"), 0.0f);
}
