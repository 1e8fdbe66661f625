#pragma once

#include "presets/BuiltinMapping.h"

namespace zarvik
{

/** A delay plug-in's settings as the built-in delay takes them, with what was not carried over. */
struct DelaySettings
{
    bool valid = false;
    bool sync = true;
    float beats = 1.0f;
    float timeMs = 320.0f;
    float feedback = 0.35f;
    bool pingPong = false;
    float highPassHz = 20.0f;
    float lowPassHz = 16000.0f;
    float duck = 0.0f;
    bool duckOn = false;
    float outputDb = 0.0f;
    std::int32_t divisionIndex = 5;
    juce::String notes;
};

/** A reverb plug-in's settings as the built-in reverb takes them, with what was not carried over. */
struct ReverbSettings
{
    bool valid = false;
    float decaySeconds = 1.8f;
    float preDelayMs = 20.0f;
    float size = 1.0f;
    float highDampHz = 6000.0f;
    float lowCutHz = 100.0f;
    float modDepth = 0.3f;
    float earlyLate = 0.75f;
    std::int32_t character = 2;
    std::int32_t color = 1;
    float duck = 0.0f;
    bool duckOn = false;
    float mix = 1.0f;
    juce::String notes;
};

/** The built-in delay's eight divisions in quarter-note beats, by index. */
extern const float delayDivisionBeats[8];

/** Quarter-note beats of a note-value text ("1/8", "1/8d", "1/4t"); `isNote` says whether it was one (else 1). */
float noteValueBeats (const juce::String& text, bool& isNote);

/** The index of the nearest division (a tie goes to the lower index; not a number: 5). */
int nearestDelayDivision (float beats);

/** A parameter's number clamped to a range; missing: the default; unreadable: 0. */
float readBoundedParam (const SourceParams& params, const juce::String& name, float fallback, float low, float high);
/** As readBoundedParam; a value text holding "off" gives the default. */
float readBoundedParamUnlessOff (const SourceParams& params, const juce::String& name, float fallback, float low, float high);
/** A 0..1 fraction: a "norm:" value as it is, a number above 1 as percent; missing or unreadable: the default. */
float readParamFraction (const SourceParams& params, const juce::String& name, float fallback);

/** A delay's settings by its name and saved parameters; not a delay: valid false. */
DelaySettings readDelaySettings (const juce::String& name, const SourceParams& params);

/** A reverb's settings by its name and saved parameters; on a bus it runs fully wet. */
ReverbSettings readReverbSettings (const juce::String& name, const SourceParams& params, bool onBus);

} // namespace zarvik
