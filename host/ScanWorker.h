#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::host
{

/** The "scanFolders" preference as the preferences store gives it (void when unset). */
juce::var scanFoldersPreference();

} // namespace zarvik::host
