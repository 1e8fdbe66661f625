// The shared real transform against a directly summed DFT in double precision.
#include "dsp/RealFft.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace real_fft_test
{

using zarvik::dsp::RealFft;

namespace
{
std::vector<float> randomSignal (int n, unsigned seed)
{
    // Seeding from the argument makes a failing size fail again with the same samples on the next
    // run.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = u (rng);
    return x;
}

/** Bins 0..n/2 of sum over t of x[t] e^(-2 pi i k t / n), summed in double. */
std::vector<std::complex<double>> directDft (const std::vector<float>& x)
{
    // The bin count n / 2 + 1 assumes an even n, so that bin n/2 exists; with n = 8 the bins are 0
    // to 4.
    const int n = (int) x.size();
    std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        // A default-constructed complex is zero, so each bin starts its own sum here.
        std::complex<double> sum;
        for (int t = 0; t < n; ++t)
        {
            // The index product taken modulo n keeps the angle exact for large sizes.
            const double angle = -2.0 * 3.14159265358979323846 * (double) (((long long) k * t) % n) / (double) n;
            sum += (double) x[(size_t) t] * std::complex<double> (std::cos (angle), std::sin (angle));
        }
        bins[(size_t) k] = sum;
    }
    return bins;
}

/** The real signal whose bins 0..n/2 are given: x[t] = (1/n) sum over all n bins, the upper
    half being the conjugates of the lower, summed in double. */
std::vector<double> directInverse (const std::vector<std::complex<double>>& bins, int n)
{
    std::vector<double> x ((size_t) n);
    for (int t = 0; t < n; ++t)
    {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
        {
            // Bins above n/2 are not stored and come from the mirrored lower bin. With n = 8, k =
            // 6 reads the conjugate of bin 2.
            const auto b = k <= n / 2 ? bins[(size_t) k] : std::conj (bins[(size_t) (n - k)]);
            const double angle = 2.0 * 3.14159265358979323846 * (double) (((long long) k * t) % n) / (double) n;
            // Keeping only the real part loses nothing for mirrored pairs, whose imaginary parts
            // cancel. At bins 0 and n/2 the sine is zero, so any imaginary part stored there drops
            // out of the sum.
            sum += (b * std::complex<double> (std::cos (angle), std::sin (angle))).real();
        }
        // The division by n belongs to the inverse, so a forward transform followed by this sum
        // returns the signal at its original level.
        x[(size_t) t] = sum / n;
    }
    return x;
}

// Largest bin magnitude, used to scale the tolerance. Rounding error in a float transform follows
// the size of the whole spectrum, so a bin that happens to be near zero must not be held to a
// tolerance relative to itself.
double largest (const std::vector<std::complex<double>>& v)
{
    double m = 0.0;
    for (const auto& c : v)
        m = std::max (m, std::abs (c));
    return m;
}

// Powers of two only, from 4 up to 4096. The direct sums cost n squared, which limits how far the
// list can reasonably grow.
constexpr int sizes[] = { 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096 };
} // namespace

TEST (RealFft, ForwardMatchesTheDirectDftInBothLayouts)
{
    for (int n : sizes)
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, (unsigned) n);
        const auto expected = directDft (x);
        const double tolerance = 2.0e-6 * largest (expected);

        RealFft fft (n);
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);
        std::vector<RealFft::Complex> bins ((size_t) fft.getNumBins());
        std::vector<float> re ((size_t) fft.getNumBins()), im ((size_t) fft.getNumBins());
        // The interleaved and split overloads get the same input, so their results can be compared
        // with each other as well as with the reference.
        fft.forward (x.data(), bins.data());
        fft.forward (x.data(), re.data(), im.data());

        for (int k = 0; k <= n / 2; ++k)
        {
            const auto want = expected[(size_t) k];
            ASSERT_NEAR (bins[(size_t) k].real(), want.real(), tolerance) << "bin " << k;
            ASSERT_NEAR (bins[(size_t) k].imag(), want.imag(), tolerance) << "bin " << k;
            // Exact equality: the two layouts may differ in where they store a bin, not in its
            // value. Only the comparison with the double-precision sum needs a tolerance.
            ASSERT_EQ (re[(size_t) k], bins[(size_t) k].real()) << "bin " << k;
            ASSERT_EQ (im[(size_t) k], bins[(size_t) k].imag()) << "bin " << k;
        }
        // A real signal's end bins are real.
        EXPECT_EQ (bins.front().imag(), 0.0f);
        EXPECT_EQ (bins.back().imag(), 0.0f);
    }
}

