#pragma once

namespace zarvik::dsp
{

/** The normalised difference of a run against the same-length runs of x at `lags` successive
    offsets: d[j] = Σ (a[m] - x[j + m])² / Σ (a[m]² + x[j + m]²) over m < n, 1 where the run and
    x are both silent. Worked out in double precision as (Σa² + Σx² - 2 Σ a x) / (Σa² + Σx²),
    with the sums of squares carried from one offset to the next, so each offset costs one dot
    product. `scratch` holds at least 2 n + lags doubles. */
void normalisedDifferences (const float* a, const float* x, int n, int lags, double* d, double* scratch) noexcept;

/** Autocorrelation of w (n samples) at lags 0..maxLag, each product and sum in double
    precision; `scratch` holds at least n doubles. */
void autocorrelation (const float* w, int n, int maxLag, double* r, double* scratch) noexcept;

/** Sums over m < n, in double precision: Σ a[m] b[m], Σ a[m]² and Σ b[m]². */
void correlationSums (const float* a, const float* b, int n, double& ab, double& aa, double& bb) noexcept;


} // namespace zarvik::dsp
