/*
 * Runs a two-line stereo delay in place, sample by sample. Each line is read at a smoothed,
 * modulated distance behind a shared write position, then filtered and saturated. The result
 * splits into a DC-blocked wet output and a feedback signal, which is limited, added to the input,
 * clipped and written back. prepare must come first because it sizes the lines; process returns at
 * once while they are empty. Filter, smoothing and limiter states carry over from block to block.
 */
#include "dsp/hwcore/SpoolDelay.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"
#include "dsp/hwcore/FourLanes.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double halfPi = 1.5707963267948966;

// Identity up to 0.8, then a tanh knee that starts with slope 1, so the join has no kink and the
// magnitude stays within 1. An input of 1.0 gives 0.8 + 0.2 tanh(1), about 0.952.
float softClip (float v) noexcept
{
    const float a = std::abs (v);
    if (a <= 0.8f)
        return v;
    return std::copysign (0.8f + 0.2f * std::tanh ((a - 0.8f) / 0.2f), v);
}
} // namespace

//==============================================================================
void SpoolDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Holds the longest synced delay of 3.5 s, the modulator's 2 ms swing and the interpolation
    // taps. At 48 kHz that is 168000 + 96 samples within about 168968.
    lineLength = (int) std::ceil (3.52 * sampleRate) + 8;
    for (auto& line : lines)
        line.assign ((size_t) lineLength, 0.0f);
    reset();
}

std::array<double, 2> SpoolDelay::delayTargets() const noexcept
{
    double msL, msR;
    if (sync == 0)
    {
        msL = time;
        msR = dual ? timeR : time;
    }
    else
    {
        const double tempo = sync == 1 ? (double) bpm : hostTempo;
        // At 120 BPM a beat lasts 500 ms, so division 8 (half a beat) gives 250 ms. The floor of 1
        // BPM prevents a division by zero.
        const double base = 60000.0 / std::max (tempo, 1.0) * divisionBeats[(size_t) std::clamp (division, 0, 17)];
        msL = std::clamp (base, 1.0, 3500.0);
        // Synced dual mode keeps the ratio of the two free times: a base of 250 ms with time 400
        // and timeR 600 puts the right line at 375 ms.
        msR = dual ? std::clamp (base * ((double) timeR / std::max ((double) time, 1.0)), 1.0, 3500.0) : msL;
    }
    return { msL * 0.001 * sampleRate, msR * 0.001 * sampleRate };
}

float SpoolDelay::linePeak() const noexcept
{
    float m = 0.0f;
    for (const auto& line : lines)
        for (float v : line)
            m = std::max (m, std::abs (v));
    return m;
}

void SpoolDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writePos = 0;
    modPhase = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        highPassState[ch] = {};
        lowPassState[ch] = {};
        lofiState[ch] = {};
        dcIn[ch] = dcOut[ch] = 0.0f;
    }
    limiterEnv = 0.0f;

    // Starting on the targets keeps the first block from gliding in from old delay times.
    const auto targets = delayTargets();
    smoothDelay[0] = targets[0];
    smoothDelay[1] = targets[1];
    smoothFeedback = feedback;
    smoothMix = mix;
    smoothOutput = output;
    smoothWidth = ppWidth;
    // A new sample rate needs new coefficients even when hp and lp are unchanged, which the
    // comparison in process would miss.
    filtersDirty = true;
}

void SpoolDelay::updateFilters() noexcept
{
    const double highest = 0.49 * sampleRate;
    highPass.setHighPass (std::min ((double) hp, highest), 0.8, sampleRate);
    lowPass.setLowPass (std::min ((double) lp, highest), 0.95, sampleRate);
    lofiLowPass.setLowPass (std::min (6280.0, highest), 0.707, sampleRate);
    // The settings are stored as given, not as capped; otherwise a cutoff above the cap would
    // trigger a redesign every block.
    designedHp = hp;
    designedLp = lp;
    filtersDirty = false;
}

