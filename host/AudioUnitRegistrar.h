#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zarvik::host
{

/** What the system's component registrar tells about one registered Audio Unit, read without
    opening it. */
struct AudioComponentRecord
{
    std::uint32_t type = 0;          // four-character code, e.g. 'aufx'
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::uint32_t flags = 0;
    juce::String name;               // as the registrar gives it, often "Maker: Plug"
    bool hasName = false;
    std::uint32_t version = 0;       // major in bits 16-31, minor 8-15, patch 0-7
    bool hasVersion = false;
};

/** Walks the registrar in its order and returns every component whose description could be
    read. Audio Units exist only on macOS; elsewhere the list is empty unless a list was given
    with `setAudioComponentSource` (tests). Message thread only. */
std::vector<AudioComponentRecord> registeredAudioComponents();

/** Replaces the registrar walk (tests); an empty function restores the system's. */
void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source);

/** A four-character code as text, most significant byte first. */
juce::String fourCharCode (std::uint32_t code);

} // namespace zarvik::host
