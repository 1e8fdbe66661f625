#include "presets/PresetLibrary.h"

#include <vector>

namespace zarvik
{
namespace detail
{
juce::String unpackPresetLibrary (const unsigned char* data, int size, std::uint32_t seed)
{
    if (data == nullptr || size <= 0)
        return {};
    std::vector<unsigned char> bytes (data, data + size);
    auto state = seed;
    for (auto& b : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (unsigned char) (b ^ (state & 0xFFu));
    }

    juce::MemoryInputStream packed (bytes.data(), bytes.size(), false);
    juce::GZIPDecompressorInputStream inflater (&packed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock text;
    {
        juce::MemoryOutputStream out (text, false);
        out.writeFromInputStream (inflater, -1);
    }
    return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getSize());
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
