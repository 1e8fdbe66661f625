#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik::host
{
/** The rack guide: its first part (sections 1-8), the guide marker line and its second part (the
    unit notes). Unpacked on first use (thread-safe) and kept for the life of the process. */
const juce::String& assistantGuideText();
} // namespace zarvik::host

namespace zarvik::detail
{
/** The agent's texts, zlib-compressed and scrambled; made by tools/make_agent_texts.py. */
extern const unsigned char rackGuideFirstPartPacked[];
extern const int rackGuideFirstPartPackedSize;
extern const std::uint32_t rackGuideFirstPartSeed;
extern const unsigned char rackGuideSecondPartPacked[];
extern const int rackGuideSecondPartPackedSize;
extern const std::uint32_t rackGuideSecondPartSeed;
extern const unsigned char agentBaseTextPacked[];
extern const int agentBaseTextPackedSize;
extern const std::uint32_t agentBaseTextSeed;
} // namespace zarvik::detail
