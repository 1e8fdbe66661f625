#pragma once

#include "params/ParamSpec.h"

namespace zarvik
{

/** Short text of a plain parameter value for the plug-in's own messages ("3.00 dB", "C4", "On"). */
juce::String formatParamValue (const ParamSpec& spec, float value);

/** Real-unit text of the console strip's sixteen 0..1 knobs ("80 Hz", "Q 1.22", "4.0:1");
    empty for every other parameter id. */
juce::String formatModuleValue (const juce::String& paramId, float value);

/** Decibels with one decimal and a "+" on gains above zero ("+3.0 dB", "-3.0 dB", "0.0 dB"). */
juce::String formatSignedDb (float db);

/** Whole hertz below 1 kHz, kilohertz with two or one decimals above ("80 Hz", "1.50 kHz", "12.0 kHz"). */
juce::String formatFrequency (float hz);

} // namespace zarvik
