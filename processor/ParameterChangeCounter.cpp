/*
 * Registers one listener per parameter id and turns each callback into a single increment of the
 * count.
 */
#include "processor/ParameterChangeCounter.h"

namespace zarvik
{

ParameterChangeCounter::ParameterChangeCounter (juce::AudioProcessorValueTreeState& treeToWatch)
    : tree (treeToWatch)
{
    // A parameter is kept only if the tree finds that same object under its id; one added to the
    // processor outside the tree is skipped.
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (tree.getParameter (ranged->paramID) == ranged)
                ids.add (ranged->paramID);
    for (const auto& id : ids)
        tree.addParameterListener (id, this);
}

ParameterChangeCounter::~ParameterChangeCounter()
{
    for (const auto& id : ids)
        tree.removeParameterListener (id, this);
}

void ParameterChangeCounter::parameterChanged (const juce::String&, float)
{
    count.fetch_add (1, std::memory_order_release);
}

} // namespace zarvik
