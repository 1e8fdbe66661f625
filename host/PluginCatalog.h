#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik::host
{

/** The process-wide catalog of plug-ins of other makers. */
class PluginCatalog
{
public:
    /** Postpones scans until `ms` from now, unless they are already postponed further;
        0 or less clears the quiet period. Any thread. */
    static void deferScans (int ms) noexcept;

    /** True while scans are postponed. */
    static bool scansDeferred() noexcept;
};

} // namespace zarvik::host
