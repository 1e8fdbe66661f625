#pragma once

#include "processor/ChangeHistory.h"

#include <vector>

namespace zarvik
{

/** The lines of one module within a change set. */
struct ModuleChanges
{
    juce::String moduleId;
    juce::String moduleName; // the module table's long name, empty when the id has no row
    juce::StringArray lines;
};

/** One short English line for a recorded change, e.g. "Quieter input (3.00 dB → 1.00 dB)". */
juce::String describeParamChange (const ParamChange& change);

/** Modules touched by the set, in module-table order, each once. */
juce::StringArray changedModules (const ChangeSet& set);

/** The set's lines grouped by module, modules in module-table order, lines in change order.
    Changes of ids without a parameter row belong to no module and are left out. */
std::vector<ModuleChanges> groupChangesByModule (const ChangeSet& set);

} // namespace zarvik
