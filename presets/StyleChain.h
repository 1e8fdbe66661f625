#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

namespace zarvik
{

/** Where a style role's hosted plug-in goes: the effect key whose chain position it takes, and
    whether it stands in place of that built-in unit. */
struct StyleRolePosition
{
    juce::String effectKey;
    bool replace = false;
};

/** Role -> position, built once. Roles without a row follow the previous hosted pick. */
const std::map<juce::String, StyleRolePosition>& styleRolePositions();

/** One role of a style as picked: the candidate and the installed plug-in found for it, or the
    built-in fallback {"module", "score", "params"} with the style's values merged in. */
struct StyleRolePick
{
    juce::String role;
    juce::var candidate;
    std::optional<juce::PluginDescription> plugin;
    juce::var builtin;
    double weight = 0.0;
    juce::String match { "none" };
    double score = 0.0;
    juce::var params;
};

} // namespace zarvik
