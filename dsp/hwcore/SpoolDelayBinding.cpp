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

    core.time = v.clamped (time, 1.0f, 3500.0f, 375.0f);
    core.timeR = v.clamped (timeR, 1.0f, 3500.0f, 375.0f);
    core.dual = v.isOn (dual, false);
    core.division = v.choice (division, 0, 17, 8);
    core.sync = v.choice (sync, 0, 2, 0);
    core.bpm = v.clamped (bpm, 30.0f, 300.0f, 120.0f);
    core.feedback = v.scaled (feedback, 0.01f, 0.0f, 2.0f, 0.6f);
    core.pingpong = v.isOn (pingpong, false);
    core.ppWidth = v.scaled (ppWidth, 0.01f, 0.0f, 1.0f, 1.0f);

    const float newHp = v.clamped (hp, 19.0f, 20138.0f, 19.0f);
    const float newLp = v.clamped (lp, 19.0f, 20138.0f, 20138.0f);
    if (newHp != core.hp || newLp != core.lp)
    {
        core.hp = newHp;
        core.lp = newLp;
        core.filtersDirty = true;
    }

    core.rate = v.clamped (rate, 0.1f, 6000.0f, 0.1f);
    core.depth = v.scaled (depth, 0.01f, 0.0f, 1.0f, 0.0f);
    core.lofi = v.isOn (lofi, false);
    core.analog = v.choice (analog, 0, 4, 0);

    // A missing mix is the parameter's 25 %, not the core's fully wet start; a send is always fully wet.
    core.mix = onSend ? 1.0f : v.scaled (mix, 0.01f, 0.0f, 1.0f, 0.25f);
    core.output = v.gainFromDb (output, -18.0f, 18.0f, 0.0f);
}

} // namespace zarvik::dsp
