#include "dsp/pitch/LagSums.h"
#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cstring>

namespace zarvik::dsp
{
namespace
{
typedef float F4 __attribute__ ((vector_size (16)));
typedef double D4 __attribute__ ((vector_size (32)));

// Macros rather than helpers: a 32-byte vector passed to or returned from a function would
// change its calling convention between the portable and the AVX2 build.
#define ZURI_LOAD4(p) __builtin_convertvector (zuriLoadFloats (p), D4)
#define ZURI_TOTAL(v) (((v)[0] + (v)[1]) + ((v)[2] + (v)[3]))

inline __attribute__ ((always_inline)) F4 zuriLoadFloats (const float* p) noexcept
{
    F4 f;
    std::memcpy (&f, p, sizeof (f));
    return f;
}

// Two independent four-lane sums per quantity keep the adders busy; the order of the additions
// differs from a plain loop only in the last bits of a double.
inline __attribute__ ((always_inline)) void correlationBody (const float* a, const float* b, int n, double& ab,
                                                             double& aa, double& bb) noexcept
{
    D4 c0 {}, c1 {}, p0 {}, p1 {}, q0 {}, q1 {};
    int m = 0;
    for (; m + 8 <= n; m += 8)
    {
        const D4 a0 = ZURI_LOAD4 (a + m), a1 = ZURI_LOAD4 (a + m + 4);
        const D4 b0 = ZURI_LOAD4 (b + m), b1 = ZURI_LOAD4 (b + m + 4);
        c0 += a0 * b0;
        c1 += a1 * b1;
        p0 += a0 * a0;
        p1 += a1 * a1;
        q0 += b0 * b0;
        q1 += b1 * b1;
    }
    double c = ZURI_TOTAL (c0 + c1), p = ZURI_TOTAL (p0 + p1), q = ZURI_TOTAL (q0 + q1);
    for (; m < n; ++m)
    {
        const double x = a[m], y = b[m];
        c += x * y;
        p += x * x;
        q += y * y;
    }
    ab = c;
    aa = p;
    bb = q;
}

// Double lanes come in through memcpy, as the float ones do, so that no vector value crosses a
// function boundary.
#define ZURI_LOADD(v, p) std::memcpy (&(v), (p), sizeof (D4))

/** dotBody from position m on, with its four four-lane sums as they stand there (in `sums`, so
    that no vector value is passed by value). */
inline __attribute__ ((always_inline)) double finishDot (const double* a, const double* b, int n, int m, const D4* sums) noexcept
{
    D4 c0 = sums[0], c1 = sums[1], c2 = sums[2], c3 = sums[3];
    D4 x0, x1, x2, x3, y0, y1, y2, y3;
    for (; m + 16 <= n; m += 16)
    {
        ZURI_LOADD (x0, a + m);
        ZURI_LOADD (x1, a + m + 4);
        ZURI_LOADD (x2, a + m + 8);
        ZURI_LOADD (x3, a + m + 12);
        ZURI_LOADD (y0, b + m);
        ZURI_LOADD (y1, b + m + 4);
        ZURI_LOADD (y2, b + m + 8);
        ZURI_LOADD (y3, b + m + 12);
        c0 += x0 * y0;
        c1 += x1 * y1;
        c2 += x2 * y2;
        c3 += x3 * y3;
    }
    for (; m + 4 <= n; m += 4)
    {
        ZURI_LOADD (x0, a + m);
        ZURI_LOADD (y0, b + m);
        c0 += x0 * y0;
    }
    double c = ZURI_TOTAL ((c0 + c1) + (c2 + c3));
    for (; m < n; ++m)
        c += a[m] * b[m];
    return c;
}

/** Σ a[m] b[m] over m < n for runs already in double precision: four four-lane sums. */
inline __attribute__ ((always_inline)) double dotBody (const double* a, const double* b, int n) noexcept
{
    const D4 zero[4] {};
    return finishDot (a, b, n, 0, zero);
}

/** dotBody of (a, b, n) and of (a, b + 1, n - 1), as an autocorrelation's neighbouring lags need
    them: the stretch both sums cover is walked once, each with its own four lanes, and each then
    finishes on its own, so both are the same to the bit as two calls. */
inline __attribute__ ((always_inline)) void dotLagPairBody (const double* a, const double* b, int n, double* sums) noexcept
{
    D4 c0 {}, c1 {}, c2 {}, c3 {}, e0 {}, e1 {}, e2 {}, e3 {};
    D4 x0, x1, x2, x3, y0, y1, y2, y3;
    int m = 0;
    for (; m + 16 <= n - 1; m += 16)
    {
        ZURI_LOADD (x0, a + m);
        ZURI_LOADD (x1, a + m + 4);
        ZURI_LOADD (x2, a + m + 8);
        ZURI_LOADD (x3, a + m + 12);
        ZURI_LOADD (y0, b + m);
        ZURI_LOADD (y1, b + m + 4);
        ZURI_LOADD (y2, b + m + 8);
        ZURI_LOADD (y3, b + m + 12);
        c0 += x0 * y0;
        c1 += x1 * y1;
        c2 += x2 * y2;
        c3 += x3 * y3;
        ZURI_LOADD (y0, b + m + 1);
        ZURI_LOADD (y1, b + m + 5);
        ZURI_LOADD (y2, b + m + 9);
        ZURI_LOADD (y3, b + m + 13);
        e0 += x0 * y0;
        e1 += x1 * y1;
        e2 += x2 * y2;
        e3 += x3 * y3;
    }
    const D4 first[4] = { c0, c1, c2, c3 }, second[4] = { e0, e1, e2, e3 };
    sums[0] = finishDot (a, b, n, m, first);
    sums[1] = finishDot (a, b + 1, n - 1, m, second);
}

/** dotBody of (a, b) and of (a, b + 1) side by side: each sum keeps its own four lanes and order,
    so both are the same to the bit as two calls, and the two chains of additions overlap. */
inline __attribute__ ((always_inline)) void dotPairBody (const double* a, const double* b, int n, double* sums) noexcept
{
    D4 c0 {}, c1 {}, c2 {}, c3 {}, e0 {}, e1 {}, e2 {}, e3 {};
    D4 x0, x1, x2, x3, y0, y1, y2, y3;
    int m = 0;
    for (; m + 16 <= n; m += 16)
    {
        ZURI_LOADD (x0, a + m);
        ZURI_LOADD (x1, a + m + 4);
        ZURI_LOADD (x2, a + m + 8);
        ZURI_LOADD (x3, a + m + 12);
        ZURI_LOADD (y0, b + m);
        ZURI_LOADD (y1, b + m + 4);
        ZURI_LOADD (y2, b + m + 8);
        ZURI_LOADD (y3, b + m + 12);
        c0 += x0 * y0;
        c1 += x1 * y1;
        c2 += x2 * y2;
        c3 += x3 * y3;
        ZURI_LOADD (y0, b + m + 1);
        ZURI_LOADD (y1, b + m + 5);
        ZURI_LOADD (y2, b + m + 9);
        ZURI_LOADD (y3, b + m + 13);
        e0 += x0 * y0;
        e1 += x1 * y1;
        e2 += x2 * y2;
        e3 += x3 * y3;
    }
    for (; m + 4 <= n; m += 4)
    {
        ZURI_LOADD (x0, a + m);
        ZURI_LOADD (y0, b + m);
        c0 += x0 * y0;
        ZURI_LOADD (y0, b + m + 1);
        e0 += x0 * y0;
    }
    double c = ZURI_TOTAL ((c0 + c1) + (c2 + c3));
    double e = ZURI_TOTAL ((e0 + e1) + (e2 + e3));
    for (; m < n; ++m)
    {
        c += a[m] * b[m];
        e += a[m] * b[m + 1];
    }
    sums[0] = c;
    sums[1] = e;
}

double dotPortable (const double* a, const double* b, int n) noexcept
{
    return dotBody (a, b, n);
}

void dotLagPairPortable (const double* a, const double* b, int n, double* sums) noexcept
{
    dotLagPairBody (a, b, n, sums);
}

void dotPairPortable (const double* a, const double* b, int n, double* sums) noexcept
{
    dotPairBody (a, b, n, sums);
}

void correlationPortable (const float* a, const float* b, int n, double& ab, double& aa, double& bb) noexcept
{
    correlationBody (a, b, n, ab, aa, bb);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void correlationAvx2 (const float* a, const float* b, int n, double& ab, double& aa,
                                                           double& bb) noexcept
{
    correlationBody (a, b, n, ab, aa, bb);
}

__attribute__ ((target ("avx2,fma"))) double dotAvx2 (const double* a, const double* b, int n) noexcept
{
    return dotBody (a, b, n);
}

__attribute__ ((target ("avx2,fma"))) void dotLagPairAvx2 (const double* a, const double* b, int n, double* sums) noexcept
{
    dotLagPairBody (a, b, n, sums);
}

__attribute__ ((target ("avx2,fma"))) void dotPairAvx2 (const double* a, const double* b, int n, double* sums) noexcept
{
    dotPairBody (a, b, n, sums);
}

const bool useAvx2 = cpuHasAvx2 (true);
#endif

double dot (const double* a, const double* b, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return dotAvx2 (a, b, n);
#endif
    return dotPortable (a, b, n);
}

void dotPair (const double* a, const double* b, int n, double* sums) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return dotPairAvx2 (a, b, n, sums);
#endif
    dotPairPortable (a, b, n, sums);
}

void dotLagPair (const double* a, const double* b, int n, double* sums) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return dotLagPairAvx2 (a, b, n, sums);
#endif
    dotLagPairPortable (a, b, n, sums);
}

void widen (const float* x, int n, double* to) noexcept
{
    for (int m = 0; m < n; ++m)
        to[m] = x[m];
}
} // namespace

