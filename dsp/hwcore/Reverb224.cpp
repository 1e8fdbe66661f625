#include "dsp/hwcore/Reverb224.h"
#include "dsp/hwcore/FourLanes.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"
#include "dsp/CpuFeatures.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace zarvik::dsp::hwcore
{
namespace
{
// Rows 0..8 by program, row 9 by line.
constexpr float programTable[10][8] {
    { 1.98f, 1.76f, 1.98f, 1.70f, 1.66f, 1.83f, 1.86f, 1.58f },                 // nominal decay (s)
    { 2.3185f, 1.9862f, 2.3022f, 1.8479f, 1.8452f, 2.0659f, 2.0823f, 1.7885f }, // mid decay (s)
    { 3.3459f, 2.7251f, 3.6367f, 3.4585f, 2.8564f, 3.5027f, 4.4762f, 2.647f },  // bass decay (s)
    { 1.5772f, 1.5681f, 1.5965f, 1.5405f, 1.4216f, 1.4867f, 1.2021f, 1.2724f }, // treble decay (s)
    { 1.0f, 0.8864f, 1.1083f, 0.9525f, 0.8893f, 1.0848f, 0.886f, 0.9754f },     // output level
    { 1.0f, 0.72f, 1.3f, 0.85f, 0.66f, 1.15f, 0.6f, 0.78f },                    // size factor
    { 3000.0f, 3600.0f, 2800.0f, 3000.0f, 3800.0f, 2900.0f, 2400.0f, 3400.0f }, // treble split (Hz)
    { 1.0f, 0.8f, 1.1f, 0.9f, 0.75f, 1.0f, 0.85f, 0.8f },                       // modulation depth
    { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },                         // crossover factor
    { 29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 59.9f, 67.7f, 71.3f },                 // line base delay (ms)
};

constexpr float modulationRates[8] { 0.31f, 0.47f, 0.63f, 0.79f, 0.41f, 0.57f, 0.93f, 1.11f };
constexpr float baseModulationMs = 0.3f;
constexpr float diffuserMs[2][4] { { 4.7f, 3.6f, 12.6f, 9.3f }, { 4.9f, 3.3f, 13.1f, 8.8f } };
constexpr float predelayStepsMs[6] { 9.8f, 35.0f, 59.0f, 85.0f, 109.0f, 134.0f };
constexpr float hadamardScale = 0.35355339f;
// Column c of the 8 x 8 Hadamard matrix: row r has the sign of the parity of r & c.
constexpr float hadamardSigns[8][8] {
    { 1, 1, 1, 1, 1, 1, 1, 1 },     { 1, -1, 1, -1, 1, -1, 1, -1 }, { 1, 1, -1, -1, 1, 1, -1, -1 }, { 1, -1, -1, 1, 1, -1, -1, 1 },
    { 1, 1, 1, 1, -1, -1, -1, -1 }, { 1, -1, 1, -1, -1, 1, -1, 1 }, { 1, 1, -1, -1, -1, -1, 1, 1 }, { 1, -1, -1, 1, -1, 1, 1, -1 },
};
constexpr int quantiseBits = 12;
// Each tank line keeps its ring turned by a different number of cache lines, so that the eight
// writes of a sample (buffers of the same power-of-two size) do not all land in one cache set.
constexpr int tankStagger = 48;

float clamp01 (float v) noexcept { return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f); }

void designLowPass (HwBiquad& q, double hz, double alphaDivisor, double sampleRate) noexcept
{
    const double w = 2.0 * pi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / alphaDivisor;
    q.set ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

std::complex<double> biquadResponse (const HwBiquad& q, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w), z2 = z1 * z1;
    return ((double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z2) / (1.0 + (double) q.a1 * z1 + (double) q.a2 * z2);
}

/** Gain of the four-point read at w, averaged over the fractions the modulation sweeps. */
double meanReadGain (double w) noexcept
{
    double sum = 0.0;
    constexpr int steps = 16;
    const auto z = std::polar (1.0, -w);
    for (int k = 0; k < steps; ++k)
    {
        const double f = (k + 0.5) / steps;
        const double c0 = f * (-0.5 + f * (1.0 - 0.5 * f));
        const double c1 = 1.0 + f * f * (-2.5 + 1.5 * f);
        const double c2 = f * (0.5 + f * (2.0 - 1.5 * f));
        const double c3 = f * f * (-0.5 + 0.5 * f);
        sum += std::abs (c0 + c1 * z + c2 * z * z + c3 * z * z * z);
    }
    return sum / steps;
}

void repairPair (HwBiquad& q) noexcept
{
    if (! (std::abs (q.s1) < 1.0e6f) || ! (std::abs (q.s2) < 1.0e6f))
        q.clear();
    if (std::abs (q.s1) < 1.0e-25f)
        q.s1 = 0.0f;
    if (std::abs (q.s2) < 1.0e-25f)
        q.s2 = 0.0f;
}
} // namespace

//==============================================================================
void Reverb224::DelayBuffer::allocate (int minimumSize)
{
    const int size = juce::nextPowerOfTwo (minimumSize);
    jassert (size <= positionWrap + 1);
    data.assign ((size_t) size, 0.0f);
    mask = size - 1;
}

int Reverb224::steppedPredelaySamples (float setting, double rate) noexcept
{
    int index = setting > 0.0f ? (int) std::floor (std::min (setting, 1.0f) * 10.0f + 0.0001f) : 0;
    index = std::clamp (index, 0, 5);
    return std::max (1, (int) std::lround (predelayStepsMs[index] * 0.001 * rate));
}

//==============================================================================
void Reverb224::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double r = sampleRate;
    const float rf = (float) r;

    for (auto& line : predelayLines)
        line.allocate ((int) (0.14 * r) + 8);
    const int earlySize = (int) ((20.0 + 160.0 + 60.0) * 0.001 * r) + 8;
    for (auto* bank : { &earlyBuffers, &clusterBuffers })
        for (auto& b : *bank)
            b.allocate (earlySize);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4; ++k)
        {
            auto& d = diffusers[(size_t) ch][(size_t) k];
            d.delay = std::max (1, (int) std::lround (diffuserMs[ch][k] * 0.001f * rf));
            // Strictly greater than the delay, with room for a part written after its reads.
            d.buffer.allocate (d.delay + maxSubBlock);
        }

    // Prime line lengths, distinct within each program, nearest to the scaled base delays.
    for (int p = 0; p < numPrograms; ++p)
        for (int j = 0; j < numLines; ++j)
        {
            const int target = std::max (3, (int) std::lround (programTable[9][j] * programTable[5][p] * 0.001f * rf));
            const auto usable = [&] (int candidate)
            {
                if (! isPrime (candidate))
                    return false;
                for (int earlier = 0; earlier < j; ++earlier)
                    if (primeLengths[(size_t) p][(size_t) earlier] == candidate)
                        return false;
                return true;
            };
            for (int n = 0;; ++n)
            {
                if (usable (target + n))
                {
                    primeLengths[(size_t) p][(size_t) j] = target + n;
                    break;
                }
                if (target - n >= 3 && usable (target - n))
                {
                    primeLengths[(size_t) p][(size_t) j] = target - n;
                    break;
                }
            }
        }

    const int tankSize = (int) (1.3 * 71.3 * 0.001 * r) + (int) (1.1 * 0.6 * 0.001 * r) + 72;
    for (auto& line : tank)
        line.allocate (tankSize);
    tankMask = tank[0].mask;

    // Early reflections: seeded, so every instance and every run places them identically.
    const std::uint32_t seeds[2] { 0xB84C85DBu, 0xF6CFDAC1u };
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& delays = earlyDelays[(size_t) ch];
        auto& gains = earlyGains[(size_t) ch];
        delays[0] = 0;
        gains[0] = 0.08f;
        std::uint32_t s = seeds[ch];
        for (int k = 1; k < numEarlyTaps; ++k)
        {
            const float u = (float) ((s * 1664525u + 1013904223u) >> 8) * (1.0f / 16777216.0f);
            const float t = (0.9f * u + (float) k - 0.5f) * 40.0f / 39.0f;
            s = s * 389569705u + 1196435762u;
            const float x = std::max (t / 14.0f, 0.001f);
            float gain = std::pow (x, 8.0f) * std::exp (8.0f * (1.0f - x));
            if ((s & 0x80000000u) != 0)
                gain = -gain;
            gains[(size_t) k] = gain;
            delays[(size_t) k] = (int) std::lround (t * 0.001f * rf);
        }
        float energy = 0.0f;
        for (auto g : gains)
            energy += g * g;
        const float norm = 1.0f / std::sqrt (energy);
        for (auto& g : gains)
            g *= norm;
    }

    controlStep = (float) (1.0 - std::exp (-32.0 / (0.05 * r)));
    fastStep = (float) (1.0 - std::exp (-1.0 / (0.02 * r)));
    slowStep = (float) (1.0 - std::exp (-1.0 / (0.12 * r)));
    predelayFadeLength = std::max (16, (int) (0.012 * r));
    programFadeLength = std::max (16, (int) (0.006 * r));

    for (auto& pair : inputLowPass)
    {
        const double f = std::min (10000.0, 0.45 * r);
        designLowPass (pair[0], f, 1.0824, r);
        designLowPass (pair[1], f, 2.6132, r);
    }
    for (auto& q : clusterLowPass)
        designLowPass (q, std::min (7000.0, 0.45 * r), 1.41421356, r);

    for (int l = 0; l < numLines; ++l)
    {
        rotCos[(size_t) l] = (float) std::cos (2.0 * pi * modulationRates[l] / r);
        rotSin[(size_t) l] = (float) std::sin (2.0 * pi * modulationRates[l] / r);
    }

    if (quantiseBits >= 1 && quantiseBits <= 22)
    {
        quantiseMask = 0xffffffffu << (23 - quantiseBits);
        quantiseAdd = 1u << (22 - quantiseBits);
    }

    prepared = true;
    reset();
}

