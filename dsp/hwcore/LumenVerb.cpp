#include "dsp/hwcore/LumenVerb.h"
#include "dsp/hwcore/FourLanes.h"
#include "dsp/CpuFeatures.h"
#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double colourLowPassHz[3] { 6500.0, 10000.0, 19000.0 };
constexpr float colourDriveAmount[3] { 0.6f, 0.15f, 0.0f };
constexpr double colourTreble[3] { 0.8, 0.92, 1.0 };

constexpr double preDelayPointsMs[5] { 11.8, 29.0, 109.0, 266.0, 509.0 };
constexpr double decayPointsSeconds[5] { 0.1, 1.43, 7.8, 16.3, 16.9 };

constexpr double diffuserMs[2][6] {
    { 3.1, 4.7, 6.3, 8.9, 11.3, 14.9 },
    { 3.3, 4.9, 6.7, 9.1, 11.9, 14.3 },
};
constexpr double lineBaseMs[16] { 20.3, 23.7, 27.1, 29.9, 33.7, 37.1, 41.9, 44.3,
                                  47.3, 51.1, 53.9, 59.7, 63.1, 67.1, 71.9, 79.3 };
constexpr double lineAllpassMs[16] { 1.7, 2.3, 2.9, 3.1, 3.7, 4.1, 4.3, 4.7,
                                     1.9, 2.1, 2.7, 3.3, 3.9, 4.4, 4.9, 5.3 };

constexpr float signsA[16] { 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, -1 };
constexpr float signsB[16] { 1, 1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1 };

int allpassLength (double ms, double rate) noexcept
{
    return std::max (3, (int) std::lround (ms * 0.001 * rate));
}

/** Geometric interpolation between five points at knob positions 0, 0.25, 0.5, 0.75 and 1. */
double curve (const double (&points)[5], float knob) noexcept
{
    const double x = limitNaNLow ((double) knob, 0.0, 1.0) * 4.0;
    const int i = std::min ((int) x, 3);
    const double t = x - i;
    return std::exp (std::log (points[i]) + (std::log (points[i + 1]) - std::log (points[i])) * t);
}

using Lanes = float __attribute__ ((vector_size (16)));
using Pair = double __attribute__ ((vector_size (16)));
using PairMask = long long __attribute__ ((vector_size (16)));
using IndexPair = int __attribute__ ((vector_size (8)));
using FloatPair = float __attribute__ ((vector_size (8)));

inline Pair select (PairMask m, Pair a, Pair b) noexcept
{
    return (Pair) (((PairMask) a & m) | ((PairMask) b & ~m));
}

/** sin (2 pi x) for x in 0..1 turns in each lane, within 1e-11 of std::sin: folded onto a
    quarter turn and evaluated by the shared series, with selects instead of branches. */
inline Pair sineOfTurns (Pair x) noexcept
{
    const Pair one { 1.0, 1.0 }, half { 0.5, 0.5 }, quarter { 0.25, 0.25 };
    Pair t = select (x > half, x - one, x);            // -0.5 .. 0.5
    t = select (t > quarter, half - t, t);              // -0.5 .. 0.25
    t = select (t < -quarter, -half - t, t);            // -0.25 .. 0.25
    return sinSeries (twoPi * t);
}

/** What the read-position pass of a chunk needs: the lines' fixed offsets and lengths as
    doubles, one after another, and the limits. */
struct PositionPass
{
    static constexpr int lines = LumenVerb::numLines;
    static constexpr int most = 64; // the longest chunk
    double cosines[lines], sines[lines], lengths[lines];
    double step, depth, lowest, highest, size;
    int writePos, mask, count;
};

// These take and give vectors by reference: passed by value, a vector wider than the baseline
// would change the calling convention between the two builds of the pass.
template <typename V>
[[gnu::always_inline]] inline void splat (V& v, double x) noexcept
{
    for (size_t i = 0; i < sizeof (V) / sizeof (double); ++i)
        v[i] = x;
}

/** m ? a : b in each lane, into `out`. */
template <typename V, typename M>
[[gnu::always_inline]] inline void choose (V& out, const M& m, const V& a, const V& b) noexcept
{
    out = (V) (((M) a & m) | ((M) b & ~m));
}

/** Each sample's read positions, the sixteen lines of a sample side by side, `V` holding as
    many lines as it has doubles: the whole tap before each read and its fraction. One
    oscillator and the lines' fixed offsets give every line's sine, sin (a + b) = sin a cos b +
    cos a sin b; the limits are left out where no line can reach them. The same operations in
    the same order whatever the width of `V`, so the same numbers. */
