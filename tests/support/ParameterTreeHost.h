#pragma once

#include "support/QuietProcessor.h"

namespace zarvik::test
{

/** A bare audio processor that owns the full built-in parameter tree, for tests of code that
    reads and writes parameters without the real processor. */
class ParameterTreeHost final : public QuietProcessor<>
{
public:
    ParameterTreeHost();

    /** The parameter's current value in plain units; NaN when the tree has no such parameter. */
    float plain (const juce::String& id) const;

    /** Sets the parameter from a plain value (clamped to its range). */
    void setPlain (const juce::String& id, float value);

    juce::AudioProcessorValueTreeState tree;

    //==============================================================================
    const juce::String getName() const override { return "ParameterTreeHost"; }
};

} // namespace zarvik::test