void Reverb224::clearTank() noexcept
{
    for (auto& line : tank)
        line.clear();
    for (auto& f : lineFilters)
        f.clear();
    tankPosition = 0;
}

float Reverb224::targetEarlyLevel() const noexcept
{
    const float bracket = depth <= 0.0f ? 1.0f : 1.0f - std::min (depth, 1.0f);
    return 1.13f * bracket * bracket;
}

void Reverb224::reset() noexcept
{
    clusterDepthSeen = mixSeen = std::numeric_limits<float>::quiet_NaN();
    probeRate = -1.0;
    if (! prepared)
        return;

    for (auto& line : predelayLines)
        line.clear();
    predelayPosition = 0;
    for (auto& chain : diffusers)
        for (auto& d : chain)
        {
            d.buffer.clear();
            d.position = 0;
        }
    for (auto* bank : { &earlyBuffers, &clusterBuffers })
        for (auto& b : *bank)
            b.clear();
    sharedPosition = 0;
    for (auto& pair : inputLowPass)
        for (auto& q : pair)
            q.clear();
    for (auto& q : clusterLowPass)
        q.clear();
    bassCutStates = {};
    clearTank();

    for (int l = 0; l < numLines; ++l)
    {
        const double phase = l * 3.0 * pi / 4.0;
        oscCos[(size_t) l] = (float) std::cos (phase);
        oscSin[(size_t) l] = (float) std::sin (phase);
    }

    activeProgram = std::clamp (program, 0, numPrograms - 1);
    programState = ProgramState::idle;
    programCounter = 0;
    fadeGain = 1.0f;

    smoothMid = mid;
    smoothBass = bass;
    smoothTreble = treble;
    smoothCrossover = crossover;
    smoothDiffusion = diffusion;
    smoothDepth = depth;
    smoothMix = mix;
    earlyLevel = targetEarlyLevel();

    predelayCurrent = predelayTarget = steppedPredelaySamples (predelay, sampleRate);
    predelayFade = 0;
    sanitizeCounter = 0;

    updateDecay (true);
}

