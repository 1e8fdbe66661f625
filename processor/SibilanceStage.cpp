#include "processor/SibilanceStage.h"

#include <algorithm>
#include <cmath>

namespace zarvik
{

void SibilanceStage::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    const double r = sampleRate;
    const double w = 2.0 * 3.14159265358979323846 * 5000.0 / r;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / 1.41421356;
    const double a0 = 1.0 + alpha;

    lowPass.b0 = lowPass.b2 = (float) ((1.0 - cw) / 2.0 / a0);
    lowPass.b1 = (float) ((1.0 - cw) / a0);
    highPass.b0 = highPass.b2 = (float) ((1.0 + cw) / 2.0 / a0);
    highPass.b1 = (float) (-(1.0 + cw) / a0);
    lowPass.a1 = highPass.a1 = (float) (-2.0 * cw / a0);
    lowPass.a2 = highPass.a2 = (float) ((1.0 - alpha) / a0);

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

    // In stereo the four filter chains (low and high band of each channel) run side by side in
    // the lanes of one vector: lane for lane the same operations in the same order.
    typedef float F4 __attribute__ ((vector_size (16)));
    const bool stereo = nch == 2;
    const F4 b0 { lowPass.b0, lowPass.b0, highPass.b0, highPass.b0 }, b1 { lowPass.b1, lowPass.b1, highPass.b1, highPass.b1 },
        b2 { lowPass.b2, lowPass.b2, highPass.b2, highPass.b2 }, a1 { lowPass.a1, lowPass.a1, highPass.a1, highPass.a1 },
        a2 { lowPass.a2, lowPass.a2, highPass.a2, highPass.a2 };
    // Lanes: left low, right low, left high, right high; states of the first and second stage.
    F4 firstA { states[0], states[8], states[4], states[12] }, firstB { states[1], states[9], states[5], states[13] };
    F4 secondA { states[2], states[10], states[6], states[14] }, secondB { states[3], states[11], states[7], states[15] };

    for (int i = 0; i < numSamples; ++i)
    {
        float low[2] {}, high[2] {};
        float pHigh = 0.0f, pLow = 0.0f;
        if (stereo)
        {
            const float x0 = channels[0][i], x1 = channels[1][i];
            const F4 x { x0, x1, x0, x1 };
            const F4 y1 = b0 * x + firstA;
            firstA = b1 * x - a1 * y1 + firstB;
            firstB = b2 * x - a2 * y1;
            const F4 y2 = b0 * y1 + secondA;
            secondA = b1 * y1 - a1 * y2 + secondB;
            secondB = b2 * y1 - a2 * y2;
            low[0] = y2[0];
            low[1] = y2[1];
            high[0] = y2[2];
            high[1] = y2[3];
            pHigh = high[0] * high[0];
            pHigh += high[1] * high[1];
            pLow = low[0] * low[0];
            pLow += low[1] * low[1];
        }
        else
        {
            float* s = states.data();
            const float x = channels[0][i];
            low[0] = run (lowPass, run (lowPass, x, s), s + 2);
            high[0] = run (highPass, run (highPass, x, s + 4), s + 6);
            pHigh = high[0] * high[0];
            pLow = low[0] * low[0];
        }
        pHigh /= (float) nch;
        pLow /= (float) nch;
        highPower = pHigh + (highPower - pHigh) * powerSmoothing;
        lowPower = pLow + (lowPower - pLow) * powerSmoothing;

        if (i % 16 == 0)
        {
            const float h = 10.0f * std::log10 (highPower + 1.0e-12f);
            const float l = 10.0f * std::log10 (lowPower + 1.0e-12f);
            if (h > -30.0f && h - l > 14.0f)
                triggerCounter = std::min (triggerCounter + 16, 4 * triggerLength);
            else
                triggerCounter = triggerCounter >= 33 ? triggerCounter - 32 : 0;

            if (triggerCounter >= triggerLength)
            {
                const float wanted = std::max (l + 6.0f, -36.0f) - h;
                targetDb = std::max (std::min (wanted, targetDb), -30.0f);
                holdCounter = holdLength;
            }
            else if (holdCounter > 0)
            {
                holdCounter = std::max (holdCounter - 16, 0);
            }
            else
            {
                targetDb = 0.0f;
            }
        }

        const float coefficient = currentDb > targetDb ? attack : release;
        currentDb = targetDb + (currentDb - targetDb) * coefficient;
        float g;
        if (targetDb == 0.0f && currentDb > -0.01f)
        {
            currentDb = 0.0f;
            g = 1.0f;
        }
        else
        {
            g = currentDb == 0.0f ? 1.0f : std::pow (10.0f, currentDb / 20.0f);
        }

        const float aim = (targetDb < 0.0f || currentDb < -0.01f) ? 1.0f : 0.0f;
        mix += (aim - mix) * mixSmoothing;
        if (mix < 0.0001f)
        {
            mix = 0.0f;
            continue;
        }
        for (int ch = 0; ch < nch; ++ch)
        {
            const float x = channels[ch][i];
            const float y = high[ch] * g + low[ch];
            channels[ch][i] = x + (y - x) * mix;
        }
    }

    if (stereo)
    {
        for (int ch = 0; ch < 2; ++ch)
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
    }

    for (auto& s : states)
        if (std::abs (s) < 1.0e-20f)
            s = 0.0f;
}

} // namespace zarvik
