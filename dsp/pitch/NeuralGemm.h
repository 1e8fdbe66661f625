#pragma once

namespace zarvik::dsp
{

/** Single-precision matrix product C = A x B (row-major, neither transposed, alpha 1, beta 0):
    A is M x K with leading dimension K, B is K x N and C is M x N, both with leading dimension N. */
void neuralSgemm (int M, int N, int K, const float* A, const float* B, float* C) noexcept;

/** The same product without processor-specific code paths (what runs where AVX2 is missing). */
void neuralSgemmPortable (int M, int N, int K, const float* A, const float* B, float* C) noexcept;

/** The same product with plain loops, as a reference for tests and benchmarks. */
void neuralSgemmReference (int M, int N, int K, const float* A, const float* B, float* C) noexcept;

} // namespace zarvik::dsp
