/*
 * Words parameter changes for display, looking each one up by id and letting its type choose the
 * phrasing. Grouping first finds the modules touched, then describes each one's changes, so groups
 * follow the module table and lines follow the change set. A change with no spec or no module
 * still gets a description but joins no group.
 */
#include "processor/ChangeDescriptions.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"

namespace zarvik
{
namespace
{
const juce::String& arrow()
{
    // Built once, on first use; CharPointer_UTF8 is needed because these bytes are not ASCII.
    static const juce::String text (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
    return text;
}

const ModuleInfo* moduleEnabledBy (const juce::String& paramId)
{
    for (auto& row : moduleInfos())
        if (row.enableParam != nullptr && paramId == row.enableParam)
            return &row;

    return nullptr;
}

bool belongsTo (const ParamChange& change, const char* moduleId)
{
    // Wrapping the name in a String compares text, not pointer addresses.
    auto* spec = findParamSpec (change.id);
    return spec != nullptr && spec->module != nullptr && juce::String (spec->module) == moduleId;
}
} // namespace

juce::String describeParamChange (const ParamChange& change)
{
    auto* spec = findParamSpec (change.id);

    if (spec == nullptr)
        return change.id + " changed";

    const auto displayName = juce::String::fromUTF8 (spec->name);
    const bool switchedOn = change.after >= 0.5f;

    if (spec->type == paramChoice)
        return displayName + arrow() + formatParamValue (*spec, change.after);

    if (spec->type == paramBool)
    {
        // A switch that enables a whole module is reported under the module's long name instead of
        // its own.
        if (auto* row = moduleEnabledBy (change.id))
            return juce::String::fromUTF8 (row->longName) + (switchedOn ? " enabled" : " disabled");

        return displayName + (switchedOn ? " on" : " off");
    }

    const auto fromTo = formatParamValue (*spec, change.before) + arrow() + formatParamValue (*spec, change.after);
    // Going from 2 to 3 takes morePhrase; a fall, or equal values, takes lessPhrase.
    const char* phrase = change.after > change.before ? spec->morePhrase : spec->lessPhrase;

    if (phrase != nullptr && *phrase != 0)
        return juce::String::fromUTF8 (phrase) + " (" + fromTo + ")";

    return displayName + " " + fromTo;
}

juce::StringArray changedModules (const ChangeSet& set)
{
    juce::StringArray modules;

    // Modules form the outer loop and the break stops at the first match, so three changes to one
    // module add its id once.
    for (auto& row : moduleInfos())
        for (auto& change : set.changes)
            if (belongsTo (change, row.id))
            {
                modules.add (row.id);
                break;
            }

    return modules;
}

std::vector<ModuleChanges> groupChangesByModule (const ChangeSet& set)
{
    std::vector<ModuleChanges> groups;

    for (auto& moduleId : changedModules (set))
    {
        ModuleChanges group;
        group.moduleId = moduleId;

        if (auto* row = findModuleInfo (moduleId))
            group.moduleName = juce::String::fromUTF8 (row->longName);

        for (auto& change : set.changes)
            if (belongsTo (change, moduleId.toRawUTF8()))
                group.lines.add (describeParamChange (change));

        groups.push_back (std::move (group));
    }

    return groups;
}

} // namespace zarvik
