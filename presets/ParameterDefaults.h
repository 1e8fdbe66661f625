#pragma once

#include "presets/PresetValue.h"

#include <vector>

namespace zarvik
{

/** The neutral values every basic preset starts its override list with: 258 first-instance
    parameters, each once, so that a preset first brings the modules it touches to one known state. */
extern const std::vector<PresetValue> ParameterDefaults;

/** The 15 modules every basic preset switches on. List order, not chain order. */
extern const std::vector<const char*> BasicDefaultModules;

} // namespace zarvik