void normalisedDifferences (const float* a, const float* x, int n, int lags, double* d, double* scratch) noexcept
{
    if (n <= 0 || lags <= 0)
    {
        for (int j = 0; j < lags; ++j)
            d[j] = 1.0;
        return;
    }
    double* run = scratch;
    double* line = scratch + n;
    widen (a, n, run);
    widen (x, n + lags - 1, line);

    const double runSquares = dot (run, run, n);
    double lineSquares = 0.0;
    double products[2] {};
    for (int j = 0; j < lags; ++j)
    {
        // The run against two neighbouring lags at a time.
        if ((j & 1) == 0)
        {
            if (j + 1 < lags)
                dotPair (run, line + j, n, products);
            else
                products[0] = dot (run, line + j, n);
        }
        // The window's sum of squares slides along; worked out afresh now and then, so that a
        // loud stretch leaving the window leaves no rounding behind in a quiet one.
        if (j % 16 == 0)
            lineSquares = dot (line + j, line + j, n);
        else
            lineSquares = std::max (0.0, lineSquares + line[j + n - 1] * line[j + n - 1] - line[j - 1] * line[j - 1]);
        const double both = runSquares + lineSquares;
        const double difference = std::max (0.0, both - 2.0 * products[j & 1]);
        d[j] = both <= 1.0e-12 ? 1.0 : difference / both;
    }
}

void autocorrelation (const float* w, int n, int maxLag, double* r, double* scratch) noexcept
{
    widen (w, n, scratch);
    // Neighbouring lags two at a time.
    int l = 0;
    for (; l + 1 <= maxLag && l + 1 < n; l += 2)
        dotLagPair (scratch, scratch + l, n - l, r + l);
    for (; l <= maxLag; ++l)
        r[l] = l < n ? dot (scratch, scratch + l, n - l) : 0.0;
}

void correlationSums (const float* a, const float* b, int n, double& ab, double& aa, double& bb) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return correlationAvx2 (a, b, n, ab, aa, bb);
#endif
    correlationPortable (a, b, n, ab, aa, bb);
}

} // namespace zarvik::dsp
