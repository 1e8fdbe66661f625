/*
 * Compresses one or two channels with a shared gain, then colours them with saturation. For each
 * sample the input gain feeds both a filtered peak detector and the audio path; the detected level
 * goes through the ratio table to a reduction in dB, whose smoothed value sets the gain and also
 * the drive of the distortion stages. prepare must run before process, because the smoothing rates
 * start at zero. Settings are read once per block and glide to their targets, while attack and
 * release change only through their recompute methods.
 */
#include "dsp/hwcore/Distress.h"
#include "dsp/CpuFeatures.h"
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

using Lanes = float __attribute__ ((vector_size (16)));
using LaneMask = int __attribute__ ((vector_size (16)));

/** |x| in each lane. */
inline Lanes lanesAbs (Lanes x) noexcept
{
    return (Lanes) ((LaneMask) x & LaneMask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}

/** std::max (a, b) in each lane: b where a < b, else a. */
inline Lanes lanesMax (Lanes a, Lanes b) noexcept
{
    const LaneMask less = a < b;
    return (Lanes) (((LaneMask) b & less) | ((LaneMask) a & ~less));
}

/** A biquad of both channels, one coefficient set and each channel's states in the lanes. */
struct BiquadLanes
{
    Lanes b0, b1, b2, a1, a2, s1, s2;

    Lanes process (Lanes x) noexcept { return biquadStep (x, b0, b1, b2, a1, a2, s1, s2); }

    void storeTo (std::array<HwBiquad, 2>& f) const noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            f[(size_t) c].s1 = s1[c];
            f[(size_t) c].s2 = s2[c];
        }
    }
};

void flush (float& v) noexcept
{
    if (std::abs (v) < 1.0e-20f)
        v = 0.0f;
}

/** Reduction in dB for a level `over` dB above the row's threshold, knee applied. */
float reductionFor (float overDb, const RatioRow& row) noexcept
{
    // The knee replaces the corner at the threshold with a parabola that meets 0 at -k/2 and l
    // itself at +k/2, so the curve has no step. The minimum of 0.1 keeps the division finite.
    const float k = std::max (row.kneeDb, 0.1f);
    float l = overDb;
    if (l < -0.5f * k)
        l = 0.0f;
    else if (l < 0.5f * k)
        l = (l + 0.5f * k) * (l + 0.5f * k) / (2.0f * k);

    const float e = row.linear, f = row.quadratic;
    // b is the excess at which the slope e + 2 * f * l reaches slopeLimit; past it the curve goes
    // on as a straight line. The 2:1 row gives 0.4549 / 0.0142, about 32 dB, so a level of -10 dB,
    // 13.044 dB over, stays below b and yields 6.91 + 1.21 = 8.12 dB.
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
    // The knob sweeps the time geometrically: 4.8 gives 0.05 * 600^0.48, about 1.08 ms. The time
    // constant is at least one sample, a floor that matters only at rates below 20 kHz.
    attackMs = 0.05 * std::pow (30.0 / 0.05, attack / 10.0);
    attackCoefficient = (float) std::exp (-1.0 / (std::max (1.0 / sampleRate, attackMs * 0.001) * sampleRate));
}

void Distress::recomputeRelease() noexcept
{
    const double r = release / 10.0;
    // The exponent is quadratic in the knob, so the time grows faster towards the top: 4.8 gives
    // exp (4.633), about 103 ms.
    releaseMs = std::exp (4.127 + 0.165 * r + 1.854 * r * r);
    releaseCoefficient = (float) std::exp (-1.0 / (releaseMs * 0.001 * sampleRate));
}

// The coefficients depend on the rate, so it is stored first, and the reset comes last to start
// the newly designed filters from silence.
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

// Leaves settings and coefficients alone. The smoothed values jump to their targets, so the next
// block does not fade from old ones.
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
    // Switch positions become amounts of 0 or 1, which process can crossfade. Input 5 gives 0 dB;
    // output 6 gives 2.4 + 2.2 = 4.6 dB.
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
const bool distressHasAvx2 = cpuHasAvx2 (false);
}

/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void Distress::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void Distress::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

