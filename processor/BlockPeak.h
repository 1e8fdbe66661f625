#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvik
{

/** The largest magnitude among `n` samples, in one pass with sixteen running maxima so that the
    loop stays in vector registers instead of waiting on one running minimum and maximum. For
    finite samples and infinities it is what juce::AudioBuffer::getMagnitude gives; a sample that
    is not a number is passed over, so a meter never reads NaN. */
inline float peakMagnitude (const float* x, int n) noexcept
{
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    const I4 magnitude { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    // The candidate where it is larger, else the running top: a NaN candidate compares false.
    const auto larger = [] (F4 candidate, F4 top) noexcept
    {
        const I4 greater = candidate > top;
        return (F4) (((I4) candidate & greater) | ((I4) top & ~greater));
    };
    F4 tops[4] {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k)
        {
            F4 v;
            std::memcpy (&v, x + i + 4 * k, sizeof (v));
            tops[k] = larger ((F4) ((I4) v & magnitude), tops[k]);
        }
    const F4 all = larger (larger (tops[0], tops[1]), larger (tops[2], tops[3]));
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
