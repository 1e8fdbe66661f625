/*
 * Pins the small per-preset shifts that appendCurveVariation adds to EQ band frequencies and
 * gains. The tests follow the calculation in order: the id gives a seed, the seed gives offsets
 * between -1 and 1, and the offsets move the bands that are switched on. The two preset tests go
 * through basicPresetValues and compare the slice cut out by variationOf, while the last test
 * calls appendCurveVariation directly on hand-made values.
 */
#include <gtest/gtest.h>

#include "presets/ApplyBasicPreset.h"
#include "presets/CurveVariation.h"

#include <cmath>

using namespace zarvik;

namespace
{
/** Half a unit of the sixth significant digit of `expected`: the precision of a value quoted
    with six digits. */
double sixDigits (double expected)
{
    // For 138.026 the logarithm floors to 2, so the tolerance is 0.5 * 10^-3 = 0.0005. An expected
    // 0 would give a tolerance of 0.
    return 0.5 * std::pow (10.0, std::floor (std::log10 (std::abs (expected))) - 5.0);
}

struct BandEntry
{
    const char* id;
    double value;
};

/** The entries the curve variation appended: everything after the row's own values and before
    the two limiter entries. */
std::vector<ParamValue> variationOf (const char* presetId)
{
    const auto* row = findBasicPreset (presetId);
    EXPECT_NE (row, nullptr);
    auto values = basicPresetValues (*row);
    // The 22 must match the number of entries that come before the row's overrides, or the slice
    // starts at the wrong place.
    const size_t own = 22 + row->overrides.size();
    return { values.begin() + (std::ptrdiff_t) own, values.end() - 2 };
}

void expectVariation (const char* presetId, const std::vector<BandEntry>& expected)
{
    const auto entries = variationOf (presetId);
    // Stops before the loop could index past the shorter list.
    ASSERT_EQ (entries.size(), expected.size()) << presetId;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].id) << presetId;
        EXPECT_NEAR (entries[i].value, expected[i].value, sixDigits (expected[i].value)) << presetId << " " << expected[i].id;
    }
}
} // namespace

TEST (CurveVariation, SeedsAreFnv1aOfTheIdAndASuffix)
{
    EXPECT_EQ (curveVariationSeed ("basics.clean-lead-vocal"), 0x4FD822F1u);
    EXPECT_EQ (curveVariationSeed ("basics.telephone-lofi-vocal"), 0xA7FE0482u);
    EXPECT_EQ (curveVariationSeed ("store.default-mixing-template-version-2"), 0xCCB71E24u);
    EXPECT_EQ (curveVariationSeed ("store.default-mixing-template-version-2~adlib-1"), 0xD8670D68u);
}

TEST (CurveVariation, OffsetsFollowTheSeedsBits)
{
    // The expected offsets equal 2k / 999 - 1: k = 777 gives 0.555556 and k2 = 102 gives
    // -0.795796.
    const std::uint32_t seed = 0xCCB71E24u; // k for bands 1..4: 777, 55, 814, 275; k2 of band 2: 102
    const double u[] = { 0.555556, -0.889890, 0.629630, -0.449449 };
    for (int band = 1; band <= 4; ++band)
        EXPECT_NEAR (curveFrequencyOffset (seed, band), u[band - 1], 1e-6) << band;
    EXPECT_NEAR (curveGainOffset (seed, 2), -0.795796, 1e-6);
    EXPECT_NEAR (curveFrequencyOffset (0xD8670D68u, 1), -0.481481, 1e-6);

    for (std::uint32_t s : { 0u, 0xffffffffu, 0x12345678u })
        for (int band = 1; band <= 8; ++band)
        {
            EXPECT_GE (curveFrequencyOffset (s, band), -1.0f);
            EXPECT_LE (curveGainOffset (s, band), 1.0f);
        }
}

TEST (CurveVariation, CleanLeadMovesTheThreeBandsThatAreOn)
{
    expectVariation ("basics.clean-lead-vocal", {
        { "curve_b1_freq", 138.026 },
        { "curve_b2_freq", 368.862 },
        { "curve_b2_gain", -3.14754 },
        { "curve_b3_freq", 5058.78 },
        { "curve_b3_gain", 0.461602 },
    });
}

TEST (CurveVariation, TelephoneVariesItsOwnBandsAndLeavesCutGainsAlone)
{
    // Bands 1 and 5 are cuts, so they add a frequency but no gain.
    expectVariation ("basics.telephone-lofi-vocal", {
        { "curve_b1_freq", 405.243 },
        { "curve_b2_freq", 389.756 },
        { "curve_b2_gain", -3.07707 },
        { "curve_b3_freq", 4092.23 },
        { "curve_b3_gain", 0.463203 },
        { "curve_b5_freq", 3116.5 },
        { "curve_b6_freq", 1320.72 },
        { "curve_b6_gain", 3.78939 },
    });
}

TEST (CurveVariation, ShapesRoundHalvesToEvenAndValuesStayInRange)
{
    // The four appended entries are one frequency for each of the two cuts, nothing for band 3,
    // and a frequency and a gain for band 4. 19990 and 29.9 sit just under the limits of 20000 and
    // 30, so an upward shift has to be clamped.
    const std::vector<ParamValue> start {
        { "curve_b1_on", 1 }, { "curve_b1_shape", 4.5f }, { "curve_b1_freq", 19990 }, // 4.5 is 4: a High Cut
        { "curve_b2_on", 1 }, { "curve_b2_shape", 2.5f }, { "curve_b2_freq", 100 },   // 2.5 is 2: a Low Cut
        { "curve_b3_on", 0.4f }, { "curve_b3_freq", 100 },                              // off
        { "curve_b4_on", 1 }, { "curve_b4_freq", 1000 }, { "curve_b4_gain", 29.9f },  // no shape: a Bell
    };
    auto values = start;
    appendCurveVariation (values, "any.id");
    ASSERT_EQ (values.size(), start.size() + 4);
    const char* ids[] = { "curve_b1_freq", "curve_b2_freq", "curve_b4_freq", "curve_b4_gain" };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (values[start.size() + i].id, ids[i]);
    EXPECT_LE (values[start.size()].value, 20000.0f);
    EXPECT_LE (values.back().value, 30.0f);

    // The same input and id must give identical values, so a preset sounds the same each time it
    // is loaded.
    auto again = start;
    appendCurveVariation (again, "any.id");
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i].value, again[i].value);
}
