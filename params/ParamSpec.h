#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace zarvik
{

/** One built-in parameter: the single source of its id, range, default, unit and text. */
struct ParamSpec
{
    const char* id = nullptr;
    const char* module = nullptr;
    const char* name = nullptr;
    int type = 1; // 0 = bool, 1 = float, 2 = choice
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float step = 1.0f;
    float skew = 1.0f;
    const char* unit = "";
    const char* const* choices = nullptr;
    int numChoices = 0;
    const char* morePhrase = nullptr;
    const char* lessPhrase = nullptr;
    int sinceVersion = 0;
};

enum ParamType : int
{
    paramBool = 0,
    paramFloat = 1,
    paramChoice = 2
};

/** The whole parameter table, in table order; rows stay at fixed addresses for the process. */
using ParamSpecTable = std::vector<ParamSpec>;

/** The process-wide parameter table, built on first use. */
const ParamSpecTable& paramSpecs();

/** Row for an exact, case-sensitive id, or nullptr. Constant time. */
const ParamSpec* findParamSpec (const juce::String& id);

/** Position of a row in the table (its host parameter index), or -1. */
int paramSpecIndex (const juce::String& id);

/** Every row's position, ordered by id as bytes (the order of a parameter map's keys), so that a
    whole document can be matched to the table in one walk instead of a lookup per value. */
const std::vector<int>& paramSpecsInIdOrder();

/** One built-in module that owns parameters. */
struct ModuleInfo
{
    const char* id = nullptr;
    const char* longName = nullptr;
    const char* label = nullptr;
    const char* enableParam = nullptr; // nullptr when the module has no on switch
};

/** The 78 module rows: 27 base modules, then instances 2 to 4 of the 17 hardware kinds. */
const std::vector<ModuleInfo>& moduleInfos();

/** Every module id, in table order. */
juce::StringArray moduleIds();

/** Row for an exact, case-sensitive module id, or nullptr. */
const ModuleInfo* findModuleInfo (const juce::String& id);

/** The 17 hardware kinds that exist in four numbered instances, in table order. */
const std::array<const char*, 17>& hardwareKinds();

/** The host parameter for one row (version hint 1), or nullptr when the row's type is unknown. */
std::unique_ptr<juce::RangedAudioParameter> createHostParameter (const ParamSpec& spec);

/** One host parameter per table row, in table order, version hint 1. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace zarvik