TEST (RealFft, InverseMatchesTheDirectSumAndIgnoresTheEndBinsImaginaryParts)
{
    for (int n : sizes)
    {
        SCOPED_TRACE (n);
        // A random half spectrum, with imaginary parts at bins 0 and n/2 that a real signal
        // cannot have: the direct sum (which takes real parts there) and the transform agree.
        std::mt19937 rng ((unsigned) (n + 99));
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<std::complex<double>> spectrum ((size_t) (n / 2 + 1));
        std::vector<RealFft::Complex> bins (spectrum.size());
        std::vector<float> re (spectrum.size()), im (spectrum.size());
        for (size_t k = 0; k < spectrum.size(); ++k)
        {
            // Braced initialisers are evaluated left to right, so the real part always takes the
            // first random number and the imaginary part the second.
            bins[k] = { u (rng), u (rng) };
            re[k] = bins[k].real();
            im[k] = bins[k].imag();
            const bool end = k == 0 || k == spectrum.size() - 1;
            // The reference gets zero imaginary parts at both ends, while bins and im keep the
            // random ones. The transform therefore matches only if it disregards them.
            spectrum[k] = { bins[k].real(), end ? 0.0 : bins[k].imag() };
        }
        const auto expected = directInverse (spectrum, n);
        // The tolerance follows the loudest expected sample, because the output level of a random
        // spectrum changes with n.
        double peak = 0.0;
        for (double v : expected)
            peak = std::max (peak, std::abs (v));

        RealFft fft (n);
        std::vector<float> fromComplex ((size_t) n), fromSplit ((size_t) n);
        fft.inverse (bins.data(), fromComplex.data());
        fft.inverse (re.data(), im.data(), fromSplit.data());
        for (int t = 0; t < n; ++t)
        {
            ASSERT_NEAR (fromComplex[(size_t) t], expected[(size_t) t], 2.0e-6 * peak) << "sample " << t;
            ASSERT_EQ (fromSplit[(size_t) t], fromComplex[(size_t) t]) << "sample " << t;
        }
    }
}

TEST (RealFft, RoundTripGivesTheSignalBackWithoutAllocating)
{
    for (int n : sizes)
    {
        SCOPED_TRACE (n);
        const auto x = randomSignal (n, (unsigned) (3 * n + 1));
        RealFft fft (n);
        std::vector<RealFft::Complex> bins ((size_t) fft.getNumBins());
        std::vector<float> re ((size_t) fft.getNumBins()), im ((size_t) fft.getNumBins()), back ((size_t) n), backSplit ((size_t) n);

        // Created after the transform and all buffers, so their allocations stay outside the
        // guarded stretch and only the four transform calls come before the verdict.
        zarvik::test::RealtimeGuard guard;
        fft.forward (x.data(), bins.data());
        fft.inverse (bins.data(), back.data());
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), backSplit.data());
        EXPECT_TRUE (guard.clean());

        for (int t = 0; t < n; ++t)
        {
            // The input lies within -1 to 1, so a fixed tolerance serves all sizes. It also shows
            // that the inverse already contains the 1/n factor, as nothing is rescaled here.
            ASSERT_NEAR (back[(size_t) t], x[(size_t) t], 2.0e-6f) << "sample " << t;
            ASSERT_EQ (backSplit[(size_t) t], back[(size_t) t]) << "sample " << t;
        }
    }
}

TEST (RealFft, ACopyWorksOnItsOwnAndAnUnsizedTransformDoesNothing)
{
    RealFft original (64);
    RealFft copy (original);
    ASSERT_EQ (copy.getSize(), 64);

    const auto x = randomSignal (64, 5);
    // A transform of 64 samples has 64 / 2 + 1 = 33 bins.
    std::vector<RealFft::Complex> a (33), b (33);
    original.forward (x.data(), a.data());
    copy.forward (x.data(), b.data());
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_EQ (a[k], b[k]);

    RealFft none;
    EXPECT_EQ (none.getSize(), 0);
    // The value 7 is a marker: a forward call on the unsized transform that wrote anything to the
    // first bin, even a zero, would change it.
    std::vector<RealFft::Complex> untouched (3, { 7.0f, 7.0f });
    none.forward (x.data(), untouched.data());
    EXPECT_EQ (untouched[0], RealFft::Complex (7.0f, 7.0f));

    // Preparing with size 0 takes a working transform back to the unsized state that a
    // default-constructed one starts in.
    copy.prepare (0);
    EXPECT_EQ (copy.getSize(), 0);
}

} // namespace real_fft_test
