#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zarvik
{

/** How the editor reads and sets parameters: entries of the parameter list and the rules that
    turn the editor's value into a normalised one. */
namespace editorparams
{
/** The "builtin" entry of one parameter: id, name, label, value, text, min, max. */
juce::var describe (const juce::RangedAudioParameter& param);

/** True when `target` addresses a hosted plug-in ("hosted:" followed by a slot number). */
bool isHostedTarget (const juce::String& target);

/** The slot of a hosted target: the number after the first ':' (0 when there is none). */
int hostedSlot (const juce::String& target);

/** The editor's value made normalised for `param`: a {"text": ...} object through the
    parameter's own text conversion, anything else read as a number and limited to 0..1.
    Empty when the value is not a finite number. */
std::optional<float> normalisedValue (const juce::AudioProcessorParameter& param, const juce::var& value);

/** True when the value is a number (not a text object) that is not finite, such as "nan". */
bool isNonFiniteNumber (const juce::var& value);

/** The value as message text; a non-finite number reads "nan", "inf" or "-inf". */
juce::String valueText (const juce::var& value);
} // namespace editorparams

} // namespace zarvik
