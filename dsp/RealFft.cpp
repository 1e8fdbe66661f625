#include "dsp/RealFft.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        quarter.reset();
        for (auto* v : { &twiddle, &halfTwiddle, &work, &gather })
            std::vector<Complex>().swap (*v);
        return;
    }
    jassert (juce::isPowerOfTwo (numPoints));

    size = numPoints;
    const int m = size / 2;
    const int order = juce::roundToInt (std::log2 (m));
    twiddle.resize ((size_t) (m / 2 + 1));
    for (int k = 0; k <= m / 2; ++k)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
        twiddle[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
    work.assign ((size_t) m, {});

    if (order % 2 == 1 && order >= 3)
    {
        half.reset();
        quarter = std::make_unique<juce::dsp::FFT> (order - 1);
        halfTwiddle.resize ((size_t) (m / 2));
        for (int k = 0; k < m / 2; ++k)
        {
            const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) m;
            halfTwiddle[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
        }
        gather.assign ((size_t) m, {});
    }
    else
    {
        quarter.reset();
        half = std::make_unique<juce::dsp::FFT> (order);
        std::vector<Complex>().swap (halfTwiddle);
        std::vector<Complex>().swap (gather);
    }
}

//==============================================================================
// The complex transform of the M = N / 2 packed points z into `work`. Split, Z[k] = A[k] + w^k B[k]
// and Z[k + M/2] = A[k] - w^k B[k], with A and B the transforms of the even and odd points and
// w = e^(-2 pi i / M).
void RealFft::halfForward (const Complex* z) noexcept
{
    const int m = size / 2;
    if (half != nullptr)
    {
        half->perform (z, work.data(), false);
        return;
    }
    const int q = m / 2;
    // Moved as floats: a complex value loaded whole right after it was stored as two floats
    // waits for the stores to retire (GCC also copies a std::complex that way through the stack).
    Complex* even = gather.data();
    Complex* odd = even + q;
    const float* zf = reinterpret_cast<const float*> (z);
    float* ef = reinterpret_cast<float*> (even);
    float* of = reinterpret_cast<float*> (odd);
    for (int n = 0; n < q; ++n)
    {
        ef[2 * n] = zf[4 * n];
        ef[2 * n + 1] = zf[4 * n + 1];
        of[2 * n] = zf[4 * n + 2];
        of[2 * n + 1] = zf[4 * n + 3];
    }
    Complex* a = work.data();
    Complex* b = a + q;
    quarter->perform (even, a, false);
    quarter->perform (odd, b, false);
    float* af = reinterpret_cast<float*> (a);
    float* bf = reinterpret_cast<float*> (b);
    const float* wf = reinterpret_cast<const float*> (halfTwiddle.data());
    for (int k = 0; k < q; ++k)
    {
        const float wr = wf[2 * k], wi = wf[2 * k + 1];
        const float br = bf[2 * k], bi = bf[2 * k + 1];
        const float ar = af[2 * k], ai = af[2 * k + 1];
        const float tr = wr * br - wi * bi;
        const float ti = wr * bi + wi * br;
        af[2 * k] = ar + tr;
        af[2 * k + 1] = ai + ti;
        bf[2 * k] = ar - tr;
        bf[2 * k + 1] = ai - ti;
    }
}

// The inverse complex transform of `work`, scaled by 1 / M, into the packed points z. Split, the
// even points are the inverse of (Z[k] + Z[k + M/2]) / 2 and the odd points that of
// (Z[k] - Z[k + M/2]) conj (w^k) / 2, both over M/2 points (which JUCE scales by 2 / M).
void RealFft::halfInverse (Complex* z) noexcept
{
    const int m = size / 2;
    if (half != nullptr)
    {
        half->perform (work.data(), z, true);
        return;
    }
    const int q = m / 2;
    const float* lo = reinterpret_cast<const float*> (work.data());
    const float* hi = lo + m;
    float* sum = reinterpret_cast<float*> (gather.data());
    float* difference = sum + m;
    const float* wf = reinterpret_cast<const float*> (halfTwiddle.data());
    for (int k = 0; k < q; ++k)
    {
        const float wr = wf[2 * k], wi = wf[2 * k + 1];
        const float lr = lo[2 * k], li = lo[2 * k + 1], hr = hi[2 * k], hiI = hi[2 * k + 1];
        const float dr = 0.5f * (lr - hr), di = 0.5f * (li - hiI);
        sum[2 * k] = 0.5f * (lr + hr);
        sum[2 * k + 1] = 0.5f * (li + hiI);
        difference[2 * k] = dr * wr + di * wi;
        difference[2 * k + 1] = di * wr - dr * wi;
    }
    Complex* even = work.data();
    Complex* odd = even + q;
    quarter->perform (gather.data(), even, true);
    quarter->perform (gather.data() + q, odd, true);
    const float* ef = reinterpret_cast<const float*> (even);
    const float* of = reinterpret_cast<const float*> (odd);
    float* zf = reinterpret_cast<float*> (z);
    for (int n = 0; n < q; ++n)
    {
        zf[4 * n] = ef[2 * n];
        zf[4 * n + 1] = ef[2 * n + 1];
        zf[4 * n + 2] = of[2 * n];
        zf[4 * n + 3] = of[2 * n + 1];
    }
}

