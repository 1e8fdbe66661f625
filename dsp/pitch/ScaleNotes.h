#pragma once

#include <cmath>
#include <initializer_list>

namespace zarvik::dsp
{

/** The whole note nearest to `note` (a fractional MIDI note) among those `allowed (int)` accepts,
    looking at most `span` semitones either side of the nearest whole note; -1 when none within
    that span is allowed. A note exactly half-way between two allowed ones goes to the lower. */
template <typename Allowed>
int nearestAllowedNote (double note, int span, Allowed&& allowed) noexcept
{
    const int centre = (int) std::lround (note);
    int best = -1;
    bool found = false;
    double bestDistance = 0.0;
    for (int i = 0; i <= span; ++i)
    {
        // Every note from here on is at least i - 0.5 away, so nothing as near is left.
        if (found && (double) i - 0.5 > bestDistance)
            break;
        for (const int candidate : { centre - i, centre + i })
        {
            if (allowed (candidate))
            {
                const double distance = std::abs (note - (double) candidate);
                if (! found || distance < bestDistance || (distance == bestDistance && candidate < best))
                {
                    found = true;
                    bestDistance = distance;
                    best = candidate;
                }
            }
            if (i == 0)
                break; // the nearest whole note has no second side
        }
    }
    return best;
}

} // namespace zarvik::dsp
