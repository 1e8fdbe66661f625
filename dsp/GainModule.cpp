#include "dsp/GainModule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvik::dsp
{
namespace
{
// Equal within float rounding: the difference is below the smallest normal float or below
// one epsilon of the larger magnitude.
bool nearlyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

float GainModule::linearGain() const noexcept
{
    return juce::Decibels::decibelsToGain (gainDb);
}

void GainModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // A rate that is not positive gives a ramp length of 0: new levels apply at once.
    gain.reset (juce::jmax (0, (int) std::floor (0.03 * newSpec.sampleRate)));
    gain.setCurrentAndTargetValue (linearGain());
}

void GainModule::reset()
{
    gain.setCurrentAndTargetValue (linearGain());
}

void GainModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // A level within float rounding of the current target does not restart the ramp.
    const float g = linearGain();
    if (! nearlyEqual (g, gain.getTargetValue()))
        gain.setTargetValue (g);
    gain.applyGain (buffer, buffer.getNumSamples());
}

} // namespace zarvik::dsp
