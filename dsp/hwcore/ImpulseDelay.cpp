#include "dsp/hwcore/ImpulseDelay.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr int reach = 64; // samples each side that shape the curve

/** The band-limited curve through the samples at t: a Hann-windowed sinc sum. */
double curveAt (const float* x, int length, double t) noexcept
{
    const int centre = (int) std::floor (t);
    double sum = 0.0;
    for (int n = std::max (0, centre - reach); n <= std::min (length - 1, centre + reach); ++n)
    {
        const double d = t - n;
        const double r = d / (reach + 1.0);
        if (std::abs (r) >= 1.0)
            continue;
        const double sinc = std::abs (d) < 1.0e-12 ? 1.0 : std::sin (pi * d) / (pi * d);
        sum += x[n] * sinc * (0.5 + 0.5 * std::cos (pi * r));
    }
    return sum;
}
} // namespace

double impulseDelay (const float* response, int length) noexcept
{
    if (response == nullptr || length < 1)
        return 0.0;

    int best = 0;
    for (int i = 1; i < length; ++i)
        if (std::abs (response[i]) > std::abs (response[best]))
            best = i;

    // A coarse then a fine pass over the sample either side of the largest one.
    double at = best, height = std::abs (curveAt (response, length, at));
    for (double step : { 0.01, 0.0005 })
    {
        const double from = at - 100.0 * step, to = at + 100.0 * step;
        for (double t = std::max (0.0, from); t <= to; t += step)
            if (const double h = std::abs (curveAt (response, length, t)); h > height)
                height = h, at = t;
    }
    return at;
}

} // namespace zarvik::dsp::hwcore
