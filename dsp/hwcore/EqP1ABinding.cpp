#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/EqP1A.h"

namespace zarvik::dsp
{
// Every missing parameter reads as 0.
void writeEqP1ASettings (hwcore::EqP1A& core, const BoundValues& v) noexcept
{
    enum EqP1AId
    {
        on, lowBoost, lowAtten, lowFreq, bandwidth, highBoost, highFreq, highAtten, attenSel, outputDb
    };

    core.lowBoost = v.clamped (lowBoost, 0.0f, 10.0f, 0.0f);
    core.lowAtten = v.clamped (lowAtten, 0.0f, 10.0f, 0.0f);
    core.bandwidth = v.clamped (bandwidth, 0.0f, 10.0f, 0.0f);
    core.highBoost = v.clamped (highBoost, 0.0f, 10.0f, 0.0f);
    core.highAtten = v.clamped (highAtten, 0.0f, 10.0f, 0.0f);
    core.outputDb = v.clamped (outputDb, -12.0f, 12.0f, 0.0f);
    core.lowFreq = v.choice (lowFreq, 0, 3, 0);
    core.highFreq = v.choice (highFreq, 0, 6, 0);
    core.attenSel = v.choice (attenSel, 0, 2, 0);
    core.eqIn = true;
}

} // namespace zarvik::dsp