template <typename V, typename Whole, typename Fraction, bool mayClamp>
[[gnu::always_inline]] inline void findPositions (const PositionPass& pass, double& phase, int (*at)[PositionPass::lines], float (*frac)[PositionPass::lines]) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (double));
    constexpr int groups = PositionPass::lines / width;
    static_assert (sizeof (Whole) == width * sizeof (int) && sizeof (Fraction) == width * sizeof (float));
    V cosines[groups], sines[groups], lengths[groups];
    for (int g = 0; g < groups; ++g)
    {
        std::memcpy (&cosines[g], pass.cosines + g * width, sizeof (V));
        std::memcpy (&sines[g], pass.sines + g * width, sizeof (V));
        std::memcpy (&lengths[g], pass.lengths + g * width, sizeof (V));
    }
    V lowest, highest, zero, size, depth;
    splat (lowest, pass.lowest);
    splat (highest, pass.highest);
    splat (zero, 0.0);
    splat (size, pass.size);
    splat (depth, pass.depth);
    // Locals, which the stores to the positions cannot alias.
    const double step = pass.step;
    const int count = pass.count, writePos = pass.writePos, mask = pass.mask;
    // The oscillator's turns first, then their sines and cosines, so that the series of one
    // sample need not wait for the turn of the one before.
    Pair turns[PositionPass::most];
    double turn = phase;
    for (int j = 0; j < count; ++j)
    {
        turn += step;
        turn = turn >= 1.0 ? turn - 1.0 : turn;
        turns[j] = Pair { turn, turn >= 0.75 ? turn - 0.75 : turn + 0.25 };
    }
    for (int j = 0; j < count; ++j)
        turns[j] = sineOfTurns (turns[j]);
    for (int j = 0; j < count; ++j)
    {
        V s, c, writeAt;
        splat (s, turns[j][0]);
        splat (c, turns[j][1]);
        splat (writeAt, (double) ((writePos + j) & mask));
        for (int g = 0; g < groups; ++g)
        {
            const V w = s * cosines[g] + c * sines[g];
            V delay = w * depth + lengths[g];
            if constexpr (mayClamp)
            {
                V below;
                choose (below, delay < highest, delay, highest);
                choose (delay, delay > lowest, below, lowest);
            }
            V position = writeAt - delay;
            const V wrapped = position + size;
            choose (position, position < zero, wrapped, position); // the delay is shorter than the line
            const Whole whole = __builtin_convertvector (position, Whole);
            const V rest = position - __builtin_convertvector (whole, V);
            std::memcpy (&at[j][g * width], &whole, sizeof (whole));
            const Fraction restFloat = __builtin_convertvector (rest, Fraction);
            std::memcpy (&frac[j][g * width], &restFloat, sizeof (restFloat));
        }
    }
    phase = turn;
}

void findPositionsInPairs (const PositionPass& pass, bool mayClamp, double& phase, int (*at)[PositionPass::lines], float (*frac)[PositionPass::lines]) noexcept
{
    if (mayClamp)
        findPositions<Pair, IndexPair, FloatPair, true> (pass, phase, at, frac);
    else
        findPositions<Pair, IndexPair, FloatPair, false> (pass, phase, at, frac);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
using Quad = double __attribute__ ((vector_size (32)));
using IndexQuad = int __attribute__ ((vector_size (16)));
using FloatQuad = float __attribute__ ((vector_size (16)));

/** The same pass four lines to a vector, where the processor has AVX2 (no fused multiply-add,
    so the same numbers). */
__attribute__ ((target ("avx2"))) void findPositionsInQuads (const PositionPass& pass, bool mayClamp, double& phase, int (*at)[PositionPass::lines], float (*frac)[PositionPass::lines]) noexcept
{
    if (mayClamp)
        findPositions<Quad, IndexQuad, FloatQuad, true> (pass, phase, at, frac);
    else
        findPositions<Quad, IndexQuad, FloatQuad, false> (pass, phase, at, frac);
}

const bool positionsHaveAvx2 = cpuHasAvx2 (false); // and for the all-passes and the whole block
#endif

/** Copies a short run in vector moves, without a call. */
inline void copySamples (float* __restrict to, const float* __restrict from, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Lanes v;
        std::memcpy (&v, from + i, sizeof (Lanes));
        std::memcpy (to + i, &v, sizeof (Lanes));
    }
    for (; i < count; ++i)
        to[i] = from[i];
}

