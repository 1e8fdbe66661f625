#include "dsp/pitch/LagSums.h"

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
inline __attribute__ ((always_inline)) void differenceBody (const float* a, const float* b, int n, double& first,
                                                            double& second) noexcept
{
    D4 f0 {}, f1 {}, s0 {}, s1 {};
    int m = 0;
    for (; m + 8 <= n; m += 8)
    {
        const D4 a0 = ZURI_LOAD4 (a + m), a1 = ZURI_LOAD4 (a + m + 4);
        const D4 b0 = ZURI_LOAD4 (b + m), b1 = ZURI_LOAD4 (b + m + 4);
        const D4 e0 = a0 - b0, e1 = a1 - b1;
        f0 += e0 * e0;
        f1 += e1 * e1;
        s0 += a0 * a0 + b0 * b0;
        s1 += a1 * a1 + b1 * b1;
    }
    double f = ZURI_TOTAL (f0 + f1), s = ZURI_TOTAL (s0 + s1);
    for (; m < n; ++m)
    {
        const double x = a[m], y = b[m];
        f += (x - y) * (x - y);
        s += x * x + y * y;
    }
    first = f;
    second = s;
}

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

inline __attribute__ ((always_inline)) double dotBody (const float* a, const float* b, int n) noexcept
{
    D4 c0 {}, c1 {};
    int m = 0;
    for (; m + 8 <= n; m += 8)
    {
        const D4 a0 = ZURI_LOAD4 (a + m), a1 = ZURI_LOAD4 (a + m + 4);
        const D4 b0 = ZURI_LOAD4 (b + m), b1 = ZURI_LOAD4 (b + m + 4);
        c0 += a0 * b0;
        c1 += a1 * b1;
    }
    double c = ZURI_TOTAL (c0 + c1);
    for (; m < n; ++m)
        c += (double) a[m] * b[m];
    return c;
}

double dotPortable (const float* a, const float* b, int n) noexcept
{
    return dotBody (a, b, n);
}

void differencePortable (const float* a, const float* b, int n, double& f, double& s) noexcept
{
    differenceBody (a, b, n, f, s);
}

void correlationPortable (const float* a, const float* b, int n, double& ab, double& aa, double& bb) noexcept
{
    correlationBody (a, b, n, ab, aa, bb);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void differenceAvx2 (const float* a, const float* b, int n, double& f, double& s) noexcept
{
    differenceBody (a, b, n, f, s);
}

__attribute__ ((target ("avx2,fma"))) void correlationAvx2 (const float* a, const float* b, int n, double& ab, double& aa,
                                                           double& bb) noexcept
{
    correlationBody (a, b, n, ab, aa, bb);
}

__attribute__ ((target ("avx2,fma"))) double dotAvx2 (const float* a, const float* b, int n) noexcept
{
    return dotBody (a, b, n);
}

bool hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

const bool useAvx2 = hasAvx2();
#endif
} // namespace

void differenceSums (const float* a, const float* b, int n, double& first, double& second) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return differenceAvx2 (a, b, n, first, second);
#endif
    differencePortable (a, b, n, first, second);
}

double dotDouble (const float* a, const float* b, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return dotAvx2 (a, b, n);
#endif
    return dotPortable (a, b, n);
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
