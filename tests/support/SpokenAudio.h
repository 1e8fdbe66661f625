#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::test
{

/** `text` spoken by espeak-ng (US English) as mono 16 kHz samples, resampled by the speech
    engine's own resampler, with a quarter second of room before and after and faint room noise
    under all of it. Each `take` has its own noise, the same on every run. Each text is synthesised
    once and kept in the build folder, so later test processes read a file. Empty when espeak-ng
    cannot run. */
std::vector<float> spokenAudio16k (const juce::String& text, int take = 0);

} // namespace zarvik::test