/** The sixteen-point Hadamard butterflies in four lanes: the first two stages within each group
    of four, the last two across the groups. Each output is the same sum as the stage-by-stage
    loop's, in the same order (a - b taken as a + (-b), which is the same number). */
[[gnu::always_inline]] inline void hadamard16 (Lanes (&g)[4]) noexcept
{
    const Lanes alternate { 1.0f, -1.0f, 1.0f, -1.0f }, pairs { 1.0f, 1.0f, -1.0f, -1.0f };
    for (auto& v : g)
    {
        v = __builtin_shufflevector (v, v, 0, 0, 2, 2) + __builtin_shufflevector (v, v, 1, 1, 3, 3) * alternate;
        v = __builtin_shufflevector (v, v, 0, 1, 0, 1) + __builtin_shufflevector (v, v, 2, 3, 2, 3) * pairs;
    }
    for (int a = 0; a < 4; a += 2)
    {
        const Lanes p = g[a], q = g[a + 1];
        g[a] = p + q;
        g[a + 1] = p - q;
    }
    for (int a = 0; a < 2; ++a)
    {
        const Lanes p = g[a], q = g[a + 2];
        g[a] = p + q;
        g[a + 2] = p - q;
    }
}
} // namespace

const std::array<LumenVerb::Mode, 12> LumenVerb::modes { {
    { "Concert Hall", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f, 0 },
    { "Bright Hall", 0.92f, 0.85f, 1.45f, 0.8f, 1.1f, 0.9f, 0.95f, 0.9f, 1.0f, 0.3f, 0 },
    { "Grand Hall", 1.35f, 1.6f, 0.9f, 1.05f, 0.8f, 1.1f, 1.05f, 1.05f, 1.1f, 0.18f, 0 },
    { "Cathedral", 1.45f, 2.4f, 0.7f, 1.15f, 0.6f, 1.3f, 1.1f, 1.1f, 1.15f, 0.1f, 0 },
    { "Chamber", 0.62f, 0.55f, 1.05f, 0.95f, 1.3f, 0.7f, 0.85f, 0.85f, 0.85f, 0.4f, 1 },
    { "Studio Room", 0.45f, 0.3f, 1.1f, 0.85f, 1.5f, 0.5f, 0.75f, 0.7f, 0.8f, 0.55f, 1 },
    { "Plate", 0.55f, 0.75f, 1.3f, 0.7f, 1.2f, 0.6f, 1.15f, 1.2f, 0.95f, 0.15f, 2 },
    { "Vocal Plate", 0.5f, 0.6f, 1.2f, 0.65f, 1.4f, 0.8f, 1.1f, 1.15f, 0.95f, 0.2f, 2 },
    { "Ambience", 0.4f, 0.22f, 1.0f, 0.8f, 1.6f, 0.4f, 0.7f, 0.6f, 0.7f, 0.7f, 1 },
    { "Dark Vault", 1.2f, 1.4f, 0.45f, 1.35f, 0.7f, 1.2f, 1.0f, 1.0f, 1.05f, 0.15f, 0 },
    { "Cloud", 1.3f, 2.0f, 1.1f, 1.0f, 0.5f, 2.2f, 1.2f, 1.25f, 1.2f, 0.05f, 0 },
    { "Nebula", 1.4f, 3.0f, 0.95f, 1.1f, 0.35f, 3.0f, 1.25f, 1.3f, 1.25f, 0.02f, 0 },
} };

//==============================================================================
void LumenVerb::Buffer::allocate (int minimumSize)
{
    data.assign ((size_t) juce::nextPowerOfTwo (minimumSize), 0.0f);
    mask = (int) data.size() - 1;
}

void LumenVerb::Buffer::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
}