//==============================================================================
void Reverb224::updateControls() noexcept
{
    const int requested = std::clamp (program, 0, numPrograms - 1);
    if (programState == ProgramState::switching)
    {
        activeProgram = requested;
        clearTank();
        for (auto* bank : { &earlyBuffers, &clusterBuffers })
            for (auto& b : *bank)
                b.clear();
        updateDecay (true);
        programState = ProgramState::fadingIn;
        programCounter = 0;
    }
    else if (programState == ProgramState::idle && requested != activeProgram)
    {
        programState = ProgramState::fadingOut;
        programCounter = 0;
    }

    smoothMid += (mid - smoothMid) * controlStep;
    smoothBass += (bass - smoothBass) * controlStep;
    smoothTreble += (treble - smoothTreble) * controlStep;
    smoothCrossover += (crossover - smoothCrossover) * controlStep;

    const float a = std::clamp ((0.5f - smoothBass) * 2.0f, 0.0f, 1.0f);
    bassCutOn = a > 0.0001f;
    const float rf = (float) sampleRate;
    bassCutHz = std::min (20.0f * std::pow (30.0f, a), 0.45f * rf);
    const float g = std::tan ((float) pi * bassCutHz / rf);
    const float k = 1.4142135f;
    svfA1 = 1.0f / (1.0f + g * (g + k));
    svfA2 = g * svfA1;
    svfA3 = g * svfA2;

    smoothDiffusion += (diffusion - smoothDiffusion) * controlStep;
    updateDecay (false);

    const int stepped = steppedPredelaySamples (predelay, sampleRate);
    if (predelayFade == 0 && stepped != predelayCurrent)
    {
        predelayTarget = stepped;
        predelayFade = predelayFadeLength;
    }
}

void Reverb224::updateDecay (bool forced) noexcept
{
    const std::array<float, 5> inputs { smoothMid, smoothBass, smoothTreble, smoothCrossover, smoothDiffusion };
    if (! forced)
    {
        bool moved = false;
        for (size_t i = 0; i < inputs.size(); ++i)
            moved = moved || ! (std::abs (inputs[i] - lastDecayInputs[i]) < 0.00001f);
        if (! moved)
            return;
    }
    lastDecayInputs = inputs;

    const int p = activeProgram;
    const float m = clamp01 (smoothMid), b = clamp01 (smoothBass), t = clamp01 (smoothTreble);
    const float c = clamp01 (smoothCrossover), d = clamp01 (smoothDiffusion);
    const float rf = (float) sampleRate;

    const float f = m <= 0.5f ? std::pow (0.6f / programTable[0][p], 1.0f - 2.0f * m)
                              : std::pow (4.5f / programTable[0][p], 2.0f * m - 1.0f);
    const float midTime = std::max (programTable[1][p] * f, 0.05f);
    const float bassTime = std::clamp (programTable[2][p] * f * std::pow (2.0f, 2.0f * b - 1.0f), 0.05f, 30.0f);
    const float trebleTime = std::clamp (programTable[3][p] * f * std::pow (2.0f, 2.0f * t - 1.0f), 0.05f, 30.0f);

    const double crossoverHz = (c <= 0.5f ? 200.0 * std::pow (3.0, 2.0 * c) : 600.0 * std::pow (2.0, 2.0 * c - 1.0)) * programTable[8][p];
    const double splitHz = std::min ((double) programTable[6][p], 0.45 * sampleRate);
    // The lines' filters and the loop's measured response depend on the two frequencies and the
    // rate only, so a glide of the decay knobs leaves them be.
    if (! (crossoverHz == probeCrossoverHz && splitHz == probeSplitHz && sampleRate == probeRate))
    {
        for (int l = 0; l < numLines; ++l)
        {
            designLowPass (crossoverFilters[(size_t) l][0], crossoverHz, 1.0824, sampleRate);
            designLowPass (crossoverFilters[(size_t) l][1], crossoverHz, 2.6132, sampleRate);
            designLowPass (splitFilters[(size_t) l], splitHz, 1.41421356, sampleRate);
        }
        for (int l = 0; l < numLines; ++l)
        {
            lineFilters[0].setCoefficients (l, crossoverFilters[(size_t) l][0]);
            lineFilters[1].setCoefficients (l, crossoverFilters[(size_t) l][1]);
            lineFilters[2].setCoefficients (l, splitFilters[(size_t) l]);
        }
        measureProbe (crossoverFilters[0], splitFilters[0], crossoverHz, splitHz);
        probeCrossoverHz = crossoverHz;
        probeSplitHz = splitHz;
        probeRate = sampleRate;
    }
    modulationDepth = baseModulationMs * programTable[7][p] * 0.001f * rf;

    // The three bands are recombined from filters whose phases differ, so at a frequency of one
    // band the others leak in, out of phase, and the read interpolation loses a little more
    // each pass: left alone, every band decays short of its time. The loop gains are set so
    // that the recombined gain in the middle of each band is the one its time asks for.
    for (int l = 0; l < numLines; ++l)
    {
        const int length = primeLengths[(size_t) p][(size_t) l];
        activeLengths[(size_t) l] = length;
        tapA[(size_t) l] = std::max (1, (int) (0.17f * (float) length));
        tapB[(size_t) l] = std::max (1, (int) (0.53f * (float) length));
        // The nearest read of a line: its first tap, or its own length (less the modulation's
        // rounding and the cubic's newer neighbour).
        tankRun = std::max (1, std::min ({ l == 0 ? (int) maxSubBlock : tankRun, tapA[(size_t) l], length - 2 }));
        // One pass takes the line's length plus the modulation's mean extra delay.
        const double dd = -3.0 * ((double) length + modulationDepth) / rf;
        const std::array<double, 3> wanted { std::pow (10.0, dd / bassTime), std::pow (10.0, dd / midTime), std::pow (10.0, dd / trebleTime) };
        auto g = calibrateBands (wanted);
        for (auto& v : g)
            v = std::min (v, 0.9995);
        // The band split must not let the summed loop gain reach 1.
        const double sum = std::abs (g[0] - g[1]) + std::abs (g[1] - g[2]) + g[2];
        if (sum > 0.9995)
            for (auto& v : g)
                v *= 0.9995 / sum;
        bandGains[(size_t) l] = { (float) g[0], (float) g[1], (float) g[2] };
        bandLow[l] = bandGains[(size_t) l][0];
        bandMid[l] = bandGains[(size_t) l][1];
        bandHigh[l] = bandGains[(size_t) l][2];
    }

    diffusionCoefficient = 0.4f + 0.4f * d;
    outputGain = 0.46f * programTable[4][p];
}

