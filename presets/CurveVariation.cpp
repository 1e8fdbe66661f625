#include "presets/CurveVariation.h"

namespace zarvik
{

std::uint32_t curveVariationSeed (const juce::String& presetId)
{
    std::uint32_t h = 2166136261u;
    for (auto* p = (presetId + "#proq").toRawUTF8(); *p != 0; ++p)
    {
        h ^= (std::uint8_t) *p;
        h *= 16777619u;
    }
    return h;
}

namespace
{
// k is 0..999; the arithmetic stays in single precision so every build lands on the same values.
float offsetFromThousandths (std::uint32_t k) { return (float) k / 999.0f * 2.0f - 1.0f; }
} // namespace

float curveFrequencyOffset (std::uint32_t seed, int band)
{
    return offsetFromThousandths ((seed >> ((5 * band) % 32)) % 1000u);
}

float curveGainOffset (std::uint32_t seed, int band)
{
    return offsetFromThousandths (((seed >> ((5 * band + 15) % 32)) & 0xffffu) % 1000u);
}

} // namespace zarvik
