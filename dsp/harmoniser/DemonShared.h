#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zarvik::dsp
{

/** A value that moves to each new target in equal steps over a fixed number of samples
    and lands exactly on it. */
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int length = 1;
    int countdown = 0;

    void setLength (int samples) noexcept { length = std::max (1, samples); }

    /** Restarts the ramp from the current value when the target changes. */
    void setTarget (float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        step = (target - current) / (float) length;
        countdown = length;
    }

    void snap() noexcept
    {
        current = target;
        step = 0.0f;
        countdown = 0;
    }

    void snapTo (float value) noexcept
    {
        target = value;
        snap();
    }

    float next() noexcept
    {
        if (countdown > 0)
        {
            if (--countdown == 0)
                current = target;
            else
                current += step;
        }
        return current;
    }

    bool isActive (float threshold) const noexcept { return current > threshold || target > threshold; }
};

/** A power-of-two float ring addressed by mask; the newest sample sits at the write count,
    which starts at -1 so that the first write lands at index 0. */
struct DemonRing
{
    std::vector<float> data;
    std::int64_t mask = 0;
    std::int64_t writeCount = -1;

    /** Sizes the ring to the smallest power of two of at least `minimumSize` (and 8), cleared. */
    void resize (std::int64_t minimumSize)
    {
        std::int64_t size = 8;
        while (size < minimumSize)
            size <<= 1;
        data.assign ((size_t) size, 0.0f);
        mask = size - 1;
        writeCount = -1;
    }

    void clear() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        writeCount = -1;
    }

    int size() const noexcept { return (int) data.size(); }

    void push (float x) noexcept
    {
        ++writeCount;
        data[(size_t) (writeCount & mask)] = x;
    }

    float at (std::int64_t index) const noexcept { return data[(size_t) (index & mask)]; }

    /** The sample `samplesAgo` before the newest. */
    float ago (int samplesAgo) const noexcept { return at (writeCount - samplesAgo); }

    /** Four-point Catmull-Rom read `delay` samples before the newest, in single precision. */
    float readDelayed (double delay) const noexcept { return readDelayedFrom (writeCount, delay); }

    /** The same read `delay` samples before the sample at index `newest`, for readers that run
        behind the writer. */
    float readDelayedFrom (std::int64_t newest, double delay) const noexcept
    {
        // Compared so that NaN reads the newest sample instead of an index cast from NaN.
        delay = delay > 0.0 ? std::min (delay, (double) mask - 3.0) : 0.0;
        const double position = (double) newest - delay;
        const double base = std::floor (position);
        const auto i = (std::int64_t) base;
        const float t = (float) (position - base);
        const float xm1 = at (i - 1), x0 = at (i), x1 = at (i + 1), x2 = at (i + 2);
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }
};

} // namespace zarvik::dsp
