#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik
{

/** The system message of every local-model completion: unpacked on first use (thread-safe)
    and kept for the life of the process. */
const juce::String& modelInstructions();

namespace detail
{
/** The instructions, zlib-compressed and scrambled; made by tools/make_model_instructions.py. */
extern const unsigned char modelInstructionsPacked[];
extern const int modelInstructionsPackedSize;
extern const std::uint32_t modelInstructionsSeed;

/** Reverses the scrambling and the compression; what inflates of damaged data (nothing, or a cut-off text).
    At most `maxBytes` are inflated (negative: no limit). The other embedded texts unpack through it too. */
juce::String unpackModelInstructions (const unsigned char* data, int size, std::uint32_t seed, int maxBytes = 1 << 16);
} // namespace detail

} // namespace zarvik
