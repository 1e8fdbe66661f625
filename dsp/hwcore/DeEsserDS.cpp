#include "dsp/hwcore/DeEsserDS.h"
#include "dsp/DecibelTables.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DspMath.h"
#include "dsp/hwcore/FourLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace zarvik::dsp::hwcore
{
namespace
{
struct Point
{
    float x, y;
};

template <size_t N>
float interpolate (const Point (&points)[N], float x) noexcept
{
    if (x <= points[0].x)
        return points[0].y;
    for (size_t i = 1; i < N; ++i)
        if (x <= points[i].x)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        }
    return points[N - 1].y;
}

constexpr Point thresholdCurve[] { { 0.0f, -15.4f }, { 0.25f, -3.5f }, { 0.4f, 0.0f }, { 0.5f, 3.5f }, { 0.75f, 21.0f }, { 1.0f, 40.0f } };
constexpr Point reductionCurve[] { { -40.0f, 0.0f }, { -36.0f, 0.35f }, { -30.0f, 1.3f }, { -20.0f, 3.0f }, { -10.0f, 4.7f }, { 0.0f, 6.0f }, { 1000.0f, 6.0f } };

// Eighth-order Butterworth high-pass as four sections, then a gentle low-pass above the band.
constexpr double highPassQ[4] { 0.5098, 0.6013, 0.9, 2.5629 };
constexpr double highPassRatio = 0.8142857142857143;
constexpr double lowPassRatio = 1.3571428571428572;
constexpr float shelfRatio = 0.8571428571428571f;
constexpr double butterworthQ = 0.7071;

std::complex<double> response (const HwBiquad& f, double w) noexcept
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return ((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2);
}
} // namespace

//==============================================================================
float DeEsserDS::thresholdOffsetDb (float thresholdSetting) noexcept
{
    return interpolate (thresholdCurve, thresholdSetting);
}

float DeEsserDS::reductionCurveDb (float overDb) noexcept
{
    return overDb <= -40.0f ? 0.0f : interpolate (reductionCurve, overDb);
}

//==============================================================================
void DeEsserDS::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    attackCoeff = (float) std::exp (-1.0 / (0.0003 * sampleRate));
    releaseCoeff = (float) std::exp (-1.0 / (0.08 * sampleRate));
    envelopeDecay = (float) std::exp (-1.0 / (0.05 * sampleRate));
    switchSmoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));

    // The detector never runs ahead of the output: a capacity of 0 keeps the unit free of latency,
    // so the look-ahead setting is stored but has nothing to act on.
    capacity = 0;
    latencySamples = capacity;
    for (auto& buffer : inputBuffers)
        buffer.assign ((size_t) capacity + 1, 0.0f);

    reset();
}

void DeEsserDS::reset() noexcept
{
    for (auto& buffer : inputBuffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;

    for (auto& f : bandFilters)
        f.setPassThrough();
    shelf.setPassThrough();
    for (auto* bank : { &detectorStates, &listenStates })
        for (auto& channel : *bank)
            for (auto& s : channel)
                s.clear();
    for (auto& s : shelfStates)
        s.clear();

    envelope = 0.0f;
    reductionDb = 0.0f;
    designedFreq = -1.0f;
    shelfFreq = -1.0f;
    shelfGainDb = 0.0f;
    wideAmount = wide ? 1.0f : 0.0f;
    listenAmount = listen ? 1.0f : 0.0f;
}

//==============================================================================
void DeEsserDS::designBand() noexcept
{
    // Corners are held below Nyquist: at low rates a corner past it would give an unstable section.
    const double f = (double) freq;
    const double limit = 0.45 * sampleRate;
    const double highPassHz = std::min (highPassRatio * f, limit);
    for (int k = 0; k < 4; ++k)
        bandFilters[(size_t) k].setHighPass (highPassHz, highPassQ[k], sampleRate);
    bandFilters[4].setLowPass (std::min (limit, lowPassRatio * f), butterworthQ, sampleRate);

    const double w = HwBiquad::twoPi * f / sampleRate;
    std::complex<double> h (1.0, 0.0);
    for (const auto& section : bandFilters)
        h *= response (section, w);
    bandNorm = (float) (1.0 / std::max (std::abs (h), 0.001));
    designedFreq = freq;
}

void DeEsserDS::designShelf() noexcept
{
    shelfGainDb = -reductionDb;
    shelfFreq = std::min (shelfRatio * freq, (float) (0.45 * sampleRate));
    shelf.setHighShelf (shelfFreq, butterworthQ, shelfGainDb, sampleRate);
}

//==============================================================================
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
const bool deEsserHasAvx2 = cpuHasAvx2 (false);
}

