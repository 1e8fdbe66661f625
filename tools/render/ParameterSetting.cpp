/*
 * Turns an id and a value text into a host parameter and a normalised value, without changing the
 * plug-in's parameters. The parameter is looked up by id first and by shown name only if no id
 * matches. The plug-in then converts the text to a value and that value back to text, and the two
 * texts are compared, so a value that the plug-in clamped or replaced is refused with a message
 * listing what the parameter takes.
 */
#include "ParameterSetting.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace zuri::render
{
namespace
{
// JUCE-made VST3 plug-ins number their parameters by the hash of the parameter's string id, with
// the top bit cleared so that every host sees a positive number; that is how a host that knows
// only numbers finds "out_gain_db".
juce::String vst3NumberForParameterId (const juce::String& id)
{
    const auto hash = static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu;
    return juce::String (hash);
}

/** The whole text as one decimal number (sign, digits, point, exponent), nothing else. */
bool parseWholeNumber (const juce::String& text, double& number)
{
    const auto trimmed = text.trim();
    // The character check keeps out forms that strtod would accept, such as "inf", "nan" and
    // hexadecimal.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
        return false;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    number = std::strtod (utf8.c_str(), &end);
    // Text left over after the number fails, so "1-2" is refused although its characters pass; the
    // finite check refuses overflow such as "1e999".
    return end != nullptr && *end == '\0' && std::isfinite (number);
}

/** A value text with its unit taken off ("-6 dB" with unit "dB" is "-6"). */
juce::String withoutUnit (const juce::String& text, const juce::String& unit)
{
    const auto trimmed = text.trim();
    if (unit.isNotEmpty() && trimmed.endsWithIgnoreCase (unit))
        return trimmed.dropLastCharacters (unit.length()).trim();
    return trimmed;
}

// Counts the digits after the first point, which gives the rounding of a shown value: "-6.00" has
// 2, "-6" has 0.
int decimalsShown (const juce::String& text)
{
    const auto point = text.indexOfChar ('.');
    if (point < 0)
        return 0;
    int count = 0;
    for (auto i = point + 1; i < text.length() && juce::CharacterFunctions::isDigit (text[i]); ++i)
        ++count;
    return count;
}

juce::String describe (juce::AudioProcessorParameter& parameter)
{
    return "\"" + parameter.getName (256) + "\"";
}

/** What the parameter takes, in the words a host shows: a range, or its named values. */
juce::String describeValues (juce::AudioProcessorParameter& parameter)
{
    const auto unit = parameter.getLabel().trim();
    const auto low = parameter.getText (0.0f, 256).trim();
    const auto high = parameter.getText (1.0f, 256).trim();
    double ignored = 0.0;

    if (parseWholeNumber (withoutUnit (low, unit), ignored))
        return "numbers from " + low + " to " + high + (unit.isNotEmpty() ? " " + unit : juce::String());

    const auto steps = parameter.getNumSteps();
    if (steps >= 2 && steps <= 64)
    {
        juce::StringArray names;
        // Steps are spread evenly over 0 to 1, so three steps are asked for at 0, 0.5 and 1. Steps
        // that show the same text are listed once.
        for (int i = 0; i < steps; ++i)
            names.addIfNotAlreadyThere (parameter.getText ((float) i / (float) (steps - 1), 256).trim());
        return "one of: " + names.joinIntoString (", ");
    }
    return "values from \"" + low + "\" to \"" + high + "\"";
}
} // namespace

bool resolveParameterSetting (juce::AudioPluginInstance& plugin, const juce::String& id, const juce::String& valueText,
                              ParameterSetting& setting, juce::String& error)
{
    std::vector<juce::AudioProcessorParameter*> candidates;
    // The bypass is left out, so neither an id nor a name can select it.
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            candidates.push_back (parameter);

    const auto hostNumber = vst3NumberForParameterId (id);
    juce::AudioProcessorParameter* found = nullptr;

    for (auto* parameter : candidates)
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto parameterId = hosted->getParameterID();
            // Ids must match exactly, either as given or as the hashed number; only the name
            // search below ignores case.
            if (parameterId == id || parameterId == hostNumber)
            {
                found = parameter;
                break;
            }
        }
    }

    if (found == nullptr)
    {
        std::vector<juce::AudioProcessorParameter*> named;
        for (auto* parameter : candidates)
            if (parameter->getName (256).trim().equalsIgnoreCase (id))
                named.push_back (parameter);

        // Picking one of several parameters with the same name would be a guess, so the caller
        // must give an id.
        if (named.size() > 1)
        {
            error = "\"" + id + "\" is the name of " + juce::String ((int) named.size())
                  + " parameters of " + plugin.getName() + "; give the parameter id instead";
            return false;
        }
        if (named.empty())
        {
            error = "unknown parameter \"" + id + "\": " + plugin.getName()
                  + " has no parameter with that id or name (ids look like out_gain_db, names like \"Output Gain\")";
            return false;
        }
        found = named.front();
    }

    const auto unit = found->getLabel().trim();
    const auto normalised = found->getValueForText (valueText);
    if (! std::isfinite (normalised))
    {
        error = "\"" + valueText + "\" is not a value of " + describe (*found) + ", which takes " + describeValues (*found);
        return false;
    }

    const auto shown = found->getText (normalised, 256).trim();
    double asked = 0.0;
    double got = 0.0;
    const bool askedNumber = parseWholeNumber (withoutUnit (valueText, unit), asked);
    const bool shownNumber = parseWholeNumber (withoutUnit (shown, unit), got);

    bool matches = false;
    // Half a unit of the last shown decimal is allowed, plus a tiny relative margin for
    // floating-point error. If the plug-in shows "-6.00", the tolerance is about 0.005: asking for
    // -6.004 passes and -6.01 fails. Asking for 30 where the plug-in stops at "24.0" differs by 6
    // and is reported as out of range.
    if (askedNumber && shownNumber)
    {
        // The plug-in shows its value rounded; anything it rounds to what was asked is that value.
        const auto tolerance = 0.5 * std::pow (10.0, -decimalsShown (withoutUnit (shown, unit))) + 1.0e-9 * std::abs (asked);
        matches = std::abs (got - asked) <= tolerance;
        if (! matches)
        {
            error = valueText + " is out of range for " + describe (*found) + ", which takes " + describeValues (*found);
            return false;
        }
    }
    else if (! askedNumber)
    {
        // Text must equal the shown text apart from case and unit. A number asked of a parameter
        // that shows words reaches neither branch and is refused below.
        matches = withoutUnit (shown, unit).equalsIgnoreCase (withoutUnit (valueText, unit));
    }

    if (! matches)
    {
        error = "\"" + valueText + "\" is not a value of " + describe (*found) + ", which takes " + describeValues (*found);
        return false;
    }

    // The result is filled in only after every check has passed, so a failure leaves it untouched.
    // The pointer belongs to the plug-in and is valid only while that instance lives.
    setting.parameter = found;
    setting.normalisedValue = normalised;
    setting.shownValue = shown + (unit.isNotEmpty() && ! shown.endsWithIgnoreCase (unit) ? " " + unit : juce::String());
    return true;
}

} // namespace zuri::render
