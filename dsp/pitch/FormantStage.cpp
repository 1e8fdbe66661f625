#include "dsp/pitch/FormantStage.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zarvik::dsp
{

namespace
{
float moveTowards (float value, float target, float step) noexcept
{
    return value < target ? std::min (value + step, target) : std::max (value - step, target);
}
} // namespace

void FormantStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    wetAnalyzer.prepare (sampleRate);
    dryAnalyzer.prepare (sampleRate);
    levelCoefficient = (float) std::exp (-1.0 / (0.05 * sampleRate));
    peakRelease = (float) std::exp (-1.0 / (0.03 * sampleRate));
    rampStep = (float) (1.0 / (0.03 * sampleRate));
}

void FormantStage::reset (bool preserve, float shiftSemitones) noexcept
{
    wetAnalyzer.reset();
    dryAnalyzer.reset();
    synthesis.reset();
    stageMix = formantOn = preserve ? 1.0f : 0.0f;
    meanSquareWet = meanSquareOut = 0.0f;
    previousOut = 0.0f;
    dryPeak = 0.0f;
    countdown = 0;
    shiftRamp = shiftSemitones;
    synthesis.setWarp (shiftRamp);
    latticeMode = shiftRamp == 0.0f;
}

void FormantStage::restart (float formantTarget) noexcept
{
    wetAnalyzer.reset();
    dryAnalyzer.reset();
    synthesis.reset();
    meanSquareWet = meanSquareOut = 0.0f;
    countdown = 0;
    previousOut = 0.0f;
    dryPeak = 0.0f;
    formantOn = formantTarget;
    latticeMode = shiftRamp == 0.0f;
}

const float* FormantStage::blendCoefficients (float* blend) const noexcept
{
    const auto& fromWet = wetAnalyzer.getCoefficients();
    const auto& fromDry = dryAnalyzer.getCoefficients();
    if (formantOn <= 0.0f)
        return fromWet.data();
    if (formantOn >= 1.0f)
        return fromDry.data();
    for (int k = 0; k < FormantAnalyzer::order; ++k)
        blend[k] = formantOn * fromDry[(std::size_t) k] + (1.0f - formantOn) * fromWet[(std::size_t) k];
    return blend;
}

void FormantStage::process (float* wet, const float* dry, int length, bool preserve, float shiftSemitones, float preservation) noexcept
{
    if (wet == nullptr || dry == nullptr || length <= 0)
        return;

    const float formantTarget = preserve ? std::clamp (preservation, 0.0f, 1.0f) : 0.0f;
    const bool active = preserve || shiftSemitones != 0.0f || shiftRamp != 0.0f;
    float stageTarget = 1.0f;
    if (active)
    {
        if (stageMix <= 0.0f)
            restart (formantTarget);
    }
    else
    {
        if (stageMix <= 0.0f)
            return;
        stageTarget = 0.0f;
    }

    std::array<float, FormantAnalyzer::order> blend {};

    for (int i = 0; i < length; ++i)
    {
        const float w = wet[i];
        const float e = wetAnalyzer.push (w);
        dryAnalyzer.follow (dry[i]); // only its envelope is used, never its residual

        formantOn = moveTowards (formantOn, formantTarget, rampStep);
        shiftRamp = moveTowards (shiftRamp, shiftSemitones, 24.0f * rampStep);

        // Unwarped, the envelope is re-applied by the exact inverse of the whitening lattice,
        // sample by sample on the analysers' gliding coefficients: a wet voice that matches the
        // dry one comes back unchanged instead of carrying the steps of a filter refreshed
        // every few samples. Only a shift under way needs the warped direct form.
        const bool unwarped = shiftRamp == 0.0f;
        if (unwarped != latticeMode)
        {
            latticeMode = unwarped;
            if (unwarped)
            {
                synthesis.setWarp (0.0f);
                synthesis.beginUnwarped (blendCoefficients (blend.data()));
            }
            else
            {
                synthesis.beginWarped();
                countdown = 0;
            }
        }

        float s;
        if (latticeMode)
        {
            s = synthesis.filterUnwarped (e, blendCoefficients (blend.data()));
        }
        else
        {
            if (countdown <= 0)
            {
                const float* c = blendCoefficients (blend.data());
                std::array<float, FormantAnalyzer::order> reflection;
                std::copy (c, c + FormantAnalyzer::order, reflection.begin());
                synthesis.setCoefficients (reflection);
                synthesis.setWarp (shiftRamp);
                countdown = 16;
            }
            --countdown;
            s = synthesis.filter (e);
        }

        // De-emphasis. Only a warped envelope (a shift under way) can make the synthesis loop
        // unstable, so only then does a soft limit follow the larger of the wet sample and the
        // recent dry peak; unwarped, the all-pole filter of clamped reflections is stable, and a
        // limit inside this recursion would reshape the harmonics in the envelope's valleys.
        dryPeak = std::max (dryPeak * peakRelease, std::abs (dry[i]));
        float out = s + 0.97f * previousOut;
        if (shiftRamp != 0.0f)
        {
            const float limit = std::max (std::max (std::abs (w), dryPeak) * 2.5f, 0.001f);
            out = limit * std::tanh (out / limit);
        }
        previousOut = out;

        if (! std::isfinite (out))
        {
            synthesis.reset();
            previousOut = 0.0f;
            out = w;
        }

        meanSquareWet = meanSquareWet * levelCoefficient + (1.0f - levelCoefficient) * w * w;
        meanSquareOut = meanSquareOut * levelCoefficient + (1.0f - levelCoefficient) * out * out;
        const float gain = meanSquareOut > 1.0e-12f ? std::clamp (std::sqrt (meanSquareWet / meanSquareOut), 0.25f, 4.0f) : 1.0f;

        stageMix = moveTowards (stageMix, stageTarget, rampStep);
        wet[i] = out * gain * stageMix + (1.0f - stageMix) * w;
    }

    wetAnalyzer.flushSmallStates();
    dryAnalyzer.flushSmallStates();
    synthesis.flushSmallStates();
    for (auto* v : { &previousOut, &meanSquareWet, &meanSquareOut, &dryPeak })
        if (std::abs (*v) < 1.0e-15f)
            *v = 0.0f;
}

} // namespace zarvik::dsp
