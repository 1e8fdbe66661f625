#pragma once

#include <cmath>

namespace zarvik::dsp
{

/** How the unit frame reads a core's latency and gain reduction.

    By default a core's `latencySamples` member is its latency, and its `reductionDb`,
    `gainReductionDb()` or `gainReductionDb` member its reduction; a core that names these
    differently specialises this template right after its class, so that every frame built
    over it sees the same reading. */
template <typename Core>
struct HwCoreTraits
{
    /** Samples the core delays its output by, with their fraction; 0 for a core without latency. */
    static double exactLatencyOf (const Core& core) noexcept
    {
        if constexpr (requires { core.latencySamples; })
            return (double) core.latencySamples;
        else
            return 0.0;
    }

    /** The delay to the nearest whole sample, as a host is told it. */
    static int latencyOf (const Core& core) noexcept
    {
        return (int) std::lround (exactLatencyOf (core));
    }

    /** Current gain reduction in dB (positive = reduction); 0 for a core that reports none. */
    static float reductionOf (const Core& core) noexcept
    {
        if constexpr (requires { core.reductionDb; })
            return (float) core.reductionDb;
        else if constexpr (requires { core.gainReductionDb(); })
            return (float) core.gainReductionDb();
        else if constexpr (requires { core.gainReductionDb; })
            return (float) core.gainReductionDb;
        else
            return 0.0f;
    }
};

} // namespace zarvik::dsp
