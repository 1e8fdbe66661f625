/*
 * Reads and writes a full parameter tree in plain units, converting through each parameter's own
 * range.
 */
#include "support/ParameterTreeHost.h"

#include "params/ParamSpec.h"

#include <limits>

namespace zarvik::test
{

ParameterTreeHost::ParameterTreeHost()
    : tree (*this, nullptr, "ZarvikState", createParameterLayout())
{
}

float ParameterTreeHost::plain (const juce::String& id) const
{
    if (auto* parameter = tree.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());

    // NaN equals nothing, so an equality check on a mistyped id fails rather than matching by
    // chance.
    return std::numeric_limits<float>::quiet_NaN();
}

void ParameterTreeHost::setPlain (const juce::String& id, float value)
{
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));
}

} // namespace zarvik::test