void Distress::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (distressHasAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

// Forced inlining puts this body into each caller, where it is compiled for that caller's
// instruction set; an ordinary call would run baseline code from both.
[[gnu::always_inline]] inline void Distress::processBlock (float* left, float* right, int numSamples) noexcept
{
    const bool stereo = right != nullptr && right != left;

    const auto t = computeTargets();
    const int ratioIndex = std::clamp (ratio, 0, nukeIndex);
    const auto& row = ratioTable[ratioIndex];

    static const float tanhBias = fastTanh (0.3f);
    const float dist2Slope = 1.0f - tanhBias * tanhBias;
    const float dist3Lift = dbToGain (1.5f) - 1.0f;

    // Both channels side by side in the lanes of a vector (the second a copy of the first for one
    // channel), every lane the same steps as one channel on its own; every state the block
    // carries is a local, which the stores to the audio cannot alias.
    const auto pair = [] (const std::array<float, 2>& v) { return Lanes { v[0], v[1], 0.0f, 0.0f }; };
    const auto filterLanes = [&pair] (const std::array<HwBiquad, 2>& f) {
        return BiquadLanes { Lanes { f[0].b0, f[0].b0, 0.0f, 0.0f }, Lanes { f[0].b1, f[0].b1, 0.0f, 0.0f },
                             Lanes { f[0].b2, f[0].b2, 0.0f, 0.0f }, Lanes { f[0].a1, f[0].a1, 0.0f, 0.0f },
                             Lanes { f[0].a2, f[0].a2, 0.0f, 0.0f }, pair ({ f[0].s1, f[1].s1 }), pair ({ f[0].s2, f[1].s2 }) };
    };
    BiquadLanes hpLanes = filterLanes (highPass), bandLanes = filterLanes (bandBoost), lpLanes = filterLanes (lowPass);
    Lanes averages = pair (average), lows = pair (lowTracker), nukeLows = pair (nukeLowPass), dcs = pair (dcTracker);
    const bool useHp = detectorHp, useBand = detectorBand, useLp = ratioIndex == nukeIndex;
    const float smooth = smoothing, averageRate = levelAverage, lowRate = lf250, nukeRate = lp7k, dcRate = dcCoefficient;
    const float attackRate = attackCoefficient, releaseRate = releaseCoefficient;
    const int holdFor = holdLength;
    float peakNow = peak, envelopeNow = envelope;
    int hold = holdCounter;
    float gainIn = inputGain, gainOut = outputGain, mixNow = mixSmoothed, dist2Now = dist2, dist3Now = dist3, nukeNow = nuke;

    for (int i = 0; i < numSamples; ++i)
    {
        gainIn += (t.inputGain - gainIn) * smooth;
        gainOut += (t.outputGain - gainOut) * smooth;
        mixNow += (t.mix - mixNow) * smooth;
        dist2Now += (t.dist2 - dist2Now) * smooth;
        dist3Now += (t.dist3 - dist3Now) * smooth;
        nukeNow += (t.nuke - nukeNow) * smooth;

        const Lanes dry { left[i], stereo ? right[i] : left[i], 0.0f, 0.0f };
        const Lanes sides = gainIn * dry;

        // All three filters run whether selected or not, so their states follow the signal and
        // switching one in does not start from stale memory.
        Lanes s = sides;
        const Lanes hp = hpLanes.process (s);
        if (useHp)
            s = hp;
        const Lanes band = bandLanes.process (s);
        if (useBand)
            s = band;
        const Lanes lp = lpLanes.process (s);
        if (useLp)
            s = lp;
        // The louder channel sets the reduction for both, which keeps the stereo balance. std::max
        // keeps its first argument against a NaN, so such a sample reads as 0.
        const float detected = std::max (std::max (0.0f, std::abs (s[0])), std::abs (s[1]));

        // The peak rises at once, stays for holdFor samples, then drops straight to the current
        // level. This bridges the dips between the peaks of a wave, 0.5 ms apart for a 1 kHz tone.
        if (detected >= peakNow)
        {
            peakNow = detected;
            hold = holdFor;
        }
        else if (hold > 0)
            --hold;
        else
            peakNow = detected;

        float target = 0.0f;
        // Silence has no finite level in dB, so a tiny peak skips the conversion.
        if (ratioIndex != 0 && peakNow > 1.0e-7f)
            target = reductionFor (gainToDbByTable (peakNow) - row.thresholdDb, row);

        envelopeNow = target + (envelopeNow - target) * (target > envelopeNow ? attackRate : releaseRate);
        if (envelopeNow < 1.0e-6f)
            envelopeNow = 0.0f;
        const float m = dbToGainByTable (-envelopeNow);

        const float n = 1.0f + 3.0f * nukeNow;
        // Drive rises with compression: 10 dB of reduction gives o = 2.5, or 3.75 in full Nuke.
        const float o = (1.0f + 0.5f * nukeNow) * (1.0f + 0.15f * envelopeNow);
        const float p = 0.226f * o;
        const float q = 1.08f * o;

        const Lanes x = sides * m;
        const Lanes magnitude = lanesAbs (x);
        averages += (magnitude - averages) * averageRate;
        // A steady sine has a mean magnitude of 2/pi of its peak, so the average times pi/2
        // recovers the peak and the added harmonics keep their proportion as the level changes.
        // The half-magnitude term limits norm to 2 on sudden jumps, and the floor prevents 0 / 0
        // in silence and in the two unused lanes.
        const Lanes norm = x / lanesMax (lanesMax (magnitude * 0.5f, averages * 1.5707963f), Lanes { 0.00001f, 0.00001f, 0.00001f, 0.00001f });
        Lanes v = x + n * (0.00303f * x * norm - 0.0025f * x * norm * norm);

        if (dist2Now > 0.0001f)
            for (int c = 0; c < 2; ++c)
            {
                // The bias makes the curve asymmetric, which adds even harmonics. Subtracting the
                // offset and dividing by slope and drive leaves small signals at about unity gain.
                const float u = fastTanh (p * v[c] + 0.3f);
                v[c] += dist2Now * ((u - tanhBias) / dist2Slope / p - v[c]);
            }
        if (dist3Now > 0.0001f)
        {
            Lanes u {};
            for (int c = 0; c < 2; ++c)
                u[c] = fastTanh (q * v[c]) / q;
            // lows holds the part below about 250 Hz; adding it times dist3Lift raises that part
            // by 1.5 dB.
            lows += (u - lows) * lowRate;
            v += dist3Now * (lows * dist3Lift + u - v);
        }
        else
        {
            // Keeps the tracker following the signal while the stage is off, so it is settled when
            // the stage fades in.
            lows += (v - lows) * lowRate;
        }

        nukeLows += (v - nukeLows) * nukeRate;
        v += (nukeLows - v) * nukeNow;

        // A slow average follows the offset that the asymmetric stages create, and subtracting it
        // acts as a 5 Hz high-pass.
        dcs += (v - dcs) * dcRate;
        Lanes z = (v - dcs) * gainOut;
        // Up to clipKnee a sample passes unchanged; beyond it the excess bends smoothly. A sample
        // of 1.0 has an excess of 0.363 and comes out at about 0.84.
        for (int c = 0; c < 2; ++c)
            if (std::abs (z[c]) > clipKnee)
                z[c] = std::copysign (clipKnee + clipSpan * fastTanh ((std::abs (z[c]) - clipKnee) / clipSpan), z[c]);

        const Lanes out = dry + (z - dry) * mixNow;
        left[i] = out[0];
        if (stereo)
            right[i] = out[1];
    }

    inputGain = gainIn;
    outputGain = gainOut;
    mixSmoothed = mixNow;
    dist2 = dist2Now;
    dist3 = dist3Now;
    nuke = nukeNow;
    peak = peakNow;
    envelope = envelopeNow;
    holdCounter = hold;
    hpLanes.storeTo (highPass);
    bandLanes.storeTo (bandBoost);
    lpLanes.storeTo (lowPass);
    // With one channel the second lane of the output stage only shadowed the first: its
    // trackers keep what they held.
    const int written = stereo ? 2 : 1;
    for (int c = 0; c < written; ++c)
    {
        average[(size_t) c] = averages[c];
        lowTracker[(size_t) c] = lows[c];
        nukeLowPass[(size_t) c] = nukeLows[c];
        dcTracker[(size_t) c] = dcs[c];
    }

    for (auto* bank : { &highPass, &bandBoost, &lowPass })
        for (auto& f : *bank)
            f.flush();
    for (auto* tracker : { &average, &lowTracker, &nukeLowPass, &dcTracker })
        for (auto& v : *tracker)
            flush (v);
    // The envelope needs no flush, as the loop already cuts it to zero below 1.0e-6.
    flush (peak);
}

} // namespace zarvik::dsp::hwcore
