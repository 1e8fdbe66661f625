#pragma once

#include <cstring>
#include <type_traits>

namespace zarvik::dsp
{
/** True when two values hold the same bits, NaN included: a value computed from one of them
    can then stand for the other without changing a single output bit. */
template <typename T>
inline bool sameBits (const T& a, const T& b) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>);
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
} // namespace zarvik::dsp
