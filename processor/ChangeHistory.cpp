#include "processor/ChangeHistory.h"

#include "params/ParamSpec.h"

#include <cmath>
#include <optional>

namespace zarvik
{
namespace
{
constexpr float sameValueTolerance = 1.0e-6f;
}

ChangeHistory::ChangeHistory (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree)
{
}

float ChangeHistory::readValue (const juce::String& id) const
{
    if (auto* parameter = parameters.getParameter (id))
        return parameter->convertFrom0to1 (parameter->getValue());

    return 0.0f;
}

void ChangeHistory::writeValue (const juce::String& id, float plain)
{
    // A NaN would pass through the 0..1 clamp and reach the host and the audio thread.
    if (! std::isfinite (plain))
        return;

    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain)));
}

//==============================================================================
const ChangeSet* ChangeHistory::commit (const std::vector<ParamValue>& values, int origin, const juce::String& label)
{
    ChangeSet set;
    set.origin = origin;
    set.label = label;
    set.time = juce::Time::currentTimeMillis();

    for (auto& value : values)
    {
        auto* spec = findParamSpec (value.id);

        // A NaN survives a clamp, so non-finite values are dropped before clamping.
        if (spec == nullptr || ! std::isfinite (value.value))
            continue;

        const auto target = juce::jlimit (spec->minValue, spec->maxValue, value.value);
        const auto before = readValue (value.id);

        if (std::abs (target - before) < sameValueTolerance)
            continue;

        writeValue (value.id, target);
        const auto after = readValue (value.id);

        if (std::abs (after - before) >= sameValueTolerance)
            set.changes.push_back ({ value.id, before, after });
    }

    if (set.changes.empty())
        return nullptr;

    set.id = "cs_" + juce::String (nextChangeSetNumber++);
    set.groupId = groupId;
    set.groupLabel = groupLabel;
    undoList.push_back (std::move (set));

    while ((int) undoList.size() > maxSets)
        undoList.pop_front();

    redoList.clear();
    return &undoList.back();
}

const ChangeSet* ChangeHistory::applyDocument (const PresetDocument& document, const juce::StringArray& moduleIds, int origin, const juce::String& label)
{
    std::optional<PresetDocument> filtered;

    if (! moduleIds.isEmpty())
        filtered = PresetDocument::forModules (document, moduleIds);

    const auto& values = filtered ? filtered->values : document.values;

    std::vector<ParamValue> list;
    list.reserve (values.size());

    for (auto& [id, value] : values)
        list.push_back ({ id, value });

    return commit (list, origin, label);
}

void ChangeHistory::beginGroup (const juce::String& label)
{
    if (groupDepth++ == 0)
    {
        groupId = "grp_" + juce::String (nextGroupNumber++);
        groupLabel = label;
    }
}

void ChangeHistory::endGroup()
{
    if (groupDepth <= 0)
        return;

    if (--groupDepth == 0)
    {
        groupId = {};
        groupLabel = {};
    }
}

//==============================================================================
const ChangeSet* ChangeHistory::undo()
{
    if (undoList.empty())
        return nullptr;

    const auto group = undoList.back().groupId;

    for (bool first = true; ! undoList.empty(); first = false)
    {
        if (! first && (group.isEmpty() || undoList.back().groupId != group))
            break;

        auto& set = undoList.back();

        for (auto change = set.changes.rbegin(); change != set.changes.rend(); ++change)
            writeValue (change->id, change->before);

        redoList.push_back (std::move (set));
        undoList.pop_back();
    }

    return &redoList.back();
}

const ChangeSet* ChangeHistory::redo()
{
    if (redoList.empty())
        return nullptr;

    const auto group = redoList.back().groupId;

    for (bool first = true; ! redoList.empty(); first = false)
    {
        if (! first && (group.isEmpty() || redoList.back().groupId != group))
            break;

        auto& set = redoList.back();

        for (auto& change : set.changes)
            writeValue (change.id, change.after);

        undoList.push_back (std::move (set));
        redoList.pop_back();
    }

    return &undoList.back();
}

void ChangeHistory::clear()
{
    undoList.clear();
    redoList.clear();
}

} // namespace zarvik