void Reverb224::measureProbe (const std::array<HwBiquad, 2>& crossover, const HwBiquad& split, double crossoverHz, double splitHz) noexcept
{
    // Each band is weighed at its middle and a sixth of an octave either side.
    const double centres[3] { crossoverHz / 4.0, std::sqrt (crossoverHz * splitHz), std::min (2.0 * splitHz, 0.35 * sampleRate) };
    for (int band = 0; band < 3; ++band)
        for (int k = 0; k < probePoints; ++k)
        {
            const double w = 2.0 * pi * centres[band] * std::pow (2.0, (k - 1) / 6.0) / sampleRate;
            auto& at = probe[(size_t) band][(size_t) k];
            at.low = biquadResponse (crossover[0], w) * biquadResponse (crossover[1], w);
            at.lowMid = biquadResponse (split, w);
            at.readGain = meanReadGain (w);
        }
}

std::array<double, 3> Reverb224::calibrateBands (const std::array<double, 3>& wanted) const noexcept
{
    // Each band's gain is scaled until the geometric mean of the loop's gain over its points
    // is the wanted one: the points' magnitudes are multiplied, so one log serves the three.
    auto g = wanted;
    for (int iteration = 0; iteration < 8; ++iteration)
        for (int band = 0; band < 3; ++band)
        {
            double product = 1.0;
            for (const auto& at : probe[(size_t) band])
            {
                const auto loop = g[0] * at.low + g[1] * (at.lowMid - at.low) + g[2] * (1.0 - at.lowMid);
                product *= std::max (1.0e-9, std::sqrt (std::norm (loop)) * at.readGain);
            }
            g[(size_t) band] *= wanted[(size_t) band] / std::exp (std::log (product) / probePoints);
        }
    return g;
}

//==============================================================================
float Reverb224::readCluster (const DelayBuffer& b, int position, float delay) noexcept
{
    delay = limitNaNLow (delay, 0.0f, (float) b.mask);
    const int n = (int) delay; // the floor: the delay is not negative
    const float f = delay - (float) n;
    const float a = b.read (position - n);
    const float c = b.read (position - n - 1);
    return a + (c - a) * f;
}

float Reverb224::bassCut (float in, std::array<SvfState, 2>& stages) const noexcept
{
    constexpr float k = 1.4142135f;
    float x = in;
    for (auto& st : stages)
    {
        const float w3 = x - st.ic2;
        const float w1 = svfA1 * st.ic1 + svfA2 * w3;
        const float w2 = st.ic2 + svfA2 * st.ic1 + svfA3 * w3;
        st.ic1 = 2.0f * w1 - st.ic1;
        st.ic2 = 2.0f * w2 - st.ic2;
        x = x - k * w1 - w2;
    }
    return x;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
const bool verbHasAvx2 = cpuHasAvx2 (false);
}
#endif

void Reverb224::process (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || left == nullptr || numSamples <= 0)
        return;
    for (int offset = 0; offset < numSamples; offset += maxSubBlock)
    {
        float* const r = right != nullptr ? right + offset : nullptr;
        const int n = std::min (maxSubBlock, numSamples - offset);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (verbHasAvx2)
        {
            processPartAvx2 (left + offset, r, n);
            continue;
        }
#endif
        processPartBaseline (left + offset, r, n);
    }
}

namespace
{
/** sum[i] += gain * source[i]: one early reflection over a run of samples. */
void addTap (float* __restrict sum, const float* __restrict source, float gain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        sum[i] += gain * source[i];
}

using EightFloats = float __attribute__ ((vector_size (32)));
using EightInts = int __attribute__ ((vector_size (32)));
using EightUints = unsigned int __attribute__ ((vector_size (32)));

using FourInts = int __attribute__ ((vector_size (16)));
using FourUints = unsigned int __attribute__ ((vector_size (16)));

// Through a reference: eight lanes are wider than the baseline's registers and would change the
// calling convention by value.
template <typename Lanes>
void loadLanes (Lanes& v, const float* p) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

/** Adds each early tap's run into `count` vectors of sums at sample `i`, taps in order, so that
    every sample's sum still runs over the taps in order. */
#define ZURI_EARLY_TAPS_IN_LANES(Lanes, count)                                   \
    {                                                                            \
        Lanes acc[count] {};                                                     \
        for (int k = 0; k < Reverb224::numEarlyTaps; ++k)                        \
        {                                                                        \
            const float g = gains[k];                                            \
            for (int a = 0; a < (count); ++a)                                    \
            {                                                                    \
                Lanes v;                                                         \
                std::memcpy (&v, sources[k] + i + a * (int) (sizeof (Lanes) / 4), sizeof v); \
                acc[a] += g * v;                                                 \
            }                                                                    \
        }                                                                        \
        std::memcpy (sum + i, acc, sizeof acc);                                  \
    }

/** sum[i] = the sum over the early taps k, in order, of gains[k] * sources[k][i], for i < n:
    runs of samples held in registers across all the taps. Returns how many were done. */
int sumTapsSse (const float* const* sources, const float* gains, float* sum, int n, int i) noexcept
{
    for (; i + 16 <= n; i += 16)
        ZURI_EARLY_TAPS_IN_LANES (FourFloats, 4)
    for (; i < n; ++i)
    {
        float s = 0.0f;
        for (int k = 0; k < Reverb224::numEarlyTaps; ++k)
            s += gains[k] * sources[k][i];
        sum[i] = s;
    }
    return n;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Wider lanes, without fused multiply-add, so that every sum is the same to the bit.
__attribute__ ((target ("avx2"))) int sumTapsAvx2 (const float* const* sources, const float* gains, float* sum, int n) noexcept
{
    typedef float EightFloats __attribute__ ((vector_size (32)));
    int i = 0;
    for (; i + 32 <= n; i += 32)
        ZURI_EARLY_TAPS_IN_LANES (EightFloats, 4)
    return i;
}
const bool earlyTapsHaveAvx2 = cpuHasAvx2 (false);
#endif

#undef ZURI_EARLY_TAPS_IN_LANES

void sumTaps (const float* const* sources, const float* gains, float* sum, int n) noexcept
{
    int done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (earlyTapsHaveAvx2)
        done = sumTapsAvx2 (sources, gains, sum, n);
#endif
    sumTapsSse (sources, gains, sum, n, done);
}

/** One cluster tap over a run: `line` starts at the older of each sample's two neighbours. */
void clusterTap (float* __restrict out, const float* __restrict line, float f, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float a = line[i + 1], older = line[i];
        out[i] = a + (older - a) * f;
    }
}
} // namespace

