#include "params/ParamSpec.h"

namespace zarvik
{
// Placeholder until the full table lands.
const ParamSpecTable& paramSpecs()
{
    static const ParamSpecTable table { ParamSpec { "in_gain_db", "input", "Input Gain", 1, -24.0f, 24.0f, 0.0f, 0.01f, 1.0f, "dB" } };
    return table;
}

const ParamSpec* findParamSpec (const juce::String& id)
{
    for (auto& s : paramSpecs())
        if (id == s.id)
            return &s;
    return nullptr;
}

int paramSpecIndex (const juce::String& id)
{
    if (auto* s = findParamSpec (id))
        return (int) (s - paramSpecs().data());
    return -1;
}

const std::vector<ModuleInfo>& moduleInfos()
{
    static const std::vector<ModuleInfo> rows { { "input", "Input", "In", nullptr } };
    return rows;
}

const ModuleInfo* findModuleInfo (const juce::String& id)
{
    for (auto& m : moduleInfos())
        if (id == m.id)
            return &m;
    return nullptr;
}

const std::array<const char*, 17>& hardwareKinds()
{
    static const std::array<const char*, 17> kinds { "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "curve", "tdeess", "tair", "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000" };
    return kinds;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& s : paramSpecs())
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { s.id, 1 }, s.name,
                                                                  juce::NormalisableRange<float> (s.minValue, s.maxValue, s.step, s.skew),
                                                                  s.defaultValue));
    return layout;
}
} // namespace zarvik
