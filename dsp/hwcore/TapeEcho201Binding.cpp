#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/TapeEcho201.h"

namespace zarvik::dsp
{
namespace
{
/** A -1..1 tone knob as a shelf gain in dB (-12..12); a missing or non-finite knob is flat. */
float toneDb (const BoundValues& v, int id) noexcept
{
    return v.clamped (id, 0.0f) * 12.0f;
}
} // namespace

void writeTapeEcho201Settings (hwcore::TapeEcho201& core, const BoundValues& v, bool onSend) noexcept
{
    enum TapeEcho201Id
    {
        on, mode, rate, intensity, echoVol, reverbVol, bass, treble, input, mix
    };

    core.mode = v.choice (mode, 0);
    core.rate = v.clamped (rate, 0.5f);
    core.intensity = v.clamped (intensity, 0.35f);
    core.echoVol = v.clamped (echoVol, 0.4f); // not the core's 0.7
    core.reverbVol = v.clamped (reverbVol, 0.0f);
    core.bass = toneDb (v, bass);
    core.treble = toneDb (v, treble);
    core.input = v.clamped (input, 0.5f);

    // A send returns only the repeats and the springs.
    core.dryOn = ! onSend;
    core.mix = onSend ? 1.0f : v.clamped (mix, 1.0f);
}

} // namespace zarvik::dsp
