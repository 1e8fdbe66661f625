/*
 * Holds a limiter threshold and ceiling for each listed preset and looks them up by preset id. The
 * rows are constant data, partly written here and partly pulled in from a generated include, and
 * both kinds are searched as one array.
 */
#include "presets/LimiterPresetTable.h"

#include <iterator>

namespace zarvik
{

// In the rows written out here at most one of the two values is non-zero.
const LimiterPreset LimiterPresetTable[] {
    { "basics.clean-lead-vocal", -2.75f, 0.0f },
    { "basics.dark-rnb-vocal", -2.5f, 0.0f },
    { "basics.rap-slap-vocal", -1.75f, 0.0f },
    { "basics.airy-melodic-vocal", -2.0f, 0.0f },
    { "basics.lofi-tape-vocal", -7.5f, 0.0f },
    { "basics.wide-ghost-hook", -4.25f, 0.0f },
    { "basics.smooth-lead-vocal", -2.75f, 0.0f },
    { "basics.night-space-vocal", -4.25f, 0.0f },
    { "basics.bright-pop-vocal", -2.25f, 0.0f },
    { "basics.warm-hifi-vocal", -2.75f, 0.0f },
    { "basics.distorted-rage-vocal", 0.0f, -9.0f },
    { "basics.wide-stack-hook", -1.5f, 0.0f },
    { "basics.loud-radio-vocal", 0.0f, -0.25f },
    { "basics.trap-adlib-vocal", -3.5f, 0.0f },
    { "basics.hyperpop-vocal", 0.0f, -1.25f },
    { "basics.emo-rock-vocal", 0.0f, 0.0f },
    { "basics.bedroom-pop-vocal", -2.75f, 0.0f },
    { "basics.cloud-rap-vocal", -2.0f, 0.0f },
    { "basics.drill-vocal", -0.25f, 0.0f },
    { "basics.soulful-rnb-vocal", -2.5f, 0.0f },
    { "basics.rap-double-vocal", -4.5f, 0.0f },
    { "basics.telephone-lofi-vocal", 0.0f, -1.5f },
    { "basics.stadium-vocal", -2.0f, 0.0f },
    { "basics.ambient-dream-vocal", -2.25f, 0.0f },
    { "basics.gritty-tape-vocal", 0.0f, -2.5f },
    // The artist and store presets, generated with their table.
#include "presets/ArtistLimiterRows.inc"
};

// Taken from the array itself, so included rows are counted without a number to maintain.
const int limiterPresetCount = (int) std::size (LimiterPresetTable);

LimiterSetting limiterSettingFor (const juce::String& presetId)
{
    // The match is exact and the first row wins, so a repeated id further down has no effect. An
    // unknown id gets a default LimiterSetting.
    for (int i = 0; i < limiterPresetCount; ++i)
        if (presetId == LimiterPresetTable[i].id)
            return { LimiterPresetTable[i].threshold, LimiterPresetTable[i].ceiling };
    return {};
}

} // namespace zarvik
