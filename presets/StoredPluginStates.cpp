/*
 * Scans both tables row by row and returns a pointer into them, which the caller must not free.
 */
#include "presets/StoredPluginStates.h"

namespace zarvik
{

const StoredPluginState* findStoredPluginState (const juce::String& key)
{
    for (const auto* rows : { &detail::firstStoredStateRows(), &detail::personStoredStateRows() })
        for (const auto& row : *rows)
            if (key == row.key)
                return &row;
    return nullptr;
}

} // namespace zarvik
