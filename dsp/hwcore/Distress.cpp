#include "dsp/hwcore/Distress.h"
#include "dsp/DecibelTables.h"
#include "dsp/FastTanh.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{
struct RatioRow
{
    float thresholdDb, kneeDb, linear, quadratic;
};

constexpr RatioRow ratioTable[8] {
    { 0.0f, 1.0f, 0.0f, 0.0f },             // 1:1
    { -23.044f, 10.219f, 0.5301f, 0.0071f }, // 2:1
    { -21.425f, 7.414f, 0.6662f, 0.0054f },  // 3:1
    { -22.35f, 8.706f, 0.7681f, 0.0027f },   // 4:1
    { -21.017f, 5.595f, 0.8435f, 0.0018f },  // 6:1
    { -23.746f, 9.713f, 0.945f, 0.0f },      // 10:1
    { -18.715f, 2.573f, 0.9509f, 0.0009f },  // 20:1
    { -22.378f, 4.38f, 0.9671f, 0.0006f },   // Nuke
};
constexpr int nukeIndex = 7;
constexpr float slopeLimit = 0.985f;
constexpr float clipKnee = 0.637f;
constexpr float clipSpan = 0.216f; // approaches 0.853

void flush (float& v) noexcept
{
    if (std::abs (v) < 1.0e-20f)
        v = 0.0f;
}

/** Reduction in dB for a level `over` dB above the row's threshold, knee applied. */
float reductionFor (float overDb, const RatioRow& row) noexcept
{
    const float k = std::max (row.kneeDb, 0.1f);
    float l = overDb;
    if (l < -0.5f * k)
        l = 0.0f;
    else if (l < 0.5f * k)
        l = (l + 0.5f * k) * (l + 0.5f * k) / (2.0f * k);

    const float e = row.linear, f = row.quadratic;
    const float b = f > 1.0e-9f ? std::max ((slopeLimit - e) / (2.0f * f), 0.0f) : 1.0e9f;
    if (l < b)
        return e * l + f * l * l;
    return e * b + f * b * b + slopeLimit * (l - b);
}
} // namespace

Distress::Distress()
{
    recomputeAttack();
    recomputeRelease();
}

float Distress::staticReductionDb (float levelDb, int ratioIndex) noexcept
{
    if (ratioIndex <= 0 || ratioIndex > nukeIndex)
        return 0.0f;
    const auto& row = ratioTable[ratioIndex];
    return reductionFor (levelDb - row.thresholdDb, row);
}

void Distress::recomputeAttack() noexcept
{
    attackMs = 0.05 * std::pow (30.0 / 0.05, attack / 10.0);
    attackCoefficient = (float) std::exp (-1.0 / (std::max (1.0 / sampleRate, attackMs * 0.001) * sampleRate));
}

void Distress::recomputeRelease() noexcept
{
    const double r = release / 10.0;
    releaseMs = std::exp (4.127 + 0.165 * r + 1.854 * r * r);
    releaseCoefficient = (float) std::exp (-1.0 / (releaseMs * 0.001 * sampleRate));
}

void Distress::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double fs = sampleRate;
    constexpr double twoPi = 6.283185307179586;
    recomputeAttack();
    recomputeRelease();
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.010 * fs)));
    levelAverage = (float) (1.0 - std::exp (-1.0 / (0.020 * fs)));
    dcCoefficient = (float) (1.0 - std::exp (-twoPi * 5.0 / fs));
    lf250 = (float) (1.0 - std::exp (-twoPi * 250.0 / fs));
    lp7k = (float) (1.0 - std::exp (-twoPi * 7000.0 / fs));
    holdLength = std::max (1, (int) std::lround (0.0015 * fs));

    for (auto& f : highPass)
        f.setHighPass (100.0, 0.70710678, fs);
    for (auto& f : bandBoost)
        f.setPeak (6000.0, 0.8, 6.0, fs);
    for (auto& f : lowPass)
        f.setLowPass (std::min (15000.0, 0.49 * fs), 0.70710678, fs);
    reset();
}

void Distress::reset() noexcept
{
    for (auto* bank : { &highPass, &bandBoost, &lowPass })
        for (auto& f : *bank)
            f.clear();
    peak = envelope = 0.0f;
    holdCounter = 0;
    average = {};
    lowTracker = {};
    nukeLowPass = {};
    dcTracker = {};
    snapSmoothed();
}

Distress::Targets Distress::computeTargets() const noexcept
{
    return { dbToGain ((input / 10.0f - 0.5f) * 24.0f),
             dbToGain ((output / 10.0f - 0.5f) * 24.0f + 2.2f),
             mix,
             audio == 1 ? 1.0f : 0.0f,
             audio == 2 ? 1.0f : 0.0f,
             ratio == nukeIndex ? 1.0f : 0.0f };
}

