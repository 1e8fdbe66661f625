#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarvik::ai
{

/** Unpacks a gzip-compressed tar archive into the empty folder `dest`. Only regular files,
    folders and symbolic links that stay inside `dest` are accepted; an absolute name, a ".."
    step, a hard link, a device or a link that leads out ends the unpacking with an error,
    as do more than `maxBytes` of content and `keepGoing` answering false. Whatever was
    unpacked stays in `dest` for the caller to delete. */
juce::Result unpackTarGz (const juce::File& archive, const juce::File& dest, juce::int64 maxBytes,
                          const std::function<bool()>& keepGoing);

} // namespace zarvik::ai
