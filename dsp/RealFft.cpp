#include "dsp/RealFft.h"

#include <cmath>

namespace zarvik::dsp
{

RealFft::~RealFft() = default;

RealFft& RealFft::operator= (const RealFft& other)
{
    if (this != &other)
        prepare (other.size);
    return *this;
}

void RealFft::prepare (int numPoints)
{
    if (numPoints < 4)
    {
        jassert (numPoints == 0);
        size = 0;
        half.reset();
        std::vector<Complex>().swap (twiddle);
        std::vector<Complex>().swap (work);
        return;
    }
    jassert (juce::isPowerOfTwo (numPoints));

    size = numPoints;
    const int m = size / 2;
    half = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (m)));
    twiddle.resize ((size_t) (m / 2 + 1));
    for (int k = 0; k <= m / 2; ++k)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
        twiddle[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
    work.assign ((size_t) m, {});
}

//==============================================================================
// With z[n] = x[2n] + i x[2n + 1] and Z its transform of M = N / 2 points, the even samples'
// spectrum is E = (Z[k] + conj Z[M - k]) / 2 and the odd samples' O = (Z[k] - conj Z[M - k]) / 2i;
// X[k] = E + w^k O and X[M - k] = conj (E - w^k O), so each pass visits k and M - k together.
template <typename Store>
void RealFft::split (Store&& store) noexcept
{
    const int m = size / 2;
    const Complex* z = work.data();
    store (0, z[0].real() + z[0].imag(), 0.0f);
    store (m, z[0].real() - z[0].imag(), 0.0f);
    for (int k = 1; k <= m / 2; ++k)
    {
        const Complex a = z[k], b = z[m - k];
        const float er = 0.5f * (a.real() + b.real()), ei = 0.5f * (a.imag() - b.imag());
        const float orr = 0.5f * (a.imag() + b.imag()), oi = 0.5f * (b.real() - a.real());
        const Complex w = twiddle[(size_t) k];
        const float tr = w.real() * orr - w.imag() * oi;
        const float ti = w.real() * oi + w.imag() * orr;
        store (k, er + tr, ei + ti);
        if (k != m - k)
            store (m - k, er - tr, ti - ei);
    }
}

// The inverse of split: E = (X[k] + conj X[M - k]) / 2, O = (X[k] - conj X[M - k]) / 2 x conj w^k,
// Z[k] = E + i O and Z[M - k] = conj E + i conj O; JUCE's inverse scales by 1 / M, which leaves
// the samples themselves.
template <typename Load>
void RealFft::join (Load&& load, float* output) noexcept
{
    const int m = size / 2;
    Complex* z = work.data();
    {
        const float first = load (0).real(), last = load (m).real();
        z[0] = { 0.5f * (first + last), 0.5f * (first - last) };
    }
    for (int k = 1; k <= m / 2; ++k)
    {
        const Complex a = load (k), b = load (m - k);
        const float er = 0.5f * (a.real() + b.real()), ei = 0.5f * (a.imag() - b.imag());
        const float dr = 0.5f * (a.real() - b.real()), di = 0.5f * (a.imag() + b.imag());
        const Complex w = twiddle[(size_t) k];
        const float orr = dr * w.real() + di * w.imag();
        const float oi = di * w.real() - dr * w.imag();
        z[k] = { er - oi, ei + orr };
        if (k != m - k)
            z[m - k] = { er + oi, orr - ei };
    }
    half->perform (z, reinterpret_cast<Complex*> (output), true);
}

//==============================================================================
void RealFft::forward (const float* input, Complex* bins) noexcept
{
    if (size == 0)
        return;
    half->perform (reinterpret_cast<const Complex*> (input), work.data(), false);
    split ([bins] (int k, float re, float im) noexcept { bins[k] = { re, im }; });
}

void RealFft::forward (const float* input, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    half->perform (reinterpret_cast<const Complex*> (input), work.data(), false);
    split ([re, im] (int k, float r, float i) noexcept
           {
               re[k] = r;
               im[k] = i;
           });
}

void RealFft::inverse (const Complex* bins, float* output) noexcept
{
    if (size == 0)
        return;
    join ([bins] (int k) noexcept { return bins[k]; }, output);
}

void RealFft::inverse (const float* re, const float* im, float* output) noexcept
{
    if (size == 0)
        return;
    join ([re, im] (int k) noexcept { return Complex { re[k], im[k] }; }, output);
}

} // namespace zarvik::dsp
