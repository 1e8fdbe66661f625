#include "dsp/hwcore/LumenVerb.h"
#include "dsp/hwcore/FourLanes.h"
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

/** sin (2 pi x) for x in 0..1 turns, within 1e-11 of std::sin: folded onto a quarter turn and
    evaluated by the shared series, with selects instead of branches. */
inline double sineOfTurns (double x) noexcept
{
    double t = x > 0.5 ? x - 1.0 : x;           // -0.5 .. 0.5
    t = t > 0.25 ? 0.5 - t : t;                 // -0.5 .. 0.25
    t = t < -0.25 ? -0.5 - t : t;               // -0.25 .. 0.25
    return sinOfQuarterTurn (twoPi * t);
}

using Lanes = float __attribute__ ((vector_size (16)));
using Pair = double __attribute__ ((vector_size (16)));
using PairMask = long long __attribute__ ((vector_size (16)));
using IndexPair = int __attribute__ ((vector_size (8)));

inline Pair select (PairMask m, Pair a, Pair b) noexcept
{
    return (Pair) (((PairMask) a & m) | ((PairMask) b & ~m));
}

/** The sixteen-point Hadamard butterflies in four lanes: the first two stages within each group
    of four, the last two across the groups. Each output is the same sum as the stage-by-stage
    loop's, in the same order (a - b taken as a + (-b), which is the same number). */
void hadamard16 (float* y) noexcept
{
    Lanes g[4];
    std::memcpy (g, y, sizeof (g));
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
    std::memcpy (y, g, sizeof (g));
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

void LumenVerb::Allpass::processRun (float* x, int count, float g) noexcept
{
    float* d = buffer.data.data();
    const int size = buffer.mask + 1;
    for (int done = 0; done < count;)
    {
        const int readPos = (pos - length) & buffer.mask;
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
        pos = (pos + piece) & buffer.mask;
        done += piece;
    }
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
    int longestLineAllpass = 0;
    for (int k = 0; k < numLines; ++k)
    {
        lines[k].allocate ((int) (0.23797 * r) + 16);
        lineAllpassLength[k] = allpassLength (lineAllpassMs[k], r);
        longestLineAllpass = std::max (longestLineAllpass, lineAllpassLength[k]);
        offsetSin[k] = std::sin (twoPi * k / 16.0);
        offsetCos[k] = std::cos (twoPi * k / 16.0);
    }
    const int allpassSize = juce::nextPowerOfTwo (longestLineAllpass + 2);
    lineAllpassData.assign ((size_t) (allpassSize * numLines), 0.0f);
    lineAllpassMask = allpassSize - 1;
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
    for (const int length : lineAllpassLength)
        longestLineAllpass = std::max (longestLineAllpass, length);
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
        const double L = lineLength[(size_t) k] + lineAllpassLength[k];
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
    std::fill (lineAllpassData.begin(), lineAllpassData.end(), 0.0f);
    lineAllpassPos = 0;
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

void LumenVerb::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || lines[0].data.empty())
        return;

    if (dirty || ! (snapshot() == computedFor))
        updateCoefficients();
    if (snapMix)
    {
        smoothMix = mix;
        snapMix = false;
    }
    const float mixCoeff = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    const int lineSize = lineMask + 1;
    const Pair lowest { 2.0, 2.0 }, highest { (double) lineMask - 4.0, (double) lineMask - 4.0 };
    const Pair zero {}, size { (double) lineSize, (double) lineSize };

    float early[2][inputRun], diffused[2][inputRun];
    for (int runStart = 0; runStart < numSamples; runStart += inputRun)
    {
        const int run = std::min (inputRun, numSamples - runStart);
        processInput (left + runStart, right != nullptr ? right + runStart : left + runStart, run, early, diffused);

        for (int j = 0; j < run; ++j)
        {
            const int i = runStart + j;
            const float dry[2] { left[i], right != nullptr ? right[i] : left[i] };

            // One oscillator and the lines' fixed offsets: sin (a + b) = sin a cos b + cos a sin b.
            double phase = oscPhase + oscStep;
            phase = phase >= 1.0 ? phase - 1.0 : phase;
            oscPhase = phase;
            const double s = sineOfTurns (phase);
            const double c = sineOfTurns (phase >= 0.75 ? phase - 0.75 : phase + 0.25);
            const Pair writeAt { (double) lineWritePos, (double) lineWritePos };
            double wobble[numLines];
            for (int k = 0; k < numLines; ++k)
                wobble[k] = s * offsetCos[k] + c * offsetSin[k];

            // The sixteen lines in passes over arrays: the arithmetic of each pass runs in vector
            // lanes, only the reads and writes at each line's own position go one at a time.
            int at[numLines];
            float frac[numLines];
            for (int k = 0; k < numLines; k += 2)
            {
                // Two lines a step in the lanes of a pair, with masks for the limits.
                const Pair w { wobble[k], wobble[k + 1] };
                const Pair length { (double) lineLength[(size_t) k], (double) lineLength[(size_t) k + 1] };
                // The deepest modulation can outswing the shortest plate lines; a read ahead of the
                // write position would wrap round to audio a whole buffer old.
                Pair delay = w * modSamples + length;
                delay = select (delay > lowest, select (delay < highest, delay, highest), lowest);
                Pair position = writeAt - delay;
                position = select (position < zero, position + size, position); // the delay is shorter than the line
                const IndexPair whole = __builtin_convertvector (position, IndexPair);
                const Pair rest = position - __builtin_convertvector (whole, Pair);
                at[k] = whole[0];
                at[k + 1] = whole[1];
                frac[k] = (float) rest[0];
                frac[k + 1] = (float) rest[1];
            }

            // Each line's four neighbouring taps in one load (three in a thousand reads straddle
            // the end of the buffer and go one by one), four lines at a time turned so that each
            // lane holds one line, then the cubic in those lanes.
            float y[numLines];
            for (int k = 0; k < numLines; k += 4)
            {
                Lanes taps[4];
                for (int q = 0; q < 4; ++q)
                {
                    const float* d = lines[k + q].data.data();
                    const int first = (at[k + q] - 1) & lineMask;
                    if (first <= lineMask - 3)
                        std::memcpy (&taps[q], d + first, sizeof (Lanes));
                    else
                        taps[q] = Lanes { d[first], d[(first + 1) & lineMask], d[(first + 2) & lineMask], d[(first + 3) & lineMask] };
                }
                Lanes h[4];
                transposeFour (taps, h);
                const Lanes hm1 = h[0], h0 = h[1], h1 = h[2], h2 = h[3];
                Lanes f;
                std::memcpy (&f, frac + k, sizeof (Lanes));
                const Lanes out = h0 + 0.5f * f * (h1 - hm1 + f * (2.0f * hm1 - 5.0f * h0 + 4.0f * h1 - h2 + f * (3.0f * (h0 - h1) + h2 - hm1)));
                std::memcpy (y + k, &out, sizeof (Lanes));
            }

            float wetL = 0.0f, wetR = 0.0f;
            for (int k = 0; k < numLines; ++k)
            {
                wetL += y[k] * weightL[k];
                wetR += y[k] * weightR[k];
            }

            float delayed[numLines];
            for (int k = 0; k < numLines; ++k)
                delayed[k] = lineAllpassData[(size_t) (((lineAllpassPos - lineAllpassLength[k]) & lineAllpassMask) * numLines + k)];
            float u[numLines], stored[numLines];
            for (int k = 0; k < numLines; ++k)
            {
                const float v = y[k] + lateCoeff * delayed[k];
                stored[k] = v;
                u[k] = delayed[k] - lateCoeff * v;
            }
            std::memcpy (lineAllpassData.data() + lineAllpassPos * numLines, stored, sizeof (stored));
            lineAllpassPos = (lineAllpassPos + 1) & lineAllpassMask;
            for (int k = 0; k < numLines; ++k)
            {
                lowState[k] += (u[k] - lowState[k]) * split1;
                midState[k] += (u[k] - midState[k]) * split2;
                y[k] = lowState[k] * bandLow[k] + (midState[k] - lowState[k]) * bandMid[k] + (u[k] - midState[k]) * bandHigh[k];
            }

            hadamard16 (y);
            for (int k = 0; k < numLines; ++k)
            {
                const float sign = (k & 2) == 0 ? 1.0f : -1.0f;
                lines[k].data[(size_t) lineWritePos] = y[k] * 0.25f + sign * 0.5f * diffused[k & 1][j];
            }
            lineWritePos = (lineWritePos + 1) & lineMask;

            const float wet[2] { lowCut.process (highCut.process (wetL * outputGain + early[0][j] * earlyLevel, highCutState[0]), lowCutState[0]),
                                 lowCut.process (highCut.process (wetR * outputGain + early[1][j] * earlyLevel, highCutState[1]), lowCutState[1]) };

            smoothMix += (mix - smoothMix) * mixCoeff;
            left[i] = dry[0] + (wet[0] - dry[0]) * smoothMix;
            if (right != nullptr)
                right[i] = dry[1] + (wet[1] - dry[1]) * smoothMix;
        }
    }
}

