#include "dsp/CompressorModels.h"
#include "dsp/FastTanh.h"
#include "dsp/DspMath.h"
#include "dsp/DecibelTables.h"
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

constexpr float decibelsPerNeper = 8.68588963806503655f; // 20 / ln 10, so exp (-x) = 10^(-x * this / 20)

/** The light cell's reduction in dB for its level, from the table in steps of 0.05. Compared so
    that NaN falls to the quiet end of the table instead of indexing outside it. */
inline float cellDb (float cellLevel) noexcept
{
    const float e = cellLevel > 0.0f ? std::min (cellLevel, 0.85f) * 20.0f : 0.0f;
    const int i = std::clamp ((int) e, 0, 16);
    return cellTable[i] + (cellTable[i + 1] - cellTable[i]) * (e - (float) i);
}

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

namespace
{
/** The FET's gain computer: reduction in dB for an overshoot `u` with slope `w` (a soft knee
    6 dB wide), plus the extra push of "all buttons" when `all` is set. */
inline float fetReductionDb (float u, float w, bool all) noexcept
{
    float d = 0.0f;
    if (u >= 3.0f)
        d = w * u;
    else if (u > -3.0f)
        d = w * (u + 3.0f) * (u + 3.0f) / 12.0f;
    if (all && u > 0.0f)
        d += 4.5f * std::min (u / 10.0f, 1.0f);
    return d;
}
} // namespace

float FetModel::targetReductionDb (float u, int index) noexcept
{
    return fetReductionDb (u, ratioRow (index).slope, index == allButtonsIndex);
}

void FetModel::process (float& left, float& right) noexcept { processBlock (&left, &right, 1); }

