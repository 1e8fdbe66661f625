#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/ChorusCE1.h"

namespace zarvik::dsp
{
// The input trim (inputHigh) is not a core setting: the push sets the position's input gain.
void writeChorusCE1Settings (hwcore::ChorusCE1& core, const BoundValues& v, bool onSend) noexcept
{
    enum ChorusCE1Id
    {
        on, intensity, vibDepth, vibRate, level, mode, inputHigh, mix
    };

    core.intensity = v.clamped (intensity, 0.5f);
    core.vibDepth = v.clamped (vibDepth, 0.5f);
    core.vibRate = v.clamped (vibRate, 0.5f);
    core.level = v.clamped (level, 0.5f);

    // Any value that does not round to chorus selects vibrato.
    const float m = v.raw (mode, 0.0f);
    core.mode = std::isfinite (m) && std::round (m) != 0.0f ? 1 : 0;

    // A send returns only the wet signal.
    core.mix = onSend ? 1.0f : v.clamped (mix, 1.0f);
    core.routedToSend = onSend;
}

} // namespace zarvik::dsp
