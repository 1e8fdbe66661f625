/*
 * Copies the bound values into the enhancer's public settings, which its `process` then approaches
 * gradually.
 */
#include "dsp/hwcore/AirEnhancer.h"
#include "dsp/hwcore/Binders.h"

namespace zarvik::dsp
{
void writeAirEnhancerSettings (hwcore::AirEnhancer& core, const BoundValues& v) noexcept
{
    enum AirEnhancerId
    {
        // `on` is not read here, but it holds position 0 so that `mid` is 1.
        on, mid, high, trim
    };

    core.mid = v.clamped (mid, 0.0f);
    core.high = v.clamped (high, 0.0f);
    core.trim = v.clamped (trim, 0.0f);
}

} // namespace zarvik::dsp
