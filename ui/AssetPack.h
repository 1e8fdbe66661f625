#pragma once

#include "compat/Juce8Compat.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zarvik::ui
{

/** The editor page's files, packed into the plug-in at build time.

    A pack is the four bytes "KIVP" followed by a scrambled body. Unscrambled, the body is a
    32-bit entry count, then per entry a 32-bit path length, a 32-bit data length, the path
    (UTF-8) and the data; all numbers little-endian. A block without the magic, or whose body
    does not add up, opens as an empty pack: every read answers nothing. */
class AssetPack
{
public:
    /** The longest entry path a pack holds or a request may name. */
    static constexpr int maxPathLength = 1024;

    /** Opens a pack from a copy of `size` bytes at `data`. */
    AssetPack (const void* data, size_t size);

    /** Whether the pack holds an entry with exactly this path (case-sensitive, byte for byte). */
    bool contains (const juce::String& path) const;

    /** The bytes of the entry at `path`, or nothing. */
    std::optional<juce::MemoryBlock> read (const juce::String& path) const;

    /** Number of entries; 0 for a pack that did not open. */
    int size() const noexcept { return (int) directory.size(); }

    /** Scrambles or unscrambles (the same operation) a pack body in place. */
    static void scramble (void* data, size_t size) noexcept;

    /** The pack built into the plug-in, opened on first use, once even when threads race, and
        shared by every editor of the process. */
    static const AssetPack& embedded();

private:
    juce::MemoryBlock body;
    std::map<std::string, std::pair<size_t, size_t>> directory; // path -> offset, length in body

    JUCE_DECLARE_NON_COPYABLE (AssetPack)
};

/** The MIME type the page is served a file with, by the end of its path (any letter case). */
juce::String assetMimeType (const juce::String& path);

/** The web view's resource provider over `pack`: the file a request of the page names (a bare
    path or a whole URL), with its MIME type; nothing for a path the pack lacks or a path that
    could point outside it. */
std::optional<compat::WebBrowserComponent::Resource> provideAssetFrom (const AssetPack& pack, const juce::String& request);

/** The resource provider over the embedded pack. */
std::optional<compat::WebBrowserComponent::Resource> provideAsset (const juce::String& request);

} // namespace zarvik::ui
