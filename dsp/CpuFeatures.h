#pragma once

namespace zarvik::dsp
{

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** Whether this processor runs 256-bit AVX2 code; `withFma` asks for fused multiply-add too.
    Meant for a namespace-scope constant set when the program loads, so that the audio thread
    only ever reads a bool. */
inline bool cpuHasAvx2 (bool withFma) noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && (! withFma || __builtin_cpu_supports ("fma"));
}
#endif

} // namespace zarvik::dsp
