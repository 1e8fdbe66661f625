#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvik::dsp
{
/** Decibels from a gain and back by small tables and a second-order term, for per-sample
    feedback paths (detectors, gain computers), where each result waits on the one before it:
    no call, no division and few dependent steps. A library log or exp costs a call that
    spills every live register, and more steps than a table lookup. */
namespace decibelTables
{
inline constexpr int logBits = 6; // 64 mantissa cells for the level
inline constexpr int expBits = 5; // 32 fractions of an octave for the gain

struct Tables
{
    // Cell j of the mantissa [1, 2): the reciprocal of its middle, and the level in dB of that
    // reciprocal's own reciprocal (so that the rounding of the reciprocal cancels).
    std::array<float, 1 << logBits> reciprocal {}, levelDb {};
    // 2^(j / 32) for j = 0 .. 31.
    std::array<float, 1 << expBits> power {};
};

inline Tables makeTables() noexcept
{
    Tables t;
    for (int j = 0; j < (1 << logBits); ++j)
    {
        const float r = (float) (1.0 / (1.0 + (j + 0.5) / (1 << logBits)));
        t.reciprocal[(size_t) j] = r;
        t.levelDb[(size_t) j] = (float) (-20.0 * std::log10 ((double) r));
    }
    for (int j = 0; j < (1 << expBits); ++j)
        t.power[(size_t) j] = (float) std::exp2 (j / (double) (1 << expBits));
    return t;
}

// Filled when the program loads, so the audio thread only reads them.
inline const Tables tables = makeTables();
} // namespace decibelTables

/** offset + scale * 20 log10 |x| for a finite, normal x (a level above about -758 dB), within
    2e-6 dB (times the scale) of the exact value plus a few units in the last place of the float
    result. The exponent gives whole steps of 20 log10 2; the top six bits of the mantissa pick a
    cell whose level the table holds; the rest, r = m / c - 1 with |r| < 1/128, adds
    20 log10 (1 + r) to the second power (the third is under 2e-6 dB). The scale and offset
    are folded in beside the table, so a detector that wants w (L - threshold) waits no longer
    than for L. Zero, subnormals, infinities and NaN give a finite level without a fault, about
    -760 dB for zero and +770 dB for the others. */
inline float gainToDbByTable (float x, float scale = 1.0f, float offset = 0.0f) noexcept
{
    using namespace decibelTables;
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const int exponent = (int) ((bits >> 23) & 0xffu) - 127;
    const std::uint32_t cell = (bits >> (23 - logBits)) & ((1u << logBits) - 1u);
    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof m);

    constexpr float dbPerOctave = 6.02059991f;    // 20 log10 2
    constexpr float first = 8.68588963806503655f; // 20 / ln 10
    constexpr float second = -4.34294481903251828f;
    const float r = m * tables.reciprocal[cell] - 1.0f;
    const float whole = scale * (dbPerOctave * (float) exponent + tables.levelDb[cell]) + offset;
    return whole + ((scale * first) * r + (scale * second) * (r * r));
}

/** 10^(db / 20) for db below +760 (larger is not allowed), within 3e-7 of the exact value
    relative plus what the rounding of db * 32 log2 10 / 20 adds (1e-6 at -140 dB); 0 below
    about -758 dB, and for NaN. The level is turned into 32nds of an
    octave and rounded; the whole octaves go into the exponent bits, the 32nd comes from the
    table, and the rest (at most a 64th of an octave) by 1 + f + f^2 / 2. */
inline float dbToGainByTable (float db) noexcept
{
    using namespace decibelTables;
    constexpr float steps = 0.166096404744368f * (1 << expBits); // 32nds of an octave per dB
    constexpr float roundingShift = 12582912.0f;                // 1.5 * 2^23
    constexpr float lnStep = 0.0216608493924983f;               // ln 2 / 32
    const float q = db * steps;
    const float shifted = q + roundingShift;
    const float nearest = shifted - roundingShift;
    std::int32_t shiftedBits;
    std::memcpy (&shiftedBits, &shifted, sizeof shiftedBits);
    const std::int32_t k = shiftedBits - 0x4b400000; // the nearest whole number of 32nds
    const float f = (q - nearest) * lnStep;         // |f| <= ln 2 / 64

    std::uint32_t scaleBits;
    const float entry = tables.power[(size_t) (k & ((1 << expBits) - 1))];
    std::memcpy (&scaleBits, &entry, sizeof scaleBits);
    scaleBits += (std::uint32_t) (k >> expBits) << 23;
    float scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);

    const float p = (1.0f + f) + 0.5f * (f * f);
    return q > -126.0f * (1 << expBits) ? p * scale : 0.0f;
}
} // namespace zarvik::dsp
