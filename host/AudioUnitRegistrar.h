#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

    /** Set when the platform's registrar describes the plug-in in full, as the LV2 registrar of
        Linux does: the catalog keeps `description` as it is (format, identifier, channels),
        since that is what the format manager loads it by. The fields above are then unused. */
    bool described = false;
    juce::PluginDescription description;
};

/** Walks the registrar in its order and returns every component whose description could be
    read, without loading any plug-in code. On macOS that is the Audio Component registrar; on
    Linux, where Audio Units do not exist, it is the LV2 plug-ins installed in `lv2SearchPath`,
    described through JUCE's LV2 hosting. `inProcessFormat` is the format that will load what
    is listed (the catalog's LV2 format on Linux), so that it learns plug-ins installed since it
    was made; when it is null or of another format, the walk uses a format of its own.
    A list given with `setAudioComponentSource` replaces the walk (tests). Message thread only. */
std::vector<AudioComponentRecord> registeredAudioComponents (juce::AudioPluginFormat* inProcessFormat = nullptr);

/** Replaces the registrar walk (tests); an empty function restores the system's. */
void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source);

/** True for the formats whose plug-ins are listed from the registrar and loaded in process
    ("AudioUnit", and "LV2" in its place on Linux); they are never scanned from files. */
bool isRegistrarFormat (const juce::String& formatName);

/** The folders the LV2 registrar searches: those set with `setLv2SearchPath`, else the default
    LV2 locations of `format` (for JUCE: ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2). */
juce::FileSearchPath lv2SearchPath (juce::AudioPluginFormat& format);

/** Replaces the LV2 folders (tests); an empty path restores the defaults. */
void setLv2SearchPath (const juce::FileSearchPath& folders);

/** A four-character code as text, most significant byte first. */
juce::String fourCharCode (std::uint32_t code);

} // namespace zarvik::host
