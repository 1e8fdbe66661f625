/*
 * Copies bound parameter values into a LumenVerb core's public settings and raises its dirty flag
 * when one of them differs from the stored value. The mix is the exception: it is written directly
 * on each call and never asks for a recompute. The derived values stay as they were until
 * updateCoefficients runs.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/LumenVerb.h"

namespace zarvik::dsp
{
namespace
{
/** Stores a setting only when it changed, and then marks the core for a recompute. */
template <typename T>
void update (hwcore::LumenVerb& core, T& setting, T value) noexcept
{
    // The exact comparison lets unchanged values be written repeatedly without raising dirty
    // again.
    if (setting != value)
    {
        setting = value;
        core.dirty = true;
    }
}
} // namespace

void writeLumenVerbSettings (hwcore::LumenVerb& core, const BoundValues& v, bool onSend) noexcept
{
    // The enumerators are the indices passed to BoundValues, so their order matters: on holds 0
    // and is not read here, mix is 1.
    enum LumenVerbId
    {
        on, mix, predelay, decay, size, attack, bassMult, bassXover, hiShelf, hiFreq,
        earlyDiff, lateDiff, modRate, modDepth, hiCut, loCut, color, mode
    };

    // The mix needs no recompute; a send returns only the reverb.
    core.mix = onSend ? 1.0f : v.clamped (mix, 0.3f);

    update (core, core.predelay, v.clamped (predelay, 0.25f));
    update (core, core.decay, v.clamped (decay, 0.35f));
    update (core, core.size, v.clamped (size, 0.333f));
    update (core, core.attack, v.clamped (attack, 0.3f));
    update (core, core.bassMult, v.clamped (bassMult, 1.5f));
    update (core, core.bassXover, v.clamped (bassXover, 400.0f));
    update (core, core.hiShelf, v.clamped (hiShelf, -6.0f));
    update (core, core.hiFreq, v.clamped (hiFreq, 5000.0f));
    update (core, core.earlyDiff, v.clamped (earlyDiff, 0.85f));
    update (core, core.lateDiff, v.clamped (lateDiff, 0.6f));
    update (core, core.modRate, v.clamped (modRate, 0.8f));
    update (core, core.modDepth, v.clamped (modDepth, 0.3f));
    update (core, core.hiCut, v.clamped (hiCut, 16000.0f));
    update (core, core.loCut, v.clamped (loCut, 40.0f));
    update (core, core.color, (int) v.choice (color, 0));
    update (core, core.mode, (int) v.choice (mode, 0));
}

} // namespace zarvik::dsp
