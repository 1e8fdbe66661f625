/*
 * Turns a set of bound parameter values into the public settings of a console strip core. Small
 * helpers bound the knob positions and band gains, and the one writer assigns the settings in
 * turn. It keeps no state and only writes fields, so it neither prepares nor resets the core.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/Console4000E.h"

namespace zarvik::dsp
{
namespace
{
/** A knob position or gain clamped to lo..hi; NaN reads as 0, a missing parameter as `missing`. */
float knob (const BoundValues& v, int i, float lo, float hi, float missing) noexcept
{
    if (! v.has (i))
        return missing;
    const float x = v.raw (i, missing);
    // NaN is tested before the clamp because comparisons with NaN are false and could let it
    // through. The fallback for a missing parameter is returned unclamped, so callers must pass
    // one inside the range.
    return std::isnan (x) ? 0.0f : juce::jlimit (lo, hi, x);
}

float position (const BoundValues& v, int i, float missing) noexcept { return knob (v, i, 0.0f, 1.0f, missing); }
float bandGain (const BoundValues& v, int i) noexcept { return knob (v, i, -15.0f, 15.0f, 0.0f); }
} // namespace

void writeConsole4000ESettings (hwcore::Console4000E& core, const BoundValues& v) noexcept
{
    // The order is the parameter index: `on` is 0, `line` is 1 and `trim` is 39. Inserting a name
    // shifts every later one onto another parameter.
    enum Console4000EId
    {
        on, line, drive, phase, hpf, lpf, filtSc, filtPre,
        hfGain, hfFreq, hfBell, hmfGain, hmfFreq, hmfQ, lmfGain, lmfFreq, lmfQ, lfGain, lfFreq, lfBell,
        eqType, eqIn, eqSc, eqPre, compIn, compThresh, compRatio, compRelease, compFast, link,
        gateIn, gateThresh, gateRange, gateRelease, gateFast, gateMode, dynIn, listen, fader, trim
    };

    core.line = position (v, line, 0.5f);
    core.drive = position (v, drive, 0.0f);
    core.phase = v.isOn (phase, false);
    core.hpf = position (v, hpf, 0.0f);
    core.lpf = position (v, lpf, 0.0f);
    core.filtSc = v.isOn (filtSc, false);
    core.filtPre = v.isOn (filtPre, true);

    core.hfGain = bandGain (v, hfGain);
    core.hfFreq = position (v, hfFreq, 0.5f);
    core.hfBell = v.isOn (hfBell, false);
    core.hmfGain = bandGain (v, hmfGain);
    core.hmfFreq = position (v, hmfFreq, 0.5f);
    core.hmfQ = position (v, hmfQ, 0.5f);
    core.lmfGain = bandGain (v, lmfGain);
    core.lmfFreq = position (v, lmfFreq, 0.5f);
    core.lmfQ = position (v, lmfQ, 0.5f);
    core.lfGain = bandGain (v, lfGain);
    core.lfFreq = position (v, lfFreq, 0.5f);
    core.lfBell = v.isOn (lfBell, false);

    // A raw 0.4 rounds to 0 and 0.6 to 1, and larger values also give 1. NaN fails the comparison
    // and gives 0.
    core.eqType = v.has (eqType) && std::round (v.raw (eqType, 0.0f)) > 0.0f ? 1 : 0;
    core.eqIn = v.isOn (eqIn, true);
    core.eqSc = v.isOn (eqSc, false);
    core.eqPre = v.isOn (eqPre, false);

    core.compIn = v.isOn (compIn, true);
    core.compThresh = position (v, compThresh, 0.3f);
    core.compRatio = position (v, compRatio, 0.5f);
    core.compRelease = position (v, compRelease, 0.4f);
    core.compFast = v.isOn (compFast, false);
    core.link = v.isOn (link, true);

    core.gateIn = v.isOn (gateIn, false);
    core.gateThresh = position (v, gateThresh, 0.3f);
    core.gateRange = position (v, gateRange, 0.5f);
    core.gateRelease = position (v, gateRelease, 0.4f);
    core.gateFast = v.isOn (gateFast, false);
    core.gateMode = v.choice (gateMode, 1);
    core.dynIn = v.isOn (dynIn, true);
    core.listen = v.isOn (listen, false);

    // The fader has no lower stop: the strip mutes at -59.95 dB and below.
    const float f = v.raw (fader, 0.0f);
    // NaN becomes -60 dB and so mutes, unlike the other gains, where it becomes 0 dB.
    core.fader = std::isnan (f) ? -60.0f : juce::jmin (f, 10.0f);
    core.trim = knob (v, trim, -20.0f, 20.0f, 0.0f);
}

} // namespace zarvik::dsp