namespace
{
/** An all-pass over a run of samples in place, on a delay of `length` in a ring of `mask + 1`
    written at `pos`: in pieces no longer than the delay, so that each piece reads only what
    earlier pieces wrote and runs in vector lanes. Returns the new write position. */
[[gnu::always_inline]] inline int allpassPieces (float* d, int mask, int pos, int length, float* x, int count, float g) noexcept
{
    const int size = mask + 1;
    for (int done = 0; done < count;)
    {
        const int readPos = (pos - length) & mask;
        const int piece = std::min ({ count - done, length, size - pos, size - readPos });
        // The piece writes [pos, pos + piece) and reads [readPos, readPos + piece): never the same
        // samples, because the piece is no longer than the delay.
        const float* __restrict in = d + readPos;
        float* __restrict out = d + pos;
        float* __restrict io = x + done;
        for (int j = 0; j < piece; ++j)
        {
            const float delayed = in[j];
            const float v = io[j] + g * delayed;
            out[j] = v;
            io[j] = delayed - g * v;
        }
        pos = (pos + piece) & mask;
        done += piece;
    }
    return pos;
}

int allpassInPiecesBaseline (float* d, int mask, int pos, int length, float* x, int count, float g) noexcept
{
    return allpassPieces (d, mask, pos, length, x, count, g);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** The same eight samples to a vector where the processor has AVX2 (no fused multiply-add, so
    the same numbers). */
__attribute__ ((target ("avx2"))) int allpassInPiecesAvx2 (float* d, int mask, int pos, int length, float* x, int count, float g) noexcept
{
    return allpassPieces (d, mask, pos, length, x, count, g);
}
#endif

inline int allpassInPieces (float* d, int mask, int pos, int length, float* x, int count, float g) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (positionsHaveAvx2)
        return allpassInPiecesAvx2 (d, mask, pos, length, x, count, g);
#endif
    return allpassInPiecesBaseline (d, mask, pos, length, x, count, g);
}
} // namespace

void LumenVerb::Allpass::processRun (float* x, int count, float g) noexcept
{
    pos = allpassInPieces (buffer.data.data(), buffer.mask, pos, length, x, count, g);
}

//==============================================================================
void LumenVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double r = sampleRate;

    for (auto& p : preDelay)
        p.allocate ((int) (0.52 * r) + 8);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 6; ++s)
        {
            auto& a = inputDiffusers[ch][s];
            a.length = allpassLength (diffuserMs[ch][s], r);
            a.buffer.allocate (a.length + 2);
        }
    for (int k = 0; k < numLines; ++k)
    {
        lines[k].allocate ((int) (0.23797 * r) + 16);
        lines[k].data.resize (lines[k].data.size() + lineGuard);
        auto& a = lineAllpasses[k];
        a.length = allpassLength (lineAllpassMs[k], r);
        a.buffer.allocate (a.length + 2);
        offsetSin[k] = std::sin (twoPi * k / 16.0);
        offsetCos[k] = std::cos (twoPi * k / 16.0);
    }
    oscPhase = 0.0;
    lineMask = lines[0].mask;
    for (auto& a : attackBuffer)
        a.allocate ((int) (0.056 * r) + 4);

    dirty = true;
    updateCoefficients();
    reset();
}

int LumenVerb::lineLimit() const noexcept
{
    return lineMask - (int) (0.004 * sampleRate) - 8;
}

LumenVerb::Snapshot LumenVerb::snapshot() const noexcept
{
    return { { predelay, decay, size, attack, bassMult, bassXover, hiShelf, hiFreq, earlyDiff, lateDiff,
               modRate, modDepth, hiCut, loCut },
             color, mode };
}

