#include "dsp/CompressorModels.h"
#include "dsp/FastTanh.h"
#include "dsp/DspMath.h"
#include "dsp/SameBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

/** exp (-x) in double. The detectors' release coefficients sit on the per-sample feedback path
    with x below 1e-3, where the series to x^5 is exact to double precision (the next term is
    under 5e-18); larger or odd arguments go to std::exp. */
double expOfMinus (double x) noexcept
{
    if (x >= 0.0 && x < 0.00390625)
        return 1.0 - x * (1.0 - x * (0.5 - x * (1.0 / 6.0 - x * (1.0 / 24.0 - x * (1.0 / 120.0)))));
    return std::exp (-x);
}

// Decibels from a magnitude and back through the natural log and exp: float's fast paths, within
// a few units in the last place of log10f and powf.
constexpr float decibelsPerNeper = 8.68588963806503655f; // 20 / ln 10
constexpr float nepersPerDecibel = 0.115129254649702284f; // ln 10 / 20

float magnitudeToDb (float magnitude) noexcept { return decibelsPerNeper * std::log (magnitude); }
float reductionToGain (float reductionDb) noexcept { return std::exp (-nepersPerDecibel * reductionDb); }

/** out[i] = fastTanh (x[i] / divisor), to the bit: the series four values at a time in vector
    lanes, then the values at or above 0.5 (and any NaN) one by one. */
void tanhOfQuotients (const float* x, float divisor, float* out, int n) noexcept
{
    typedef float Lanes __attribute__ ((vector_size (16)));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes q;
        std::memcpy (&q, x + i, sizeof q);
        q = q / divisor;
        const Lanes t = tanhSeries (q);
        std::memcpy (out + i, &t, sizeof t);
        for (int k = 0; k < 4; ++k)
            if (! (std::abs (q[k]) < 0.5f))
                out[i + k] = fastTanh (q[k]);
    }
    for (; i < n; ++i)
        out[i] = fastTanh (x[i] / divisor);
}

/** fastTanh with its series taken in pairs below 0.5, which shortens the per-sample feedback
    path; within a unit or two in the last place of fastTanh. */
float saturatorTanh (float x) noexcept
{
    if (! (std::abs (x) < 0.5f))
        return fastTanh (x);
    return tanhSeriesInPairs (x);
}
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
    const float level = magnitudeToDb (std::abs (y) + 1.0e-9f);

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
        f = (float) expOfMinus (1.0 / ((1.0 + 1.5 * reductionDb / 20.0) * releaseSeconds * sampleRate));
    }
    reductionDb = target + (reductionDb - target) * f;
    meterDb = std::max (reductionDb, 0.0f);

    const float g = reductionToGain (reductionDb);
    const float h = 0.05f * 2.5f * (1.0f + 3.0f * std::min (reductionDb / 30.0f, 1.0f)) * drive;
    const float inverseH = 1.0f / h;
    const float distortion = (0.0012f + 0.00005f * reductionDb) * drive;

    float* samples[2] { &left, &right };
    float z[2] {};
    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = std::clamp (*samples[ch] * inputGain * g * h, saturatorLow, saturatorHigh);
        float s = saturatorTanh (x - 0.1f * x * x - 0.03f * x * x * x) * inverseH;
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

void FetModel::processBlock (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        process (left[i], right[i]);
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

void OptoModel::process (float& left, float& right) noexcept { processBlock (&left, &right, 1); }

void OptoModel::processBlock (float* left, float* right, int numSamples) noexcept
{
    // The feedback path runs sample by sample; the output stage (each channel's average and the
    // level-dependent distortion) feeds nothing back, so it follows over the run in a second pass.
    constexpr int run = 64;
    float* samples[2] { left, right };
    for (int start = 0; start < numSamples;)
    {
        const int length = std::min (run, numSamples - start);
        float m[2][run], base[run];
        int done = length;
        bool broken = false;
        for (int i = 0; i < length; ++i)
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
            cell = t + (cell - t) * (float) expOfMinus (1.0 / (tau * sampleRate));

            float reduction = cellReductionDb (cell);
            if (limit)
                reduction = std::min (1.35f * reduction, 29.8f);
            reductionDb = reduction;
            memoryDb = reduction + (memoryDb - reduction) * (reduction > memoryDb ? memoryAttack : memoryRelease);

            const float g = reductionToGain (reduction);
            base[i] = 0.0022f + 0.00005f * reduction;
            const float p0 = samples[0][start + i] * g, p1 = samples[1][start + i] * g;
            m[0][i] = p0 * outputGain;
            m[1][i] = p1 * outputGain;
            feedback = std::abs (p1) > std::abs (p0) ? p1 : p0;

            // A side chain driven past the float range leaves NaN in the cell; it would hold for
            // good. An output past the range would leave the averages so: the state is cleared
            // after this sample.
            if (! (std::isfinite (cell) && std::isfinite (memoryDb) && std::isfinite (feedback) && std::isfinite (band)
                   && std::isfinite (sideDb) && std::isfinite (outputGain) && std::isfinite (m[0][i]) && std::isfinite (m[1][i])))
            {
                done = i + 1;
                broken = true;
                break;
            }
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            float level[run], shape[run];
            float a = average[(size_t) ch];
            for (int i = 0; i < done; ++i)
            {
                a += averaging * (std::abs (m[ch][i]) - a);
                level[i] = 1.5708f * std::max (a, 1.0e-6f);
            }
            average[(size_t) ch] = a;
            tanhOfQuotients (level, 0.35f, shape, done);
            float* out = samples[ch] + start;
            for (int i = 0; i < done; ++i)
                out[i] = m[ch][i] - (m[ch][i] * m[ch][i] / level[i] - 0.5f * level[i]) * (base[i] + 0.005f * shape[i]);
        }

        if (broken)
            prime();
        start += done;
    }
}

} // namespace zarvik::dsp
