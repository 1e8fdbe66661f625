#include "dsp/CompressorModels.h"
#include "dsp/FastTanh.h"
#include "dsp/DspMath.h"
#include "dsp/SameBits.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{
namespace
{
struct RatioRow
{
    float slope, thresholdDb;
};

// Slope w is the reduction per dB of detected overshoot, so the ratio is 1 + w.
constexpr RatioRow ratioRows[5] { { 3.0f, -19.0f }, { 7.0f, -18.0f }, { 11.0f, -17.0f }, { 19.0f, -16.0f }, { 11.0f, -19.5f } };
constexpr int allButtonsIndex = 4;

const RatioRow& ratioRow (int index) noexcept { return (index >= 1 && index <= 4) ? ratioRows[index] : ratioRows[0]; }

constexpr double releaseTable[5] { 1074.0, 918.0, 605.0, 255.0, 85.0 };

// The saturator polynomial x - 0.1x^2 - 0.03x^3 turns back outside these points, which would
// invert loud onsets; holding its input inside them changes nothing at normal levels.
constexpr float saturatorLow = -4.6247f;
constexpr float saturatorHigh = 2.4025f;

constexpr float cellTable[18] { 0.0f, 0.2f, 0.7f, 1.6f, 3.1f, 6.0f, 8.9f, 11.8f, 13.8f, 15.2f, 17.9f, 21.3f, 23.2f, 25.8f, 26.7f, 29.8f, 29.8f, 29.8f };

float knobFromDb (float db) noexcept { return db > 0.0f ? 1.0f : 1.0f - std::min (60.0f, -db) / 60.0f; }
} // namespace

//==============================================================================
void FetModel::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    knobSmoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    dcPole = (float) std::exp (-twoPi * 4.0 / sampleRate);
    averaging = (float) (1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    highPass = (float) (1.0 / (1.0 + twoPi * 20.0 / sampleRate));

    attackKnob = std::clamp (attackKnob, 1.0f, 7.0f);
    releaseKnob = std::clamp (releaseKnob, 1.0f, 7.0f);
    updateTimeConstants();
    prime();
}

void FetModel::prime() noexcept
{
    clearState();
    inputGain = inputGainTarget();
    outputGain = outputGainTarget();
}

void FetModel::clearState() noexcept
{
    hpIn = hpOut = feedback = 0.0f;
    reductionDb = meterDb = 0.0f;
    average = {};
    dcIn = {};
    dcOut = {};
}

float FetModel::inputGainTarget() const noexcept { return dbToGain (-12.0f + 42.0f * inputKnob); }

float FetModel::outputGainTarget() const noexcept { return dbToGain (-3.1f + 24.0f * (outputKnob - 0.692f)); }

double FetModel::getAttackSeconds() const noexcept { return 0.0008 * std::pow (0.025, (attackKnob - 1.0) / 6.0); }

void FetModel::updateTimeConstants() noexcept
{
    attackCoefficient = (float) std::exp (-1.0 / std::max (getAttackSeconds() * sampleRate, 1.0));

    const double p = (releaseKnob - 1.0) / 6.0 * 4.0;
    const int i = std::min ((int) std::floor (p), 3);
    const double f = p - i;
    const double logT = std::log (releaseTable[i]) + (std::log (releaseTable[i + 1]) - std::log (releaseTable[i])) * f;
    releaseSeconds = 0.535 * 0.001 * std::exp (logT);
}

void FetModel::setControls (float inputDb, float outputDb, float attackMs, float releaseMs, float ratio, bool allButtons) noexcept
{
    inputKnob = knobFromDb (inputDb);
    outputKnob = knobFromDb (outputDb);

    attackKnob = attackMs < 0.04f ? 7.0f
                                  : std::clamp (1.0f + 6.0f * std::log (std::min (attackMs, 1.0f)) / std::log (0.04f), 1.0f, 7.0f);
    releaseKnob = releaseMs < 50.0f ? 7.0f
                                    : std::clamp (1.0f + 6.0f * std::log (std::min (releaseMs, 1000.0f) / 1000.0f) / std::log (0.05f), 1.0f, 7.0f);
    updateTimeConstants();

    if (allButtons)
        ratioIndex = allButtonsIndex;
    else
        ratioIndex = ratio < 6.0f ? 0 : ratio < 10.0f ? 1 : ratio < 16.0f ? 2 : 3;
}

