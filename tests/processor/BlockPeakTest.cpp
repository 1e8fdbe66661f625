/*
 * Checks the peak, sum-of-squares, RMS and finiteness functions for audio blocks against plain
 * loops, JUCE's own magnitude and hand-made signals. Random samples come from generators with
 * fixed seeds, and special values are then placed at chosen positions. The wide and narrow vector
 * paths must agree bit for bit, while sums are compared with a plain loop within a small relative
 * tolerance, since adding in another order rounds differently.
 */
#include <gtest/gtest.h>

#include "processor/BlockPeak.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace block_peak_test
{

using namespace zarvik;

namespace
{
/** One sample at a time: the largest |x|, samples that are not numbers left out. */
float plainPeak (const std::vector<float>& x, int n)
{
    // Starting from +0 settles two edge cases: an empty block gives 0, and a block of negative
    // zeros also gives +0, because |-0| > 0 is false. The bitwise comparison below depends on that
    // sign.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        if (! std::isnan (x[(size_t) i]) && std::fabs (x[(size_t) i]) > peak)
            peak = std::fabs (x[(size_t) i]);
    return peak;
}

// Lengths at, just under and just over 16, 32, 64 and 512 exercise whole vector steps as well as
// the leftover samples after them.
const int lengths[] = { 0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 511, 512, 513, 1031 };

// Returns n + 1 samples. The extra one at index n is where the tests put a large value to expose a
// read past the end.
std::vector<float> randomSamples (int n, std::mt19937& rng, float scale)
{
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n + 1);
    for (auto& v : x)
        v = scale * d (rng);
    return x;
}
} // namespace

TEST (BlockPeak, MatchesAPlainLoopForEveryLengthAndPosition)
{
    std::mt19937 rng (17);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min() * 37.0f;
    // Values placed at one position over random samples of the given scale.
    struct Case
    {
        const char* name;
        float scale, placed;
    };
    // A placed 0.9 is sure to beat random samples within 0.5. The denormal rows fail if tiny
    // values are flushed to zero, and -NaN has its sign bit set, so clearing the sign must not let
    // it through as a peak.
    const Case cases[] = {
        { "loudest negative", 0.5f, -0.9f },  { "loudest positive", 0.5f, 0.9f },  { "+inf", 0.5f, inf },
        { "-inf", 0.5f, -inf },               { "NaN passed over", 0.5f, nan },     { "-NaN passed over", 0.5f, -nan },
        { "denormal alone", 0.0f, -denormal }, { "denormals only", 1.0e-39f, 2.0f * denormal }, { "negative zero", 0.0f, -0.0f },
    };
    for (const auto& c : cases)
        for (int n : lengths)
            for (int at : { 0, n / 2, n - 1, n - 16, n - 17 })
            {
                auto x = randomSamples (n, rng, c.scale);
                // For short blocks n - 16 and n - 17 fall below zero; those passes run on the
                // random samples alone.
                if (at >= 0 && at < n)
                    x[(size_t) at] = c.placed;
                x[(size_t) n] = 1000.0f; // past the end: never read
                const float expected = plainPeak (x, n);
                // Both vector widths (the wider one only where the processor has it).
                for (bool wide : { false, true })
                {
                    const float got = peakMagnitude (x.data(), n, wide);
                    // Compares bits because == would accept -0 for +0.
                    EXPECT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0)
                        << c.name << " n " << n << " at " << at << (wide ? " wide" : "") << ": " << got << " against " << expected;
                    EXPECT_FALSE (std::isnan (got)) << c.name;
                }
            }
}

TEST (BlockPeak, AgreesWithJuceOnFiniteBuffers)
{
    std::mt19937 rng (5);
    for (int n : lengths)
    {
        // Empty blocks are covered by the next test.
        if (n == 0)
            continue;
        // Eight samples more than are measured, and channels at scales 0.25, 0.5 and 0.75, so
        // counting the tail or leaving out a channel can change the result.
        juce::AudioBuffer<float> b (3, n + 8);
        for (int ch = 0; ch < 3; ++ch)
        {
            const auto x = randomSamples (n + 8, rng, 0.25f * (float) (ch + 1));
            std::memcpy (b.getWritePointer (ch), x.data(), sizeof (float) * (size_t) (n + 8));
        }
        EXPECT_EQ (peakMagnitude (b, n), b.getMagnitude (0, n)) << n;
    }
}

TEST (BlockPeak, BufferMarkedClearOrEmptyReadsZero)
{
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    b.getWritePointer (1)[3] = 0.7f; // written through the pointer: the buffer now counts as not clear
    EXPECT_EQ (peakMagnitude (b, 64), 0.7f);
    // The 0.7 sits at index 3, the fourth sample.
    EXPECT_EQ (peakMagnitude (b, 3), 0.0f); // only the first three samples
    EXPECT_EQ (peakMagnitude (b, 0), 0.0f);
    b.clear();
    EXPECT_TRUE (b.hasBeenCleared());
    EXPECT_EQ (peakMagnitude (b, 64), 0.0f);
    juce::AudioBuffer<float> none (0, 64);
    EXPECT_EQ (peakMagnitude (none, 64), 0.0f);
}

