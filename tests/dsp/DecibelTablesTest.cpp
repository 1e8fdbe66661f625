#include <gtest/gtest.h>

#include "dsp/DecibelTables.h"

#include <cmath>
#include <limits>

namespace decibel_tables_test
{
using zarvik::dsp::dbToGainByTable;
using zarvik::dsp::gainToDbByTable;

// The float result's own rounding: a few units in its last place, and never less than that of
// a level near 0 dB.
double roundingOf (double value)
{
    return 4.0 * std::ldexp (1.0, std::ilogb (std::max (std::abs (value), 1.0)) - 23);
}

TEST (DecibelTables, LevelsMatchTheLibraryOverTheWholeRange)
{
    double worst = 0.0;
    // Steps of a ten-thousandth from 2^-40 to 2^40, which visit every table cell at every octave.
    for (float x = std::ldexp (1.0f, -40); x < std::ldexp (1.0f, 40); x = std::nextafter (x * 1.0001f, 2.0f * x))
    {
        const double exact = 20.0 * std::log10 ((double) x);
        const double error = std::abs ((double) gainToDbByTable (x) - exact) - roundingOf (exact);
        worst = std::max (worst, error);
        ASSERT_LT (error, 2.0e-6) << x;
        // The sign is not part of the level.
        ASSERT_EQ (gainToDbByTable (-x), gainToDbByTable (x)) << x;
    }
    EXPECT_GT (worst, 0.0); // the loop ran and met the term the series leaves out
}

TEST (DecibelTables, ScaleAndOffsetAreFoldedIn)
{
    struct Case
    {
        float x, scale, offset;
    };
    const Case cases[] = { { 0.5f, 1.0f, 19.0f }, { 0.7f, 19.0f, 361.0f }, { 3.1f, 0.9f, 0.0f }, { 1.0e-4f, -2.0f, -5.0f } };
    for (const auto& c : cases)
    {
        const double exact = c.offset + c.scale * 20.0 * std::log10 ((double) c.x);
        EXPECT_NEAR (gainToDbByTable (c.x, c.scale, c.offset), exact, 2.0e-6 * std::abs (c.scale) + roundingOf (exact)) << c.x;
    }
}

TEST (DecibelTables, GainsMatchTheLibrary)
{
    for (double step = -140.0; step <= 40.0; step += 0.00731)
    {
        const float db = (float) step;
        const double exact = std::pow (10.0, (double) db / 20.0);
        // 3e-7 from the table and the series, plus the rounding of db times 32 log2 10 / 20.
        ASSERT_NEAR (dbToGainByTable (db) / exact, 1.0, 3.0e-7 + std::abs (db) * 1.0e-8) << db;
    }
    EXPECT_EQ (dbToGainByTable (0.0f), 1.0f);
    EXPECT_NEAR (dbToGainByTable (-6.0206f), 0.5f, 1.0e-6f);
}

TEST (DecibelTables, EdgesGiveQuietFiniteResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    // Levels for what a detector may meet: silence, subnormals, overflow and NaN stay finite.
    EXPECT_LT (gainToDbByTable (0.0f), -750.0f);
    EXPECT_TRUE (std::isfinite (gainToDbByTable (1.0e-42f)));
    EXPECT_LT (gainToDbByTable (1.0e-42f), -750.0f);
    EXPECT_TRUE (std::isfinite (gainToDbByTable (infinity)));
    EXPECT_TRUE (std::isfinite (gainToDbByTable (nan)));

    // Gains: nothing below about -758 dB, none for NaN, and the range's top still a number.
    for (float db : { -760.0f, -1.0e30f, -infinity, nan })
        EXPECT_EQ (dbToGainByTable (db), 0.0f) << db;
    EXPECT_GT (dbToGainByTable (-757.0f), 0.0f);
    EXPECT_NEAR (dbToGainByTable (759.0f) / 8.9125e37f, 1.0f, 1.0e-4f);
}
} // namespace decibel_tables_test
