// Writes the page's parameter sheet from the parameter table, so that the editor page knows every
// unit's controls (names, ranges, defaults, steps, units, choices) without a copy of the table:
//   zuri_param_sheet <out.json>
// The sheet is packed into the asset pack as data/params.json. Rows are arrays, not objects, to
// keep the 1,391 rows small: [id, module, name, type, min, max, default, step, skew, unit, choices].
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
juce::var paramSheetText (const char* text)
{
    return text != nullptr ? juce::var (juce::String::fromUTF8 (text)) : juce::var (juce::String());
}

// A float widened to double prints as 0.009999999776482582; the float's own short decimal
// (seven significant digits) reads back as the same float.
juce::var paramSheetNumber (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.7g", (double) value);
    return std::strtod (text, nullptr);
}

juce::var paramSheetRow (const zarvik::ParamSpec& spec)
{
    juce::Array<juce::var> choices;
    for (int i = 0; i < spec.numChoices; ++i)
        choices.add (paramSheetText (spec.choices[i]));

    juce::Array<juce::var> row;
    row.add (paramSheetText (spec.id));
    row.add (paramSheetText (spec.module));
    row.add (paramSheetText (spec.name));
    row.add (spec.type);
    row.add (paramSheetNumber (spec.minValue));
    row.add (paramSheetNumber (spec.maxValue));
    row.add (paramSheetNumber (spec.defaultValue));
    row.add (paramSheetNumber (spec.step));
    row.add (paramSheetNumber (spec.skew));
    row.add (paramSheetText (spec.unit));
    row.add (choices);
    return row;
}

juce::var paramSheet()
{
    juce::Array<juce::var> params, modules, effects;
    for (const auto& spec : zarvik::paramSpecs())
        params.add (paramSheetRow (spec));

    for (const auto& info : zarvik::moduleInfos())
    {
        juce::Array<juce::var> row;
        row.add (paramSheetText (info.id));
        row.add (paramSheetText (info.longName));
        row.add (paramSheetText (info.label));
        row.add (paramSheetText (info.enableParam));
        modules.add (row);
    }

    for (const auto& key : zarvik::effectKeys())
        effects.add (key);

    auto* sheet = new juce::DynamicObject();
    sheet->setProperty ("effects", effects);
    sheet->setProperty ("modules", modules);
    sheet->setProperty ("params", params);
    return juce::var (sheet);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zuri_param_sheet <out.json>" << std::endl;
        return 2;
    }
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    out.getParentDirectory().createDirectory();
    if (! out.replaceWithText (juce::JSON::toString (paramSheet(), true) + "\n"))
    {
        std::cerr << "zuri_param_sheet: could not write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
