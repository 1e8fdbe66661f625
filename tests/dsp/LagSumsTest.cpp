#include "dsp/pitch/LagSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lag_sums_test
{

using namespace zarvik::dsp;

namespace
{
/** The normalised difference of one offset, summed the plain way. */
double plainDifference (const float* a, const float* x, int n)
{
    double num = 0.0, den = 0.0;
    for (int m = 0; m < n; ++m)
    {
        const double u = a[m], v = x[m];
        num += (u - v) * (u - v);
        den += u * u + v * v;
    }
    return den <= 1.0e-12 ? 1.0 : num / den;
}

struct Case
{
    const char* label;
    int n, lags;
    int loudUntil; // samples of x before this are 1000 times louder
    bool silent;
};
} // namespace

TEST (LagSums, NormalisedDifferencesMatchPlainSumsAtEveryOffset)
{
    const Case cases[] {
        { "odd lengths", 173, 130, 0, false },
        { "long window, few lags", 2048, 29, 0, false },
        { "a loud stretch leaves the window", 300, 200, 150, false },
        { "one sample", 1, 5, 0, false },
        { "silence", 64, 20, 0, true },
    };
    std::mt19937 rng (9031);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (const auto& c : cases)
    {
        std::vector<float> a ((size_t) c.n), x ((size_t) (c.n + c.lags - 1));
        for (int m = 0; m < c.n; ++m)
            a[(size_t) m] = c.silent ? 0.0f : std::sin (0.21f * (float) m) + 0.05f * noise (rng);
        for (size_t m = 0; m < x.size(); ++m)
            x[m] = c.silent ? 0.0f : ((int) m < c.loudUntil ? 1000.0f : 1.0f) * (std::sin (0.21f * (float) m + 0.4f) + noise (rng));

        std::vector<double> d ((size_t) c.lags, -1.0), scratch ((size_t) (2 * c.n + c.lags));
        normalisedDifferences (a.data(), x.data(), c.n, c.lags, d.data(), scratch.data());
        for (int j = 0; j < c.lags; ++j)
        {
            const double expected = plainDifference (a.data(), x.data() + j, c.n);
            ASSERT_TRUE (std::isfinite (d[(size_t) j])) << c.label << ", offset " << j;
            EXPECT_NEAR (d[(size_t) j], expected, 1.0e-12 + 1.0e-10 * expected) << c.label << ", offset " << j;
        }
    }
}

TEST (LagSums, APeriodicRunReadsZeroAtItsPeriodAndAutocorrelationMatchesPlainSums)
{
    // A run against itself one period on: the difference there is 0 (to rounding), never below.
    const int period = 37, n = 400, lags = 60;
    std::vector<float> x ((size_t) (n + lags + period));
    for (size_t m = 0; m < x.size(); ++m)
        x[m] = (float) std::sin (2.0 * 3.14159265358979 * (double) m / period) + 0.3f * (float) std::sin (6.0 * 3.14159265358979 * (double) m / period);
    std::vector<double> d ((size_t) lags), scratch ((size_t) (2 * n + lags));
    normalisedDifferences (x.data(), x.data() + 1, n, lags, d.data(), scratch.data());
    int best = 0;
    for (int j = 0; j < lags; ++j)
    {
        EXPECT_GE (d[(size_t) j], 0.0);
        if (d[(size_t) j] < d[(size_t) best])
            best = j;
    }
    EXPECT_EQ (best + 1, period);
    EXPECT_LT (d[(size_t) best], 1.0e-9);

    std::vector<double> r (25), wide ((size_t) n);
    autocorrelation (x.data(), n, 24, r.data(), wide.data());
    for (int l = 0; l <= 24; ++l)
    {
        double plain = 0.0;
        for (int m = 0; m + l < n; ++m)
            plain += (double) x[(size_t) m] * x[(size_t) (m + l)];
        EXPECT_NEAR (r[(size_t) l], plain, 1.0e-12 * std::abs (r[0])) << "lag " << l;
    }
}

TEST (LagSums, AutocorrelationGivesEveryLagAsItWouldAlone)
{
    // Lags go two at a time; each must be what it is on its own. Asking for lags up to an even
    // lag l leaves l to be summed alone, so every even lag can be compared bit for bit. The
    // lengths put the end of the stretch both lags of a pair share on every place in a group
    // of sixteen samples.
    std::mt19937 rng (2718);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    for (int n : { 1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 47, 64, 65, 150, 1152 })
    {
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = noise (rng);
        const int maxLag = 24;
        std::vector<double> r (maxLag + 1, -1.0), alone (maxLag + 1, -1.0), wide ((size_t) n);
        autocorrelation (x.data(), n, maxLag, r.data(), wide.data());
        for (int l = 0; l <= maxLag; ++l)
        {
            double plain = 0.0, size = 0.0;
            for (int m = 0; m + l < n; ++m)
            {
                plain += (double) x[(size_t) m] * x[(size_t) (m + l)];
                size += std::abs ((double) x[(size_t) m] * x[(size_t) (m + l)]);
            }
            ASSERT_NEAR (r[(size_t) l], plain, 1.0e-13 * size) << "length " << n << ", lag " << l;
            if (l % 2 == 0)
            {
                autocorrelation (x.data(), n, l, alone.data(), wide.data());
                ASSERT_EQ (r[(size_t) l], alone[(size_t) l]) << "length " << n << ", lag " << l;
            }
        }
    }
}

} // namespace lag_sums_test
