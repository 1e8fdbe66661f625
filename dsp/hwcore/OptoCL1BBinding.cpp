/*
 * Carries one unit's bound values into the compressor core, held to their table ranges, and
 * reworks the attack and release coefficients only when those two settings differ from the core's.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/OptoCL1B.h"

namespace zarvik::dsp
{
void writeOptoCL1BSettings (hwcore::OptoCL1B& core, const BoundValues& v) noexcept
{
    // The order must match the unit's ids in the binder's list, since each enumerator indexes that
    // slice.
    enum OptoCL1BId
    {
        on, threshold, ratio, attack, release, select, outputDb, parallel, lowcut, meter
    };

    core.threshold = v.clamped (threshold, 0.5f);
    core.ratio = v.clamped (ratio, 0.5f);
    core.outputDb = v.clamped (outputDb, 0.0f);
    core.parallel = v.clamped (parallel, 1.0f);
    core.select = v.choice (select, 0);
    core.lowcut = v.choice (lowcut, 0);
    // The bottom of the output control is the unit's "off" position.
    core.outputOff = v.atBottom (outputDb);

    const float newAttack = v.clamped (attack, 0.3f);
    if (newAttack != core.attack)
    {
        core.attack = newAttack;
        core.recomputeAttack();
    }
    const float newRelease = v.clamped (release, 0.4f);
    if (newRelease != core.release)
    {
        core.release = newRelease;
        core.recomputeRelease();
    }
}

} // namespace zarvik::dsp
