#pragma once

namespace zarvik::dsp
{

/** Sums over m < n, in double precision: `first` gets Σ (a[m] - b[m])², `second` Σ a[m]² + b[m]². */
void differenceSums (const float* a, const float* b, int n, double& first, double& second) noexcept;

/** Sums over m < n, in double precision: Σ a[m] b[m], Σ a[m]² and Σ b[m]². */
void correlationSums (const float* a, const float* b, int n, double& ab, double& aa, double& bb) noexcept;

/** Σ a[m] b[m] over m < n, each product and the sum in double precision. */
double dotDouble (const float* a, const float* b, int n) noexcept;

} // namespace zarvik::dsp
