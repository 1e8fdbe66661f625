#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/Pre1073.h"

namespace zarvik::dsp
{
// Every missing parameter reads as 0: no gain mutes the unit, no eql takes the equaliser out.
void writePre1073Settings (hwcore::Pre1073& core, const BoundValues& v) noexcept
{
    enum Pre1073Id
    {
        on, gain, hf, midFreq, midGain, lowFreq, lowGain, hpf, phase, eql, outputDb, pad, micZLo, fader, inputDb
    };

    core.gain = v.choice (gain, 0);
    core.midFreq = v.choice (midFreq, 0);
    core.lowFreq = v.choice (lowFreq, 0);
    core.hpf = v.choice (hpf, 0);
    core.outputDb = v.clamped (outputDb, 0.0f);
    core.hf = v.clamped (hf, 0.0f);
    core.midGain = v.clamped (midGain, 0.0f);
    core.lowGain = v.clamped (lowGain, 0.0f);
    core.phase = v.isOn (phase, false);
    core.eql = v.isOn (eql, false);
    core.pad = v.isOn (pad, false);
    core.micZLo = v.isOn (micZLo, false);
    core.inputDb = v.clamped (inputDb, 0.0f);
    core.fader = v.clamped (fader, 0.0f);
}

} // namespace zarvik::dsp
