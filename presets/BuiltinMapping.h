#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include <utility>
#include <vector>

namespace zarvik
{

/** A plug-in entry's saved parameters as (name, value text) pairs, in the order stored. */
using SourceParams = std::vector<std::pair<juce::String, juce::String>>;

/** The "params" of a plug-in entry; values that are not text are turned into text. */
SourceParams readSourceParams (const juce::var& entry);

/** The value text of the first parameter of that name (A-Z folded), or nothing. */
std::optional<juce::String> findSourceParam (const SourceParams& params, const juce::String& name);

/** A number read from a value text, and whether one was read. */
struct ValueNumber
{
    double value = 0.0;
    bool read = false;
};

/** The leading decimal number of a value text (after blanks; after "norm:" for a knob position),
    times 1000 when "k" or "K" follows. A text without a number, or one whose number is not
    finite, reads 0 with the flag down. */
ValueNumber readValueNumber (const juce::String& text);

/** The text is a knob position: it begins with "norm:". */
bool isNormValue (const juce::String& text);

/** A delay by its bus kind, job word or name. */
bool isDelaySource (const juce::String& kind, const juce::String& func, const juce::String& name);

/** A reverb by its bus kind, job word or name (a delay never is one). */
bool isReverbSource (const juce::String& kind, const juce::String& func, const juce::String& name);

/** A-Z folded to a-z, nothing else changed, so that names compare the same whatever the locale. */
juce::String toLowerAscii (const juce::String& text);

/** The 1176 knob curves: attack in ms and release in ms for a knob position 1..7 (positions
    outside are held at the ends), computed in single precision. */
float cla76AttackMs (double knob);
float cla76ReleaseMs (double knob);

/** The preset ids whose lead presets switch the inline harmoniser off. */
const juce::StringArray& demonOffPresets();
/** The preset ids that keep the ghost unit in the rack even when it is off. */
const juce::StringArray& ghostKeptPresets();
/** The word naming the family of lead presets that carry their own air setting. */
extern const char* const ownAirFamilyWord;

} // namespace zarvik
