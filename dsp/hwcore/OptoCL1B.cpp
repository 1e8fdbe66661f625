/*
 * Compresses audio with a feedback model of an optical cell. Each run of up to 64 samples is first
 * saturated, filtered and measured, since none of that depends on the gain; then a per-sample loop
 * turns level into drive, drive into slow and fast cell states, and those into a gain that also
 * scales the next detector reading. A slow memory of past reduction lengthens the release unless
 * select is 2. Both channels share one cell and so one gain. prepare must set the rate-dependent
 * coefficients before audio is processed at a new sample rate.
 */
#include "dsp/hwcore/OptoCL1B.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DecibelTables.h"
#include "dsp/DspMath.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/SameBits.h"
#include "dsp/hwcore/FourLanes.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{

// ratioFor interpolates between these ratios at the matching ratioBreaks; both tables must keep
// the same length and the breaks must rise, because their differences are divisors.
constexpr float ratioPoints[5] { 2.0f, 2.1f, 4.44f, 8.6f, 10.0f };
constexpr float ratioBreaks[5] { 0.0f, 0.2f, 0.5f, 0.8f, 1.0f };
constexpr double releasePoints[5] { 17.5, 193.0, 1022.0, 2952.0, 7000.0 };
// Gain reduction in dB for cell states 0, 0.1, ... 1.
constexpr float cellCurve[11] { 0.0f, 0.6f, 1.8f, 3.5f, 6.0f, 9.0f, 12.5f, 16.0f, 19.5f, 23.0f, 26.0f };
constexpr float kneeDb = 4.5f;
constexpr float fastWeight = 0.4f;
constexpr float memoryDepthDb = 10.0f;

// Decaying values would otherwise drift into denormals, which can slow the arithmetic severely.
void flush (float& v) noexcept
{
    if (std::abs (v) < 1.0e-20f)
        v = 0.0f;
}

// Returns the share of the distance kept per sample. Times under one sample count as one sample,
// so the result never falls below exp(-1), about 0.37.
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

// Interpolates the logarithm of the ratio, so equal steps within a segment multiply it equally:
// 0.35 lies midway between 0.2 and 0.5 and gives sqrt(2.1 * 4.44), about 3.05.
float OptoCL1B::ratioFor (float setting) noexcept
{
    const float r = std::clamp (setting, 0.0f, 1.0f);
    const int k = r <= 0.2f ? 0 : r <= 0.5f ? 1 : r <= 0.8f ? 2 : 3;
    const float lo = std::log (ratioPoints[k]), hi = std::log (ratioPoints[k + 1]);
    return std::exp (lo + (hi - lo) * (r - ratioBreaks[k]) / (ratioBreaks[k + 1] - ratioBreaks[k]));
}

// Interpolates cellCurve linearly: state 0.45 becomes 4.5, segment 4, and 6 + 3 * 0.5 = 7.5 dB.
// Capping the segment at 9 lets state 1 reach the last point, 26 dB, without reading past the
// table.
float OptoCL1B::cellReductionDb (float cellState) noexcept
{
    const float c = limitNaNLow (cellState, 0.0f, 1.0f) * 10.0f;
    const int k = std::min ((int) c, 9);
    return cellCurve[k] + (cellCurve[k + 1] - cellCurve[k]) * (c - (float) k);
}

void OptoCL1B::recomputeAttack() noexcept
{
    // Geometric travel from 5 to 900 ms, so a setting of 0.5 gives about 67 ms.
    attackMs = 5.0 * std::pow (900.0 / 5.0, (double) attack);
    aMan = timeCoefficient (attackMs / 1000.0, sampleRate);
}