float FetModel::targetReductionDb (float u, int index) noexcept
{
    const auto w = ratioRow (index).slope;
    float d = 0.0f;
    if (u >= 3.0f)
        d = w * u;
    else if (u > -3.0f)
        d = w * (u + 3.0f) * (u + 3.0f) / 12.0f;
    if (index == allButtonsIndex && u > 0.0f)
        d += 4.5f * std::min (u / 10.0f, 1.0f);
    return d;
}

void FetModel::process (float& left, float& right) noexcept
{
    if (! sameBits (inputKnob, targetsInputKnob) || ! sameBits (outputKnob, targetsOutputKnob))
    {
        targetsInputKnob = inputKnob;
        targetsOutputKnob = outputKnob;
        inputTarget = inputGainTarget();
        outputTarget = outputGainTarget();
    }
    inputGain += knobSmoothing * (inputTarget - inputGain);
    outputGain += knobSmoothing * (outputTarget - outputGain);

    const float v = feedback;
    const float y = highPass * (hpOut + v - hpIn);
    hpIn = v;
    hpOut = y;
    const float level = 20.0f * std::log10 (std::abs (y) + 1.0e-9f);

    const auto& row = ratioRow (ratioIndex);
    const bool all = ratioIndex == allButtonsIndex;
    const float drive = all ? 1.6f : 1.0f;
    const float u = level - row.thresholdDb;
    const float target = targetReductionDb (u, ratioIndex);

    float f;
    if (target > reductionDb)
    {
        const float w = row.slope;
        const float localSlope = u >= 3.0f ? w : (u > -3.0f ? w * (u + 3.0f) / 6.0f : 0.0f);
        f = (attackCoefficient + localSlope) / (localSlope + 1.0f);
    }
    else
    {
        f = (float) std::exp (-1.0 / ((1.0 + 1.5 * reductionDb / 20.0) * releaseSeconds * sampleRate));
    }
    reductionDb = target + (reductionDb - target) * f;
    meterDb = std::max (reductionDb, 0.0f);

    const float g = dbToGain (-reductionDb);
    const float h = 0.05f * 2.5f * (1.0f + 3.0f * std::min (reductionDb / 30.0f, 1.0f)) * drive;
    const float distortion = (0.0012f + 0.00005f * reductionDb) * drive;

    float* samples[2] { &left, &right };
    float z[2] {};
    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = std::clamp (*samples[ch] * inputGain * g * h, saturatorLow, saturatorHigh);
        float s = fastTanh (x - 0.1f * x * x - 0.03f * x * x * x) / h;
        average[(size_t) ch] += averaging * (std::abs (s) - average[(size_t) ch]);
        const float o = std::max ({ 0.5f * std::abs (s), 1.5708f * average[(size_t) ch], 1.0e-6f });
        s -= distortion * (s * s / o - 0.5f * o);
        z[ch] = s - dcIn[(size_t) ch] + dcPole * dcOut[(size_t) ch];
        dcIn[(size_t) ch] = s;
        dcOut[(size_t) ch] = z[ch];
        *samples[ch] = z[ch] * outputGain;
    }
    feedback = std::abs (z[1]) > std::abs (z[0]) ? z[1] : z[0];

    if (! (std::isfinite (feedback) && std::isfinite (reductionDb) && std::isfinite (hpOut) && std::isfinite (average[0])
           && std::isfinite (average[1]) && std::isfinite (dcOut[0]) && std::isfinite (dcOut[1])))
        prime();
}

//==============================================================================
void OptoModel::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    c30 = (float) (1.0 - std::exp (-twoPi * 30.0 / sampleRate));
    c6k = (float) (1.0 - std::exp (-twoPi * 6000.0 / sampleRate));
    averaging = (float) (1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    memoryAttack = (float) std::exp (-1.0 / (0.5 * sampleRate));
    memoryRelease = (float) std::exp (-1.0 / (3.0 * sampleRate));
    smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    designShelves();
    prime();
}

void OptoModel::prime() noexcept
{
    clearState();
    sideDb = sideChainDb (peakReduction, limit);
    outputGain = outputGainTarget();
}

void OptoModel::clearState() noexcept
{
    lowShelf.clear();
    highShelf.clear();
    slow = band = feedback = 0.0f;
    cell = reductionDb = memoryDb = 0.0f;
    average = {};
}