//==============================================================================
// With z[n] = x[2n] + i x[2n + 1] and Z its transform of M = N / 2 points, the even samples'
// spectrum is E = (Z[k] + conj Z[M - k]) / 2 and the odd samples' O = (Z[k] - conj Z[M - k]) / 2i;
// X[k] = E + w^k O and X[M - k] = conj (E - w^k O), so each pass visits k and M - k together.
template <typename Store>
void RealFft::split (Store&& store) noexcept
{
    splitFrom (1, store);
}

// split for k = first..M/2, with bins 0 and M; the k below `first` are left to the caller.
template <typename Store>
void RealFft::splitFrom (int first, Store&& store) noexcept
{
    const int m = size / 2;
    const Complex* z = work.data();
    const float* tw = reinterpret_cast<const float*> (twiddle.data()); // read as floats, see halfForward
    store (0, z[0].real() + z[0].imag(), 0.0f);
    store (m, z[0].real() - z[0].imag(), 0.0f);
    for (int k = first; k <= m / 2; ++k)
    {
        const Complex a = z[k], b = z[m - k];
        const float er = 0.5f * (a.real() + b.real()), ei = 0.5f * (a.imag() - b.imag());
        const float orr = 0.5f * (a.imag() + b.imag()), oi = 0.5f * (b.real() - a.real());
        const float wr = tw[2 * k], wi = tw[2 * k + 1];
        const float tr = wr * orr - wi * oi;
        const float ti = wr * oi + wi * orr;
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
    joinFrom (1, load);
    halfInverse (reinterpret_cast<Complex*> (output));
}

// join's first pass for bin 0 and k = first..M/2 into `work`; the k below `first` are left to the caller.
template <typename Load>
void RealFft::joinFrom (int firstK, Load&& load) noexcept
{
    const int m = size / 2;
    Complex* z = work.data();
    const float* tw = reinterpret_cast<const float*> (twiddle.data()); // read as floats, see halfForward
    {
        const float first = load (0).real(), last = load (m).real();
        z[0] = { 0.5f * (first + last), 0.5f * (first - last) };
    }
    for (int k = firstK; k <= m / 2; ++k)
    {
        const Complex a = load (k), b = load (m - k);
        const float er = 0.5f * (a.real() + b.real()), ei = 0.5f * (a.imag() - b.imag());
        const float dr = 0.5f * (a.real() - b.real()), di = 0.5f * (a.imag() + b.imag());
        const float wr = tw[2 * k], wi = tw[2 * k + 1];
        const float orr = dr * wr + di * wi;
        const float oi = di * wr - dr * wi;
        z[k] = { er - oi, ei + orr };
        if (k != m - k)
            z[m - k] = { er + oi, orr - ei };
    }
}

//==============================================================================
void RealFft::forward (const float* input, Complex* bins) noexcept
{
    if (size == 0)
        return;
    halfForward (reinterpret_cast<const Complex*> (input));
    split ([bins] (int k, float re, float im) noexcept { bins[k] = { re, im }; });
}

void RealFft::forward (const float* input, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    halfForward (reinterpret_cast<const Complex*> (input));
    splitIntoArrays (re, im);
}

// split, storing into separate arrays, with four k at a time in SSE2 registers where k and M - k
// are distinct: the same operations in the same order as split, so the same bits.
void RealFft::splitIntoArrays (float* re, float* im) noexcept
{
    const int m = size / 2;
    int k = 1;
#if defined(__SSE2__)
    const float* zf = reinterpret_cast<const float*> (work.data());
    const float* tw = reinterpret_cast<const float*> (twiddle.data());
    const __m128 half = _mm_set1_ps (0.5f);
    const auto reversed = [] (__m128 v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };
    for (; k + 3 < m / 2; k += 4)
    {
        const __m128 a0 = _mm_loadu_ps (zf + 2 * k), a1 = _mm_loadu_ps (zf + 2 * k + 4);
        const __m128 ar = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (3, 1, 3, 1));
        // z[m - k - 3] .. z[m - k], turned round so that lane j holds z[m - k - j].
        const __m128 b0 = _mm_loadu_ps (zf + 2 * (m - k - 3)), b1 = _mm_loadu_ps (zf + 2 * (m - k - 1));
        const __m128 br = reversed (_mm_shuffle_ps (b0, b1, _MM_SHUFFLE (2, 0, 2, 0)));
        const __m128 bi = reversed (_mm_shuffle_ps (b0, b1, _MM_SHUFFLE (3, 1, 3, 1)));
        const __m128 w0 = _mm_loadu_ps (tw + 2 * k), w1 = _mm_loadu_ps (tw + 2 * k + 4);
        const __m128 wr = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 wi = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (3, 1, 3, 1));

        const __m128 er = _mm_mul_ps (half, _mm_add_ps (ar, br)), ei = _mm_mul_ps (half, _mm_sub_ps (ai, bi));
        const __m128 orr = _mm_mul_ps (half, _mm_add_ps (ai, bi)), oi = _mm_mul_ps (half, _mm_sub_ps (br, ar));
        const __m128 tr = _mm_sub_ps (_mm_mul_ps (wr, orr), _mm_mul_ps (wi, oi));
        const __m128 ti = _mm_add_ps (_mm_mul_ps (wr, oi), _mm_mul_ps (wi, orr));
        _mm_storeu_ps (re + k, _mm_add_ps (er, tr));
        _mm_storeu_ps (im + k, _mm_add_ps (ei, ti));
        _mm_storeu_ps (re + m - k - 3, reversed (_mm_sub_ps (er, tr)));
        _mm_storeu_ps (im + m - k - 3, reversed (_mm_sub_ps (ti, ei)));
    }
