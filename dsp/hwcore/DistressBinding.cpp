#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/Distress.h"

namespace zarvik::dsp
{
void writeDistressSettings (hwcore::Distress& core, const BoundValues& v) noexcept
{
    enum DistressId
    {
        on, input, attack, release, output, ratio, detector, audio, mix
    };

    core.input = v.clamped (input, 5.0f);
    core.output = v.clamped (output, 6.2f);
    core.mix = v.clamped (mix, 1.0f);
    core.ratio = v.choice (ratio, 0);
    core.audio = v.choice (audio, 0);

    // Any detector value that rounds outside 0..3 enables neither filter.
    const float d = v.raw (detector, 0.0f);
    const int mode = std::isfinite (d) ? (int) std::round (d) : 0;
    core.detectorHp = mode == 1 || mode == 3;
    core.detectorBand = mode == 2 || mode == 3;

    // Attack and release coefficients follow their knobs at once, not at the next prepare.
    const float newAttack = v.clamped (attack, 4.8f);
    if (newAttack != core.attack)
    {
        core.attack = newAttack;
        core.recomputeAttack();
    }
    const float newRelease = v.clamped (release, 4.8f);
    if (newRelease != core.release)
    {
        core.release = newRelease;
        core.recomputeRelease();
    }
}

} // namespace zarvik::dsp
