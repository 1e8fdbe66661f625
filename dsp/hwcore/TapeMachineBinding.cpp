/*
 * Copies bound control values into the tape core's public settings, with fallbacks equal to its
 * member defaults.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/TapeMachine.h"

namespace zarvik::dsp
{
void writeTapeMachineSettings (hwcore::TapeMachine& core, const BoundValues& v) noexcept
{
    enum TapeMachineId
    {
        // The order fixes each id, from on = 0 to mix = 7.
        on, type, cal, input, ips, output, mode, mix
    };

    core.type = v.choice (type, 1);
    core.cal = v.choice (cal, 1);
    core.input = v.clamped (input, 0.0f);
    core.ips = v.choice (ips, 2);
    core.output = v.clamped (output, 0.0f);
    core.mode = v.choice (mode, 3);
    core.mix = v.clamped (mix, 1.0f);
}

} // namespace zarvik::dsp
