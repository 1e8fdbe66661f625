#include "presets/PresetLibrary.h"

#include "processor/ModelInstructions.h"

namespace zarvik
{
namespace detail
{
juce::String unpackPresetLibrary (const unsigned char* data, int size, std::uint32_t seed)
{
    // The library outgrows the instructions' 64 KB limit, so it is inflated whole.
    return unpackModelInstructions (data, size, seed, -1);
}
} // namespace detail

const juce::String& presetLibraryJson()
{
    static const juce::String text = detail::unpackPresetLibrary (detail::presetLibraryPacked, detail::presetLibraryPackedSize, detail::presetLibrarySeed);
    return text;
}

const juce::var& presetLibrary()
{
    static const juce::var parsed = [] {
        auto v = juce::JSON::parse (presetLibraryJson());
        return v.isObject() ? v : juce::var (new juce::DynamicObject());
    }();
    return parsed;
}

} // namespace zarvik
