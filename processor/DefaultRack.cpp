/*
 * Puts the rack into its starting state. defaultModuleValues lists the starting values, and
 * applyDefaultModules applies them on top of the default style, then empties the history so that
 * undo cannot step back past them. resetRackToDefaults first clears hosted units, routing, layout
 * and parameters, and ends with that same step. applyPlainValues is a separate, direct way into
 * the tree that records no history.
 */
#include "processor/DefaultRack.h"

#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>

namespace zarvik
{

const juce::StringArray& defaultEnabledHardware()
{
    static const juce::StringArray keys { "pre1073", "curve", "tdeess", "eqp1a", "tair", "e4000" };
    return keys;
}

std::vector<ParamValue> defaultModuleValues (const juce::AudioProcessorValueTreeState& state)
{
    std::vector<ParamValue> values;
    // Keys without a switch in this tree are left out here; the fixed ids added below are not
    // checked.
    for (const auto& key : firstInstanceKeys())
        if (const auto id = key + "_on"; state.getParameter (id) != nullptr)
            values.push_back ({ id, defaultEnabledHardware().contains (key) ? 1.0f : 0.0f });

    values.insert (values.end(), {
        { "pitch_on", 1.0f },
        { "comp_on", 1.0f },
        { "comp2_on", 0.0f },
        { "width_on", 0.0f },
        { "demon_on", 0.0f },
        { "tdeess_threshold", 0.5f },
        { "tdeess_range", 21.0f },   // dB
        { "tdeess_freq", 6500.0f },  // Hz
        { "tdeess_wide", 0.0f },
        { "tair_mid", 0.45f },
        { "tair_high", 0.45f },
    });

    for (const auto& key : extraInstanceKeys())
        values.push_back ({ key + "_on", 0.0f });

    values.insert (values.end(), {
        { "comp_threshold_db", -28.0f },
        { "comp_cla_output_db", -18.0f },
        { "comp_attack_ms", 0.2f },
        { "comp_release_ms", 50.0f },
    });
    return values;
}

// Values are written in list order, so the later of two entries for one id wins.
void applyPlainValues (juce::AudioProcessorValueTreeState& state, const std::vector<ParamValue>& values)
{
    for (const auto& [id, value] : values)
    {
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr || ! std::isfinite (value))
            continue;
        const auto& range = parameter->getNormalisableRange();
        // The plain clamp comes before the conversion: 30 in a range of 0 to 24 becomes 24, then
        // 1.0 normalised.
        const float plain = juce::jlimit (range.start, range.end, value);
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain)));
    }
}

//==============================================================================
void ZarvikProcessor::applyDefaultModules()
{
    {
        // The block releases the lock before any parameter is written.
        const juce::ScopedLock sl (layoutLock);
        for (const auto& key : extraInstanceKeys())
            removedModules.addIfNotAlreadyThere (key);
    }
    intent.applyStyle (ai::defaultStyle(), 2, 1.0f);
    // Applied after the style, so these values have the last word on ids both of them set.
    intent.applyParameterValues (defaultModuleValues (state));
    history.clear();
}

void ZarvikProcessor::resetRackToDefaults()
{
    hostedRestoreGeneration->fetch_add (1);
    hostedRack.restoreState (juce::var (juce::Array<juce::var>()));

    publishDefaultOrder();
    for (auto& route : chain.sendRoutes)
        route.store (0, std::memory_order_relaxed);

    {
        const juce::ScopedLock sl (layoutLock);
        sendNames = { "SEND A", "SEND B", "SEND C", "SEND D" };
        sendOrder = { 1, 2, 3, 4 };
        selectedEffect = "pitch";
        presetChain = juce::var();
        // Emptied here, then filled again with the extra instances by applyDefaultModules.
        removedModules.clear();
    }

    setProcessingMode (true);

    // Covers the parameters the default list does not name. It must run before
    // applyDefaultModules, or it would overwrite the rack's own starting values. getDefaultValue
    // is already normalised, so it needs no conversion.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    intent.clearMacroLayer();
    requestEngine.clearSessionStyles();

    applyDefaultModules();

    // Called last, so the listener finds the finished state.
    if (onRackReset)
        onRackReset();
}

} // namespace zarvik