template <int width>
[[gnu::always_inline]] inline void Reverb224::processPart (float* left, float* right, int numSamples) noexcept
{
    const float rf = (float) sampleRate;
    const float earlyGoal = targetEarlyLevel();
    const int start = sharedPosition;

    // Per sample, what the three passes below share.
    float diffused[2][maxSubBlock], dry[2][maxSubBlock], earlyAt[maxSubBlock], fadeAt[maxSubBlock], mixAt[maxSubBlock];
    float spanAt[maxSubBlock], directAt[maxSubBlock], normAt[maxSubBlock];

    // First pass: the input through its filters, the pre-delay and the diffusers into the
    // early and cluster lines. Nothing here depends on the tank, so the early reflections
    // and the cluster can then be read for the whole part at once.
    for (int i = 0; i < numSamples; ++i)
    {
        smoothDepth += (depth - smoothDepth) * slowStep;
        smoothMix += (mix - smoothMix) * fastStep;
        earlyLevel += (earlyGoal - earlyLevel) * fastStep;
        earlyAt[i] = earlyLevel;
        mixAt[i] = smoothMix;

        if (programState == ProgramState::fadingIn)
        {
            ++programCounter;
            fadeGain = (float) programCounter / (float) programFadeLength;
            if (programCounter >= programFadeLength)
            {
                programState = ProgramState::idle;
                fadeGain = 1.0f;
            }
        }
        else if (programState == ProgramState::fadingOut)
        {
            ++programCounter;
            fadeGain = 1.0f - (float) programCounter / (float) programFadeLength;
            if (programCounter >= programFadeLength)
            {
                programState = ProgramState::switching;
                fadeGain = 0.0f;
            }
        }
        fadeAt[i] = fadeGain;

        dry[0][i] = left[i];
        dry[1][i] = right != nullptr ? right[i] : left[i];
        for (int ch = 0; ch < 2; ++ch)
            if (! (std::abs (dry[ch][i]) < 1.0e6f))
                dry[ch][i] = 0.0f;

        // The depth settles and then stays put: its power and root are worked out when it moves.
        const float dp = smoothDepth;
        if (! (dp == clusterDepthSeen))
        {
            const float spread = std::pow (std::max (dp, 0.0f), 1.5f);
            clusterSpan = 160.0f * spread * 0.001f * rf;
            clusterDirect = (1.0f - dp) * 0.7f;
            const float w0 = clusterDirect;
            clusterNorm = 1.0f / (w0 + 2.25f + (std::sqrt (w0 * w0 + 1.5325f) - (w0 + 2.25f)) * std::min (160.0f * spread / 40.0f, 1.0f));
            clusterDepthSeen = dp;
        }
        spanAt[i] = clusterSpan;
        directAt[i] = clusterDirect;
        normAt[i] = clusterNorm;
    }

    // Both channels' input filters side by side in vector lanes, so that neither waits on the
    // other.
    float filtered[2][maxSubBlock];
    {
        const auto lanes = [this] (int stage, float HwBiquad::*value) { return FourFloats { inputLowPass[0][(size_t) stage].*value, inputLowPass[1][(size_t) stage].*value, 0.0f, 0.0f }; };
        const FourFloats b0[2] { lanes (0, &HwBiquad::b0), lanes (1, &HwBiquad::b0) }, b1[2] { lanes (0, &HwBiquad::b1), lanes (1, &HwBiquad::b1) };
        const FourFloats b2[2] { lanes (0, &HwBiquad::b2), lanes (1, &HwBiquad::b2) }, a1[2] { lanes (0, &HwBiquad::a1), lanes (1, &HwBiquad::a1) };
        const FourFloats a2[2] { lanes (0, &HwBiquad::a2), lanes (1, &HwBiquad::a2) };
        FourFloats s1[2] { lanes (0, &HwBiquad::s1), lanes (1, &HwBiquad::s1) }, s2[2] { lanes (0, &HwBiquad::s2), lanes (1, &HwBiquad::s2) };
        for (int i = 0; i < numSamples; ++i)
        {
            FourFloats x { dry[0][i], dry[1][i], 0.0f, 0.0f };
            for (int stage = 0; stage < 2; ++stage)
                x = biquadStep (x, b0[stage], b1[stage], b2[stage], a1[stage], a2[stage], s1[stage], s2[stage]);
            filtered[0][i] = x[0];
            filtered[1][i] = x[1];
        }
        for (size_t c = 0; c < 2; ++c)
            for (int stage = 0; stage < 2; ++stage)
            {
                inputLowPass[c][(size_t) stage].s1 = s1[stage][c];
                inputLowPass[c][(size_t) stage].s2 = s2[stage][c];
            }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = (size_t) ch;
            auto& line = predelayLines[c];
            line.write (predelayPosition, filtered[ch][i]);
            float pre = line.read (predelayPosition - predelayCurrent);
            if (predelayFade > 0)
            {
                const float next = line.read (predelayPosition - predelayTarget);
                pre += (next - pre) * (1.0f - (float) predelayFade / (float) predelayFadeLength);
            }

            diffused[ch][i] = pre;
        }
        if (predelayFade > 0)
        {
            if (predelayFade == 1)
                predelayCurrent = predelayTarget;
            --predelayFade;
        }
        ++predelayPosition;
        ++sharedPosition;
    }

    // The diffusers, each over the whole part, into the early and cluster lines.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto c = (size_t) ch;
        auto& chain = diffusers[c];
        float* const v = diffused[ch];
        chain[0].processRun (v, numSamples, diffusionCoefficient);
        chain[1].processRun (v, numSamples, diffusionCoefficient);
        earlyBuffers[c].writeRun (start, v, numSamples);
        chain[2].processRun (v, numSamples, diffusionCoefficient);
        chain[3].processRun (v, numSamples, diffusionCoefficient);
        clusterBuffers[c].writeRun (start, v, numSamples);
    }

    // Second pass: the early reflections, tap by tap over the part (each sample's sum still
    // runs over the taps in order), and the cluster.
    float er[2][maxSubBlock], cluster[2][maxSubBlock];
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto c = (size_t) ch;
        const auto& eb = earlyBuffers[c];
        const int size = eb.mask + 1;
        // Each tap's run of the line, straight from the ring or, across its end, copied out.
        const float* sources[numEarlyTaps];
        float wrapped[numEarlyTaps][maxSubBlock];
        for (int k = 0; k < numEarlyTaps; ++k)
        {
            const int from = (start - earlyDelays[c][(size_t) k]) & eb.mask;
            if (from + numSamples <= size)
                sources[k] = eb.data.data() + from;
            else
            {
                for (int i = 0; i < numSamples; ++i)
                    wrapped[k][i] = eb.data[(size_t) ((from + i) & eb.mask)];
                sources[k] = wrapped[k];
            }
        }
        float sum[maxSubBlock];
        sumTaps (sources, earlyGains[c].data(), sum, numSamples);

        const auto& cb = clusterBuffers[c];
        const float kk = 20.0f * 0.001f * rf;
        for (int i = 0; i < numSamples; ++i)
            er[ch][i] = earlyAt[i] * sum[i];

        // While the depth rests, the six cluster taps sit at fixed delays over the whole part:
        // each is read tap by tap over the part, and each sample still sums them in order.
        if (std::equal (spanAt + 1, spanAt + numSamples, spanAt) && std::equal (directAt + 1, directAt + numSamples, directAt))
        {
            const float j = spanAt[0];
            const float weights[6] { directAt[0], 0.1f, 0.2f, 0.35f, 0.6f, 1.0f };
            const float delays[6] { kk, kk + 0.2f * j, kk + 0.4f * j, kk + 0.6f * j, kk + 0.8f * j, kk + j };
            const int size = cb.mask + 1;
            float taps[maxSubBlock];
            for (int t = 0; t < 6; ++t)
            {
                const float delay = limitNaNLow (delays[t], 0.0f, (float) cb.mask);
                const int n = (int) delay;
                const float f = delay - (float) n;
                const int from = (start - n - 1) & cb.mask; // the older of the two samples
                float tap[maxSubBlock];
                if (from + numSamples + 1 <= size)
                    clusterTap (tap, cb.data.data() + from, f, numSamples);
                else
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const float a = cb.read (start + i - n), older = cb.read (start + i - n - 1);
                        tap[i] = a + (older - a) * f;
                    }
                if (t == 0)
                    for (int i = 0; i < numSamples; ++i)
                        taps[i] = weights[0] * tap[i];
                else if (t < 5)
                    addTap (taps, tap, weights[t], numSamples);
                else
                    for (int i = 0; i < numSamples; ++i)
                        taps[i] += tap[i];
            }
            for (int i = 0; i < numSamples; ++i)
                cluster[ch][i] = taps[i] * normAt[i];
            continue;
        }

        for (int i = 0; i < numSamples; ++i)
        {

            const float j = spanAt[i];
            const float w0 = directAt[i];
            const int at = start + i; // where this sample was written
            const float taps = w0 * readCluster (cb, at, kk) + 0.1f * readCluster (cb, at, kk + 0.2f * j) + 0.2f * readCluster (cb, at, kk + 0.4f * j)
                               + 0.35f * readCluster (cb, at, kk + 0.6f * j) + 0.6f * readCluster (cb, at, kk + 0.8f * j) + readCluster (cb, at, kk + j);
            cluster[ch][i] = taps * normAt[i];
        }
    }

    // The two channels' cluster filters side by side in vector lanes.
    {
        const auto& q0 = clusterLowPass[0];
        const auto& q1 = clusterLowPass[1];
        const FourFloats b0 { q0.b0, q1.b0, 0.0f, 0.0f }, b1 { q0.b1, q1.b1, 0.0f, 0.0f }, b2 { q0.b2, q1.b2, 0.0f, 0.0f };
        const FourFloats a1 { q0.a1, q1.a1, 0.0f, 0.0f }, a2 { q0.a2, q1.a2, 0.0f, 0.0f };
        FourFloats s1 { q0.s1, q1.s1, 0.0f, 0.0f }, s2 { q0.s2, q1.s2, 0.0f, 0.0f };
        for (int i = 0; i < numSamples; ++i)
        {
            const FourFloats y = biquadStep (FourFloats { cluster[0][i], cluster[1][i], 0.0f, 0.0f }, b0, b1, b2, a1, a2, s1, s2);
            cluster[0][i] = y[0];
            cluster[1][i] = y[1];
        }
        for (size_t c = 0; c < 2; ++c)
        {
            clusterLowPass[c].s1 = s1[c];
            clusterLowPass[c].s2 = s2[c];
        }
    }

    // Third pass: the tank, in runs short enough that no read of a run reaches back to a sample
    // written in it (every read is at least a tap or a line's length back). Each run goes in
    // steps over all its samples, so that the samples of a step do not wait on each other: the
    // modulation, then the reads, then the lines' filters (the only step where one sample waits
    // on the one before), then the mix into the lines and the output. The writes wait in a local
    // block and go to each line in one contiguous copy at the end of the run.
    // The lines side by side in the lanes of vectors of `width` floats (all eight in one where
    // the processor has 256-bit encodings): every lane the same steps as its line alone.
    using Floats = std::conditional_t<width == 8, EightFloats, FourFloats>;
    using Ints = std::conditional_t<width == 8, EightInts, FourInts>;
    using Uints = std::conditional_t<width == 8, EightUints, FourUints>;
    constexpr int groups = numLines / width;
    constexpr float leftSigns[numLines] { 1, 0, -1, 0, 1, 0, -1, 0 }, rightSigns[numLines] { 0, 1, 0, 1, 0, -1, 0, -1 };
    const Floats depthLanes = Floats {} + modulationDepth, maskLanes = Floats {} + (float) tankMask;
    Floats lengthLanes[groups], clusterLeft[groups], clusterRight[groups], rc[groups], rs[groups];
    Floats bandLowLanes[groups], bandMidLanes[groups], bandHighLanes[groups], oscC[groups], oscS[groups];
    for (int l = 0; l < numLines; ++l)
        lengthLanes[l / width][l % width] = (float) activeLengths[(size_t) l];
    for (int g = 0; g < groups; ++g)
    {
        const int l = g * width;
        loadLanes (clusterLeft[g], leftSigns + l);
        loadLanes (clusterRight[g], rightSigns + l);
        loadLanes (rc[g], rotCos.data() + l);
        loadLanes (rs[g], rotSin.data() + l);
        loadLanes (bandLowLanes[g], bandLow + l);
        loadLanes (bandMidLanes[g], bandMid + l);
        loadLanes (bandHighLanes[g], bandHigh + l);
        loadLanes (oscC[g], oscCos.data() + l);
        loadLanes (oscS[g], oscSin.data() + l);
    }

    const FourInts tankMaskLanes = FourInts {} + tankMask;
    FourInts stagger[2], tapALanes[2], tapBLanes[2];
    for (int l = 0; l < numLines; ++l)
    {
        stagger[l / 4][l % 4] = tankStagger * l;
        tapALanes[l / 4][l % 4] = tapA[(size_t) l];
        tapBLanes[l / 4][l % 4] = tapB[(size_t) l];
    }

    for (int runStart = 0; runStart < numSamples;)
    {
        const int count = std::min (numSamples - runStart, tankRun);
        const int runEnd = runStart + count;
        int whole[maxSubBlock][numLines];
        float frac[maxSubBlock][numLines];

        // The lines' modulation.
        for (int j = 0; j < count; ++j)
            for (int g = 0; g < groups; ++g)
            {
                const Floats nc = oscC[g] * rc[g] - oscS[g] * rs[g];
                const Floats ns = oscS[g] * rc[g] + oscC[g] * rs[g];
                oscC[g] = nc;
                oscS[g] = ns;
                // limitNaNLow (x, 0, mask), lane by lane: not a number falls to 0.
                const Floats x = (ns + 1.0f) * depthLanes + lengthLanes[g];
                const Ints below = x < maskLanes, above = x > 0.0f;
                const Ints limited = (below & (Ints) x) | (~below & (Ints) maskLanes);
                const Floats delay = (Floats) (above & limited);
                const Ints n = __builtin_convertvector (delay, Ints); // the floor: the delay is not negative
                const Floats f = delay - __builtin_convertvector (n, Floats);
                std::memcpy (whole[j] + g * width, &n, sizeof n);
                std::memcpy (frac[j] + g * width, &f, sizeof f);
            }

        // Each line's four neighbouring samples in one load (the few reads that straddle the end
        // of the buffer go one by one), four lines at a time turned so that each lane holds one
        // line, then the cubic in those lanes.
        float a[maxSubBlock][numLines], b[maxSubBlock][numLines], interpolated[maxSubBlock][numLines];
        for (int j = 0; j < count; ++j)
        {
            const FourInts position = FourInts {} + (tankPosition + j);
            FourFloats columns[2][4];
            for (int group = 0; group < numLines; group += 4)
            {
                // Where the four lines are read, worked out in the lanes of one vector.
                FourInts n;
                std::memcpy (&n, whole[j] + group, sizeof n);
                const FourInts at = position + stagger[group / 4];
                const FourInts oldest = (at - (n + 2)) & tankMaskLanes;
                const FourInts atA = (at - tapALanes[group / 4]) & tankMaskLanes, atB = (at - tapBLanes[group / 4]) & tankMaskLanes;
                FourFloats taps[4]; // oldest first: x3, x2, x1, x0
                for (int q = 0; q < 4; ++q)
                {
                    const int l = group + q;
                    const auto& buffer = tank[(size_t) l];
                    const float* data = buffer.data.data();
                    const int from = oldest[q];
                    if (from <= tankMask - 3)
                        std::memcpy (&taps[q], data + from, sizeof (FourFloats));
                    else
                        taps[q] = FourFloats { buffer.read (from), buffer.read (from + 1), buffer.read (from + 2), buffer.read (from + 3) };
                    a[j][l] = data[atA[q]];
                    b[j][l] = data[atB[q]];
                }
                transposeFour (taps, columns[group / 4]);
            }
            for (int g = 0; g < groups; ++g)
            {
                Floats x3, x2, x1, x0;
                if constexpr (width == 8)
                {
                    x3 = __builtin_shufflevector (columns[0][0], columns[1][0], 0, 1, 2, 3, 4, 5, 6, 7);
                    x2 = __builtin_shufflevector (columns[0][1], columns[1][1], 0, 1, 2, 3, 4, 5, 6, 7);
                    x1 = __builtin_shufflevector (columns[0][2], columns[1][2], 0, 1, 2, 3, 4, 5, 6, 7);
                    x0 = __builtin_shufflevector (columns[0][3], columns[1][3], 0, 1, 2, 3, 4, 5, 6, 7);
                }
                else
                {
                    x3 = columns[g][0];
                    x2 = columns[g][1];
                    x1 = columns[g][2];
                    x0 = columns[g][3];
                }
                Floats f;
                loadLanes (f, frac[j] + g * width);
                const Floats x = x1 + f * (0.5f * (x2 - x0) + f * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3 + f * (0.5f * (x3 - x0) + 1.5f * (x1 - x2))));
                std::memcpy (interpolated[j] + g * width, &x, sizeof x);
            }
        }

        // The lines' filters, sample after sample.
        float y[maxSubBlock][numLines];
        for (int j = 0; j < count; ++j)
            for (int g = 0; g < groups; ++g)
            {
                const int l = g * width;
                Floats x;
                loadLanes (x, interpolated[j] + l);
                Floats low = x, lowMid = x;
                lineFilters[0].processLanes (l, low);
                lineFilters[1].processLanes (l, low);
                lineFilters[2].processLanes (l, lowMid);
                const Floats v = low * bandLowLanes[g] + (lowMid - low) * bandMidLanes[g] + (x - lowMid) * bandHighLanes[g];
                std::memcpy (y[j] + l, &v, sizeof v);
            }

        float pending[numLines][maxSubBlock];
        for (int i = runStart; i < runEnd; ++i)
        {
            const int j = i - runStart;
            // The Hadamard rows side by side in vector lanes, each summed over the columns in order.
            EightFloats sums {};
            for (int col = 0; col < numLines; ++col)
            {
                EightFloats signs;
                loadLanes (signs, hadamardSigns[col]);
                sums += signs * y[j][col];
            }

            // Each row with its share of the cluster, then reduced-precision storage, which gives
            // the tank its grain; the flush keeps it out of denormals.
            float rows[numLines];
            std::memcpy (rows, &sums, sizeof rows);
            for (int g = 0; g < groups; ++g)
            {
                Floats r;
                loadLanes (r, rows + g * width);
                const Floats h = r * hadamardScale + clusterLeft[g] * cluster[0][i] + clusterRight[g] * cluster[1][i];
                Uints bits;
                std::memcpy (&bits, &h, sizeof bits);
                bits = (bits + quantiseAdd) & quantiseMask;
                bits &= ~(Uints) (((bits >> 23) & 0xffu) < 27u);
                for (int q = 0; q < width; ++q)
                    std::memcpy (&pending[g * width + q][j], reinterpret_cast<const char*> (&bits) + 4 * q, sizeof (float));
            }

            const float* yy = y[j];
            const float* aa = a[j];
            const float* bb = b[j];
            const float tl = (yy[0] - yy[1] - yy[2] + yy[3] + yy[4] - yy[5] - yy[6] + yy[7]) + (aa[0] - bb[0]) + (aa[1] + bb[1]) + (bb[2] - aa[2])
                             - (aa[3] + bb[3]) + (aa[4] - bb[4]) - (aa[5] + bb[5]) + (aa[6] + bb[6]) + (bb[7] - aa[7]);
            const float tr = (yy[0] - yy[1] + yy[2] - yy[3] - yy[4] + yy[5] - yy[6] + yy[7]) + (aa[0] + bb[0]) + (bb[1] - aa[1]) - (aa[2] + bb[2])
                             + (aa[3] - bb[3]) - (aa[4] + bb[4]) + (aa[5] + bb[5]) + (aa[6] - bb[6]) + (bb[7] - aa[7]);
            float wet[2] { outputGain * fadeAt[i] * (hadamardScale * tl + er[0][i]), outputGain * fadeAt[i] * (hadamardScale * tr + er[1][i]) };
            if (bassCutOn)
                for (int ch = 0; ch < 2; ++ch)
                    wet[ch] = bassCut (wet[ch], bassCutStates[(size_t) ch]);

            if (! (mixAt[i] == mixSeen))
            {
                const float angle = mixAt[i] * (float) pi * 0.5f;
                mixDryGain = std::sin ((float) pi * 0.5f - angle);
                mixWetGain = std::sin (angle);
                mixSeen = mixAt[i];
            }
            const float dryGain = mixDryGain, wetGain = mixWetGain;
            left[i] = dry[0][i] * dryGain + wet[0] * wetGain;
            if (right != nullptr && right != left)
                right[i] = dry[1][i] * dryGain + wet[1] * wetGain;
        }

        for (int row = 0; row < numLines; ++row)
        {
            float* data = tank[(size_t) row].data.data();
            const int from = (tankPosition + tankStagger * row) & tankMask;
            const int first = std::min (count, tankMask + 1 - from);
            std::memcpy (data + from, pending[row], sizeof (float) * (size_t) first);
            std::memcpy (data, pending[row] + first, sizeof (float) * (size_t) (count - first));
        }
        tankPosition += count;
        runStart = runEnd;
    }

    std::memcpy (oscCos.data(), oscC, sizeof oscC);
    std::memcpy (oscSin.data(), oscS, sizeof oscS);

    // The positions meet the lines only through their masks, so they wrap at a power of two
    // above every line's length instead of counting up until a signed overflow (after about
    // twelve hours at 48 kHz): the same samples are read and written either way.
    predelayPosition &= positionWrap;
    sharedPosition &= positionWrap;
    tankPosition &= positionWrap;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** The part in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void Reverb224::processPartAvx2 (float* left, float* right, int numSamples) noexcept
{
    processPart<8> (left, right, numSamples);
}
#endif

