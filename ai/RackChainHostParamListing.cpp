/*
 * Lists the controls of a built-in module or a hosted plug-in with their present values.
 * listParams lower-cases the filter once and picks the source from the target; builtinParamList
 * relies on that lower case. For hosted plug-ins a filter also brings more detail, in a shorter
 * list.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"

namespace zarvik::host
{
namespace
{
constexpr int mostOptions = 40;
// Unfiltered hosted lists may be longer because their entries are brief; filtered ones carry
// option texts or end values and stop at 24.
constexpr int mostEntries = 32;
constexpr int mostFilteredEntries = 24;
// Without a filter, up to six options are written out; from seven on only their count is given.
constexpr int fewOptions = 7;
} // namespace

juce::var RackChainHost::builtinParamList (const juce::String& word, const juce::String& filter) const
{
    juce::Array<juce::var> entries;
    for (const auto& spec : paramSpecs())
    {
        const juce::String module (spec.module);
        // From three letters on, the start of a name is enough: "rev" finds "reverb", "re"
        // doesn't. One prefix may bring in several modules.
        const bool belongs = module.equalsIgnoreCase (word) || (word.length() >= 3 && module.startsWithIgnoreCase (word));
        if (! belongs)
            continue;
        if (filter.isNotEmpty() && ! juce::String (spec.name).toLowerCase().contains (filter) && ! juce::String (spec.id).contains (filter))
            continue;

        // A spec with no live parameter shows its default value.
        auto* raw = paramTree.getRawParameterValue (spec.id);
        auto entry = makeVarObject ({ { "id", spec.id }, { "name", spec.name }, { "value", formatParamValue (spec, raw != nullptr ? raw->load() : spec.defaultValue) } });
        auto* object = entry.getDynamicObject();
        if (spec.type == paramChoice)
        {
            juce::Array<juce::var> choices;
            for (int i = 0; i < spec.numChoices; ++i)
                choices.add (spec.choices[i]);
            object->setProperty ("choices", choices);
        }
        else if (spec.type != paramBool)
        {
            object->setProperty ("min", spec.minValue);
            object->setProperty ("max", spec.maxValue);
            object->setProperty ("unit", spec.unit);
        }
        entries.add (entry);
    }
    // An error is also the answer when the module exists but the filter leaves nothing.
    if (entries.isEmpty())
        return errorResult ("No built-in module '" + word + "'");
    return entries;
}

juce::var RackChainHost::listParams (const juce::String& target, const juce::String& filterText)
{
    const auto filter = filterText.toLowerCase();
    if (target.startsWithIgnoreCase ("builtin:"))
        return builtinParamList (target.fromFirstOccurrenceOf (":", false, false).trim(), filter);

    const int slot = hostedSlotForTarget (rack, target);
    // A word that is no loaded plug-in is tried as a built-in module, unless its colon shows
    // another kind of target. Text starting with "slot:" goes on, so that a bad number is reported
    // as an empty slot.
    if (slot < 0 && ! target.startsWithIgnoreCase ("slot:"))
    {
        if (target.containsChar (':'))
            return errorResult ("target must be builtin:<module>, slot:<n> or a loaded plugin's name");
        return builtinParamList (target.trim(), filter);
    }

    // Any number outside the rack, negative ones included, is an empty slot.
    auto* instance = slot >= 0 && slot < HostedRack::numSlots ? rack.slotInstance (slot) : nullptr;
    if (instance == nullptr)
        return errorResult ("Slot " + juce::String (slot) + " is empty");

    juce::Array<juce::var> entries;
    const int limit = filter.isEmpty() ? mostEntries : mostFilteredEntries;
    for (auto* control : instance->getParameters())
    {
        // The limit counts listed entries, so controls skipped below don't use it up.
        if ((int) entries.size() >= limit)
            break;
        const auto name = control->getName (64);
        if (isDisplayOnlyControl (name) || (filter.isNotEmpty() && ! name.toLowerCase().contains (filter)))
            continue;

        auto entry = makeVarObject ({ { "name", name }, { "value", (control->getCurrentValueAsText() + " " + control->getLabel()).trim() } });
        auto* object = entry.getDynamicObject();
        if (isOptionControl (*control))
        {
            const auto options = optionValues (*control, mostOptions);
            // A control with fewer than two options offers no choice and gets no options entry.
            if (options.size() > 1)
            {
                if (filter.isNotEmpty() || options.size() < (size_t) fewOptions)
                {
                    juce::Array<juce::var> texts;
                    for (const auto& option : options)
                        texts.add (option.second);
                    object->setProperty ("options", texts);
                }
                else
                {
                    // The count comes with the exact filter that makes a second call list the
                    // texts.
                    object->setProperty ("options", juce::String ((int) options.size()) + " options: list_params with filter '" + name + "'");
                }
            }
        }
        else if (filter.isNotEmpty())
        {
            // Hosted controls run from 0 to 1, so the texts at these two positions show the range
            // in the plug-in's own units.
            object->setProperty ("min", positionText (*control, 0.0f));
            object->setProperty ("max", positionText (*control, 1.0f));
        }
        entries.add (entry);
    }
    return makeVarObject ({ { "plugin", instance->getName() }, { "params", entries } });
}

} // namespace zarvik::host
