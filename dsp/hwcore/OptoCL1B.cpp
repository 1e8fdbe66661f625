#include "dsp/hwcore/OptoCL1B.h"
#include "dsp/DspMath.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/SameBits.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{

constexpr float ratioPoints[5] { 2.0f, 2.1f, 4.44f, 8.6f, 10.0f };
constexpr float ratioBreaks[5] { 0.0f, 0.2f, 0.5f, 0.8f, 1.0f };
constexpr double releasePoints[5] { 17.5, 193.0, 1022.0, 2952.0, 7000.0 };
// Gain reduction in dB for cell states 0, 0.1, ... 1.
constexpr float cellCurve[11] { 0.0f, 0.6f, 1.8f, 3.5f, 6.0f, 9.0f, 12.5f, 16.0f, 19.5f, 23.0f, 26.0f };
constexpr float kneeDb = 4.5f;
constexpr float fastWeight = 0.4f;
constexpr float memoryDepthDb = 10.0f;

void flush (float& v) noexcept
{
    if (std::abs (v) < 1.0e-20f)
        v = 0.0f;
}

float timeCoefficient (double seconds, double sr) noexcept
{
    return (float) std::exp (-1.0 / (std::max (1.0 / sr, seconds) * sr));
}
} // namespace

OptoCL1B::OptoCL1B()
{
    recomputeAttack();
    recomputeRelease();
}

float OptoCL1B::ratioFor (float setting) noexcept
{
    const float r = std::clamp (setting, 0.0f, 1.0f);
    const int k = r <= 0.2f ? 0 : r <= 0.5f ? 1 : r <= 0.8f ? 2 : 3;
    const float lo = std::log (ratioPoints[k]), hi = std::log (ratioPoints[k + 1]);
    return std::exp (lo + (hi - lo) * (r - ratioBreaks[k]) / (ratioBreaks[k + 1] - ratioBreaks[k]));
}

float OptoCL1B::cellReductionDb (float cellState) noexcept
{
    const float c = limitNaNLow (cellState, 0.0f, 1.0f) * 10.0f;
    const int k = std::min ((int) c, 9);
    return cellCurve[k] + (cellCurve[k + 1] - cellCurve[k]) * (c - (float) k);
}

void OptoCL1B::recomputeAttack() noexcept
{
    attackMs = 5.0 * std::pow (900.0 / 5.0, (double) attack);
    aMan = timeCoefficient (attackMs / 1000.0, sampleRate);
}

void OptoCL1B::recomputeRelease() noexcept
{
    const double r = limitNaNLow ((double) release, 0.0, 1.0);
    const int k = std::min ((int) (4.0 * r), 3);
    const double lo = std::log (releasePoints[k]), hi = std::log (releasePoints[k + 1]);
    releaseMs = std::exp (lo + (hi - lo) * (4.0 * r - k));
    rMan = timeCoefficient (1.72 * releaseMs / 1000.0, sampleRate);
}

void OptoCL1B::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double sr = sampleRate;
    constexpr double twoPi = 6.283185307179586;
    c15 = (float) (1.0 - std::exp (-1.0 / (0.015 * sr)));
    d2 = (float) std::exp (-1.0 / (0.002 * sr));
    c2 = (float) (1.0 - std::exp (-1.0 / (0.002 * sr)));
    cFa = timeCoefficient (0.0004, sr);
    cFr = timeCoefficient (0.006, sr);
    aFix = timeCoefficient (0.010, sr);
    c035 = (float) (1.0 - std::exp (-1.0 / (0.00035 * sr)));
    recomputeAttack();
    recomputeRelease();
    mRise = (float) std::exp (-1.0 / (0.5 * sr));
    mFall = (float) std::exp (-1.0 / (2.0 * sr));
    c5 = (float) (1.0 - std::exp (-twoPi * 5.0 / sr));
    cLP = (float) (1.0 - std::exp (-twoPi * std::min (0.45 * sr, 12000.0) / sr));
    c30 = (float) (1.0 - std::exp (-1.0 / (0.03 * sr)));
    for (auto& f : hp80)
        f.setHighPass (80.0, 0.70710678, sr);
    for (auto& f : hp220)
        f.setHighPass (220.0, 0.70710678, sr);
    reset();
}

float OptoCL1B::thresholdTarget() const noexcept { return threshold <= 0.0f ? 60.0f : -12.4f - 40.0f * threshold; }

float OptoCL1B::outputGainTarget() const noexcept { return outputOff ? 0.0f : dbToGain (outputDb); }

void OptoCL1B::reset() noexcept
{
    smoothThreshold = thresholdTarget();
    smoothRatioMinusOne = ratioFor (ratio) - 1.0f;
    smoothGain = outputGainTarget();
    smoothMix = parallel;
    dcLow = {};
    colourLow = {};
    envelope = {};
    for (auto* bank : { &hp80, &hp220 })
        for (auto& f : *bank)
            f.clear();
    peak = meanSquare = 0.0f;
    detectorGain = 1.0f;
    slowCell = fastCell = 0.0f;
    gainReductionDb = memoryDb = 0.0f;
}

void OptoCL1B::flushStates() noexcept
{
    for (auto* bank : { &hp80, &hp220 })
        for (auto& f : *bank)
            f.flush();
    for (auto* stage : { &dcLow, &colourLow, &envelope })
        for (auto& v : *stage)
            flush (v);
    flush (peak);
    flush (meanSquare);
}

