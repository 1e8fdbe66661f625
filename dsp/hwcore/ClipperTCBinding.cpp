/*
 * Copies the bound clipper settings into the core, turning decibel values into linear gains and
 * scaling the mix by 0.01.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/ClipperTC.h"

namespace zarvik::dsp
{
void writeClipperTCSettings (hwcore::ClipperTC& core, const BoundValues& v) noexcept
{
    // The order gives each setting's index; on is not written.
    enum ClipperTCId
    {
        on, drive, amount, mode, softness, ceiling, mix
    };

    core.drive = v.gainFromDb (drive, 0.0f);
    core.amount = v.gainFromDb (amount, 1.5f);
    core.mode = v.has (mode) ? std::round (v.raw (mode, 1.0f)) == 1.0f : true; // 1 "Hard"
    core.softness = v.clamped (softness, 0.5f);
    core.ceiling = v.gainFromDb (ceiling, -0.1f);
    core.mix = v.scaled (mix, 0.01f, 1.0f);
}

} // namespace zarvik::dsp
