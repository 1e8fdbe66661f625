/*
 * Checks a block scan that reports whether samples are finite and a repair that zeroes the ones
 * that are not, both over plain float arrays with known faults.
 */
#include <gtest/gtest.h>

#include "dsp/FiniteGuard.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using zarvik::dsp::blockFinite;
using zarvik::dsp::zeroNonFinite;

// Finite values that must never read as a fault, the extremes included.
const float finiteValues[] = { 0.0f, -0.0f, 1.0f, -0.25f, FLT_MAX, -FLT_MAX, FLT_MIN, 1.0e-45f, -1.0e-45f };

TEST (FiniteGuard, BlockFiniteFindsOneBadSampleAtEveryPositionOfEveryLength)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Length 0 is included: an empty block counts as finite. Trying each position of each length
    // up to 53 catches a scan that skips samples at the start, the end or between groups.
    for (int n = 0; n <= 53; ++n)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = finiteValues[(size_t) i % std::size (finiteValues)];
        EXPECT_TRUE (blockFinite (x.data(), n)) << "clean block of " << n;
        for (int at = 0; at < n; ++at)
            for (float b : bad)
            {
                // A fresh copy per fault keeps exactly one bad sample in the block.
                auto y = x;
                y[(size_t) at] = b;
                EXPECT_FALSE (blockFinite (y.data(), n)) << b << " at " << at << " of " << n;
            }
    }
}

TEST (FiniteGuard, ZeroNonFiniteClearsOnlyTheBadSamples)
{
    std::vector<float> x (37);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.01f * (float) i - 0.1f;
    const auto clean = x;
    // The return value tells whether something was replaced, so clean input gives false and stays
    // identical.
    EXPECT_FALSE (zeroNonFinite (x.data(), (int) x.size()));
    EXPECT_EQ (x, clean);

    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[17] = std::numeric_limits<float>::infinity();
    // Index 36 is the last of 37 samples.
    x[36] = -std::numeric_limits<float>::infinity();
    EXPECT_TRUE (zeroNonFinite (x.data(), (int) x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (x[i], i == 3 || i == 17 || i == 36 ? 0.0f : clean[i]) << i;
}
} // namespace
