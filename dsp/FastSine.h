#pragma once

namespace zarvik::dsp
{

/** sin t for |t| up to pi/2 by its Taylor series to the 15th power (within 1e-11 of std::sin):
    the core that the range-reducing sines below fold their argument onto. `T` is double or a
    vector of doubles, which then holds several arguments side by side with the same bits each. */
template <typename T>
inline T sinSeries (T t) noexcept
{
    const T t2 = t * t;
    T p = t2 * (-1.0 / 1307674368000.0) + 1.0 / 6227020800.0;
    p = p * t2 - 1.0 / 39916800.0;
    p = p * t2 + 1.0 / 362880.0;
    p = p * t2 - 1.0 / 5040.0;
    p = p * t2 + 1.0 / 120.0;
    p = p * t2 - 1.0 / 6.0;
    return t + t * t2 * p;
}

inline double sinOfQuarterTurn (double t) noexcept
{
    return sinSeries (t);
}

/** sin x for |x| up to about a million radians, within 1e-11 of std::sin: reduced to a half turn
    around zero, folded onto a quarter and evaluated by its Taylor series to the 15th power. No
    call and no branch, so loops over oscillators stay in vector registers. Meant for modulation
    and crossfade shapes, where an error of 1e-11 moves a delay by far less than a sample's
    rounding. */
inline double fastSin (double x) noexcept
{
    constexpr double twoPi = 6.283185307179586, inverseTwoPi = 0.15915494309189535;
    constexpr double pi = 3.141592653589793, halfPi = 1.5707963267948966;
    const double turns = x * inverseTwoPi;
    const double whole = (double) (long long) (turns + (turns >= 0.0 ? 0.5 : -0.5));
    double t = x - twoPi * whole;      // -pi .. pi
    t = t > halfPi ? pi - t : t;        // -pi .. pi/2
    t = t < -halfPi ? -pi - t : t;      // -pi/2 .. pi/2
    return sinOfQuarterTurn (t);
}

/** cos x, as fastSin of x + pi/2. */
inline double fastCos (double x) noexcept
{
    return fastSin (x + 1.5707963267948966);
}

} // namespace zarvik::dsp
