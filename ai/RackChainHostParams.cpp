#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "processor/ChangeDescriptions.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
constexpr float sameValue = 0.0001f;

juce::String normalised (const juce::String& text)
{
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789/");
}

bool isSwitchOnWord (const juce::String& value)
{
    const auto n = normalised (value);
    return n == "on" || n == "true" || n == "1" || n == "yes" || n == "enabled";
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
} // namespace

std::optional<double> leadingNumber (const juce::String& text)
{
    const auto t = text.trim();
    const int length = t.length();
    int start = -1;
    for (int i = 0; i < length && start < 0; ++i)
    {
        const auto c = t[i];
        if (isDigit (c))
            start = i;
        else if ((c == '-' || c == '+' || c == '.') && i + 1 < length && (isDigit (t[i + 1]) || t[i + 1] == '.'))
            start = i;
    }
    if (start < 0)
        return std::nullopt;

    int end = start + 1;
    bool seenPoint = t[start] == '.';
    for (; end < length; ++end)
    {
        const auto c = t[end];
        if (c == '.')
        {
            if (seenPoint)
                break;
            seenPoint = true;
        }
        else if (! isDigit (c))
            break;
    }
    double value = t.substring (start, end).getDoubleValue();
    if (end < length && (t[end] == 'k' || t[end] == 'K'))
        value *= 1000.0;
    return value;
}

//==============================================================================
juce::var RackChainHost::setBuiltinParam (const juce::String& id, const juce::String& valueText)
{
    const auto* spec = findParamSpec (id);
    auto* raw = paramTree.getRawParameterValue (id);
    if (spec == nullptr || raw == nullptr)
        return errorResult ("Unknown built-in parameter " + id);

    float target = 0.0f;
    if (spec->type == paramBool)
    {
        target = isSwitchOnWord (valueText) ? 1.0f : 0.0f;
    }
    else if (spec->type == paramChoice)
    {
        const auto wanted = normalised (valueText);
        int choice = -1;
        for (int i = 0; i < spec->numChoices && choice < 0; ++i)
            if (normalised (spec->choices[i]) == wanted)
                choice = i;
        for (int i = 0; i < spec->numChoices && choice < 0; ++i)
            if (normalised (spec->choices[i]).startsWith (wanted))
                choice = i;
        if (choice < 0 && spec->numChoices > 0 && ! valueText.containsChar ('/'))
            if (const auto n = leadingNumber (valueText))
                choice = juce::jlimit (0, spec->numChoices - 1, (int) *n);
        if (choice < 0)
            return errorResult ("'" + valueText + "' is not a choice for " + id);
        target = (float) choice;
    }
    else
    {
        const auto n = leadingNumber (valueText);
        if (! n.has_value())
            return errorResult ("'" + valueText + "' is not a number for " + id);
        double v = *n;
        if (spec->minValue == 0.0f && spec->maxValue <= 1.0f && juce::String (spec->unit).isEmpty()
            && (v > 1.0 || valueText.containsChar ('%')))
            v /= 100.0;
        target = juce::jlimit (spec->minValue, spec->maxValue, (float) v);
    }

    auto& turn = ensureTurn();
    const float current = raw->load();
    if (std::abs (target - current) < sameValue)
    {
        const auto shown = formatParamValue (*spec, current);
        return makeVarObject ({ { "param", id },
                                { "value", shown },
                                { "unchanged", true },
                                { "note", "It was already " + shown + ": nothing changed. For 'more/harder/less' go past the current value." } });
    }

    if (const auto* set = changeHistory.commit ({ ParamValue { id, target } }, 1, turn.request))
        for (const auto& change : set->changes)
        {
            auto known = std::find_if (turn.paramChanges.begin(), turn.paramChanges.end(), [&] (const ParamChange& c) { return c.id == change.id; });
            if (known != turn.paramChanges.end())
                known->after = change.after;
            else
                turn.paramChanges.push_back (change);
            turn.changeLines.add (describeParamChange (change));
        }

    if (absorbManualEdits)
        absorbManualEdits();
    if (applyParameterValue)
        applyParameterValue (id, raw->load());
    return makeVarObject ({ { "param", id }, { "value", formatParamValue (*spec, raw->load()) } });
}

} // namespace zarvik::host