void FetModel::processBlock (float* left, float* right, int numSamples) noexcept
{
    if (! sameBits (inputKnob, targetsInputKnob) || ! sameBits (outputKnob, targetsOutputKnob))
    {
        targetsInputKnob = inputKnob;
        targetsOutputKnob = outputKnob;
        inputTarget = inputGainTarget();
        outputTarget = outputGainTarget();
    }

    // Everything the loop reads or carries lives in locals: the output is written through
    // plain float pointers, which would otherwise make the compiler reload the members after
    // every store.
    const auto& row = ratioRow (ratioIndex);
    const bool all = ratioIndex == allButtonsIndex;
    const float drive = all ? 1.6f : 1.0f;
    const float w = row.slope, threshold = row.thresholdDb;
    const float smoothing = knobSmoothing, inTarget = inputTarget, outTarget = outputTarget;
    const float attack = attackCoefficient, hpCoefficient = highPass, pole = dcPole, avgCoefficient = averaging;
    // Above the knee the gain computer's slope is w, so the attack coefficient is fixed.
    const float attackAboveKnee = (attackCoefficient + w) / (w + 1.0f);
    // The side chain's level lifts the saturator's drive from 0.125 at rest to 0.5 at 30 dB.
    const float hAtRest = 0.125f * drive, hPerDb = 0.0125f * drive;
    // The output stage's running mean of the level, and 1.5708 times it.
    const float avgKeep = 1.0f - avgCoefficient, heldMean = 1.5708f * avgKeep, newMean = 1.5708f * avgCoefficient;
    // The release's exp (-x) has x at most this step (less as the reduction grows); below
    // 1/256 its series to x^2 is within a rounding of float.
    const float releaseStep = (float) (1.0 / (releaseSeconds * sampleRate));
    const bool shortSteps = releaseStep < 0.00390625f;

    float inGain = inputGain, outGain = outputGain;
    float hpLast = hpIn, hpY = hpOut, fb = feedback, reduction = reductionDb;
    float avg0 = average[0], avg1 = average[1], dcIn0 = dcIn[0], dcIn1 = dcIn[1], dcOut0 = dcOut[0], dcOut1 = dcOut[1];

    for (int i = 0; i < numSamples; ++i)
    {
        inGain += smoothing * (inTarget - inGain);
        outGain += smoothing * (outTarget - outGain);

        const float v = fb;
        const float y = hpCoefficient * v + hpCoefficient * (hpY - hpLast);
        hpLast = v;
        hpY = y;
        // The overshoot u over the threshold, and w u, the target above the knee, each straight
        // from the table.
        const float u = gainToDbByTable (y, 1.0f, -threshold);
        const float target = u >= 3.0f && ! all ? gainToDbByTable (y, w, -w * threshold) : fetReductionDb (u, w, all);

        float f;
        if (target > reduction)
        {
            if (u >= 3.0f)
                f = attackAboveKnee;
            else
            {
                const float localSlope = u > -3.0f ? w * (u + 3.0f) / 6.0f : 0.0f;
                f = (attack + localSlope) / (localSlope + 1.0f);
            }
        }
        else
        {
            // exp (-x) to the second power, or by the library at very low rates.
            const float x = releaseStep / (1.0f + 0.075f * reduction);
            f = shortSteps ? 1.0f - (x - 0.5f * (x * x)) : std::exp (-x);
        }
        reduction = target + (reduction - target) * f;

        const float g = dbToGainByTable (-reduction);
        const float h = hAtRest + hPerDb * std::min (reduction, 30.0f);
        const float inverseH = 1.0f / h;
        const float distortion = (0.0012f + 0.00005f * reduction) * drive;

        const auto saturate = [&] (float in, float& avg, float& dcI, float& dcO)
        {
            float x = in * inGain * h * g;
            float t;
            // Below 0.45 the clamp changes nothing and the polynomial stays under 0.5, where
            // the tanh is its series.
            if (std::abs (x) < 0.45f)
                t = tanhSeriesInPairs (x - 0.1f * x * x - 0.03f * x * x * x);
            else
            {
                x = std::clamp (x, saturatorLow, saturatorHigh);
                t = saturatorTanh (x - 0.1f * x * x - 0.03f * x * x * x);
            }
            const float s = t * inverseH;
            const float magnitude = std::abs (s);
            const float o = std::max (std::max (0.5f * magnitude, 1.0e-6f), heldMean * avg + newMean * magnitude);
            avg = avgKeep * avg + avgCoefficient * magnitude;
            const float shaped = (s + (0.5f * distortion) * o) - (distortion * (s * s)) / o;
            const float z = shaped + (pole * dcO - dcI);
            dcI = shaped;
            dcO = z;
            return z;
        };
        const float z0 = saturate (left[i], avg0, dcIn0, dcOut0);
        const float z1 = saturate (right[i], avg1, dcIn1, dcOut1);
        left[i] = z0 * outGain;
        right[i] = z1 * outGain;
        fb = std::abs (z1) > std::abs (z0) ? z1 : z0;

        if (! (std::isfinite (fb) && std::isfinite (reduction) && std::isfinite (hpY) && std::isfinite (avg0) && std::isfinite (avg1)
               && std::isfinite (dcOut0) && std::isfinite (dcOut1)))
        {
            clearState();
            inGain = inTarget;
            outGain = outTarget;
            hpLast = hpY = fb = reduction = 0.0f;
            avg0 = avg1 = dcIn0 = dcIn1 = dcOut0 = dcOut1 = 0.0f;
        }
    }

    inputGain = inGain;
    outputGain = outGain;
    hpIn = hpLast;
    hpOut = hpY;
    feedback = fb;
    reductionDb = reduction;
    meterDb = std::max (reduction, 0.0f);
    average = { avg0, avg1 };
    dcIn = { dcIn0, dcIn1 };
    dcOut = { dcOut0, dcOut1 };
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

float OptoModel::cellReductionDb (float cellLevel) noexcept { return cellDb (cellLevel); }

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
    const float inverseRate = (float) (1.0 / sampleRate);
    const bool shortRelease = inverseRate / 0.26f < 0.00390625f;
    const float sideTarget = sideChainDb (peakReduction, limit);
    const float directDrive = highShelf.b0 * (lowShelf.b0 * (c6k * (1.0f - c30)));
    if (! cachesValid || ! sameBits (gainKnobDb, targetGainKnobDb))
    {
        targetGainKnobDb = gainKnobDb;
        outputTarget = outputGainTarget();
    }
    if (! cachesValid || ! sameBits (sideDb, sideGainDb))
    {
        sideGainDb = sideDb;
        sideGain = dbToGain (sideDb);
    }
    cachesValid = true;

    for (int start = 0; start < numSamples;)
    {
        const int length = std::min (run, numSamples - start);
        float m[2][run], base[run];
        int done = length;
        bool broken = false;

        // The state the path carries from sample to sample, in locals for the run.
        float fb = feedback, lp = slow, bp = band, side = sideDb, out = outputGain, sideLinear = sideGain;
        float cellLevel = cell, reduction = reductionDb, memory = memoryDb;
        hwcore::HwBiquad::State low { lowShelf.s1, lowShelf.s2 }, high { highShelf.s1, highShelf.s2 };
        for (int i = 0; i < length; ++i)
        {
            // The side chain (a 30 Hz high pass, a 6 kHz low pass and the two shelves) is linear in
            // the feedback sample: its output is directDrive times the sample plus what the state
            // alone gives, which is worked out while the sample is still being made. The states
            // then step as usual.
            const float restLp = lp - c30 * lp;
            const float restBp = bp + c6k * ((0.0f - restLp) - bp);
            const float rest = highShelf.b0 * (lowShelf.b0 * restBp + low.s1) + high.s1;
            const float v = fb;
            const float z = directDrive * v + rest;
            lp += c30 * (v - lp);
            bp += c6k * ((v - lp) - bp);
            highShelf.process (lowShelf.process (bp, low), high);

            side += smoothing * (sideTarget - side);
            out += smoothing * (outputTarget - out);
            if (! sameBits (side, sideGainDb))
            {
                sideGainDb = side;
                sideLinear = dbToGain (side);
            }

            // A power of 1 is the identity, so only the limit mode's power is taken (by way of
            // decibels: 10^(0.9 * 20 log10 x / 20)).
            const float driven = std::abs (z) * sideLinear;
            const float c = limit ? dbToGainByTable (gainToDbByTable (driven, 0.9f)) : driven;
            const float t = std::max (0.6031f * c - 0.2002f, 0.0f);

            // The cell moves toward t by exp (-1 / (tau * rate)): the attack's steps are large
            // and go by the table, the release's are under 1/256 (short) and go by the series to
            // the second power, which is within a rounding of float there.
            float f;
            if (t > cellLevel)
            {
                const float x = inverseRate / (0.000071f + 0.00064f * std::min (reduction * 0.05f, 1.0f));
                f = dbToGainByTable (-decibelsPerNeper * x);
            }
            else
            {
                const float x = inverseRate / (0.26f + (1.2f - 0.26f) * std::min (memory / 6.0f, 1.0f));
                f = shortRelease ? 1.0f - (x - 0.5f * (x * x)) : std::exp (-x);
            }
            cellLevel = t + (cellLevel - t) * f;

            reduction = cellDb (cellLevel);
            if (limit)
                reduction = std::min (1.35f * reduction, 29.8f);
            memory = reduction + (memory - reduction) * (reduction > memory ? memoryAttack : memoryRelease);

            const float g = dbToGainByTable (-reduction);
            base[i] = 0.0022f + 0.00005f * reduction;
            const float p0 = samples[0][start + i] * g, p1 = samples[1][start + i] * g;
            m[0][i] = p0 * out;
            m[1][i] = p1 * out;
            fb = std::abs (p1) > std::abs (p0) ? p1 : p0;

            // A side chain driven past the float range leaves NaN in the cell; it would hold for
            // good. An output past the range would leave the averages so: the state is cleared
            // after this sample.
            if (! (std::isfinite (cellLevel) && std::isfinite (memory) && std::isfinite (fb) && std::isfinite (bp)
                   && std::isfinite (side) && std::isfinite (out) && std::isfinite (m[0][i]) && std::isfinite (m[1][i])))
            {
                done = i + 1;
                broken = true;
                break;
            }
        }
        feedback = fb;
        slow = lp;
        band = bp;
        sideDb = side;
        outputGain = out;
        sideGain = sideLinear;
        cell = cellLevel;
        reductionDb = reduction;
        memoryDb = memory;
        lowShelf.s1 = low.s1;
        lowShelf.s2 = low.s2;
        highShelf.s1 = high.s1;
        highShelf.s2 = high.s2;

        // The two channels' running averages side by side, so that neither waits on the other.
        float levels[2][run];
        float a0 = average[0], a1 = average[1];
        for (int i = 0; i < done; ++i)
        {
            a0 += averaging * (std::abs (m[0][i]) - a0);
            a1 += averaging * (std::abs (m[1][i]) - a1);
            levels[0][i] = 1.5708f * std::max (a0, 1.0e-6f);
            levels[1][i] = 1.5708f * std::max (a1, 1.0e-6f);
        }
        average = { a0, a1 };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* const level = levels[ch];
            float shape[run];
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
