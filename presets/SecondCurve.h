#pragma once

#include "processor/ChangeHistory.h"

#include <vector>

namespace zarvik
{

class ZarvikProcessor;

/** The 27 values that give the curve EQ instance `instance` (such as "curvex2") the phone-style
    band-limited curve: cut below 320 Hz and above 4.2 kHz, +2.5 dB around 1.5 kHz. Checks nothing. */
std::vector<ParamValue> curveVariantSettings (const juce::String& instance);

/** Moves the effect `key` to just before the chorus it should colour: the second CE1 when that
    one is on and in the chain, else the CE1 on the main chain; "tlim" or the end when the anchor
    is missing. A key that is not in the effect order changes nothing. Message thread. */
void placeSecondInstance (ZarvikProcessor& processor, const juce::String& key);

} // namespace zarvik
