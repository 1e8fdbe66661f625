#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace zarvik::host
{

/** The built-in unit a send bus runs instead of hosted plug-ins. */
enum BusUnitKind : int
{
    busUnitNone = 0,
    busUnitDemon = 3 // one of the rack's two harmoniser units
};

/** Send level from dB: -90 dB or below is silence, and a send never boosts. */
inline float sendGainFromDb (float db) noexcept
{
    return juce::Decibels::decibelsToGain (std::fmin (db, 0.0f), -90.0f);
}

/** Send level in dB, at most 0 and -90 for a gain of 0.00001 or less. */
inline float sendDbFromGain (float gain) noexcept
{
    return gain <= 0.00001f ? -90.0f : std::fmin (0.0f, 20.0f * std::log10 (gain));
}

/** Return level from dB: -60 dB or below is silence, and the boost stops at +6 dB. */
inline float returnGainFromDb (float db) noexcept
{
    return juce::Decibels::decibelsToGain (std::fmin (db, 6.0f), -60.0f);
}

/** Return level in dB, at least -60. */
inline float returnDbFromGain (float gain) noexcept
{
    return gain <= 0.0f ? -60.0f : std::fmax (-60.0f, 20.0f * std::log10 (gain));
}

} // namespace zarvik::host