void LumenVerb::updateCoefficients() noexcept
{
    const double r = sampleRate;
    const auto& m = modes[(size_t) std::clamp (mode, 0, 11)];
    const int c = std::clamp (color, 0, 2);

    colourCoeff = (float) (1.0 - std::exp (-twoPi * std::min (colourLowPassHz[c], 0.45 * r) / r));
    colourDrive = colourDriveAmount[c];

    const double preMs = curve (preDelayPointsMs, predelay);
    preDelayLength = std::clamp ((int) std::lround (preMs * 0.001 * r), 1, preDelay[0].mask - 1);

    double ge = std::min (0.85, (double) m.earlyDiffusion * earlyDiff * 0.78);
    double gl = std::min (0.75, (double) m.lateDiffusion * lateDiff * 0.62);

    attackLength[0] = std::max (3, (int) std::lround ((0.045 * attack + 0.005) * r));
    attackLength[1] = std::max (3, (int) std::lround ((0.047 * attack + 0.0053) * r));
    double ga = 0.45 * attack + 0.25;
    earlyLevel = (float) ((1.0 - attack) * m.earlyLevel * 0.6);

    // Line lengths are distinct primes so that no two lines share a resonance.
    const double scale = m.size * (1.5 * size + 0.5);
    const int limit = lineLimit();
    for (int k = 0; k < numLines; ++k)
    {
        double b = lineBaseMs[k];
        if (m.spacing == 2)
            b = (b - 20.0) * 0.35 + 9.0;
        else if (m.spacing == 1)
            b = (b - 20.0) * 0.55 + 12.0;

        int n = std::max (17, (int) std::lround (b * scale * 0.001 * r));
        for (;; ++n)
        {
            if (! isPrime (n))
                continue;
            if (std::find (lineLength.begin(), lineLength.begin() + k, n) == lineLength.begin() + k)
                break;
        }
        lineLength[(size_t) k] = std::min (n, limit);
    }

    const double T = std::max (curve (decayPointsSeconds, decay) * m.decay * 0.91, 0.05);

    const double Te = 0.4 * T;
    int longestLineAllpass = 0;
    for (const auto& a : lineAllpasses)
        longestLineAllpass = std::max (longestLineAllpass, a.length);
    ge = std::min (ge, std::pow (10.0, -0.0447 / Te));
    ga = std::min (ga, std::pow (10.0, -3.0 * std::max (attackLength[0], attackLength[1]) / r / Te));
    gl = std::min (gl, std::pow (10.0, -3.0 * longestLineAllpass / r / Te));
    earlyCoeff = (float) ge;
    lateCoeff = (float) gl;
    attackCoeff = (float) ga;

    const double treble = std::max (std::min (colourTreble[c] * m.treble * std::pow (10.0, hiShelf / 40.0) * T, 2.0 * T), 0.05);
    const double bassTime = std::max (m.bass * bassMult * T * 1.2, 0.05);
    for (int k = 0; k < numLines; ++k)
    {
        const double L = lineLength[(size_t) k] + lineAllpasses[k].length;
        bandLow[k] = (float) std::pow (10.0, -3.0 * L / r / bassTime);
        bandMid[k] = (float) std::pow (10.0, -3.0 * L / r / T);
        bandHigh[k] = (float) std::pow (10.0, -3.0 * L / r / treble);
    }

    split1 = (float) (1.0 - std::exp (-twoPi * bassXover / r));
    split2 = (float) (1.0 - std::exp (-twoPi * std::min (0.45 * r, std::max (1.5 * bassXover, (double) hiFreq)) / r));

    for (int k = 0; k < numLines; ++k)
    {
        weightL[k] = signsA[k] / 4.0f;
        weightR[k] = (m.stereo * signsB[k] + (1.0f - m.stereo) * signsA[k]) / 4.0f;
    }
    outputGain = (float) std::max (0.18, 0.55 / std::sqrt (std::max (0.3, T / 2.0)));

    oscStep = (double) modRate * m.modRate / r;
    modSamples = (double) m.modDepth * modDepth * 0.003 * r;

    highCut.setLowPass (std::min ((double) hiCut, 0.45 * r), 0.7071, r);
    lowCut.setHighPass (std::min ((double) loCut, 0.45 * r), 0.7071, r);

    computedFor = snapshot();
    dirty = false;
    ++recomputes;
}

void LumenVerb::reset() noexcept
{
    for (auto& p : preDelay)
        p.clear();
    preDelayPos = 0;
    for (auto& channel : inputDiffusers)
        for (auto& a : channel)
        {
            a.buffer.clear();
            a.pos = 0;
        }
    for (int k = 0; k < numLines; ++k)
    {
        lines[k].clear();
        lowState[k] = midState[k] = 0.0f;
    }
    lineWritePos = 0;
    for (auto& a : lineAllpasses)
    {
        a.buffer.clear();
        a.pos = 0;
    }
    for (auto& a : attackBuffer)
        a.clear();
    attackPos = 0;
    colourState[0] = colourState[1] = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        highCutState[ch].clear();
        lowCutState[ch].clear();
    }
    smoothMix = mix;
    snapMix = true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void LumenVerb::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void LumenVerb::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

