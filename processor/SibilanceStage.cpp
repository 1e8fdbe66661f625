#include "processor/SibilanceStage.h"
#include "dsp/DspMath.h"
#include "dsp/hwcore/HwBiquad.h"

#include <algorithm>
#include <cmath>

namespace zarvik
{

void SibilanceStage::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const double r = sampleRate;
    // Two Butterworth-Q stages each way split the band at 5 kHz.
    lowPass.setLowPass (5000.0, 0.70710678, r);
    highPass.setHighPass (5000.0, 0.70710678, r);

    powerSmoothing = (float) std::exp (-1.0 / (0.020 * r));
    attack = (float) std::exp (-1.0 / (0.008 * r));
    release = (float) std::exp (-1.0 / (0.600 * r));
    mixSmoothing = (float) (1.0 - std::exp (-1.0 / (0.004 * r)));
    triggerLength = (std::int32_t) (0.2 * r);
    holdLength = (std::int32_t) (1.5 * r);
    reset();
}

void SibilanceStage::reset() noexcept
{
    states.fill (0.0f);
    highPower = lowPower = 0.0f;
    currentDb = targetDb = 0.0f;
    mix = 0.0f;
    triggerCounter = holdCounter = 0;
}

void SibilanceStage::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || channels == nullptr)
        return;
    const int nch = std::min (numChannels, 2);
    for (int ch = 0; ch < nch; ++ch)
        if (channels[ch] == nullptr)
            return;

    // The four filter chains (low and high band of each channel) run side by side in the lanes of
    // one vector: lane for lane the same operations in the same order. A mono block feeds its one
    // channel to both halves and keeps only the left lanes' results and states.
    typedef float F4 __attribute__ ((vector_size (16)));
    const bool stereo = nch == 2;
    const F4 b0 { lowPass.b0, lowPass.b0, highPass.b0, highPass.b0 }, b1 { lowPass.b1, lowPass.b1, highPass.b1, highPass.b1 },
        b2 { lowPass.b2, lowPass.b2, highPass.b2, highPass.b2 }, a1 { lowPass.a1, lowPass.a1, highPass.a1, highPass.a1 },
        a2 { lowPass.a2, lowPass.a2, highPass.a2, highPass.a2 };
    // Lanes: left low, right low, left high, right high; states of the first and second stage.
    F4 firstA { states[0], states[8], states[4], states[12] }, firstB { states[1], states[9], states[5], states[13] };
    F4 secondA { states[2], states[10], states[6], states[14] }, secondB { states[3], states[11], states[7], states[15] };

    // State and constants live in locals: the block's samples could alias the members for all
    // the compiler knows, which would send every state through memory on every sample.
    float currentDbNow = currentDb, targetDbNow = targetDb, mixNow = mix;
    std::int32_t triggers = triggerCounter, hold = holdCounter;
    const float attackCoefficient = attack, releaseCoefficient = release, mixStep = mixSmoothing;
    const std::int32_t triggerSamples = triggerLength, holdSamples = holdLength;

    // Both band powers run in one vector as well, in the lanes of the bands they come from: lane
    // 0 low, lane 2 high (lanes 1 and 3 hold the same sums the other way round). A band's power is
    // the mean over the channels: its two squares added (the second left out for a mono block),
    // then halved, which is exact, so this gives what dividing by the channel count gives.
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    const I4 secondChannel = stereo ? I4 { -1, -1, -1, -1 } : I4 {};
    const float share = stereo ? 0.5f : 1.0f;
    const F4 channelShare { share, share, share, share };
    const F4 smoothing { powerSmoothing, powerSmoothing, powerSmoothing, powerSmoothing };
    F4 powers { lowPower, lowPower, highPower, highPower };

    // In chunks of 16 samples, the detector's step: the filters and powers first, then, unless
    // the stage is at rest, the gain and mix from the filters' outputs.
    constexpr int chunk = 16;
    F4 bands[chunk];
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        const float* left = channels[0] + start;
        const float* right = channels[nch - 1] + start;
        F4 detected {};
        for (int k = 0; k < count; ++k)
        {
            const float x0 = left[k], x1 = right[k];
            const F4 x { x0, x1, x0, x1 };
            const F4 y1 = dsp::hwcore::biquadStep (x, b0, b1, b2, a1, a2, firstA, firstB);
            const F4 y2 = dsp::hwcore::biquadStep (y1, b0, b1, b2, a1, a2, secondA, secondB);
            bands[k] = y2;

            const F4 squares = y2 * y2;
            const F4 swapped = __builtin_shufflevector (squares, squares, 1, 0, 3, 2);
            const F4 p = (squares + (F4) ((I4) swapped & secondChannel)) * channelShare;
            powers = p + (powers - p) * smoothing;
            if (k == 0)
                detected = powers;
        }

        {
            // The high band above -30 dB and 14 dB above the low band is only possible where
            // these looser tests in plain power (-30.5 dB, 13.4 dB) pass: only then, or when a
            // reduction is due, are the levels taken in dB.
            const float hp = detected[2] + 1.0e-12f, lp = detected[0] + 1.0e-12f;
            const bool possible = hp > 8.9e-4f && hp > lp * 22.0f;
            float h = 0.0f, l = 0.0f;
            if (possible)
            {
                h = 10.0f * std::log10 (hp);
                l = 10.0f * std::log10 (lp);
            }
            if (possible && h > -30.0f && h - l > 14.0f)
                triggers = std::min (triggers + 16, 4 * triggerSamples);
            else
                triggers = triggers >= 33 ? triggers - 32 : 0;

            if (triggers >= triggerSamples)
            {
                if (! possible)
                {
                    h = 10.0f * std::log10 (hp);
                    l = 10.0f * std::log10 (lp);
                }
                const float wanted = std::max (l + 6.0f, -36.0f) - h;
                targetDbNow = std::max (std::min (wanted, targetDbNow), -30.0f);
                hold = holdSamples;
            }
            else if (hold > 0)
            {
                hold = std::max (hold - 16, 0);
            }
            else
            {
                targetDbNow = 0.0f;
            }
        }

        // At rest (no reduction wanted or left, nothing mixed in) the chunk passes untouched and
        // the gain and mix would only be worked out to stay where they are. The target moves
        // only at the chunk's first sample, and the rest is left only through it.
        if (targetDbNow == 0.0f && currentDbNow == 0.0f && mixNow == 0.0f)
            continue;

        for (int k = 0; k < count; ++k)
        {
            const int i = start + k;
            const F4 y2 = bands[k];
            const float low[2] { y2[0], y2[1] }, high[2] { y2[2], y2[3] };
            // Once at rest within the chunk, it stays there to the chunk's end.
            if (targetDbNow == 0.0f && currentDbNow == 0.0f && mixNow == 0.0f)
                break;

            const float coefficient = currentDbNow > targetDbNow ? attackCoefficient : releaseCoefficient;
            currentDbNow = targetDbNow + (currentDbNow - targetDbNow) * coefficient;
            float g;
            if (targetDbNow == 0.0f && currentDbNow > -0.01f)
            {
                currentDbNow = 0.0f;
                g = 1.0f;
            }
            else
            {
                g = currentDbNow == 0.0f ? 1.0f : dsp::dbToGain (currentDbNow);
            }

            const float aim = (targetDbNow < 0.0f || currentDbNow < -0.01f) ? 1.0f : 0.0f;
            mixNow += (aim - mixNow) * mixStep;
            if (mixNow < 0.0001f)
            {
                mixNow = 0.0f;
                continue;
            }
            for (int ch = 0; ch < nch; ++ch)
            {
                const float x = channels[ch][i];
                const float y = high[ch] * g + low[ch];
                channels[ch][i] = x + (y - x) * mixNow;
            }
        }
    }

    const float highPowerNow = powers[2], lowPowerNow = powers[0];
    highPower = highPowerNow;
    lowPower = lowPowerNow;
    currentDb = currentDbNow;
    targetDb = targetDbNow;
    mix = mixNow;
    triggerCounter = triggers;
    holdCounter = hold;

    for (int ch = 0; ch < nch; ++ch)
    {
        float* s = states.data() + ch * 8;
        s[0] = firstA[ch];
        s[1] = firstB[ch];
        s[2] = secondA[ch];
        s[3] = secondB[ch];
        s[4] = firstA[2 + ch];
        s[5] = firstB[2 + ch];
        s[6] = secondA[2 + ch];
        s[7] = secondB[2 + ch];
    }

    for (auto& s : states)
        if (std::abs (s) < 1.0e-20f)
            s = 0.0f;
}

} // namespace zarvik
