#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/SpoolDelay.h"

namespace zarvik::dsp
{
// `link` is bound but has no effect on the unit. The host tempo is written by the push.
void writeSpoolDelaySettings (hwcore::SpoolDelay& core, const BoundValues& v, bool onSend) noexcept
{
    enum SpoolDelayId
    {
        on, time, timeR, division, sync, bpm, feedback, pingpong, dual, hp, lp,
        link, rate, depth, lofi, analog, mix, output, ppWidth
    };

    core.time = v.clamped (time, 375.0f);
    core.timeR = v.clamped (timeR, 375.0f);
    core.dual = v.isOn (dual, false);
    core.division = v.choice (division, 8);
    core.sync = v.choice (sync, 0);
    core.bpm = v.clamped (bpm, 120.0f);
    core.feedback = v.scaled (feedback, 0.01f, 0.6f);
    core.pingpong = v.isOn (pingpong, false);
    core.ppWidth = v.scaled (ppWidth, 0.01f, 1.0f);

    const float newHp = v.clamped (hp, 19.0f);
    const float newLp = v.clamped (lp, 20138.0f);
    if (newHp != core.hp || newLp != core.lp)
    {
        core.hp = newHp;
        core.lp = newLp;
        core.filtersDirty = true;
    }

    core.rate = v.clamped (rate, 0.1f);
    core.depth = v.scaled (depth, 0.01f, 0.0f);
    core.lofi = v.isOn (lofi, false);
    core.analog = v.choice (analog, 0);

    // A missing mix is the parameter's 25 %, not the core's fully wet start; a send is always fully wet.
    core.mix = onSend ? 1.0f : v.scaled (mix, 0.01f, 0.25f);
    core.output = v.gainFromDb (output, 0.0f);
}

} // namespace zarvik::dsp
