#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace zarvik
{

/** How one plug-in entry of a decoded preset chain is played on this machine. */
struct MatchItem
{
    juce::var entry;
    juce::String func;
    std::optional<juce::PluginDescription> found;
    /** "exact", "substitute" or "none"; the chain builder may later write "builtin". */
    juce::String match { "none" };
    double score = 0.0;
    /** The found plug-in is the named product or another version of it, so the entry's saved
        bands and parameters fit it. */
    bool sameProduct = false;
    bool onBus = false;
    int bus = -1;
};

/** One role word of the preset library: the built-in unit that does the job (empty for none)
    and the plug-ins preferred for it, best first. */
struct PresetRole
{
    juce::String unitKey;
    juce::StringArray preferred;
};

/** Role word -> role, compared exactly. */
const std::map<juce::String, PresetRole>& presetRoleTable();

/** Names a source project shows -> the installed name they stand for. */
const std::map<juce::String, juce::String>& pluginEquivalents();

/** The name lower-cased with only letters, digits and "/" kept: how catalogue names compare. */
juce::String pluginCatalogueForm (const juce::String& name);

/** The catalogue form without digits, which every version of a product shares ("Pro-Q 3" and
    "Pro-Q 4" both give "proq"). */
juce::String pluginLetters (const juce::String& name);

/** The names to look for, in order: the two newest Pro-Q versions before any Pro-Q name, else
    the name alone. */
juce::StringArray candidatePluginNames (const juce::String& name);

/** The installed plug-in a preset's plug-in name stands for: the catalogue's best entry, kept
    only when its name (up to any "(") is the asked name or starts with it, so that a loose hit
    on some other word of a name is refused. Not the chain host's tool lookup
    (host::findInstalledPlugin), which also takes identifiers and any loose hit. */
std::optional<juce::PluginDescription> findInstalledPlugin (const juce::String& name);

/** Matches one plug-in entry against the installed plug-ins and appends its item. */
void matchPlugin (std::vector<MatchItem>& items, const juce::var& entry, bool onBus);

} // namespace zarvik