float OptoModel::outputGainTarget() const noexcept { return dbToGain (gainKnobDb - 4.122f); }

float OptoModel::sideChainDb (float reduction, bool limitMode) noexcept
{
    return 8.109f + 0.4f * (reduction - 46.0f) + (limitMode ? 2.0f : 0.0f);
}

float OptoModel::cellReductionDb (float cellLevel) noexcept
{
    // Compared so that NaN falls to the quiet end of the table instead of indexing outside it.
    const float e = cellLevel > 0.0f ? std::min (cellLevel, 0.85f) / 0.05f : 0.0f;
    const int i = std::clamp ((int) e, 0, 16);
    return cellTable[i] + (cellTable[i + 1] - cellTable[i]) * (e - (float) i);
}

void OptoModel::designShelves() noexcept
{
    // Shelf slope 1: alpha = sin(w) / 2 * sqrt(2), i.e. a Q of 1 / sqrt(2).
    lowShelf.setLowShelf (200.0, 0.70710678118654752, 4.383, sampleRate);
    highShelf.setHighShelf (2000.0, 0.70710678118654752, emphasis / 50.0 * 10.148, sampleRate);
}

void OptoModel::setControls (float newPeakReduction, float gainDb, bool limitMode, float hfEmphasis) noexcept
{
    peakReduction = std::clamp (newPeakReduction, 0.0f, 100.0f);
    gainKnobDb = gainDb;
    limit = limitMode;
    const float e = std::clamp (hfEmphasis, 0.0f, 100.0f);
    if (e != emphasis)
    {
        emphasis = e;
        designShelves();
    }
}

void OptoModel::process (float& left, float& right) noexcept
{
    const float v = feedback;
    slow += c30 * (v - slow);
    band += c6k * ((v - slow) - band);
    const float z = highShelf.process (lowShelf.process (band));

    sideDb += smoothing * (sideChainDb (peakReduction, limit) - sideDb);
    if (! cachesValid || ! sameBits (gainKnobDb, targetGainKnobDb))
    {
        targetGainKnobDb = gainKnobDb;
        outputTarget = outputGainTarget();
    }
    outputGain += smoothing * (outputTarget - outputGain);
    if (! cachesValid || ! sameBits (sideDb, sideGainDb))
    {
        sideGainDb = sideDb;
        sideGain = dbToGain (sideDb);
    }
    cachesValid = true;

    // A power of 1 is the identity, so only the limit mode's power is taken.
    const float driven = std::abs (z) * sideGain + 1.0e-9f;
    const float c = limit ? std::pow (driven, 0.9f) : driven;
    const float t = std::max (0.6031f * c - 0.2002f, 0.0f);
    const double tau = t > cell ? 0.000071 + 0.00064 * std::min (reductionDb / 20.0f, 1.0f)
                                : 0.26 + (1.2 - 0.26) * std::min (memoryDb / 6.0f, 1.0f);
    cell = t + (cell - t) * (float) std::exp (-1.0 / (tau * sampleRate));

    float reduction = cellReductionDb (cell);
    if (limit)
        reduction = std::min (1.35f * reduction, 29.8f);
    reductionDb = reduction;
    memoryDb = reduction + (memoryDb - reduction) * (reduction > memoryDb ? memoryAttack : memoryRelease);

    const float g = dbToGain (-reduction);
    const float distortionBase = 0.0022f + 0.00005f * reduction;
    float* samples[2] { &left, &right };
    float p[2] {};
    for (int ch = 0; ch < 2; ++ch)
    {
        p[ch] = *samples[ch] * g;
        const float m = p[ch] * outputGain;
        average[(size_t) ch] += averaging * (std::abs (m) - average[(size_t) ch]);
        const float level = 1.5708f * std::max (average[(size_t) ch], 1.0e-6f);
        *samples[ch] = m - (m * m / level - 0.5f * level) * (distortionBase + 0.005f * fastTanh (level / 0.35f));
    }
    feedback = std::abs (p[1]) > std::abs (p[0]) ? p[1] : p[0];

    // A side chain driven past the float range leaves NaN in the cell; it would hold for good.
    if (! (std::isfinite (cell) && std::isfinite (memoryDb) && std::isfinite (feedback) && std::isfinite (band)
           && std::isfinite (sideDb) && std::isfinite (outputGain) && std::isfinite (average[0]) && std::isfinite (average[1])))
        prime();
}

} // namespace zarvik::dsp
