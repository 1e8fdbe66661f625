#pragma once

#include <cmath>

namespace zarvik
{

/** Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4), whatever the
    floating-point rounding mode of the calling thread. */
inline double roundHalfEven (double x) noexcept
{
    const auto nearest = std::round (x);
    if (std::abs (x - std::trunc (x)) == 0.5)
        return 2.0 * std::round (x / 2.0);
    return nearest;
}

} // namespace zarvik
