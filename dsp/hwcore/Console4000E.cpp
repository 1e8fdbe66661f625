/*
 * Runs a console strip on one or two channels: line gain, filters and equaliser placed before the
 * dynamics, after them or in their sidechain, compressor and gate, saturation, then fader and
 * trim. For each block, processBlock turns the knobs into targets with computeTargets and
 * targetDesign. Gains and switch weights glide sample by sample, while frequencies, Qs and
 * thresholds move through glideDesign every 16 samples and reach the filters through
 * computeCoefficients. States, detectors and controls live in locals during the loop and are
 * written back after it, so leaving the loop early would lose them.
 */
#include "dsp/hwcore/Console4000E.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DecibelTables.h"
#include "dsp/FastTanh.h"
#include "dsp/DspMath.h"
#include "dsp/SameBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr float drivePreGain = 0.207f;
constexpr float driveBias = 0.04f;       // per 30 dB of drive
constexpr float referenceLevel = 0.3162f;
constexpr float saturatorCompensation = 0.44f;
constexpr float kneeDb = 6.0f;
constexpr float makeUpFactor = 0.5f;
constexpr double outerBellQ = 0.9;
constexpr double smoothingSeconds = 0.015;
constexpr int updateInterval = 16;
constexpr float dbToNeper = 0.115129247f; // ln(10)/20

/** Knob position clamped to 0..1, NaN as 0. */
float position (float k) noexcept { return k >= 0.0f ? std::min (k, 1.0f) : 0.0f; }

float gainOfDb (float db) noexcept { return std::exp (db * dbToNeper); }

template <typename T>
void flushBelow (T& v, T threshold) noexcept
{
    if (std::abs (v) < threshold)
        v = 0;
}

/** Two channels side by side in the lanes of a vector. */
using Pair = double __attribute__ ((vector_size (16)));
using Four = float __attribute__ ((vector_size (16)));

/** One placement's four sections of both channels, the states in lanes: each lane takes the
    same steps as its channel's section alone. */
struct PlacementLanes
{
    Pair s1[4], s2[4];

    // Whether every state is zero, so that a flat equaliser may leave them as they are.
    bool resting = false;

    [[gnu::always_inline]] Pair step (int k, const HwBiquadD& f, Pair x) noexcept
    {
        return biquadStep (x, f.b0, f.b1, f.b2, f.a1, f.a2, s1[k], s2[k]);
    }

    // Compares with exact zero, so a tiny leftover state keeps the equaliser running until the
    // flush at a block's end removes it.
    bool statesAtZero() const noexcept
    {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                if (s1[k][c] != 0.0 || s2[k][c] != 0.0)
                    return false;
        return true;
    }
};
} // namespace

void Console4000E::Placement::clear() noexcept
{
    for (auto& channel : states)
        for (auto& s : channel)
            s.clear();
}

// Gain reduction in dB for a level overDb above the threshold, with a quadratic knee 6 dB wide
// centred on it. With slope 0.75, a level 3 dB below gives 0, the threshold itself 0.75 * 9 / 12 =
// 0.56 dB, and 3 dB above gives 2.25 dB, where the knee meets the straight line.
float Console4000E::staticReduction (float overDb, float slope) noexcept
{
    const float w = std::max (kneeDb, 0.1f);
    if (2.0f * overDb <= -w)
        return 0.0f;
    if (2.0f * overDb < w)
        return slope * (overDb + w * 0.5f) * (overDb + w * 0.5f) / (2.0f * w);
    return slope * overDb;
}

