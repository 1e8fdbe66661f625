/*
 * Turns a basic preset row into one ordered list of parameter values and applies it to a freshly
 * reset rack. The list relies on the last entry for an id winning: switches come first, the row's
 * own values next, then the seeded curve variation computed from those, then the limiter setting.
 * After the values, the effect order, the sends and one preset's second curve are put in place. An
 * unknown preset id is turned away before anything is reset.
 */
#include "presets/ApplyBasicPreset.h"

#include "params/ParamSpec.h"
#include "presets/CurveVariation.h"
#include "presets/LimiterPresetTable.h"
#include "presets/SecondCurve.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace zarvik
{

const char* const BasicSwitchModules[22] {
    "pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "comp2", "cl1b", "distress", "tape", "tair",
    "demon", "clip", "tlim", "width", "voices", "ce1", "echo201", "spool", "verb224", "lumen", "ghost",
};

namespace
{
const juce::StringArray& basicSwitchModuleList()
{
    static const juce::StringArray list (BasicSwitchModules, (int) std::size (BasicSwitchModules));
    return list;
}

bool rowSwitchesOn (const BasicPreset& row, const char* module)
{
    for (const auto* m : row.modules)
        if (std::strcmp (m, module) == 0)
            return true;
    return false;
}

/** The value of the last of the first `count` entries with this id, 0 when there is none. */
float currentValue (const std::vector<ParamValue>& values, size_t count, const juce::String& id)
{
    // The index is compared before it is decremented, so a count of 0 ends at once without
    // wrapping the unsigned value.
    for (size_t i = count; i-- > 0;)
        if (values[i].id == id)
            return values[i].value;
    return 0.0f;
}

void placeOrderList (ZarvikProcessor& processor, const std::vector<const char*>& ids)
{
    auto order = processor.getEffectOrder();
    // Listed ids are gathered where the first of them stands now, or at the end if none is there:
    // A B C D with the list D, B gives position 1 and then A D B C. No listed id stands before
    // that position, so removing them does not shift it.
    int position = order.size();
    for (const auto* id : ids)
        if (const int at = order.indexOf (id); at >= 0)
            position = juce::jmin (position, at);

    for (const auto* id : ids)
        order.removeString (id);

    for (int j = 0; j < (int) ids.size(); ++j)
        order.insert (juce::jmin (position + j, order.size()), ids[(size_t) j]);
    processor.setEffectOrder (order);
}
} // namespace

void appendCurveVariation (std::vector<ParamValue>& values, const juce::String& presetId)
{
    const auto seed = curveVariationSeed (presetId);
    const auto known = values.size(); // a band reads only what stood before the variation

    for (int band = 1; band <= 8; ++band)
    {
        const juce::String prefix = "curve_b" + juce::String (band);
        if (currentValue (values, known, prefix + "_on") < 0.5f)
            continue;

        const long shape = std::lrint (currentValue (values, known, prefix + "_shape")); // halves to even
        const bool cut = shape == 2 || shape == 4; // Low Cut, High Cut

        const float u = curveFrequencyOffset (seed, band);
        // With an offset of 0.5 a 1000 Hz band moves to 1000 * (1 + 0.5 * 0.12) = 1060 Hz, or to
        // 1050 Hz as a cut. A band that is on needs a frequency entry, as a missing one reads as 0
        // and ends at 20.
        const float frequency = (u * (cut ? 0.10f : 0.12f) + 1.0f) * currentValue (values, known, prefix + "_freq");
        values.push_back ({ prefix + "_freq", juce::jlimit (20.0f, 20000.0f, frequency) });
        if (cut)
            continue;

        const float v = curveGainOffset (seed, band);
        values.push_back ({ prefix + "_gain", juce::jlimit (-30.0f, 30.0f, v * 0.8f + currentValue (values, known, prefix + "_gain")) });
    }
}

std::vector<ParamValue> basicPresetValues (const BasicPreset& row)
{
    std::vector<ParamValue> values;
    // 18 is the most that can follow the overrides: 8 bands with 2 entries each, plus 2 limiter
    // entries.
    values.reserve (std::size (BasicSwitchModules) + row.overrides.size() + 18);

    for (const auto* module : BasicSwitchModules)
        values.push_back ({ juce::String (module) + "_on", rowSwitchesOn (row, module) ? 1.0f : 0.0f });

    // Standing after the switches, an override for an _on id replaces the switch value.
    for (const auto& v : row.overrides)
        if (findParamSpec (v.id) != nullptr)
            values.push_back ({ v.id, v.value });

    appendCurveVariation (values, row.id);

    const auto limiter = limiterSettingFor (row.id);
    values.push_back ({ "tlim_threshold", limiter.threshold });
    values.push_back ({ "tlim_ceiling", limiter.ceiling });
    return values;
}

bool applyBasicPreset (ZarvikProcessor& processor, const juce::String& id)
{
    const auto* row = findBasicPreset (id);
    if (row == nullptr)
        return false;

    // The reset has to come first, since the steps below change only what the preset names and
    // would be undone by it.
    processor.resetRackToDefaults();
    processor.getIntent().applyParameterValues (basicPresetValues (*row));

    if (! row->order.empty())
        placeOrderList (processor, row->order);

    for (const auto& send : row->sends)
        processor.setSendRoute (send.module, send.bus);

    if (id == "basics.lofi-tape-vocal")
    {
        processor.getIntent().applyParameterValues (curveVariantSettings ("curvex2"));
        processor.setModuleRemoved ("curvex2", false);
        placeSecondInstance (processor, "curvex2");
    }

    // Every built-in module stays in the chain, switched off or not, so the page can show it.
    for (const auto& module : basicSwitchModuleList())
        processor.setModuleRemoved (module, false);
    return true;
}

} // namespace zarvik
