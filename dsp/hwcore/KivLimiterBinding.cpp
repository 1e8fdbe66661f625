#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/KivLimiter.h"

namespace zarvik::dsp
{
// `link` is bound but unused: the detector always follows the louder channel.
void writeKivLimiterSettings (hwcore::KivLimiter& core, const BoundValues& v) noexcept
{
    enum KivLimiterId
    {
        on, threshold, ceiling, link, release, autoRelease, quantize, dither, shaping
    };

    core.threshold = v.clamped (threshold, 0.0f);
    core.ceiling = v.clamped (ceiling, 0.0f);
    core.release = v.clamped (release, 400.0f);
    core.autoRelease = v.isOn (autoRelease, false);
    core.quantize = v.choice (quantize, 0);
    core.dither = v.has (dither) ? std::round (v.raw (dither, 1.0f)) > 0.0f : true;
    core.shaping = v.choice (shaping, 1);

    // The limiter's gains and release coefficient follow its settings at every push.
    core.updateDerived();
}

} // namespace zarvik::dsp