void Console4000E::computeTargets() noexcept
{
    auto& t = controlTarget;
    t[lineGain] = gainOfDb (40.0f * position (line) - 20.0f);
    t[polarity] = phase ? -1.0f : 1.0f;
    // At or below -59.95 dB, or with a NaN, the fader closes to exactly 0; above that its gain is
    // capped at 10 dB. A NaN trim counts as 0 dB.
    t[faderGain] = fader > -59.95f ? gainOfDb (std::min (fader, 10.0f)) : 0.0f;
    t[trimGain] = trim == trim ? gainOfDb (std::clamp (trim, -20.0f, 20.0f)) : 1.0f;
    t[driveDb] = 30.0f * position (drive);
    // The filters have exactly one of three places, and the sidechain switch outranks pre and
    // post; the equaliser has at most one, as eqIn can take it out. The six weights from
    // weightFiltersPre on must be numbered in placement order, since weightFiltersPre + i serves
    // as the weight of placement i.
    t[weightFiltersPre] = ! filtSc && filtPre ? 1.0f : 0.0f;
    t[weightFiltersPost] = ! filtSc && ! filtPre ? 1.0f : 0.0f;
    t[weightFiltersSc] = filtSc ? 1.0f : 0.0f;
    t[weightEqPre] = eqIn && ! eqSc && eqPre ? 1.0f : 0.0f;
    t[weightEqPost] = eqIn && ! eqSc && ! eqPre ? 1.0f : 0.0f;
    t[weightEqSc] = eqIn && eqSc ? 1.0f : 0.0f;
    t[weightHighPass] = position (hpf) >= 0.03f ? 1.0f : 0.0f;
    t[weightLowPass] = position (lpf) >= 0.03f ? 1.0f : 0.0f;
    t[weightComp] = dynIn && compIn ? 1.0f : 0.0f;
    t[weightGate] = dynIn && gateIn ? 1.0f : 0.0f;
    t[weightListen] = listen ? 1.0f : 0.0f;
}

Console4000E::Design Console4000E::targetDesign() noexcept
{
    // A filter switched out keeps its last frequency, so its fade-out runs at that frequency.
    const float hp = position (hpf), lp = position (lpf);
    // Sweeps from 20 to 350 Hz above the switch-off point at 0.03; the low-pass below goes from 12
    // kHz down to 3 kHz.
    if (hp >= 0.03f)
        lastHighPassHz = 20.0f * std::pow (17.5f, (hp - 0.03f) / 0.97f);
    if (lp >= 0.03f)
        lastLowPassHz = 12.0f * std::pow (2.0f, -2.0f * (lp - 0.03f) / 0.97f) * 1000.0f;

    // The ratio is 1 / (1 - knob), so the slope works out as the knob position itself: 0.75 means
    // 4:1, or 0.75 dB of reduction for each dB over. Near the end of the knob, where the division
    // would blow up, the slope is held at 0.999.
    const float ratio = position (compRatio);
    const float oneMinus = 1.0f - ratio;
    float slope = 0.999f;
    if (oneMinus > 0.001f)
    {
        const float r = 1.0f / oneMinus;
        slope = r >= 1000.0f ? 0.999f : 1.0f - 1.0f / r;
    }
    const float threshold = 10.0f - 30.0f * position (compThresh);

    auto gain = [] (float g) { return g == g ? std::clamp (g, -15.0f, 15.0f) : 0.0f; };

    Design d;
    d.hp = lastHighPassHz;
    d.lp = lastLowPassHz;
    // The knobs sweep their bands exponentially: 30 to 450 Hz, 200 to 2500 Hz, 600 to 7000 Hz and
    // 1.5 to 16 kHz.
    d.fLow = 30.0f * std::pow (15.0f, position (lfFreq));
    d.fLowMid = 200.0f * std::pow (12.5f, position (lmfFreq));
    d.fHighMid = 600.0f * std::pow (11.666667f, position (hmfFreq));
    d.fHigh = 1500.0f * std::pow (10.666667f, position (hfFreq));
    d.gLow = gain (lfGain);
    d.gLowMid = gain (lmfGain);
    d.gHighMid = gain (hmfGain);
    d.gHigh = gain (hfGain);
    d.qLow = (float) outerBellQ;
    d.qLowMid = 3.0f * std::pow (0.16666667f, position (lmfQ));
    d.qHighMid = 3.0f * std::pow (0.16666667f, position (hmfQ));
    d.qHigh = (float) outerBellQ;
    // With the threshold at -20 dB and a slope of 0.75 the make-up below comes to 0.5 * 15 = 7.5
    // dB.
    d.threshold = threshold;
    d.slope = slope;
    // Half the static reduction of a 0 dBFS signal is given back.
    d.makeUp = makeUpFactor * staticReduction (-threshold, slope);
    return d;
}