void OptoCL1B::recomputeRelease() noexcept
{
    const double r = limitNaNLow ((double) release, 0.0, 1.0);
    // Five points make four segments, and the cap at 3 lets a setting of 1 end on 7000 ms. A
    // setting of 0.5 lands exactly on 1022 ms.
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
    // Coefficients of the form 1 - exp are the share of the gap closed per sample; plain exp is
    // the share kept. The update loops use them differently, so the two forms are not
    // interchangeable.
    c15 = (float) (1.0 - std::exp (-1.0 / (0.015 * sr)));
    d2 = (float) std::exp (-1.0 / (0.002 * sr));
    c2 = (float) (1.0 - std::exp (-1.0 / (0.002 * sr)));
    cFa = timeCoefficient (0.0004, sr);
    cFr = timeCoefficient (0.006, sr);
    aFix = timeCoefficient (0.010, sr);
    c035 = (float) (1.0 - std::exp (-1.0 / (0.00035 * sr)));
    // Both depend on sampleRate, so they have to follow its assignment above.
    recomputeAttack();
    recomputeRelease();
    mRise = (float) std::exp (-1.0 / (0.5 * sr));
    mFall = (float) std::exp (-1.0 / (2.0 * sr));
    c5 = (float) (1.0 - std::exp (-twoPi * 5.0 / sr));
    // The 12 kHz corner is held to 0.45 of the sample rate, which at 22050 Hz makes it about 9922
    // Hz.
    cLP = (float) (1.0 - std::exp (-twoPi * std::min (0.45 * sr, 12000.0) / sr));
    c30 = (float) (1.0 - std::exp (-1.0 / (0.03 * sr)));
    for (auto& f : hp80)
        f.setHighPass (80.0, 0.70710678, sr);
    for (auto& f : hp220)
        f.setHighPass (220.0, 0.70710678, sr);
    reset();
}

// At 0 or below the threshold is parked at 60 dB, out of reach of ordinary levels. Above that it
// runs down from -12.4 dB: 0.5 gives -32.4 and 1 gives -52.4.
float OptoCL1B::thresholdTarget() const noexcept { return threshold <= 0.0f ? 60.0f : -12.4f - 40.0f * threshold; }

float OptoCL1B::outputGainTarget() const noexcept { return outputOff ? 0.0f : dbToGain (outputDb); }

void OptoCL1B::reset() noexcept
{
    // The smoothers start on their targets, so no glide is heard after a reset. The cached gain
    // and release need no clearing, because each is stored with the inputs it was computed from.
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

// Runs once per block. The cell states and the memory are not handled here because the sample loop
// cuts them to 0 itself.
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
// Evaluated once during static initialisation; until then it reads false, which selects the
// baseline path.
const bool optoHasAvx2 = cpuHasAvx2 (false);
}

/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void OptoCL1B::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void OptoCL1B::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