TEST (BlockLevels, BothVectorWidthsGiveTheSameBitsAndAgreeWithAPlainSum)
{
    std::mt19937 rng (29);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float scale, placed;
    };
    const Case cases[] = {
        { "voice level", 0.3f, 0.3f }, { "loud", 1.0f, -1.5f },          { "quiet", 1.0e-4f, 2.0e-4f },
        { "+inf", 0.5f, inf },         { "-inf", 0.5f, -inf },            { "NaN", 0.5f, nan },
        { "silence", 0.0f, 0.0f },     { "square overflows", 0.5f, 3.0e38f },
    };
    for (const auto& c : cases)
        for (int n : lengths)
            for (int at : { 0, n / 2, n - 1, n - 9 })
            {
                auto x = randomSamples (n, rng, c.scale);
                if (at >= 0 && at < n)
                    x[(size_t) at] = c.placed;
                x[(size_t) n] = 1000.0f; // past the end: never read
                const auto wide = channelLevels (x.data(), n, true);
                const auto narrow = channelLevels (x.data(), n, false);
                // Floating-point addition depends on order, so equal bits require both widths to
                // group and add the samples in the same way.
                EXPECT_EQ (std::memcmp (&wide.total, &narrow.total, sizeof (double)), 0) << c.name << " n " << n << " at " << at;
                EXPECT_EQ (std::memcmp (&wide.top, &narrow.top, sizeof (float)), 0) << c.name << " n " << n << " at " << at;

                bool anyNaN = false;
                double plainTotal = 0.0;
                for (int i = 0; i < n; ++i)
                {
                    anyNaN = anyNaN || std::isnan (x[(size_t) i]);
                    // Squares in float before widening, so 3e38 gives infinity here. Squaring in
                    // double would give a finite 9e76 and no longer match the expected overflow.
                    plainTotal += (double) (x[(size_t) i] * x[(size_t) i]);
                }
                if (anyNaN)
                {
                    EXPECT_TRUE (std::isnan (wide.total)) << c.name;
                    continue;
                }
                EXPECT_EQ (wide.top, plainPeak (x, n)) << c.name << " n " << n;
                // Infinity minus infinity is NaN, so an overflowed total is tested for equality
                // instead of nearness.
                if (std::isinf (plainTotal))
                    EXPECT_EQ (wide.total, plainTotal) << c.name;
                else
                    EXPECT_NEAR (wide.total, plainTotal, 1.0e-12 * plainTotal) << c.name << " n " << n;
            }
}

TEST (BlockLevels, TheLargerChannelsLevelsAndWhetherEverySampleIsFinite)
{
    constexpr int n = 300;
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, (i % 2 == 0 ? 0.5f : -0.5f)); // RMS 0.5, peak 0.5
        b.setSample (1, i, i == 7 ? -0.75f : 0.0f);       // peak 0.75, RMS 0.75 / sqrt (300)
    }
    auto levels = blockLevels (b, n);
    // Peak and RMS are each the larger of the two channels on their own: the peak comes from the
    // right, the RMS from the left, as 0.75 / sqrt (300) is about 0.043.
    EXPECT_EQ (levels.peak, 0.75f);
    EXPECT_FLOAT_EQ (levels.rms, 0.5f);
    EXPECT_TRUE (levels.finite);

    // Only the first samples count.
    levels = blockLevels (b, 7);
    // The 0.75 spike is at index 7, just outside the first seven samples.
    EXPECT_EQ (levels.peak, 0.5f);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        int channel, at;
        float value;
        bool finite;
    };
    // The last row shows why an infinite sum of squares can't stand for a bad sample: 3.4e38 is
    // still below the largest float, so finite must stay true.
    const Case cases[] = {
        { "NaN left", 0, 3, nan, false },       { "NaN right, last", 1, n - 1, -nan, false },
        { "+inf", 0, 150, inf, false },         { "-inf right", 1, 0, -inf, false },
        { "largest float", 1, 40, 3.4e38f, true }, // its square overflows, but the sample is a number
    };
    for (const auto& c : cases)
    {
        // A fresh copy for each case keeps one bad value from reaching the next.
        juce::AudioBuffer<float> copy (b);
        copy.setSample (c.channel, c.at, c.value);
        EXPECT_EQ (blockLevels (copy, n).finite, c.finite) << c.name;
    }

    b.clear();
    levels = blockLevels (b, n);
    EXPECT_EQ (levels.peak, 0.0f);
    EXPECT_EQ (levels.rms, 0.0f);
    EXPECT_TRUE (levels.finite);
}

TEST (BlockLevels, SumsOfSquaresOfTwoChannelsAtOnceAreThoseOfEachAlone)
{
    std::mt19937 rng (41);
    for (int n : lengths)
    {
        // Scales this far apart make swapped or mixed channel sums stand out.
        const auto a = randomSamples (n, rng, 0.7f), b = randomSamples (n, rng, 1.0e-3f);
        double aloneA = sumOfSquares (a.data(), n), aloneB = sumOfSquares (b.data(), n);
        double plain = 0.0;
        for (int i = 0; i < n; ++i)
            plain += (double) a[(size_t) i] * a[(size_t) i];
        EXPECT_NEAR (aloneA, plain, 1.0e-13 * plain) << n;
        for (bool wide : { false, true })
        {
            // No sum of squares is negative, so -1 reveals an output left unwritten, even at
            // length 0 where 0 is expected.
            double sumA = -1.0, sumB = -1.0;
            sumsOfSquares (a.data(), b.data(), n, sumA, sumB, wide);
            EXPECT_EQ (std::memcmp (&sumA, &aloneA, sizeof (double)), 0) << n << (wide ? " wide" : "");
            EXPECT_EQ (std::memcmp (&sumB, &aloneB, sizeof (double)), 0) << n << (wide ? " wide" : "");
        }
    }
}

} // namespace block_peak_test
