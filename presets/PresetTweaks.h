#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarvik
{

/** The id names a layer of a lead preset: its part after the first "~" starts with "adlib",
    "double" or "harmon" (any case). */
bool isLayerVariant (const juce::String& presetId);

/** A layer variant with a preset library entry of its own. */
bool isPartPreset (const juce::String& presetId);

/** Sets a hosted parameter to the value the plug-in gives for a text, telling the host. */
void setParamFromText (juce::AudioProcessorParameter& param, const juce::String& text);

/** The person-keyed rows of the preset tweaks, from the name register. */
namespace presetTweakRows
{
/** The word whose presets get the second pitch bus at -16 dB, the reverb returns and the
    fixed face attack. */
extern const char* const personWord;
/** Either word: doubler and exciter settings. */
extern const char* const doublerWords[2];
/** Either word: air and bus-reverb decay settings. */
extern const char* const airWords[2];
/** The word that starts the lines of the doubler and exciter settings. */
extern const char* const lineWord;
} // namespace presetTweakRows

} // namespace zarvik
