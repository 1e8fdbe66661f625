/*
 * Turns packed bytes back into text in two stages, a keystream XOR and then zlib inflation, and
 * keeps the result in a static that later calls return by reference.
 */
#include "processor/ModelInstructions.h"

#include <vector>

namespace zarvik
{
namespace detail
{
juce::String unpackModelInstructions (const unsigned char* data, int size, std::uint32_t seed, int maxBytes)
{
    if (data == nullptr || size <= 0)
        return {};
    std::vector<unsigned char> bytes (data, data + size);
    auto state = seed;
    for (auto& b : bytes)
    {
        // The state steps once per byte and cannot leave zero, so a seed of 0 would leave the
        // bytes unchanged.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (unsigned char) (b ^ (state & 0xFFu));
    }

    juce::MemoryInputStream packed (bytes.data(), bytes.size(), false);
    juce::GZIPDecompressorInputStream inflater (&packed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock text;
    {
        // The stream trims the block to what was written when it is destroyed, so the size is read
        // after this scope.
        juce::MemoryOutputStream out (text, false);
        out.writeFromInputStream (inflater, maxBytes);
    }
    return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getSize());
}
} // namespace detail

const juce::String& modelInstructions()
{
    static const juce::String text = detail::unpackModelInstructions (detail::modelInstructionsPacked, detail::modelInstructionsPackedSize,
                                                                      detail::modelInstructionsSeed);
    return text;
}

} // namespace zarvik
