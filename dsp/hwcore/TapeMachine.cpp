#include "dsp/hwcore/TapeMachine.h"
#include "dsp/CpuFeatures.h"
#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvik::dsp::hwcore
{
namespace
{
struct PlaybackRow
{
    double f1, q1, g1, f2, q2, g2, f3, q3, g3, fLowPass;
};

// Indexed by ips - 1: 7.5, 15 and 30 inches per second.
constexpr PlaybackRow playbackTable[3] {
    { 56.104, 0.897, 4.897, 275.751, 0.4, -0.007, 8358.8, 1.027, 0.024, 19014.0 },
    { 37.203, 1.6, 2.531, 199.938, 3.0, -0.438, 8000.36, 3.0, -0.795, 19003.6 },
    { 30.0, 1.546, 2.543, 200.006, 3.0, 0.579, 8233.27, 1.771, 0.032, 17057.8 },
};

constexpr double typeOffsetDb[3] { 0.0, 0.3, 0.5 };
constexpr float calOffsetDb[4] { -3.0f, 0.0f, 1.5f, 3.0f };


/** e^x for x in 0..19 within two units in the last place: 2^n e^r with r within half of ln 2
    of 0 by a degree-six polynomial, built with plain arithmetic so that a loop over it runs in
    vector lanes. */
inline float expOfSmallPositive (float x) noexcept
{
    const int n = (int) (x * 1.44269504f + 0.5f); // x is not negative: truncation rounds
    const float r = (x - (float) n * 0.693359375f) + (float) n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float e = (r * r) * p + r + 1.0f;
    const std::int32_t bits = (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return e * scale;
}

/** Tape transfer: a tanh core plus a small even-order term, unity slope at the origin. The tanh
    is the odd series below 0.5 and 1 - 2 / (e^2|x| + 1) above (1 from 9.5 on), without a library
    call, within 1e-7 of std::tanh; both are worked out and one chosen, so that a loop over the
    run takes several samples at once. */
inline float saturate (float s) noexcept
{
    constexpr float k = 0.858093977f, h = 6.4516468f;
    const float x = k * s;
    const float a = std::min (std::abs (x), 9.5f);
    const float large = 1.0f - 2.0f / (expOfSmallPositive (2.0f * a) + 1.0f);
    const float t = a < 0.5f ? tanhSeries (a) : large;
    float y = (x < 0.0f ? -t : t) / k;
    y += 0.040275f * (std::sqrt (1.0f + (h * y) * (h * y)) - 1.0f) / h;
    return y;
}

/** Four float lanes; the two channels use the first two. */
using Lanes = float __attribute__ ((vector_size (16)));

float readTaps (const std::vector<float>& line, int tap0, int tap1, float frac) noexcept
{
    return line[(size_t) tap0] + (line[(size_t) tap1] - line[(size_t) tap0]) * frac;
}
} // namespace

TapeMachine::TapeMachine()
{
    for (auto& ch : channels)
    {
        ch.preEmphasis.setPassThrough();
        ch.deEmphasis.setPassThrough();
        for (auto* f : { &ch.headBump, &ch.mid, &ch.high, &ch.speedLowPass, &ch.syncLowPass })
            f->setPassThrough();
    }
}

void TapeMachine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    latencySamples = std::max ((int) std::lround (sampleRate * 86.0 / 48000.0), 1);
    tapeLength = 2 * latencySamples + 8;
    for (auto& ch : channels)
    {
        ch.tape.assign ((size_t) tapeLength, 0.0f);
        ch.dry.assign ((size_t) tapeLength, 0.0f);
        ch.in.assign ((size_t) tapeLength, 0.0f);
    }

    c10 = dsp::onePoleCoefficient (0.010, sampleRate);
    c20 = dsp::onePoleCoefficient (0.020, sampleRate);
    c5 = dsp::onePoleCoefficient (0.005, sampleRate);
    c80 = dsp::onePoleCoefficient (0.080, sampleRate);

    designFilters();
    reset();
}

void TapeMachine::designFilters() noexcept
{
    lastKey = designKey();
    const double sr = sampleRate;
    const double peakLimit = 0.45 * sr;
    for (auto& ch : channels)
    {
        ch.preEmphasis.setHighShelf (3000.0, 0.7, 4.0, sr);
        ch.deEmphasis.setHighShelf (3000.0, 0.7, -2.0, sr);

        if (ips <= 0 || ips > 3)
        {
            for (auto* f : { &ch.headBump, &ch.mid, &ch.high, &ch.speedLowPass, &ch.syncLowPass })
                f->setPassThrough();
            continue;
        }

        const auto& row = playbackTable[ips - 1];
        const double bumpScale = mode == 2 ? 0.6 : 1.0;
        ch.headBump.setPeak (std::min (row.f1, peakLimit), row.q1, (row.g1 + typeOffsetDb[std::clamp (type, 0, 2)]) * bumpScale, sr);
        ch.mid.setPeak (std::min (row.f2, peakLimit), row.q2, row.g2, sr);
        ch.high.setPeak (std::min (row.f3, peakLimit), row.q3, row.g3, sr);
        ch.speedLowPass.setLowPass (std::min (0.47 * sr, row.fLowPass), 0.7071, sr);
        if (mode == 2)
            ch.syncLowPass.setLowPass (std::min (0.47 * sr, 9000.0), 0.65, sr);
        else
            ch.syncLowPass.setPassThrough();
    }
}

void TapeMachine::reset() noexcept
{
    for (auto& ch : channels)
    {
        std::fill (ch.tape.begin(), ch.tape.end(), 0.0f);
        std::fill (ch.dry.begin(), ch.dry.end(), 0.0f);
        std::fill (ch.in.begin(), ch.in.end(), 0.0f);
        ch.preEmphasis.clear();
        ch.deEmphasis.clear();
        for (auto* f : { &ch.headBump, &ch.mid, &ch.high, &ch.speedLowPass, &ch.syncLowPass })
            f->clear();
        ch.noiseLowPass = 0.0f;
    }
    writePos = 0;
    envelope = gate = 0.0f;
    wowPhase = flutterPhase = 0.0;
    noiseState = 19088743u;
    inputGain = dbToGain (input);
    outputGain = dbToGain (output);
    wet = wetTarget();
    mixSmoothed = mix;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace
{
const bool tapeHasAvx2 = cpuHasAvx2 (false);
}

/** The block in 256-bit encodings where the processor has them: the same operations (no fused
    multiply-add), so the same numbers, with the saturator eight samples to a vector. */
__attribute__ ((target ("avx2"))) void TapeMachine::processAvx2 (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}
#endif

void TapeMachine::processBaseline (float* left, float* right, int numSamples) noexcept
{
    processBlock (left, right, numSamples);
}

void TapeMachine::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || channels[0].tape.empty())
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (tapeHasAvx2)
    {
        processAvx2 (left, right, numSamples);
        return;
    }
#endif
    processBaseline (left, right, numSamples);
}

