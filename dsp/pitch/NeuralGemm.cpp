/*
 * Computes single-precision matrix products by cutting C into small tiles that stay in registers
 * while K is walked. gemmBody splits K into passes and hands whole tiles to tile and the leftover
 * columns and rows to edge; both overwrite C in the first pass and add to it in later ones. The
 * same body is built with four-float and, on x86-64, eight-float vectors, and neuralSgemm goes to
 * the one picked at start-up. C must not overlap A or B, since both are still read after parts of
 * C are written.
 */
#include "dsp/pitch/NeuralGemm.h"
#include "dsp/CpuFeatures.h"

#include <algorithm>

namespace zarvik::dsp
{
namespace
{

// Depth of one pass over K: a 256 x NR panel of B stays in the first-level cache
// while every four-row strip of A runs over it.
constexpr int kBlockK = 256;
// Four rows of two vectors make eight running sums, which leaves registers over for the two
// vectors of B and the values of A.
constexpr int kRows = 4;

// Vector types of the GCC/Clang vector extension: plain SIMD arithmetic that compiles to SSE,
// AVX or NEON without intrinsics.
typedef float Vec4 __attribute__ ((vector_size (16)));
typedef float Vec8 __attribute__ ((vector_size (32)));

/** A 4 x (2 x vector width) tile of C, kept in registers over kc steps of K. */
template <typename V>
inline __attribute__ ((always_inline)) void tile (int kc, const float* a, int lda, const float* b, int ldb,
                                                  float* c, int ldc, bool accumulate) noexcept
{
    constexpr int W = (int) (sizeof (V) / sizeof (float));
    V c00 {}, c01 {}, c10 {}, c11 {}, c20 {}, c21 {}, c30 {}, c31 {};
    // The first pass starts from zero and never reads C, so the caller need not initialise it;
    // later passes pick up the sums stored so far. The memcpy loads ask for no alignment.
    if (accumulate)
    {
        __builtin_memcpy (&c00, c, sizeof (V));
        __builtin_memcpy (&c01, c + W, sizeof (V));
        __builtin_memcpy (&c10, c + ldc, sizeof (V));
        __builtin_memcpy (&c11, c + ldc + W, sizeof (V));
        __builtin_memcpy (&c20, c + 2 * ldc, sizeof (V));
        __builtin_memcpy (&c21, c + 2 * ldc + W, sizeof (V));
        __builtin_memcpy (&c30, c + 3 * ldc, sizeof (V));
        __builtin_memcpy (&c31, c + 3 * ldc + W, sizeof (V));
    }

    const float* a0 = a;
    const float* a1 = a + lda;
    const float* a2 = a + 2 * lda;
    const float* a3 = a + 3 * lda;
    for (int k = 0; k < kc; ++k)
    {
        const float* row = b + (long) k * ldb;
        V b0, b1;
        __builtin_memcpy (&b0, row, sizeof (V));
        __builtin_memcpy (&b1, row + W, sizeof (V));
        // Each value of A scales a whole stretch of a row of B, so one step of k updates all eight
        // sums without adding across a vector.
        const float x0 = a0[k], x1 = a1[k], x2 = a2[k], x3 = a3[k];
        c00 += x0 * b0;
        c01 += x0 * b1;
        c10 += x1 * b0;
        c11 += x1 * b1;
        c20 += x2 * b0;
        c21 += x2 * b1;
        c30 += x3 * b0;
        c31 += x3 * b1;
    }

    __builtin_memcpy (c, &c00, sizeof (V));
    __builtin_memcpy (c + W, &c01, sizeof (V));
    __builtin_memcpy (c + ldc, &c10, sizeof (V));
    __builtin_memcpy (c + ldc + W, &c11, sizeof (V));
    __builtin_memcpy (c + 2 * ldc, &c20, sizeof (V));
    __builtin_memcpy (c + 2 * ldc + W, &c21, sizeof (V));
    __builtin_memcpy (c + 3 * ldc, &c30, sizeof (V));
    __builtin_memcpy (c + 3 * ldc + W, &c31, sizeof (V));
}

/** Columns and rows that do not fill a whole tile. */
inline __attribute__ ((always_inline)) void edge (int rows, int j0, int j1, int kc, const float* a, int lda,
                                                  const float* b, int ldb, float* c, int ldc, bool accumulate) noexcept
{
    for (int r = 0; r < rows; ++r)
        for (int j = j0; j < j1; ++j)
        {
            float s = accumulate ? c[r * ldc + j] : 0.0f;
            for (int k = 0; k < kc; ++k)
                s += a[r * lda + k] * b[k * ldb + j];
            c[r * ldc + j] = s;
        }
}

template <typename V>
inline __attribute__ ((always_inline)) void gemmBody (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
    // With no products to add the result is zero; the loop below would not run and would leave C
    // unwritten.
    if (K <= 0)
    {
        std::fill (C, C + (long) M * N, 0.0f);
        return;
    }

    constexpr int NR = 2 * (int) (sizeof (V) / sizeof (float));
    // For M = 10, N = 27 and 16-column tiles, fullN is 16 and fullM is 8: tiles cover columns 0 to
    // 15 of rows 0 to 7, the eight-column tile takes 16 to 23, and edge does columns 24 to 26 of
    // those rows and then all of rows 8 and 9.
    const int fullN = N - N % NR;
    const int fullM = M - M % kRows;
    for (int k0 = 0; k0 < K; k0 += kBlockK)
    {
        const int kc = std::min (kBlockK, K - k0);
        // K = 600 runs as passes of 256, 256 and 88, and only the first overwrites C.
        const bool accumulate = k0 > 0;
        for (int j0 = 0; j0 < fullN; j0 += NR)
            for (int i0 = 0; i0 < fullM; i0 += kRows)
                tile<V> (kc, A + (long) i0 * K + k0, K, B + (long) k0 * N + j0, N, C + (long) i0 * N + j0, N, accumulate);

        int done = fullN;
        if constexpr (NR > 8)
        {
            // Narrow layers (8 columns) still get register tiles.
            if (N - done >= 8)
            {
                for (int i0 = 0; i0 < fullM; i0 += kRows)
                    tile<Vec4> (kc, A + (long) i0 * K + k0, K, B + (long) k0 * N + done, N, C + (long) i0 * N + done, N, accumulate);
                done += 8;
            }
        }
        if (done < N)
            edge (fullM, done, N, kc, A + k0, K, B + (long) k0 * N, N, C, N, accumulate);
        if (fullM < M)
            edge (M - fullM, 0, N, kc, A + (long) fullM * K + k0, K, B + (long) k0 * N, N, C + (long) fullM * N, N, accumulate);
    }
}


void gemmPortable (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
    gemmBody<Vec4> (M, N, K, A, B, C);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Wider tiles with fused multiply-adds where the processor has them; chosen at run time so
// that the binary still runs on any x86-64 processor.
__attribute__ ((target ("avx2,fma"))) void gemmAvx2 (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
    gemmBody<Vec8> (M, N, K, A, B, C);
}

using GemmFn = void (*) (int, int, int, const float*, const float*, float*) noexcept;

GemmFn chooseGemm() noexcept
{
    if (cpuHasAvx2 (true))
        return gemmAvx2;
    return gemmPortable;
}

// Chosen once during static initialisation, so other static initialisers must not count on it
// being set yet.
const GemmFn gemmImpl = chooseGemm();
#endif

} // namespace

void neuralSgemm (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    gemmImpl (M, N, K, A, B, C);
#else
    gemmPortable (M, N, K, A, B, C);
#endif
}

void neuralSgemmPortable (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
    gemmPortable (M, N, K, A, B, C);
}

// Sums in double and rounds once per element, so the tiled versions, which round to float at each
// step, agree with it only to within rounding.
void neuralSgemmReference (int M, int N, int K, const float* A, const float* B, float* C) noexcept
{
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < K; ++k)
                s += (double) A[(long) i * K + k] * B[(long) k * N + j];
            C[(long) i * N + j] = (float) s;
        }
}

} // namespace zarvik::dsp
