#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/TapeMachine.h"

namespace zarvik::dsp
{
void writeTapeMachineSettings (hwcore::TapeMachine& core, const BoundValues& v) noexcept
{
    enum TapeMachineId
    {
        on, type, cal, input, ips, output, mode, mix
    };

    core.type = v.choice (type, 0, 2, 1);
    core.cal = v.choice (cal, 0, 3, 1);
    core.input = v.clamped (input, -12.0f, 24.0f, 0.0f);
    core.ips = v.choice (ips, 0, 3, 2);
    core.output = v.clamped (output, -24.0f, 12.0f, 0.0f);
    core.mode = v.choice (mode, 0, 3, 3);
    core.mix = v.clamped (mix, 0.0f, 1.0f, 1.0f);
}

} // namespace zarvik::dsp