void Reverb224::processPartBaseline (float* left, float* right, int numSamples) noexcept
{
    processPart<4> (left, right, numSamples);
}

void Reverb224::processBlock (float* left, float* right, int numSamples) noexcept
{
    if (! prepared)
        return;
    for (int offset = 0; offset < numSamples; offset += maxSubBlock)
    {
        updateControls();
        process (left + offset, right != nullptr ? right + offset : nullptr, std::min (maxSubBlock, numSamples - offset));
    }
    if (sanitizeCounter++ == 7)
    {
        sanitizeCounter = 0;
        sanitizeState();
    }
}

void Reverb224::sanitizeState() noexcept
{
    bool blown = false;
    for (int l = 0; l < numLines; ++l)
    {
        for (auto& f : lineFilters)
            f.flush (l, blown);
    }
    for (auto& pair : inputLowPass)
        for (auto& q : pair)
            repairPair (q);
    for (auto& q : clusterLowPass)
        repairPair (q);
    for (int l = 0; l < numLines; ++l)
    {
        const float c = oscCos[(size_t) l], s = oscSin[(size_t) l];
        const float g = 1.5f - 0.5f * (c * c + s * s);
        oscCos[(size_t) l] = c * g;
        oscSin[(size_t) l] = s * g;
    }
    if (blown)
        clearTank();
}

} // namespace zarvik::dsp::hwcore