#endif
    splitFrom (k, [re, im] (int bin, float r, float i) noexcept
               {
                   re[bin] = r;
                   im[bin] = i;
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
    const int m = size / 2;
    int k = 1;
#if defined(__SSE2__)
    // join's first pass from separate arrays, four k at a time where k and M - k are distinct:
    // the same operations in the same order, so the same bits.
    float* zf = reinterpret_cast<float*> (work.data());
    const float* tw = reinterpret_cast<const float*> (twiddle.data());
    const __m128 half = _mm_set1_ps (0.5f);
    const auto reversed = [] (__m128 v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };
    for (; k + 3 < m / 2; k += 4)
    {
        const __m128 ar = _mm_loadu_ps (re + k), ai = _mm_loadu_ps (im + k);
        const __m128 br = reversed (_mm_loadu_ps (re + m - k - 3)), bi = reversed (_mm_loadu_ps (im + m - k - 3));
        const __m128 w0 = _mm_loadu_ps (tw + 2 * k), w1 = _mm_loadu_ps (tw + 2 * k + 4);
        const __m128 wr = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 wi = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (3, 1, 3, 1));

        const __m128 er = _mm_mul_ps (half, _mm_add_ps (ar, br)), ei = _mm_mul_ps (half, _mm_sub_ps (ai, bi));
        const __m128 dr = _mm_mul_ps (half, _mm_sub_ps (ar, br)), di = _mm_mul_ps (half, _mm_add_ps (ai, bi));
        const __m128 orr = _mm_add_ps (_mm_mul_ps (dr, wr), _mm_mul_ps (di, wi));
        const __m128 oi = _mm_sub_ps (_mm_mul_ps (di, wr), _mm_mul_ps (dr, wi));

        const __m128 lowR = _mm_sub_ps (er, oi), lowI = _mm_add_ps (ei, orr);
        _mm_storeu_ps (zf + 2 * k, _mm_unpacklo_ps (lowR, lowI));
        _mm_storeu_ps (zf + 2 * k + 4, _mm_unpackhi_ps (lowR, lowI));
        const __m128 highR = reversed (_mm_add_ps (er, oi)), highI = reversed (_mm_sub_ps (orr, ei));
        _mm_storeu_ps (zf + 2 * (m - k - 3), _mm_unpacklo_ps (highR, highI));
        _mm_storeu_ps (zf + 2 * (m - k - 1), _mm_unpackhi_ps (highR, highI));
    }
#endif
    joinFrom (k, [re, im] (int bin) noexcept { return Complex { re[bin], im[bin] }; });
    halfInverse (reinterpret_cast<Complex*> (output));
}

} // namespace zarvik::dsp