/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, in fewer instructions. */
__attribute__ ((target ("avx2"))) void DeEsserDS::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void DeEsserDS::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

void DeEsserDS::process (float* left, float* right, int numSamples) noexcept
{
    if (freq != designedFreq)
        designBand();
    if (numSamples < 1)
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (deEsserHasAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

[[gnu::always_inline]] inline void DeEsserDS::processBlock (float* left, float* right, int numSamples) noexcept
{

    const juce::ScopedNoDenormals noDenormals;

    const float shelfTargetFreq = std::min (shelfRatio * freq, (float) (0.45 * sampleRate));
    const float offsetDb = thresholdOffsetDb (threshold);
    const float maxReduction = std::max (0.0f, range);
    const float wideTarget = wide ? 1.0f : 0.0f;
    const float listenTarget = listen ? 1.0f : 0.0f;

    const int size = capacity + 1;
    const int ahead = std::min (capacity, (int) std::lround (lookahead * 0.001 * sampleRate));
    float* channels[2] { left, right };

    // The detector's band for both channels and the listen band for both run in the four lanes
    // of one vector: the same sections over the same coefficients, each lane a channel's own.
    FourFloats bs1[bandSections], bs2[bandSections];
    for (size_t k = 0; k < bandSections; ++k)
    {
        bs1[k] = FourFloats { detectorStates[0][k].s1, detectorStates[1][k].s1, listenStates[0][k].s1, listenStates[1][k].s1 };
        bs2[k] = FourFloats { detectorStates[0][k].s2, detectorStates[1][k].s2, listenStates[0][k].s2, listenStates[1][k].s2 };
    }

    // Runs of samples go a stage at a time (the look-ahead buffer, the detector's band, its level
    // and reduction, then the output), so that the processor overlaps the samples within a stage
    // instead of waiting on one sample's whole chain. Every value is worked out as before.
    constexpr int run = 32;
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        FourFloats bands[run];
        float dry[2][run];
        if (capacity == 0)
        {
            // No look-ahead: the one-sample buffer hands each sample straight on, to detector
            // and output alike.
            for (int i = start; i < end; ++i)
            {
                const float l = channels[0][i], r = channels[1][i];
                bands[i - start] = FourFloats { l, r, l, r };
                dry[0][i - start] = l;
                dry[1][i - start] = r;
            }
            inputBuffers[0][0] = channels[0][end - 1];
            inputBuffers[1][0] = channels[1][end - 1];
        }
        else
        {
            for (int i = start; i < end; ++i)
            {
                for (size_t ch = 0; ch < 2; ++ch)
                    inputBuffers[ch][(size_t) writeIndex] = channels[ch][i];
                // (writeIndex + size - (capacity - ahead)) % size and (writeIndex + 1) % size, without a division.
                int detectorIndex = writeIndex + size - (capacity - ahead);
                if (detectorIndex >= size)
                    detectorIndex -= size;
                const int outputIndex = writeIndex + 1 == size ? 0 : writeIndex + 1;
                bands[i - start] = FourFloats { inputBuffers[0][(size_t) detectorIndex], inputBuffers[1][(size_t) detectorIndex],
                                                inputBuffers[0][(size_t) outputIndex], inputBuffers[1][(size_t) outputIndex] };
                dry[0][i - start] = inputBuffers[0][(size_t) outputIndex];
                dry[1][i - start] = inputBuffers[1][(size_t) outputIndex];
                writeIndex = outputIndex;
            }
        }

        for (int j = 0; j < end - start; ++j)
        {
            FourFloats band = bands[j];
            for (size_t k = 0; k < bandSections; ++k)
            {
                const auto& q = bandFilters[k];
                band = biquadStep (band, q.b0, q.b1, q.b2, q.a1, q.a2, bs1[k], bs2[k]);
            }
            bands[j] = band;
        }

        // The followers run in locals: the output goes through plain float pointers, which would
        // otherwise make the compiler store and reload the members after every sample.
        float levels[run];
        {
            float env = envelope;
            const float decay = envelopeDecay, norm = bandNorm;
            for (int j = 0; j < end - start; ++j)
            {
                const float p = std::max (std::abs (bands[j][0]), std::abs (bands[j][1]));
                env = p > env ? p : env * decay;
                levels[j] = gainToDbByTable (env * norm + 1.0e-9f);
            }
            envelope = env;
        }
        float reductions[run], gains[run];
        {
            float reduction = reductionDb;
            const float attack = attackCoeff, release = releaseCoeff;
            for (int j = 0; j < end - start; ++j)
            {
                const float target = std::min (reductionCurveDb (levels[j] - offsetDb) * maxReduction / 6.0f, maxReduction);
                const float c = target > reduction ? attack : release;
                reduction = target + c * (reduction - target);
                reductions[j] = reduction;
            }
        }
        for (int j = 0; j < end - start; ++j)
            gains[j] = dbToGainByTable (-reductions[j]);

        float wide = wideAmount, listening = listenAmount;
        const float smoothing = switchSmoothing, norm = bandNorm;

        // Wide and listen settled off, the shelf idle and not due for a new design anywhere in
        // the run: every sample is the same expression with nothing carried, in vector registers.
        bool plain = wide == 0.0f && wideTarget == 0.0f && listening == 0.0f && listenTarget == 0.0f;
        for (int i = start; plain && i < end; ++i)
        {
            const float reduction = reductions[i - start];
            plain = reduction < 0.01f
                    && ! ((i & 7) == 0 && (std::abs (shelfGainDb + reduction) >= 0.02f || shelfFreq != shelfTargetFreq));
        }
        if (plain)
        {
            shelfStates[0].clear();
            shelfStates[1].clear();
            for (size_t ch = 0; ch < 2; ++ch)
            {
                float* const out = channels[ch] + start;
                const float* const x = dry[ch];
                for (int j = 0; j < end - start; ++j)
                {
                    const float y = x[j] + (gains[j] * x[j] - x[j]) * 0.0f;
                    const float l = bands[j][2 + ch] * norm;
                    out[j] = y + (l - y) * 0.0f;
                }
            }
        }
        for (int i = plain ? end : start; i < end; ++i)
        {
            const int j = i - start;
            wide += smoothing * (wideTarget - wide);
            listening += smoothing * (listenTarget - listening);
            if (std::abs (wideTarget - wide) < 1.0e-6f)
                wide = wideTarget;
            if (std::abs (listenTarget - listening) < 1.0e-6f)
                listening = listenTarget;

            // The shelf follows the reduction of its own sample.
            const float reduction = reductions[j];
            if ((i & 7) == 0 && (std::abs (shelfGainDb + reduction) >= 0.02f || shelfFreq != shelfTargetFreq))
            {
                reductionDb = reduction;
                designShelf();
            }

            const bool shelfIdle = reduction < 0.01f;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const float x = dry[ch][j];
                float n = x;
                if (shelfIdle)
                    shelfStates[ch].clear();
                else
                    n = shelf.process (x, shelfStates[ch]);

                const float y = n + (gains[j] * x - n) * wide;
                const float l = bands[j][2 + ch] * norm;
                channels[ch][i] = y + (l - y) * listening;
            }
        }
        wideAmount = wide;
        listenAmount = listening;
        reductionDb = reductions[end - start - 1];
    }

    for (size_t k = 0; k < bandSections; ++k)
    {
        detectorStates[0][k] = { bs1[k][0], bs2[k][0] };
        detectorStates[1][k] = { bs1[k][1], bs2[k][1] };
        listenStates[0][k] = { bs1[k][2], bs2[k][2] };
        listenStates[1][k] = { bs1[k][3], bs2[k][3] };
    }
}

} // namespace zarvik::dsp::hwcore