void LumenVerb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || lines[0].data.empty())
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (positionsHaveAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

[[gnu::always_inline]] inline void LumenVerb::processBlock (float* left, float* right, int numSamples) noexcept
{

    if (dirty || ! (snapshot() == computedFor))
        updateCoefficients();
    if (snapMix)
    {
        smoothMix = mix;
        snapMix = false;
    }
    const float mixCoeff = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    const int lineSize = lineMask + 1;

    // The late network goes in chunks whose reads all land on samples written before the chunk,
    // so that each stage runs over the whole chunk before the next: a read's newest tap sits two
    // samples after its position, which is at least the shortest line less the deepest swing
    // behind the write position. A chunk of one sample is the plain order.
    int shortest = lineLength[0];
    for (const int length : lineLength)
        shortest = std::min (shortest, length);
    const double reach = (double) shortest - std::abs (modSamples) - 4.0;
    const int chunkLimit = reach >= 1.0 ? (int) std::min (reach, (double) inputRun) : 1;
    const int longest = *std::max_element (lineLength.begin(), lineLength.end());
    const bool withinLimits = (double) shortest - std::abs (modSamples) - 1.0 > 2.0
                              && (double) longest + std::abs (modSamples) + 1.0 < (double) lineMask - 4.0;

    // Every state the chunk carries from sample to sample is a local, so that the stores to the
    // lines and the audio cannot alias it and hold it in memory.
    double phase = oscPhase;
    int writePos = lineWritePos;
    Lanes low[4], middle[4], gainLow[4], gainMid[4], gainHigh[4];
    std::memcpy (low, lowState, sizeof (low));
    std::memcpy (middle, midState, sizeof (middle));
    std::memcpy (gainLow, bandLow, sizeof (gainLow));
    std::memcpy (gainMid, bandMid, sizeof (gainMid));
    std::memcpy (gainHigh, bandHigh, sizeof (gainHigh));
    static_assert (inputRun <= PositionPass::most);
    PositionPass pass;
    for (int k = 0; k < numLines; ++k)
    {
        pass.cosines[k] = offsetCos[k];
        pass.sines[k] = offsetSin[k];
        pass.lengths[k] = (double) lineLength[(size_t) k];
    }
    pass.step = oscStep;
    pass.depth = modSamples;
    pass.lowest = 2.0;
    pass.highest = (double) lineMask - 4.0;
    pass.size = (double) lineSize;
    pass.mask = lineMask;
    float* lineData[numLines];
    for (int k = 0; k < numLines; ++k)
        lineData[k] = lines[k].data.data();
    const float late = lateCoeff, gain = outputGain, earlyGain = earlyLevel, targetMix = mix;
    const Lanes lowSplit { split1, split1, split1, split1 }, highSplit { split2, split2, split2, split2 };
    float smooth = smoothMix;
    // Both channels share the output filters' coefficients, so they run side by side in lanes.
    const Lanes hb0 { highCut.b0, highCut.b0, 0.0f, 0.0f }, hb1 { highCut.b1, highCut.b1, 0.0f, 0.0f },
                hb2 { highCut.b2, highCut.b2, 0.0f, 0.0f }, ha1 { highCut.a1, highCut.a1, 0.0f, 0.0f },
                ha2 { highCut.a2, highCut.a2, 0.0f, 0.0f };
    const Lanes lb0 { lowCut.b0, lowCut.b0, 0.0f, 0.0f }, lb1 { lowCut.b1, lowCut.b1, 0.0f, 0.0f },
                lb2 { lowCut.b2, lowCut.b2, 0.0f, 0.0f }, la1 { lowCut.a1, lowCut.a1, 0.0f, 0.0f },
                la2 { lowCut.a2, lowCut.a2, 0.0f, 0.0f };
    Lanes hs1 { highCutState[0].s1, highCutState[1].s1, 0.0f, 0.0f }, hs2 { highCutState[0].s2, highCutState[1].s2, 0.0f, 0.0f };
    Lanes ls1 { lowCutState[0].s1, lowCutState[1].s1, 0.0f, 0.0f }, ls2 { lowCutState[0].s2, lowCutState[1].s2, 0.0f, 0.0f };

    // Within a chunk each line's values lie one sample after another (line k's sample j at
    // [k][j]), so that the interpolation, the output sums and the all-passes run four samples to
    // a vector; a chunk is padded to whole vectors, whose spare lanes nothing reads.
    constexpr int chunkSpace = inputRun + 4;
    float early[2][inputRun], diffused[2][inputRun];
    alignas (16) float y[numLines][chunkSpace];
    alignas (16) float frac[chunkSpace][numLines];
    alignas (16) int at[chunkSpace][numLines];
    alignas (16) float wetL[chunkSpace], wetR[chunkSpace];
    for (int runStart = 0; runStart < numSamples; runStart += inputRun)
    {
        const int run = std::min (inputRun, numSamples - runStart);
        processInput (left + runStart, right != nullptr ? right + runStart : left + runStart, run, early, diffused);

        for (int chunkStart = 0; chunkStart < run; chunkStart += chunkLimit)
        {
            const int count = std::min (run - chunkStart, chunkLimit);
            const int padded = (count + 3) & ~3;

            // The deepest modulation can outswing the shortest plate lines; a read ahead of the
            // write position would wrap round to audio a whole buffer old. Where no line can
            // reach either limit, the limits cannot change a delay and are left out.
            pass.writePos = writePos;
            pass.count = count;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            if (positionsHaveAvx2)
                findPositionsInQuads (pass, ! withinLimits, phase, at, frac);
            else
#endif
                findPositionsInPairs (pass, ! withinLimits, phase, at, frac);
            for (int j = count; j < padded; ++j)
                for (int k = 0; k < numLines; ++k)
                {
                    at[j][k] = 1;
                    frac[j][k] = 0.0f;
                }

            // Each read's four neighbouring taps in one load (a line's first samples are copied
            // after its end for the reads that straddle it), four samples of a line at a time
            // turned so that each lane holds one sample, then the cubic in those lanes.
            for (int j = 0; j < padded; j += 4)
            {
                // The fractions of four samples of four lines, turned to a line's four samples.
                Lanes fractions[numLines];
                for (int g = 0; g < numLines; g += 4)
                {
                    Lanes rows[4];
                    for (int q = 0; q < 4; ++q)
                        std::memcpy (&rows[q], &frac[j + q][g], sizeof (Lanes));
                    Lanes columns[4];
                    transposeFour (rows, columns);
                    for (int q = 0; q < 4; ++q)
                        fractions[g + q] = columns[q];
                }
                for (int k = 0; k < numLines; ++k)
                {
                    const float* d = lineData[k];
                    Lanes taps[4];
                    for (int q = 0; q < 4; ++q)
                    {
                        std::memcpy (&taps[q], d + ((at[j + q][k] - 1) & lineMask), sizeof (Lanes));
                    }
                    Lanes h[4];
                    transposeFour (taps, h);
                    const Lanes hm1 = h[0], h0 = h[1], h1 = h[2], h2 = h[3];
                    const Lanes f = fractions[k];
                    const Lanes out = h0 + 0.5f * f * (h1 - hm1 + f * (2.0f * hm1 - 5.0f * h0 + 4.0f * h1 - h2 + f * (3.0f * (h0 - h1) + h2 - hm1)));
                    std::memcpy (&y[k][j], &out, sizeof (Lanes));
                }
            }

            // The outputs take the lines' reads in order, four samples at a time.
            for (int j = 0; j < padded; j += 4)
            {
                Lanes sumL {}, sumR {};
                for (int k = 0; k < numLines; ++k)
                {
                    Lanes v;
                    std::memcpy (&v, &y[k][j], sizeof (Lanes));
                    sumL += v * weightL[k];
                    sumR += v * weightR[k];
                }
                std::memcpy (&wetL[chunkStart + j], &sumL, sizeof (Lanes));
                std::memcpy (&wetR[chunkStart + j], &sumR, sizeof (Lanes));
            }

            for (int k = 0; k < numLines; ++k)
                lineAllpasses[k].processRun (y[k], count, late);

            // The damping bands and the feedback matrix, one sample after another, with the
            // sixteen lines in the lanes of four vectors; each line's new samples go back to its
            // row and then to the line in one copy.
            const Lanes halves { 0.5f, 0.5f, -0.5f, -0.5f };
            for (int j = 0; j < count; j += 4)
            {
                Lanes u[4][4]; // [sample][group of four lines]
                for (int g = 0; g < 4; ++g)
                {
                    Lanes rows[4], columns[4];
                    for (int r = 0; r < 4; ++r)
                        std::memcpy (&rows[r], &y[4 * g + r][j], sizeof (Lanes));
                    transposeFour (rows, columns);
                    for (int q = 0; q < 4; ++q)
                        u[q][g] = columns[q];
                }
                Lanes written[4][4] {}; // [group of four lines][sample]
                for (int q = 0; q < 4 && j + q < count; ++q)
                {
                    Lanes x[4];
                    for (int g = 0; g < 4; ++g)
                    {
                        low[g] += (u[q][g] - low[g]) * lowSplit;
                        middle[g] += (u[q][g] - middle[g]) * highSplit;
                        x[g] = low[g] * gainLow[g] + (middle[g] - low[g]) * gainMid[g] + (u[q][g] - middle[g]) * gainHigh[g];
                    }
                    hadamard16 (x);
                    const int sample = chunkStart + j + q;
                    const Lanes feed { diffused[0][sample], diffused[1][sample], diffused[0][sample], diffused[1][sample] };
                    const Lanes fed = halves * feed;
                    for (int g = 0; g < 4; ++g)
                        written[g][q] = x[g] * 0.25f + fed;
                }
                for (int g = 0; g < 4; ++g)
                {
                    Lanes columns[4];
                    transposeFour (written[g], columns);
                    for (int r = 0; r < 4; ++r)
                        std::memcpy (&y[4 * g + r][j], &columns[r], sizeof (Lanes));
                }
            }
            const int first = std::min (count, lineSize - writePos);
            for (int k = 0; k < numLines; ++k)
            {
                float* d = lineData[k];
                copySamples (d + writePos, y[k], first);
                copySamples (d, y[k] + first, count - first);
                if (writePos < lineGuard || first < count)
                    for (int i = 0; i < lineGuard; ++i)
                        d[lineSize + i] = d[i];
            }
            writePos = (writePos + count) & lineMask;
        }

        for (int j = 0; j < run; ++j)
        {
            const int i = runStart + j;
            const float dryL = left[i], dryR = right != nullptr ? right[i] : dryL;
            const Lanes x { wetL[j] * gain + early[0][j] * earlyGain, wetR[j] * gain + early[1][j] * earlyGain, 0.0f, 0.0f };
            const Lanes high = biquadStep (x, hb0, hb1, hb2, ha1, ha2, hs1, hs2);
            const Lanes wet = biquadStep (high, lb0, lb1, lb2, la1, la2, ls1, ls2);

            smooth += (targetMix - smooth) * mixCoeff;
            left[i] = dryL + (wet[0] - dryL) * smooth;
            if (right != nullptr)
                right[i] = dryR + (wet[1] - dryR) * smooth;
        }
    }

    oscPhase = phase;
    lineWritePos = writePos;
    std::memcpy (lowState, low, sizeof (low));
    std::memcpy (midState, middle, sizeof (middle));
    smoothMix = smooth;
    for (int ch = 0; ch < 2; ++ch)
    {
        highCutState[ch].s1 = hs1[ch];
        highCutState[ch].s2 = hs2[ch];
        lowCutState[ch].s1 = ls1[ch];
        lowCutState[ch].s2 = ls2[ch];
    }
}

/** The input side of a run of samples, which the late network never feeds back into: colour,
    pre-delay, the input diffusers (their outputs are the early signals) and the attack
    all-passes (their outputs feed the lines). */
[[gnu::always_inline]] inline void LumenVerb::processInput (const float* left, const float* right, int count, float (&early)[2][inputRun], float (&diffused)[2][inputRun]) noexcept
{
    const float driveGain = colourDrive + 1.0f;
    const int preMask = preDelay[0].mask;
    const int attackMask = attackBuffer[0].mask;

    // Both channels' colour filters side by side in lanes.
    {
        const Lanes coeff { colourCoeff, colourCoeff, 0.0f, 0.0f };
        Lanes state { colourState[0], colourState[1], 0.0f, 0.0f };
        for (int j = 0; j < count; ++j)
        {
            state += (Lanes { left[j], right[j], 0.0f, 0.0f } - state) * coeff;
            early[0][j] = state[0];
            early[1][j] = state[1];
        }
        colourState[0] = state[0];
        colourState[1] = state[1];
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = early[ch];
        if (colourDrive > 0.0f)
            for (int j = 0; j < count; ++j)
                x[j] = fastTanh (x[j] * driveGain) / driveGain;

        float* pre = preDelay[ch].data.data();
        if (preDelayLength >= count && preDelayLength + count <= preMask + 1)
        {
            // The run reads only samples written before it: read them all, then write.
            float delayed[inputRun];
            const int from = (preDelayPos - preDelayLength) & preMask;
            const int firstRead = std::min (count, preMask + 1 - from);
            copySamples (delayed, pre + from, firstRead);
            copySamples (delayed + firstRead, pre, count - firstRead);
            const int firstWrite = std::min (count, preMask + 1 - preDelayPos);
            copySamples (pre + preDelayPos, x, firstWrite);
            copySamples (pre, x + firstWrite, count - firstWrite);
            copySamples (x, delayed, count);
        }
        else
        {
            // A pre-delay shorter than the run: each sample is written before it is read.
            int p = preDelayPos;
            for (int j = 0; j < count; ++j)
            {
                pre[p] = x[j];
                x[j] = pre[(p - preDelayLength) & preMask];
                p = (p + 1) & preMask;
            }
        }

        for (auto& a : inputDiffusers[ch])
            a.processRun (x, count, earlyCoeff);

        copySamples (diffused[ch], x, count);
        allpassInPieces (attackBuffer[ch].data.data(), attackMask, attackPos, attackLength[ch], diffused[ch], count, attackCoeff);
    }
    preDelayPos = (preDelayPos + count) & preMask;
    attackPos = (attackPos + count) & attackMask;
}

} // namespace zarvik::dsp::hwcore