// Works in place. A null left pointer or an empty block returns before any state changes; a null
// right pointer means mono.
void OptoCL1B::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples < 1)
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (optoHasAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

// Forced inlining gives each wrapper its own copy of the body, compiled for that wrapper's
// instruction set.
[[gnu::always_inline]] inline void OptoCL1B::processBlock (float* left, float* right, int numSamples) noexcept
{
    // The same buffer passed twice counts as mono, otherwise the gain would be applied to it
    // twice.
    const bool stereo = right != nullptr && right != left;

    const float thresholdGoal = thresholdTarget();
    const float ratioGoal = ratioFor (ratio) - 1.0f;
    const float gainGoal = outputGainTarget();
    const float mixGoal = parallel;
    const float k = std::max (kneeDb, 0.1f);
    // Outside select 0 a slower attack also weakens the fast cell: attack 0.5 leaves 0.4 * 0.25 =
    // 0.1, and attack 1 leaves none.
    const float w = select == 0 ? fastWeight : fastWeight * (1.0f - attack) * (1.0f - attack);
    const float a = select == 0 ? aFix : aMan;
    const float trim = dbToGain (-3.0f);
    // Exponents for a 70 ms release and the span to 700 ms. Memory moves between them linearly,
    // reaching the slow end at 10 dB; at 5 dB the time constant is about 127 ms.
    const float eFast = (float) (-1.0 / (0.070 * sampleRate));
    const float eSpan = (float) (-1.0 / (0.700 * sampleRate)) - eFast;

    // The block goes in runs. The colour stage, the side-chain filters and the detector's
    // peak and mean square do not depend on the gain, so they are worked out for the whole
    // run first; only the loop from the detector through the cell back to its own gain goes
    // sample by sample.
    constexpr int maxRun = 64;
    const int channels = stereo ? 2 : 1;
    float coloured[2][maxRun], sides[2][maxRun], levels[maxRun];
    float thresholds[maxRun], ratiosMinusOne[maxRun], gains[maxRun], mixes[maxRun];

    for (int runStart = 0; runStart < numSamples; runStart += maxRun)
    {
        const int n = std::min (maxRun, numSamples - runStart);

        for (int j = 0; j < n; ++j)
        {
            // The smoothers advance per sample, so their glide does not depend on how the host
            // divides the audio into blocks.
            smoothThreshold += (thresholdGoal - smoothThreshold) * c15;
            smoothRatioMinusOne += (ratioGoal - smoothRatioMinusOne) * c15;
            smoothGain += (gainGoal - smoothGain) * c15;
            smoothMix += (mixGoal - smoothMix) * c15;
            thresholds[j] = smoothThreshold;
            ratiosMinusOne[j] = smoothRatioMinusOne;
            gains[j] = smoothGain;
            mixes[j] = smoothMix;
        }

        // The saturation first, side by side; the series covers every argument below 0.5.
        float shaped[2][maxRun];
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = (ch == 0 ? left : right) + runStart;
            float* const out = shaped[ch];
            bool allSmall = true;
            for (int j = 0; j < n; ++j)
            {
                const float u = 0.25f * x[j];
                // The squared term makes the curve asymmetric, which adds an offset that the 5 Hz
                // follower later removes. Dividing by 1.2 * 0.25 afterwards restores unity gain
                // for small signals; an input of 1 comes out near 0.95.
                out[j] = 1.2f * (u - 0.1f * u * u + 0.03f * u * u * u);
                allSmall = allSmall && std::abs (out[j]) < 0.5f;
            }
            // One choice for the whole run keeps branches out of the loops. A single large sample
            // sends the entire run to fastTanh.
            if (allSmall)
            {
                for (int j = 0; j < n; ++j)
                    out[j] = tanhSeries (out[j]) / (1.2f * 0.25f);
            }
            else
            {
                for (int j = 0; j < n; ++j)
                    out[j] = fastTanh (out[j]) / (1.2f * 0.25f);
            }
        }

        // Then the colour and the side-chain filters of both channels side by side in vector
        // lanes, every lane the steps of its channel alone (one channel: its lane is the only one
        // kept). Each state lives in a local for the run; as members, every store to the audio
        // could alias them and would hold them in memory.
        {
            // In mono, shaped[1] is never filled, so index 0 feeds both lanes and the second
            // lane's results are dropped.
            const int second = stereo ? 1 : 0;
            const float* x0 = left + runStart;
            const float* x1 = (stereo ? right : left) + runStart;
            const auto lanes = [second] (const auto& pair) { return FourFloats { pair[0], pair[(size_t) second], 0.0f, 0.0f }; };
            const auto coefficients = [second] (const std::array<HwBiquad, 2>& q, float HwBiquad::*value) { return FourFloats { q[0].*value, q[(size_t) second].*value, 0.0f, 0.0f }; };
            FourFloats dc = lanes (dcLow), env = lanes (envelope), low = lanes (colourLow);
            FourFloats s80a = coefficients (hp80, &HwBiquad::s1), s80b = coefficients (hp80, &HwBiquad::s2);
            FourFloats s220a = coefficients (hp220, &HwBiquad::s1), s220b = coefficients (hp220, &HwBiquad::s2);
            const FourFloats b80[5] { coefficients (hp80, &HwBiquad::b0), coefficients (hp80, &HwBiquad::b1), coefficients (hp80, &HwBiquad::b2),
                                      coefficients (hp80, &HwBiquad::a1), coefficients (hp80, &HwBiquad::a2) };
            const FourFloats b220[5] { coefficients (hp220, &HwBiquad::b0), coefficients (hp220, &HwBiquad::b1), coefficients (hp220, &HwBiquad::b2),
                                       coefficients (hp220, &HwBiquad::a1), coefficients (hp220, &HwBiquad::a2) };
            using FourInts = int __attribute__ ((vector_size (16)));
            // Clearing the sign bit gives the absolute value of each lane.
            const FourInts magnitude = FourInts {} + 0x7fffffff;
            const FourFloats most = FourFloats {} + 0.4f;
            const float* shapedRight = shaped[second];
            for (int j = 0; j < n; ++j)
            {
                const FourFloats y { shaped[0][j], shapedRight[j], 0.0f, 0.0f };
                // Subtracting this 5 Hz follower acts as a high-pass and removes the offset left
                // by the saturation.
                dc += (y - dc) * c5;
                const FourFloats h = y - dc;
                const FourFloats level = (FourFloats) ((FourInts) FourFloats { x0[j], x1[j], 0.0f, 0.0f } & magnitude);
                // The envelope follows the untouched input rather than the saturated signal.
                // Louder input raises the low-passed share, which starts at 0.05 and reaches its
                // limit of 0.4 at an envelope of 1.4.
                env += (level - env) * c30;
                low += (h - low) * cLP;
                // std::min (0.05 + 0.25 env, 0.4), lane by lane.
                const FourFloats share = 0.05f + 0.25f * env;
                // The comparison yields all ones or all zeros per lane, so the masks below select
                // without a branch.
                const FourInts above = most < share;
                const FourFloats amount = (FourFloats) ((above & (FourInts) most) | (~above & (FourInts) share));
                const FourFloats v = h + (low - h) * amount;
                // Both filters run whatever lowcut selects, so their states are current when the
                // selection changes.
                const FourFloats high80 = biquadStep (v, b80[0], b80[1], b80[2], b80[3], b80[4], s80a, s80b);
                const FourFloats high220 = biquadStep (v, b220[0], b220[1], b220[2], b220[3], b220[4], s220a, s220b);
                const FourFloats side = lowcut == 1 ? high80 : lowcut == 2 ? high220 : v;
                coloured[0][j] = v[0];
                coloured[1][j] = v[1];
                sides[0][j] = side[0];
                sides[1][j] = side[1];
            }
            // Only the channels in use are written back; in mono the second channel's state stays
            // untouched.
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto c = (size_t) ch;
                dcLow[c] = dc[ch];
                envelope[c] = env[ch];
                colourLow[c] = low[ch];
                hp80[c].s1 = s80a[ch];
                hp80[c].s2 = s80b[ch];
                hp220[c].s1 = s220a[ch];
                hp220[c].s2 = s220b[ch];
            }
        }
        const float* colouredRight = coloured[stereo ? 1 : 0];
        const float* sideRight = sides[stereo ? 1 : 0];

        float pk = peak, ms = meanSquare;
        for (int j = 0; j < n; ++j)
        {
            const float sl = sides[0][j], sr = sideRight[j];
            // The louder channel drives the shared detector, so both sides get the same reduction
            // and the stereo balance holds.
            const float p = std::max (std::abs (sl), std::abs (sr));
            pk = p > pk ? p : pk * d2;
            ms += (std::max (sl * sl, sr * sr) - ms) * c2;
            // For a steady sine, the square root of 2 times the RMS equals the peak, so both
            // halves agree near its amplitude.
            levels[j] = 0.5f * (1.4142135f * std::sqrt (ms) + pk);
        }
        peak = pk;
        meanSquare = ms;

        float slow = slowCell, fast = fastCell, memory = memoryDb, reduction = gainReductionDb;
        float dGain = detectorGain, gain = cachedGain, gainFor = gainForReductionDb;
        // The -1 set below forces a recompute, since memory is never negative and cannot match it.
        float release = cachedRelease, releaseFor = releaseForMemoryDb;
        // The release's other inputs are the block's constants, the same for every sample.
        if (! (sameBits (eSpan, releaseForSpan) && sameBits (eFast, releaseForFast)))
            releaseFor = -1.0f;

        for (int j = 0; j < n; ++j)
        {
            // dGain still comes from the previous sample, which closes the feedback loop without
            // having to solve for the current gain.
            const float det = levels[j] * dGain;

            float o = 0.0f;
            // Skips the logarithm for near silence: 1e-7 is -140 dB, far below the lowest
            // threshold, so no reduction is due.
            if (det > 1.0e-7f)
            {
                // Inside the 4.5 dB knee the overshoot grows as a square: 0 dB over gives 0.5625,
                // and 2.25 dB over gives exactly 2.25, meeting the straight part.
                const float over = gainToDbByTable (det) - thresholds[j];
                if (over >= 0.5f * k)
                    o = over;
                else if (over > -0.5f * k)
                    o = (over + 0.5f * k) * (over + 0.5f * k) / (2.0f * k);
                // The level is measured after the reduction, hence ratio minus one: at ratio 3, 4
                // dB over asks for 8 dB, which corresponds to an input 12 dB over.
                o *= ratiosMinusOne[j];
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
                // Inverts cellCurve, undoing cellReductionDb: 7.5 dB falls in segment 4 and gives
                // 0.45. Beyond 26 dB the branch above continues the last slope, so 32 dB gives
                // 1.2.
                int seg = 0;
                for (int b = 1; b <= 9; ++b)
                    if (o > cellCurve[b])
                        seg = b;
                drive = ((float) seg + (o - cellCurve[seg]) / (cellCurve[seg + 1] - cellCurve[seg])) * 0.1f;
            }

            // The exponential is evaluated only when the memory's bits have changed.
            if (select != 2 && ! sameBits (memory, releaseFor))
            {
                releaseFor = memory;
                release = std::exp (std::min (memory / std::max (memoryDepthDb, 0.5f), 1.0f) * eSpan + eFast);
            }
            const float releaseCoefficient = select == 2 ? rMan : release;
            const float xt = std::min (drive, 1.0f);
            // The slow cell aims at the drive limited to 1, with the attack coefficient while
            // rising and the release one while falling.
            slow = (slow - xt) * (slow < xt ? a : releaseCoefficient) + xt;

            // The fast cell is pushed only by the drive the slow cell has not reached yet, so it
            // answers onsets and fades as the slow cell catches up.
            const float f = std::min (std::max (drive - slow, 0.0f) * w, 1.0f);
            fast = (fast - f) * (f > fast ? cFa : cFr) + f;
            if (fast < 1.0e-7f)
                fast = 0.0f;
            if (slow < 1.0e-7f)
                slow = 0.0f;

            reduction = cellReductionDb (fast + slow);
            // Memory climbs towards the reduction over 0.5 s and falls over 2 s, so sustained
            // compression releases more slowly than a brief peak.
            memory = (memory - reduction) * (reduction <= memory ? mFall : mRise) + reduction;
            if (memory < 1.0e-6f)
                memory = 0.0f;

            if (! sameBits (reduction, gainFor))
            {
                gainFor = reduction;
                gain = dbToGainByTable (-reduction);
            }
            const float g = gain;
            // This 0.35 ms smoothing affects only the detector; the audio below uses g directly.
            dGain += (g - dGain) * c035;

            const int i = runStart + j;
            const float x0 = left[i];
            // The dry sample must be read before it is overwritten. The trim and output gain apply
            // to dry and wet alike, so even a mix of 0 is 3 dB down before the output gain.
            left[i] = ((coloured[0][j] * g - x0) * mixes[j] + x0) * trim * gains[j];
            if (stereo)
            {
                const float x1 = right[i];
                right[i] = ((colouredRight[j] * g - x1) * mixes[j] + x1) * trim * gains[j];
            }
        }

        slowCell = slow;
        fastCell = fast;
        memoryDb = memory;
        gainReductionDb = reduction;
        detectorGain = dGain;
        cachedGain = gain;
        gainForReductionDb = gainFor;
        // With select 2 no release was computed, so the stored value keeps the inputs it belongs
        // to.
        if (select != 2)
        {
            cachedRelease = release;
            releaseForMemoryDb = releaseFor;
            releaseForSpan = eSpan;
            releaseForFast = eFast;
        }
    }
    flushStates();
}

} // namespace zarvik::dsp::hwcore
