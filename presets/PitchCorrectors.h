#pragma once

#include <juce_core/juce_core.h>

namespace zarvik
{

/** What a pitch corrector's control does, as far as correcting fast and hard goes. */
enum class PitchParamKind
{
    none = 0,
    retune = 1,
    speed = 2,
    amount = 3,
    mode = 4,
};

/** The kind of a control by the words of its name, read the way the plug-in's family names them. */
PitchParamKind classifyPitchParam (const juce::String& pluginName, const juce::String& paramName);

bool isAutoTuneName (const juce::String& name);
bool isWavesTuneName (const juce::String& name);
/** The maker's own tune plug-in. */
bool isKivTuneName (const juce::String& name);
/** The text names a time: "ms" or "sec", any case. */
bool hasTimeUnit (const juce::String& text);

} // namespace zarvik