float SpoolDelay::read (const std::vector<float>& line, double delay) const noexcept
{
    // The slot at writePos is not yet written, so a delay of 1 is the newest sample. With writePos
    // 10 and delay 2.5 the position is 7.5, halfway between slots 7 and 8.
    double position = (double) writePos - limitNaNLow (delay, 0.0, (double) lineLength - 4.0);
    if (position < 0.0)
        position += lineLength;
    // position is within [0, lineLength), where truncation is the floor.
    const int n = (int) position;
    const double whole = (double) n;
    const auto at = [&] (int k)
    {
        int index = n + k;
        if (index < 0)
            index += lineLength;
        else if (index >= lineLength)
            index -= lineLength;
        return line[(size_t) index];
    };

    if (lofi)
        return at (0);

    const float f = (float) (position - whole);
    const float xm1 = at (-1), x0 = at (0), x1 = at (1);
    // Below two samples the last tap would land on the slot about to be written, which still
    // holds the line's oldest sample (3.5 s ago); the newest written sample stands in for it.
    const float x2 = delay < 2.0 ? x1 : at (2);
    // Catmull-Rom cubic: it passes through x0 at f = 0 and x1 at f = 1, with slopes taken from the
    // neighbouring taps.
    return x0 + f * (0.5f * (x1 - xm1) + f * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

float SpoolDelay::saturate (float x) const noexcept
{
    // Dividing by the drive keeps small signals near unit gain. Mode 2 turns 0.5 into about 0.278.
    // Mode 0 takes the default branch, which still adds a quadratic term.
    switch (analog)
    {
        case 1:
        {
            const float u = 1.4f * x;
            return (u - 0.16f * u * u) / 1.4f;
        }
        case 2: return std::tanh (3.12f * x) / 3.12f - 0.06f * x * x;
        case 3: return std::tanh (4.16f * x) / 4.16f - 0.08f * x * x;
        case 4: return std::tanh (6.4f * x) / 6.4f - 0.1f * x * x;
        default: return x - 0.127f * x * x;
    }
}

void SpoolDelay::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || lineLength < 1 || lines[0].empty())
        return;

    if (filtersDirty || hp != designedHp || lp != designedLp)
        updateFilters();

    const auto targets = delayTargets();
    const double r = sampleRate;
    // s50 and s20 are step fractions for 50 ms and 20 ms smoothing, while e10 is the factor kept
    // per sample in a 10 ms decay.
    const float s50 = (float) (1.0 - std::exp (-1.0 / (0.05 * r)));
    const float s20 = (float) (1.0 - std::exp (-1.0 / (0.02 * r)));
    const float e10 = (float) std::exp (-1.0 / (0.01 * r));
    const float dcCoeff = (float) (1.0 - 31.4159265 / r);
    const double modDepth = depth * 0.002 * r;
    const double modStep = twoPi * rate / r;

    FourFloats highS1 { highPassState[0].s1, highPassState[1].s1, 0.0f, 0.0f }, highS2 { highPassState[0].s2, highPassState[1].s2, 0.0f, 0.0f };
    FourFloats lowS1 { lowPassState[0].s1, lowPassState[1].s1, 0.0f, 0.0f }, lowS2 { lowPassState[0].s2, lowPassState[1].s2, 0.0f, 0.0f };
    FourFloats lofiS1 { lofiState[0].s1, lofiState[1].s1, 0.0f, 0.0f }, lofiS2 { lofiState[0].s2, lofiState[1].s2, 0.0f, 0.0f };
    for (int i = 0; i < numSamples; ++i)
    {
        // The dry input is copied first because the output overwrites the same buffer.
        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;

        smoothWidth += (ppWidth - smoothWidth) * s20;
        for (int ch = 0; ch < 2; ++ch)
            smoothDelay[ch] += (targets[(size_t) ch] - smoothDelay[ch]) * s50;
        smoothFeedback += (feedback - smoothFeedback) * s20;
        smoothMix += (mix - smoothMix) * s20;
        smoothOutput += (output - smoothOutput) * s20;

        modPhase += modStep;
        if (modPhase > twoPi)
            modPhase -= twoPi;
        double mod[2] { 0.0, 0.0 };
        if (modDepth > 0.0)
        {
            mod[0] = std::sin (modPhase) * modDepth;
            mod[1] = std::sin (modPhase + halfPi) * modDepth;
        }

        // The two lines' filters side by side in vector lanes, every lane the steps of its line
        // alone.
        FourFloats lanes { read (lines[0], std::max (smoothDelay[0] + mod[0], 1.0)), read (lines[1], std::max (smoothDelay[1] + mod[1], 1.0)), 0.0f, 0.0f };
        lanes = biquadStep (lanes, highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2, highS1, highS2);
        lanes = biquadStep (lanes, lowPass.b0, lowPass.b1, lowPass.b2, lowPass.a1, lowPass.a2, lowS1, lowS2);
        if (lofi)
            lanes = biquadStep (lanes, lofiLowPass.b0, lofiLowPass.b1, lofiLowPass.b2, lofiLowPass.a1, lofiLowPass.a2, lofiS1, lofiS2);

        float wet[2], loop[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float y = lanes[ch];
            if (lofi)
                y = std::round (y * 2048.0f) / 2048.0f;
            y = saturate (y);

            // The quadratic terms of the saturation leave a DC offset; it stays in the loop
            // (where the high-pass takes it out) but not in what is heard. Removing the offset of
            // a loop driven into the soft clip can swing the signal up to twice the line's bound,
            // so what is heard passes the same soft clip as what is written.
            const float d = dcCoeff * dcOut[ch] + y - dcIn[ch];
            dcIn[ch] = y;
            dcOut[ch] = d;
            wet[ch] = softClip (d);
            loop[ch] = y;
        }

        // Ping-pong crosses the loops, so each repeat moves to the other line.
        const float fL = smoothFeedback * (pingpong ? loop[1] : loop[0]);
        const float fR = smoothFeedback * (pingpong ? loop[0] : loop[1]);
        // The envelope jumps to a new peak at once and decays slowly; sharing it applies equal
        // gain to both lines. A peak of 1.6 gives a limit of about 0.594, bringing the feedback
        // down to 0.95.
        limiterEnv = std::max (limiterEnv * e10, std::max (std::abs (fL), std::abs (fR)));
        const float limit = limiterEnv > 0.95f ? 0.95f / limiterEnv : 1.0f;

        // Ping-pong feeds the mono sum to the left line alone, so the first repeat is heard there.
        const float inL = pingpong ? 0.5f * (xL + xR) : xL;
        const float inR = pingpong ? 0.0f : xR;
        lines[0][(size_t) writePos] = softClip (inL + fL * limit);
        lines[1][(size_t) writePos] = softClip (inR + fR * limit);
        if (++writePos >= lineLength)
            writePos = 0;

        const float mid = 0.5f * (wet[0] + wet[1]);
        // At ping-pong width 0 the side vanishes and both outputs carry the same wet signal; at
        // width 1 the lines stay fully separate.
        const float side = (wet[0] - wet[1]) * (pingpong ? 0.5f * smoothWidth : 0.5f);
        left[i] = ((mid + side) * smoothMix + xL * (1.0f - smoothMix)) * smoothOutput;
        if (right != nullptr)
            right[i] = ((mid - side) * smoothMix + xR * (1.0f - smoothMix)) * smoothOutput;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        highPassState[ch] = { highS1[ch], highS2[ch] };
        lowPassState[ch] = { lowS1[ch], lowS2[ch] };
        lofiState[ch] = { lofiS1[ch], lofiS2[ch] };
    }
}

} // namespace zarvik::dsp::hwcore
