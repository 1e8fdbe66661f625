#pragma once

#include <juce_core/juce_core.h>

namespace zarvik
{

/** The id of the one built-in preset that comes with a whole session document. */
extern const char* const embeddedPresetId;

/** The session document of the preset that has one, parsed; void for every other id. */
juce::var embeddedPresetJson (const juce::String& presetId);

/** Appends one availability item for a plug-in of a preset ({"plugin", "maker", "module",
    "bus", "installed"}), or nothing for an empty name, the rack's own plug-ins and a DAW's stock
    plug-ins. */
void addAvailabilityItem (juce::Array<juce::var>& items, const juce::String& name, const juce::String& maker, const juce::String& func,
                          bool onBus);

namespace detail
{
/** The embedded session document's UTF-8 text; made by tools/make_preset_library.py. */
extern const unsigned char embeddedPresetText[];
extern const int embeddedPresetTextSize;
} // namespace detail

} // namespace zarvik