[[gnu::always_inline]] inline void TapeMachine::processBlock (float* left, float* right, int numSamples) noexcept
{

    if (designKey() != lastKey)
        designFilters();

    const float inputTarget = dbToGain (input), outputTarget = dbToGain (output), wetGoal = wetTarget();
    const float mixTarget = mix;
    const bool playback = playbackOn();
    const float calGain = dbToGain (calOffsetDb[std::clamp (cal, 0, 3)]);
    const float invCal = 1.0f / calGain;

    // Speed deviations of 0.05 % (wow, 0.55 Hz) and 0.03 % (flutter, 7.3 Hz) as delay swings.
    const double wowDepth = playback ? 0.0005 * sampleRate / (twoPi * 0.55) : 0.0;
    const double flutterDepth = playback ? 0.0003 * sampleRate / (twoPi * 7.3) : 0.0;
    const double wowStep = twoPi * 0.55 / sampleRate, flutterStep = twoPi * 7.3 / sampleRate;

    FilterLanes preEmphasis (&Channel::preEmphasis, channels), deEmphasis (&Channel::deEmphasis, channels);
    PlaybackLanes headBump (&Channel::headBump, channels), mid (&Channel::mid, channels), high (&Channel::high, channels);
    PlaybackLanes speedLowPass (&Channel::speedLowPass, channels), syncLowPass (&Channel::syncLowPass, channels);

    // The block goes in runs, each in three passes: the smoothers, the wandering taps, the dry
    // and input lines and the pre-emphasis sample by sample; then the saturator over the run,
    // whose library calls then spill no filter state; then the rest of the chain, the noise,
    // the tape line and the mix sample by sample. Each line is written and read in the same
    // order as before, so the output is the same.
    constexpr int maxRun = 64;
    float* io[2] { left, right };
    Lanes shaped[maxRun];
    float dryRead[2][maxRun], inRead[2][maxRun], fracs[maxRun], gates[maxRun];
    float outputGains[maxRun], mixes[maxRun], wets[maxRun];
    int firstTaps[maxRun], secondTaps[maxRun], writes[maxRun];
    int position = writePos;
    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int count = std::min (maxRun, numSamples - start);
        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            inputGain += (inputTarget - inputGain) * c20;
            outputGain += (outputTarget - outputGain) * c20;
            mixSmoothed += (mixTarget - mixSmoothed) * c20;
            wet += (wetGoal - wet) * c10;

            const float level = std::max (std::abs (left[i]), std::abs (right[i]));
            envelope += (level - envelope) * (level > envelope ? c5 : c80);

            gate += ((playback && envelope > 1.0e-4f ? 1.0f : 0.0f) - gate) * c80;
            if (gate < 1.0e-6f)
                gate = 0.0f;

            const double delay = limitNaNLow (fastSin (wowPhase) * wowDepth + fastSin (flutterPhase) * flutterDepth + latencySamples, 1.0, (double) tapeLength - 2.0);
            const double readPos = position - delay;
            // The delay keeps readPos within one lap behind the write position, so the whole
            // part needs at most one lap added, and truncation with one step down is the floor.
            int tap0 = (int) readPos;
            if ((double) tap0 > readPos)
                --tap0;
            const float frac = (float) (readPos - (double) tap0);
            if (tap0 < 0)
                tap0 += tapeLength;
            const int tap1 = tap0 + 1 == tapeLength ? 0 : tap0 + 1;

            // Both channels' filter chains side by side in vector lanes; the lines, the
            // saturator and the noise go one channel at a time, in the same order as before.
            const Lanes x { left[i], right[i], 0.0f, 0.0f };
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = channels[(size_t) c];
                // The dry and input lines run beside the tape and are read at the same
                // wandering taps, so every blend of them with the tape lines up under wow and
                // flutter too.
                ch.dry[(size_t) position] = x[c];
                ch.in[(size_t) position] = x[c] * inputGain;
                dryRead[c][j] = readTaps (ch.dry, tap0, tap1, frac);
                inRead[c][j] = readTaps (ch.in, tap0, tap1, frac);
            }

            shaped[j] = preEmphasis.process (x * inputGain * calGain);
            fracs[j] = frac;
            firstTaps[j] = tap0;
            secondTaps[j] = tap1;
            writes[j] = position;
            gates[j] = gate;
            outputGains[j] = outputGain;
            mixes[j] = mixSmoothed;
            wets[j] = wet;

            wowPhase += wowStep;
            if (wowPhase > twoPi)
                wowPhase -= twoPi;
            flutterPhase += flutterStep;
            if (flutterPhase > twoPi)
                flutterPhase -= twoPi;
            position = position + 1 == tapeLength ? 0 : position + 1;
        }

        float flat[2 * maxRun];
        for (int j = 0; j < count; ++j)
        {
            flat[2 * j] = shaped[j][0];
            flat[2 * j + 1] = shaped[j][1];
        }
        for (int j = 0; j < 2 * count; ++j)
            flat[j] = saturate (flat[j]);
        for (int j = 0; j < count; ++j)
            shaped[j] = Lanes { flat[2 * j], flat[2 * j + 1], 0.0f, 0.0f };

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            Lanes y = deEmphasis.process (shaped[j]) * invCal;

            if (playback)
            {
                PlaybackLanes::Lanes p { (double) y[0], (double) y[1] };
                p = headBump.process (p);
                p = mid.process (p);
                p = high.process (p);
                p = speedLowPass.process (p);
                p = syncLowPass.process (p);
                y = Lanes { (float) p[0], (float) p[1], 0.0f, 0.0f };
            }

            const float gateNow = gates[j];
            for (int c = 0; c < 2; ++c)
            {
                auto& ch = channels[(size_t) c];
                float yc = y[c];
                if (playback && gateNow > 0.0f)
                {
                    noiseState = noiseState * 1664525u + 1013904223u;
                    const float r = (float) ((double) (std::int32_t) noiseState * (1.0 / 2147483648.0));
                    ch.noiseLowPass = 0.97f * ch.noiseLowPass + 0.03f * r;
                    yc += gateNow * (2.0f * ch.noiseLowPass + 0.6f * r) * 0.00015f;
                }

                ch.tape[(size_t) writes[j]] = yc;
                const float t = readTaps (ch.tape, firstTaps[j], secondTaps[j], fracs[j]);

                const float o = ((t - inRead[c][j]) * wets[j] + inRead[c][j]) * outputGains[j];
                io[c][i] = dryRead[c][j] + (o - dryRead[c][j]) * mixes[j];
            }
        }
    }
    writePos = position;

    preEmphasis.storeTo (channels);
    deEmphasis.storeTo (channels);
    for (auto* f : { &headBump, &mid, &high, &speedLowPass, &syncLowPass })
        f->storeTo (channels);
    for (auto& ch : channels)
    {
        ch.preEmphasis.flush();
        ch.deEmphasis.flush();
        for (auto* f : { &ch.headBump, &ch.mid, &ch.high, &ch.speedLowPass, &ch.syncLowPass })
            f->flush();
    }
}

} // namespace zarvik::dsp::hwcore
