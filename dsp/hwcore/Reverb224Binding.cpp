/*
 * Copies one set of bound parameter values into the reverb core, giving each its own fallback, and
 * forces the mix fully wet on a send.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/Reverb224.h"

namespace zarvik::dsp
{
void writeReverb224Settings (hwcore::Reverb224& core, const BoundValues& v, bool onSend) noexcept
{
    enum Reverb224Id
    {
        // `on` holds value 0, so `program` starts at 1; nothing here reads `on`.
        on, program, bass, mid, crossover, treble, depth, predelay, diffusion, mix
    };

    core.program = v.choice (program, 0);
    core.bass = v.clamped (bass, 0.5f);
    core.mid = v.clamped (mid, 0.5f);
    core.crossover = v.clamped (crossover, 0.5f);
    core.treble = v.clamped (treble, 0.5f);
    core.depth = v.clamped (depth, 0.5f);
    core.predelay = v.clamped (predelay, 0.1f);
    core.diffusion = v.clamped (diffusion, 0.7f);
    core.mix = onSend ? 1.0f : v.clamped (mix, 0.25f);
}

} // namespace zarvik::dsp
