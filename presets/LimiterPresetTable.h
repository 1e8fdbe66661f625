#pragma once

#include <juce_core/juce_core.h>

namespace zarvik
{

/** The output limiter's setting for one built-in preset, in dB. */
struct LimiterPreset
{
    const char* id;
    float threshold;
    float ceiling;
};

/** Limiter settings by preset id, for the basic and the artist and store presets alike;
    searched from the first row, the first match counts. */
extern const LimiterPreset LimiterPresetTable[];
extern const int limiterPresetCount;

/** The threshold and ceiling a preset writes: the first row with exactly this id, or -3.5 dB
    and 0 dB for an id without a row. */
struct LimiterSetting
{
    float threshold = -3.5f;
    float ceiling = 0.0f;
};

LimiterSetting limiterSettingFor (const juce::String& presetId);

} // namespace zarvik