// Moves current the fraction glide of the way to target. Frequencies and Qs move by ratio, so both
// ends must be above zero: halfway from 100 to 400 Hz is 200 Hz. Decibel values and the slope move
// by difference.
void Console4000E::glideDesign() noexcept
{
    const float g = glide;
    auto geometric = [g] (float& c, float t) { c = c * std::exp (g * std::log (t / c)); };
    auto linear = [g] (float& c, float t) { c += g * (t - c); };
    geometric (current.hp, target.hp);
    geometric (current.lp, target.lp);
    geometric (current.fLow, target.fLow);
    geometric (current.fLowMid, target.fLowMid);
    geometric (current.fHighMid, target.fHighMid);
    geometric (current.fHigh, target.fHigh);
    geometric (current.qLow, target.qLow);
    geometric (current.qLowMid, target.qLowMid);
    geometric (current.qHighMid, target.qHighMid);
    geometric (current.qHigh, target.qHigh);
    linear (current.gLow, target.gLow);
    linear (current.gLowMid, target.gLowMid);
    linear (current.gHighMid, target.gHighMid);
    linear (current.gHigh, target.gHigh);
    linear (current.threshold, target.threshold);
    linear (current.slope, target.slope);
    linear (current.makeUp, target.makeUp);
}

void Console4000E::computeCoefficients() noexcept
{
    // Frequencies stop at 0.45 of the rate, below Nyquist: at a rate of 32 kHz the 16 kHz top of
    // the high band becomes 14.4 kHz.
    const double sr = sampleRate, limit = 0.45 * sr;
    const bool black = eqType == 0;
    const double shelfQ = black ? 0.7071 : 0.55;
    // "Black" bells narrow with gain: half the Q at 0 dB, the full Q at 15 dB.
    auto bellQ = [black] (double q, double gain) { return black ? q * (0.5 + 0.5 * std::abs (gain) / 15.0) : q; };
    auto f = [limit] (float hz) { return std::min ((double) hz, limit); };

    highPass.setHighPass (f (current.hp), 0.70710678, sr);
    lowPass.setLowPass (f (current.lp), 0.70710678, sr);
    lowMidBand.setPeak (f (current.fLowMid), bellQ (current.qLowMid, current.gLowMid), current.gLowMid, sr);
    highMidBand.setPeak (f (current.fHighMid), bellQ (current.qHighMid, current.gHighMid), current.gHighMid, sr);
    if (lfBell)
        lowBand.setPeak (f (current.fLow), bellQ (current.qLow, current.gLow), current.gLow, sr);
    else
        lowBand.setLowShelf (f (current.fLow), shelfQ, current.gLow, sr);
    if (hfBell)
        highBand.setPeak (f (current.fHigh), bellQ (current.qHigh, current.gHigh), current.gHigh, sr);
    else
        highBand.setHighShelf (f (current.fHigh), shelfQ, current.gHigh, sr);

    // At 0 dB every band's numerator equals its denominator, so a band whose states rest at
    // zero gives its input back and keeps them at zero.
    const auto passes = [] (const HwBiquadD& b) { return b.b0 == 1.0 && b.b1 == b.a1 && b.b2 == b.a2; };
    equaliserFlat = passes (lowBand) && passes (lowMidBand) && passes (highMidBand) && passes (highBand);
}

void Console4000E::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Both factors have the same 15 ms time constant, one per sample and one per design step. At
    // 48 kHz they are about 0.0014 and 0.022, and because glide is built from updateInterval,
    // another interval keeps the speed.
    smoothing = (float) (1.0 - std::exp (-1.0 / (smoothingSeconds * sampleRate)));
    glide = (float) (1.0 - std::exp (-(double) updateInterval / (smoothingSeconds * sampleRate)));
    gateDetectorRelease = (float) std::exp (-1.0 / (0.005 * sampleRate));
    dcCoefficient = (float) (1.0 - std::exp (-6.0 * pi / sampleRate));
    reset();
}

// Puts the controls and the design straight on their targets, so playback starts without a fade.
// The targets have to be computed before they are copied, and current has to be set before the
// coefficients are built from it.
void Console4000E::reset() noexcept
{
    for (auto& p : placements)
        p.clear();
    detectors = {};
    dcState = {};

    computeTargets();
    control = controlTarget;
    for (int i = 0; i < numPlacements; ++i)
        placements[(size_t) i].active = control[(size_t) (weightFiltersPre + i)] > 0.0f;

    target = targetDesign();
    current = target;
    computeCoefficients();
    designed = current;
    designedSwitches = switchesKey();
    designSettled = false;
    // Forces fresh values on the first sample: the drive in dB is never below 0, so -1 matches no
    // real setting, and a countdown of 0 starts a design step at once.
    cachedDrive = -1.0f;
    countdown = 0;
    compReductionDb = gateReductionDb = 0.0f;
}


#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
const bool consoleHasAvx2 = cpuHasAvx2 (false);
}

/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void Console4000E::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void Console4000E::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

