/*
 * Copies one set of bound parameter values into the equaliser core's public settings; nothing is
 * designed or reset here.
 */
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

    core.lowBoost = v.clamped (lowBoost, 0.0f);
    core.lowAtten = v.clamped (lowAtten, 0.0f);
    core.bandwidth = v.clamped (bandwidth, 0.0f);
    core.highBoost = v.clamped (highBoost, 0.0f);
    core.highAtten = v.clamped (highAtten, 0.0f);
    core.outputDb = v.clamped (outputDb, 0.0f);
    // A missing choice becomes index 0, so 20 Hz, 3 kHz and 5 kHz, not the core's own initial
    // indices 2, 3 and 1.
    core.lowFreq = v.choice (lowFreq, 0);
    core.highFreq = v.choice (highFreq, 0);
    core.attenSel = v.choice (attenSel, 0);
    core.eqIn = true;
}

} // namespace zarvik::dsp