void Distress::snapSmoothed() noexcept
{
    const auto t = computeTargets();
    inputGain = t.inputGain;
    outputGain = t.outputGain;
    mixSmoothed = t.mix;
    dist2 = t.dist2;
    dist3 = t.dist3;
    nuke = t.nuke;
}

void Distress::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;
    const bool stereo = right != nullptr && right != left;

    const auto t = computeTargets();
    const int ratioIndex = std::clamp (ratio, 0, nukeIndex);
    const auto& row = ratioTable[ratioIndex];

    static const float tanhBias = fastTanh (0.3f);
    const float dist2Slope = 1.0f - tanhBias * tanhBias;
    const float dist3Lift = dbToGain (1.5f) - 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        inputGain += (t.inputGain - inputGain) * smoothing;
        outputGain += (t.outputGain - outputGain) * smoothing;
        mixSmoothed += (t.mix - mixSmoothed) * smoothing;
        dist2 += (t.dist2 - dist2) * smoothing;
        dist3 += (t.dist3 - dist3) * smoothing;
        nuke += (t.nuke - nuke) * smoothing;

        const float dry[2] { left[i], stereo ? right[i] : left[i] };
        const float a = inputGain * dry[0];
        const float b = inputGain * dry[1];

        float detected = 0.0f;
        const float sides[2] { a, b };
        for (int ch = 0; ch < 2; ++ch)
        {
            float s = sides[ch];
            const float hp = highPass[(size_t) ch].process (s);
            if (detectorHp)
                s = hp;
            const float band = bandBoost[(size_t) ch].process (s);
            if (detectorBand)
                s = band;
            const float lp = lowPass[(size_t) ch].process (s);
            if (ratioIndex == nukeIndex)
                s = lp;
            detected = std::max (detected, std::abs (s));
        }

        if (detected >= peak)
        {
            peak = detected;
            holdCounter = holdLength;
        }
        else if (holdCounter > 0)
            --holdCounter;
        else
            peak = detected;

        float target = 0.0f;
        if (ratioIndex != 0 && peak > 1.0e-7f)
            target = reductionFor (gainToDbByTable (peak) - row.thresholdDb, row);

        envelope = target + (envelope - target) * (target > envelope ? attackCoefficient : releaseCoefficient);
        if (envelope < 1.0e-6f)
            envelope = 0.0f;
        const float m = dbToGainByTable (-envelope);

        const float n = 1.0f + 3.0f * nuke;
        const float o = (1.0f + 0.5f * nuke) * (1.0f + 0.15f * envelope);
        const float p = 0.226f * o;
        const float q = 1.08f * o;

        const int channels = stereo ? 2 : 1;
        float* outs[2] { left + i, stereo ? right + i : nullptr };
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto c = (size_t) ch;
            float x = sides[ch] * m;
            average[c] += (std::abs (x) - average[c]) * levelAverage;
            const float norm = x / std::max (std::max (std::abs (x) * 0.5f, average[c] * 1.5707963f), 0.00001f);
            float s = x + n * (0.00303f * x * norm - 0.0025f * x * norm * norm);

            if (dist2 > 0.0001f)
            {
                const float u = fastTanh (p * s + 0.3f);
                s += dist2 * ((u - tanhBias) / dist2Slope / p - s);
            }
            if (dist3 > 0.0001f)
            {
                const float u = fastTanh (q * s) / q;
                lowTracker[c] += (u - lowTracker[c]) * lf250;
                s += dist3 * (lowTracker[c] * dist3Lift + u - s);
            }
            else
            {
                lowTracker[c] += (s - lowTracker[c]) * lf250;
            }

            nukeLowPass[c] += (s - nukeLowPass[c]) * lp7k;
            s += (nukeLowPass[c] - s) * nuke;

            dcTracker[c] += (s - dcTracker[c]) * dcCoefficient;
            float z = (s - dcTracker[c]) * outputGain;
            if (std::abs (z) > clipKnee)
                z = std::copysign (clipKnee + clipSpan * fastTanh ((std::abs (z) - clipKnee) / clipSpan), z);

            *outs[ch] = dry[ch] + (z - dry[ch]) * mixSmoothed;
        }
    }

    for (auto* bank : { &highPass, &bandBoost, &lowPass })
        for (auto& f : *bank)
            f.flush();
    for (auto* tracker : { &average, &lowTracker, &nukeLowPass, &dcTracker })
        for (auto& v : *tracker)
            flush (v);
    flush (peak);
}

} // namespace zarvik::dsp::hwcore
