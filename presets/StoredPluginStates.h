#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik
{

/** A plug-in's saved state kept inside the rack, found by the key a preset entry names. */
struct StoredPluginState
{
    const char* key = nullptr;
    const unsigned char* bytes = nullptr;
    int size = 0;
};

/** The row with exactly this key, the first table before the person-keyed one; none for an
    unknown key. */
const StoredPluginState* findStoredPluginState (const juce::String& key);

namespace detail
{
/** The two tables, made by tools/make_preset_library.py. */
const std::vector<StoredPluginState>& firstStoredStateRows();
const std::vector<StoredPluginState>& personStoredStateRows();
} // namespace detail

} // namespace zarvik
