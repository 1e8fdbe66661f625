/*
 * Writes parameter values into the tree, keeps each real movement as a before/after pair, and
 * replays those pairs for undo and redo. commit and applyDocument both build a set through
 * writeAndNoteAt and hand it to record, which files it and drops the redo list. undo and redo move
 * whole sets between the two deques without going through record, so a set keeps its id and group
 * tag. Groups are nothing more than that tag: neighbouring sets with the same one are stepped
 * together.
 */
#include "processor/ChangeHistory.h"

#include "params/ParamSpec.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace zarvik
{
namespace
{
// An absolute distance in plain units, applied both before a write (is it worth doing?) and after
// it (did the parameter move?).
constexpr float sameValueTolerance = 1.0e-6f;
}

ChangeHistory::ChangeHistory (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree)
{
}

juce::RangedAudioParameter* ChangeHistory::parameterFor (const juce::String& id) const
{
    return parameterAt (paramSpecIndex (id), id);
}

// A negative index is allowed: it skips the cache and searches the tree by id.
juce::RangedAudioParameter* ChangeHistory::parameterAt (int index, const juce::String& id) const
{
    // Filled on first use rather than in the constructor: the owner may build the history
    // before the tree has its parameters.
    if (parametersByIndex.empty())
    {
        const auto& specs = paramSpecs();
        parametersByIndex.reserve (specs.size());
        // Null results are stored too, so a slot's position stays equal to the table index.
        for (const auto& spec : specs)
            parametersByIndex.push_back (parameters.getParameter (spec.id));
    }
    if (index >= 0 && (size_t) index < parametersByIndex.size() && parametersByIndex[(size_t) index] != nullptr)
        return parametersByIndex[(size_t) index];
    // Also gives a slot that was cached as null another chance, should the tree have gained the
    // parameter since.
    return parameters.getParameter (id);
}

// The replay path of undo and redo: it records nothing and does not clamp to the table's range,
// since the stored values were read from the parameter itself.
void ChangeHistory::writeValue (const juce::String& id, float plain)
{
    writePlain (parameterFor (id), plain);
}

float ChangeHistory::readPlain (const juce::RangedAudioParameter* parameter)
{
    // The parameter holds a normalised 0..1 value. A missing one reads as 0 both before and after
    // a write, so it never yields a change.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

void ChangeHistory::writePlain (juce::RangedAudioParameter* parameter, float plain)
{
    // A NaN would pass through the 0..1 clamp and reach the host and the audio thread.
    if (parameter != nullptr && std::isfinite (plain))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plain)));
}

void ChangeHistory::writeAndNote (ChangeSet& set, const juce::String& id, float value)
{
    // One table lookup finds both the parameter's row and the parameter itself.
    writeAndNoteAt (set, paramSpecIndex (id), id, value);
}

void ChangeHistory::writeAndNoteAt (ChangeSet& set, int index, const juce::String& id, float value)
{
    // A NaN survives a clamp, so non-finite values are dropped before clamping.
    if (index < 0 || ! std::isfinite (value))
        return;

    const auto& spec = paramSpecs()[(size_t) index];
    auto* parameter = parameterAt (index, id);
    // The limits come from the table row, so a request of 99 on a row ending at 12 becomes 12, and
    // is dropped below if the parameter is already there.
    const auto target = juce::jlimit (spec.minValue, spec.maxValue, value);
    const auto before = readPlain (parameter);

    if (std::abs (target - before) < sameValueTolerance)
        return;

    writePlain (parameter, target);
    const auto after = readPlain (parameter);

    // A stepped parameter can snap back: at 1 and asked for 1.3, it is written, reads 1 again, and
    // leaves no change behind.
    if (std::abs (after - before) >= sameValueTolerance)
        set.changes.push_back ({ id, before, after });
}

//==============================================================================
const ChangeSet* ChangeHistory::commit (const std::vector<ParamValue>& values, int origin, const juce::String& label)
{
    ChangeSet set;
    set.origin = origin;
    set.label = label;
    set.time = juce::Time::currentTimeMillis();

    // An id listed twice gives two changes in list order, the second starting where the first
    // ended.
    for (auto& value : values)
        writeAndNote (set, value.id, value.value);

    return record (std::move (set));
}

// Numbers are used up by non-empty sets alone. The limit counts sets, not groups, so the 65th set
// pushes out the oldest even when both share a group.
const ChangeSet* ChangeHistory::record (ChangeSet&& set)
{
    if (set.changes.empty())
        return nullptr;

    set.id = "cs_" + juce::String (nextChangeSetNumber++);
    set.groupId = groupId;
    set.groupLabel = groupLabel;
    undoList.push_back (std::move (set));

    while ((int) undoList.size() > maxSets)
        undoList.pop_front();

    // The redo sets started from values this commit has just replaced.
    redoList.clear();
    return &undoList.back();
}

const ChangeSet* ChangeHistory::applyDocument (const PresetDocument& document, const juce::StringArray& moduleIds, int origin, const juce::String& label)
{
    // Filled only when a module filter is given, so a whole document is read in place without a
    // copy.
    std::optional<PresetDocument> filtered;

    if (! moduleIds.isEmpty())
        filtered = PresetDocument::forModules (document, moduleIds);

    const auto& values = filtered ? filtered->values : document.values;

    ChangeSet set;
    set.origin = origin;
    set.label = label;
    set.time = juce::Time::currentTimeMillis();

    // Commits mostly write whole documents: their keys and the table both run in id order, so one
    // walk matches every value to its row without a search by name per value. A handful of values
    // is quicker looked up one by one.
    const auto& order = paramSpecsInIdOrder();
    // With a table of 100 rows, 12 values (96) are looked up singly and 13 (104) take the walk.
    if (values.size() * 8 < order.size())
    {
        for (auto& [id, value] : values)
            writeAndNote (set, id, value);
    }
    else
    {
        const auto& specs = paramSpecs();
        size_t row = 0;
        for (auto& [id, value] : values)
        {
            const auto* key = id.toRawUTF8();
            int cmp = 1;
            // The row never moves back, which relies on both sides being in strcmp order. With
            // rows a, c and keys b, c, key b stops at row c unmatched and gets -1, which
            // writeAndNoteAt ignores; key c then matches that same row.
            while (row < order.size() && (cmp = std::strcmp (specs[(size_t) order[row]].id, key)) < 0)
                ++row;
            writeAndNoteAt (set, row < order.size() && cmp == 0 ? order[row] : -1, id, value);
        }
    }

    return record (std::move (set));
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
    // An unmatched call is ignored, so the depth cannot go negative and make a later beginGroup
    // miss its 0.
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

    // A copy, because the set it comes from is moved away inside the loop.
    const auto group = undoList.back().groupId;

    for (bool first = true; ! undoList.empty(); first = false)
    {
        // The first set is always taken; without a group it is also the last.
        if (! first && (group.isEmpty() || undoList.back().groupId != group))
            break;

        auto& set = undoList.back();

        // Backwards, so repeated ids end at their oldest value: 3 to 1, then 1 to 2, is undone by
        // writing 1 and then 3. Forwards it would stop at 1.
        for (auto change = set.changes.rbegin(); change != set.changes.rend(); ++change)
            writeValue (change->id, change->before);

        // The newest set goes over first, which leaves the oldest one undone at the back, where
        // redo starts.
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

        // No trimming is needed: sets only change lists here, and record left at most maxSets in
        // both together.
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