void Console4000E::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (consoleHasAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

// Forced inline so that processAvx2 and processBaseline each compile the loop for their own
// instruction set.
[[gnu::always_inline]] inline void Console4000E::processBlock (float* left, float* right, int numSamples) noexcept
{

    computeTargets();
    target = targetDesign();
    for (int i = 0; i < numPlacements; ++i)
    {
        auto& p = placements[(size_t) i];
        // A placement that comes back into use starts from cleared states, as its old ones belong
        // to earlier audio. One that is still fading out is active and keeps its states.
        if (controlTarget[(size_t) (weightFiltersPre + i)] > 0.0f && ! p.active)
        {
            p.clear();
            p.active = true;
        }
    }

    const float rate = (float) sampleRate;
    // The attack, 0.5 or 10 ms, smooths the reduction itself, while the release, 0.1 to 4 s, is
    // the decay of the level envelope.
    const float attackFactor = 1.0f - std::exp (-1.0f / ((compFast ? 0.0005f : 0.010f) * rate));
    const float compReleaseCoefficient = std::exp (-1.0f / (0.1f * std::pow (40.0f, position (compRelease)) * rate));
    // Mode 0 expands downward, taking off 1 dB for each dB below the threshold. Mode 1 gates with
    // a single threshold. Mode 2 closes 4 dB lower than it opens, holds for 40 ms instead of 20
    // and takes three times the attack.
    const int mode = std::clamp (gateMode, 0, 2);
    const bool gate2 = mode == 2;
    const float gateAttack = std::max ((gateFast ? 0.0001f : 0.0015f) * (gate2 ? 3.0f : 1.0f), 0.00001f);
    const float range = 40.0f * position (gateRange);
    // In dB per sample, so that the full range is crossed in the attack or release time: 40 dB in
    // 1.5 ms at 48 kHz is 0.56 dB a sample. Ranges under 6 dB move at the speed of 6 dB.
    const float openingRate = std::max (6.0f, range) / (gateAttack * rate);
    const float closingRate = std::max (6.0f, range) / (0.1f * std::pow (40.0f, position (gateRelease)) * rate);
    const float gateThreshold = 40.0f * position (gateThresh) - 30.0f;
    const float closingThreshold = gate2 ? gateThreshold - 4.0f : gateThreshold;
    const int holdSamples = (int) std::lround ((gate2 ? 0.040 : 0.020) * sampleRate);

    const bool stereo = right != nullptr && right != left;
    const int numChannels = stereo ? 2 : 1;
    const bool shared = ! stereo || link;

    float blockComp = 0.0f, blockGate = 0.0f;
    const bool fPre = placements[0].active, fPost = placements[1].active, fSc = placements[2].active;
    const bool ePre = placements[3].active, ePost = placements[4].active, eSc = placements[5].active;

    // Both channels run side by side in the lanes of vectors (with one channel the second lane
    // shadows the first and is dropped); the placements' states are locals while the block
    // runs, so that the stores to the audio cannot alias them.
    PlacementLanes lanes[numPlacements];
    for (int i = 0; i < numPlacements; ++i)
        for (int k = 0; k < 4; ++k)
        {
            const auto& st = placements[(size_t) i].states;
            lanes[i].s1[k] = Pair { st[0][(size_t) k].s1, st[1][(size_t) k].s1 };
            lanes[i].s2[k] = Pair { st[0][(size_t) k].s2, st[1][(size_t) k].s2 };
        }
    for (auto& l : lanes)
        l.resting = l.statesAtZero();
    auto& lfPre = lanes[0];
    auto& lfPost = lanes[1];
    auto& lfSc = lanes[2];
    auto& lePre = lanes[3];
    auto& lePost = lanes[4];
    auto& leSc = lanes[5];
    float* const second = stereo ? right : left;

    // The controls glide in a local copy, four to a vector, which the stores to the audio
    // cannot alias.
    static_assert (numControls % 4 == 0);
    Four ctl[numControls / 4], goal[numControls / 4];
    std::memcpy (ctl, control.data(), sizeof (ctl));
    std::memcpy (goal, controlTarget.data(), sizeof (goal));
    const auto at = [&ctl] (int c) { return ctl[c / 4][c % 4]; };
    auto dets = detectors;
    float dc[2] { dcState[0], dcState[1] };

    for (int i = 0; i < numSamples; ++i)
    {
        // countdown carries over between blocks, so design steps come every 16 samples whatever
        // the block size.
        if (countdown <= 0)
        {
            // A glide that left the design where it was does so again towards the same target.
            if (! (designSettled && sameBits (target, settledTarget)))
            {
                // Once a step leaves current unchanged, the logarithms and exponentials are
                // skipped until the target differs.
                const Design before = current;
                glideDesign();
                designSettled = sameBits (before, current);
                settledTarget = target;
            }
            if (designedSwitches != switchesKey() || ! sameBits (designed, current))
            {
                computeCoefficients();
                designed = current;
                designedSwitches = switchesKey();
            }
            countdown = updateInterval;
        }
        --countdown;

        for (int q = 0; q < numControls / 4; ++q)
            ctl[q] += (goal[q] - ctl[q]) * smoothing;

        const double weightHp = at (weightHighPass), weightLp = at (weightLowPass);
        // Both sections run even at weight 0, so their states follow the signal and a filter can
        // fade in without a jump.
        const auto runFilters = [&] (Pair x, PlacementLanes& p) {
            const Pair h = p.step (0, highPass, x);
            const Pair y1 = x + (h - x) * weightHp;
            const Pair l = p.step (1, lowPass, y1);
            return y1 + (l - y1) * weightLp;
        };
        const auto runEqualiser = [&] (Pair x, PlacementLanes& p) {
            // A flat equaliser at rest gives x back to the same number and stays at rest.
            if (equaliserFlat && p.resting)
                return x;
            // Running the bands can leave nonzero states, so the shortcut stays off until the
            // states are checked again at the start of the next block.
            p.resting = false;
            x = p.step (0, lowBand, x);
            x = p.step (1, lowMidBand, x);
            x = p.step (2, highMidBand, x);
            return p.step (3, highBand, x);
        };

        Pair x = Pair { (double) left[i], (double) second[i] } * (double) at (lineGain) * (double) at (polarity);
        if (fPre)
            x += (runFilters (x, lfPre) - x) * (double) at (weightFiltersPre);
        if (ePre)
            x += (runEqualiser (x, lePre) - x) * (double) at (weightEqPre);
        // Main signal and sidechain part here: what happens to sc below reaches the output through
        // the detectors and the listen weight alone.
        const Pair main = x;

        Pair sc = x;
        if (fSc)
            sc += (runFilters (sc, lfSc) - sc) * (double) at (weightFiltersSc);
        if (eSc)
            sc += (runEqualiser (sc, leSc) - sc) * (double) at (weightEqSc);

        float gainDb[2] {};
        const int numDetectors = shared ? 1 : 2;
        for (int dIndex = 0; dIndex < numDetectors; ++dIndex)
        {
            auto& d = dets[(size_t) dIndex];
            const float m = ! shared ? (float) std::abs (sc[dIndex])
                            : stereo ? (float) std::max (std::abs (sc[0]), std::abs (sc[1]))
                                     : (float) std::max (std::abs (sc[0]), 0.0);

            d.compEnvelope = std::max (d.compEnvelope * compReleaseCoefficient, m);
            const float over = gainToDbByTable (d.compEnvelope + 1.0e-12f) - current.threshold;
            const float reduction = staticReduction (over, current.slope);
            // A rise is smoothed by the attack; a fall is taken at once, since the envelope's
            // release already slows it.
            if (reduction > d.reduction)
                d.reduction += (reduction - d.reduction) * attackFactor;
            else
                d.reduction = reduction;

            d.gateEnvelope = std::max (d.gateEnvelope * gateDetectorRelease, m);
            const float level = gainToDbByTable (d.gateEnvelope + 1.0e-12f);
            float gateTarget;
            if (mode == 0)
                gateTarget = std::max (std::min (level - gateThreshold, 0.0f), -range);
            else if (level > gateThreshold)
            {
                d.gateOpen = true;
                d.hold = holdSamples;
                gateTarget = 0.0f;
            }
            else if (level > closingThreshold)
            {
                // Between the two thresholds an open gate stays open and renews its hold, while a
                // closed one stays closed. Only mode 2 gets here, as the thresholds are equal in
                // mode 1.
                if (d.gateOpen)
                    d.hold = holdSamples;
                gateTarget = d.gateOpen ? 0.0f : -range;
            }
            else if (! d.gateOpen)
                gateTarget = -range;
            else if (d.hold-- > 1)
                gateTarget = 0.0f;
            else
            {
                // With hold at 3, two samples below the threshold still pass and the third closes
                // the gate.
                d.gateOpen = false;
                gateTarget = -range;
            }

            if (d.gateGainDb < gateTarget)
                d.gateGainDb = std::min (d.gateGainDb + openingRate, gateTarget);
            else
                d.gateGainDb = std::max (d.gateGainDb - closingRate, gateTarget);

            // The make-up fades together with the reduction, so switching the compressor out
            // removes both.
            gainDb[dIndex] = (current.makeUp - d.reduction) * at (weightComp) + d.gateGainDb * at (weightGate);
            blockComp = std::max (blockComp, d.reduction * at (weightComp));
            blockGate = std::max (blockGate, -d.gateGainDb * at (weightGate));
        }

        const float driveNow = at (driveDb);
        if (! sameBits (driveNow, cachedDrive))
        {
            cachedDrive = driveNow;
            driveGain = gainOfDb (driveNow) * drivePreGain;
            driveOffset = driveNow / 30.0f * driveBias;
            driveTanhOffset = fastTanh (driveOffset);
            const float a = driveGain * referenceLevel;
            // Scales the saturator so that an input at referenceLevel, about -10 dBFS, would come
            // out at the same level. The second factor grows as the curve bends and so lowers the
            // output at high drive. The 1.0e-6 bounds keep the divisors above zero.
            driveNorm = referenceLevel
                        / (std::max (fastTanh (driveOffset + a) - driveTanhOffset, 1.0e-6f)
                           * (1.0f + saturatorCompensation * (1.0f - fastTanh (a) / std::max (a, 1.0e-6f))));
        }
        const float g = driveGain, b = driveOffset, t0 = driveTanhOffset, norm = driveNorm;
        const float firstGain = dbToGainByTable (gainDb[0]);
        const float secondGain = shared ? firstGain : dbToGainByTable (gainDb[1]);

        // After the dynamics the equaliser runs before the filters, the reverse of the order
        // before them.
        Pair y = main * Pair { (double) firstGain, (double) secondGain };
        if (ePost)
            y += (runEqualiser (y, lePost) - y) * (double) at (weightEqPost);
        if (fPost)
            y += (runFilters (y, lfPost) - y) * (double) at (weightFiltersPost);

        float* io[2] { left, right };
        for (int c = 0; c < numChannels; ++c)
        {
            // Subtracting t0 makes silence give 0 in spite of the bias. The slow follower then
            // takes out the offset that the lopsided curve adds to a signal.
            float t = (fastTanh ((float) y[c] * g + b) - t0) * norm;
            dc[c] += (t - dc[c]) * dcCoefficient;
            t -= dc[c];
            const float out = t + ((float) sc[c] - t) * at (weightListen);
            io[c][i] = out * at (faderGain) * at (trimGain);
        }
    }

    std::memcpy (control.data(), ctl, sizeof (ctl));
    detectors = dets;
    dcState = { dc[0], dc[1] };

    for (int i = 0; i < numPlacements; ++i)
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < 4; ++k)
            {
                auto& st = placements[(size_t) i].states[(size_t) c][(size_t) k];
                st.s1 = lanes[i].s1[k][c];
                st.s2 = lanes[i].s2[k][c];
            }

    compReductionDb = blockComp;
    gateReductionDb = blockGate;

    // Exact zeros let the next block find a flat equaliser at rest, and decaying states stay out
    // of the slow denormal range.
    for (auto& p : placements)
        for (auto& channel : p.states)
            for (auto& s : channel)
                s.flush (1.0e-25);
    for (auto& d : detectors)
    {
        flushBelow (d.compEnvelope, 1.0e-15f);
        flushBelow (d.gateEnvelope, 1.0e-15f);
        flushBelow (d.reduction, 1.0e-9f);
    }
    for (auto& z : dcState)
        flushBelow (z, 1.0e-20f);
    // A gliding weight nears 0 without landing on it, so below 1.0e-6 it is set to 0; starting
    // from 1 that takes about 14 time constants, some 0.2 s.
    for (int w = weightFiltersPre; w <= weightListen; ++w)
        if (controlTarget[(size_t) w] == 0.0f && control[(size_t) w] < 1.0e-6f)
            control[(size_t) w] = 0.0f;
    // A placement stops running only when its weight has faded out completely, so switching it off
    // does not cut the sound short.
    for (int i = 0; i < numPlacements; ++i)
        if (control[(size_t) (weightFiltersPre + i)] == 0.0f && controlTarget[(size_t) (weightFiltersPre + i)] == 0.0f)
            placements[(size_t) i].active = false;
}

} // namespace zarvik::dsp::hwcore
