#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik
{

/** One send bus of a decoded preset, as the rack will get it. */
struct DecodedBus
{
    juce::String name;
    float sendDb = -90.0f;
    float returnDb = 0.0f;
    bool hasReturn = false;
    juce::String note;
    /** Indices into the build's list of matched items. */
    std::vector<size_t> items;
};

/** The source host's send knob: linear gain raw / scale, at most unity; -90 dB for silence. */
double decodedSendDb (double raw, double scale);

/** The source host's fader: gain (11^(raw / scale) - 1) / 10, so the scale is unity and 0 is
    silence (-90 dB); above the scale it boosts. */
double decodedFaderDb (double raw, double scale);

/** Plug-ins a preset may place before its plain bus entries are left off: 16 less the pitch
    buses its tweaks add afterwards. */
int decodedSlotBudget (const juce::String& presetId);

/** The presets whose tweaks add two pitch buses. */
const juce::StringArray& twoPitchBusPresets();

} // namespace zarvik