/** The input side of a run of samples, which the late network never feeds back into: colour,
    pre-delay, the input diffusers (their outputs are the early signals) and the attack
    all-passes (their outputs feed the lines). */
void LumenVerb::processInput (const float* left, const float* right, int count, float (&early)[2][inputRun], float (&diffused)[2][inputRun]) noexcept
{
    const float driveGain = colourDrive + 1.0f;
    const int preMask = preDelay[0].mask;
    const int attackMask = attackBuffer[0].mask;
    const float* inputs[2] { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = early[ch];
        float state = colourState[ch];
        for (int j = 0; j < count; ++j)
        {
            state += (inputs[ch][j] - state) * colourCoeff;
            x[j] = state;
        }
        colourState[ch] = state;
        if (colourDrive > 0.0f)
            for (int j = 0; j < count; ++j)
                x[j] = fastTanh (x[j] * driveGain) / driveGain;

        // The pre-delay may be shorter than the run, so each sample is written before it is read.
        auto& pre = preDelay[ch].data;
        int p = preDelayPos;
        for (int j = 0; j < count; ++j)
        {
            pre[(size_t) p] = x[j];
            x[j] = pre[(size_t) ((p - preDelayLength) & preMask)];
            p = (p + 1) & preMask;
        }

        for (auto& a : inputDiffusers[ch])
            a.processRun (x, count, earlyCoeff);

        auto& att = attackBuffer[ch].data;
        int q = attackPos;
        for (int j = 0; j < count; ++j)
        {
            const float delayed = att[(size_t) ((q - attackLength[ch]) & attackMask)];
            const float v = x[j] + attackCoeff * delayed;
            att[(size_t) q] = v;
            diffused[ch][j] = delayed - attackCoeff * v;
            q = (q + 1) & attackMask;
        }
    }
    preDelayPos = (preDelayPos + count) & preMask;
    attackPos = (attackPos + count) & attackMask;
}

} // namespace zarvik::dsp::hwcore