void OptoCL1B::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples < 1)
        return;
    const bool stereo = right != nullptr && right != left;

    const float thresholdGoal = thresholdTarget();
    const float ratioGoal = ratioFor (ratio) - 1.0f;
    const float gainGoal = outputGainTarget();
    const float mixGoal = parallel;
    const float k = std::max (kneeDb, 0.1f);
    const float w = select == 0 ? fastWeight : fastWeight * (1.0f - attack) * (1.0f - attack);
    const float a = select == 0 ? aFix : aMan;
    const float trim = dbToGain (-3.0f);
    const float eFast = (float) (-1.0 / (0.070 * sampleRate));
    const float eSpan = (float) (-1.0 / (0.700 * sampleRate)) - eFast;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothThreshold += (thresholdGoal - smoothThreshold) * c15;
        smoothRatioMinusOne += (ratioGoal - smoothRatioMinusOne) * c15;
        smoothGain += (gainGoal - smoothGain) * c15;
        smoothMix += (mixGoal - smoothMix) * c15;

        const float x[2] { left[i], stereo ? right[i] : left[i] };
        float v[2] {}, side[2] {};
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
        {
            const auto c = (size_t) ch;
            const float u = 0.25f * x[ch];
            const float y = fastTanh (1.2f * (u - 0.1f * u * u + 0.03f * u * u * u)) / (1.2f * 0.25f);
            dcLow[c] += (y - dcLow[c]) * c5;
            const float h = y - dcLow[c];
            envelope[c] += (std::abs (x[ch]) - envelope[c]) * c30;
            colourLow[c] += (h - colourLow[c]) * cLP;
            v[ch] = h + (colourLow[c] - h) * std::min (0.05f + 0.25f * envelope[c], 0.4f);

            const float s80 = hp80[c].process (v[ch]);
            const float s220 = hp220[c].process (v[ch]);
            side[ch] = lowcut == 1 ? s80 : lowcut == 2 ? s220 : v[ch];
        }
        if (! stereo)
        {
            v[1] = v[0];
            side[1] = side[0];
        }

        const float p = std::max (std::abs (side[0]), std::abs (side[1]));
        peak = p > peak ? p : peak * d2;
        meanSquare += (std::max (side[0] * side[0], side[1] * side[1]) - meanSquare) * c2;
        const float det = 0.5f * (1.4142135f * std::sqrt (meanSquare) + peak) * detectorGain;

        float o = 0.0f;
        if (det > 1.0e-7f)
        {
            const float over = 20.0f * std::log10 (det) - smoothThreshold;
            if (over >= 0.5f * k)
                o = over;
            else if (over > -0.5f * k)
                o = (over + 0.5f * k) * (over + 0.5f * k) / (2.0f * k);
            o *= smoothRatioMinusOne;
        }

        // Drive: the reduction the cell is pushed towards, expressed as a cell state.
        float drive;
        if (o <= 0.0f)
            drive = 0.0f;
        else if (o > 26.0f)
            drive = 1.0f + (o - 26.0f) * 0.1f / 3.0f;
        else if (o == 26.0f)
            drive = 1.0f;
        else
        {
            int seg = 0;
            for (int b = 1; b <= 9; ++b)
                if (o > cellCurve[b])
                    seg = b;
            drive = ((float) seg + (o - cellCurve[seg]) / (cellCurve[seg + 1] - cellCurve[seg])) * 0.1f;
        }

        if (select != 2
            && ! (sameBits (memoryDb, releaseForMemoryDb) && sameBits (eSpan, releaseForSpan) && sameBits (eFast, releaseForFast)))
        {
            releaseForMemoryDb = memoryDb;
            releaseForSpan = eSpan;
            releaseForFast = eFast;
            cachedRelease = std::exp (std::min (memoryDb / std::max (memoryDepthDb, 0.5f), 1.0f) * eSpan + eFast);
        }
        const float releaseCoefficient = select == 2 ? rMan : cachedRelease;
        const float xt = std::min (drive, 1.0f);
        slowCell = (slowCell - xt) * (slowCell < xt ? a : releaseCoefficient) + xt;

        const float f = std::min (std::max (drive - slowCell, 0.0f) * w, 1.0f);
        fastCell = (fastCell - f) * (f > fastCell ? cFa : cFr) + f;
        if (fastCell < 1.0e-7f)
            fastCell = 0.0f;
        if (slowCell < 1.0e-7f)
            slowCell = 0.0f;

        gainReductionDb = cellReductionDb (fastCell + slowCell);
        const float r = gainReductionDb;
        memoryDb = (memoryDb - r) * (r <= memoryDb ? mFall : mRise) + r;
        if (memoryDb < 1.0e-6f)
            memoryDb = 0.0f;

        if (! sameBits (gainReductionDb, gainForReductionDb))
        {
            gainForReductionDb = gainReductionDb;
            cachedGain = dbToGain (-gainReductionDb);
        }
        const float g = cachedGain;
        detectorGain += (g - detectorGain) * c035;

        left[i] = ((v[0] * g - x[0]) * smoothMix + x[0]) * trim * smoothGain;
        if (stereo)
            right[i] = ((v[1] * g - x[1]) * smoothMix + x[1]) * trim * smoothGain;
    }
    flushStates();
}

} // namespace zarvik::dsp::hwcore
