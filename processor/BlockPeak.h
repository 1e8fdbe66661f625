#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvik
{

namespace lanes
{
typedef float F4 __attribute__ ((vector_size (16)));
typedef std::int32_t I4 __attribute__ ((vector_size (16)));

/** |v| lane by lane: the sign bits cleared. */
inline F4 magnitude (F4 v) noexcept
{
    const I4 allButSign { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    return (F4) ((I4) v & allButSign);
}

/** p where it is larger than q, else q, lane by lane: a NaN on either side gives q. */
inline F4 larger (F4 p, F4 q) noexcept
{
    const I4 greater = p > q;
    return (F4) (((I4) p & greater) | ((I4) q & ~greater));
}
} // namespace lanes

/** The largest magnitude among `n` samples, in one pass with sixteen running maxima so that the
    loop stays in vector registers instead of waiting on one running minimum and maximum. For
    finite samples and infinities it is what juce::AudioBuffer::getMagnitude gives; a sample that
    is not a number is passed over, so a meter never reads NaN. */
inline float peakMagnitude (const float* x, int n) noexcept
{
    using lanes::F4;
    F4 tops[4] {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k)
        {
            F4 v;
            std::memcpy (&v, x + i + 4 * k, sizeof (v));
            // The candidate where it is larger, else the running top: a NaN candidate compares false.
            tops[k] = lanes::larger (lanes::magnitude (v), tops[k]);
        }
    const F4 all = lanes::larger (lanes::larger (tops[0], tops[1]), lanes::larger (tops[2], tops[3]));
    float peak = 0.0f;
    for (int lane = 0; lane < 4; ++lane)
        peak = all[lane] > peak ? all[lane] : peak;
    for (; i < n; ++i)
    {
        const float m = std::abs (x[i]);
        peak = m > peak ? m : peak;
    }
    return peak;
}

/** The largest magnitude in the first `n` samples of any channel; 0 for a buffer marked clear. */
inline float peakMagnitude (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.hasBeenCleared() || n <= 0)
        return 0.0f;
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float m = peakMagnitude (buffer.getReadPointer (ch), n);
        peak = m > peak ? m : peak;
    }
    return peak;
}

} // namespace zarvik
