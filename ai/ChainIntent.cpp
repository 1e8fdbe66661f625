#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::ai
{

void ChainIntent::applyParameterValues (const std::vector<ParamValue>& values)
{
    for (const auto& v : values)
    {
        const auto* spec = findParamSpec (v.id);
        auto* param = state.getParameter (v.id);
        if (spec == nullptr || param == nullptr || ! std::isfinite (v.value))
            continue;
        const float plain = juce::jlimit (spec->minValue, spec->maxValue, v.value);
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (plain)));
        pinned.addIfNotAlreadyThere (v.id);
    }
}

} // namespace zarvik::ai
