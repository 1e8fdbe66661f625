#pragma once

#include "processor/PresetDocument.h"

#include <deque>
#include <vector>

namespace zarvik
{

/** A parameter id and a value in plain units (dB, ms, percent, choice index, 0 or 1). */
struct ParamValue
{
    juce::String id;
    float value = 0.0f;
};

/** One recorded parameter change, both values in plain units. */
struct ParamChange
{
    juce::String id;
    float before = 0.0f;
    float after = 0.0f; // read back after the write, so it carries the parameter's own quantisation
};

/** One undo step: what a single commit actually changed. */
struct ChangeSet
{
    juce::String id; // "cs_" + counter
    int origin = 0;  // kept for the committer; the history does not interpret it
    juce::String label;
    juce::int64 time = 0; // wall-clock milliseconds since 1970
    std::vector<ParamChange> changes;
    juce::String groupId; // "grp_" + counter, or empty outside a group
    juce::String groupLabel;
};

/** Undo and redo of the built-in parameters; groups make several commits one step. */
class ChangeHistory
{
public:
    /** Most sets the history keeps; older ones fall off the front of the undo list. */
    static constexpr int maxSets = 64;

    explicit ChangeHistory (juce::AudioProcessorValueTreeState& parameters);

    //==============================================================================
    /** Writes the values (clamped to their ranges) and records what changed; nullptr when nothing did.
        The returned set stays valid until the history next changes. */
    const ChangeSet* commit (const std::vector<ParamValue>& values, int origin, const juce::String& label);

    /** Commits the document's values, only those of the listed modules when the list is not empty. */
    const ChangeSet* applyDocument (const PresetDocument& document, const juce::StringArray& moduleIds, int origin, const juce::String& label);

    /** Opens a group, or nests inside the open one (which keeps its id and label). */
    void beginGroup (const juce::String& label);
    void endGroup();

    //==============================================================================
    /** Undoes the newest step (a whole group at once); returns the oldest set undone, or nullptr. */
    const ChangeSet* undo();

    /** Redoes the next step (a whole group at once); returns the newest set redone, or nullptr. */
    const ChangeSet* redo();

    /** Empties both lists; counters and the open group stay, so ids are never reused. */
    void clear();

    //==============================================================================
    int undoCount() const noexcept { return (int) undoList.size(); }
    int redoCount() const noexcept { return (int) redoList.size(); }

    /** The newest set of the undo list, or nullptr. */
    const ChangeSet* newest() const noexcept { return undoList.empty() ? nullptr : &undoList.back(); }

    const std::deque<ChangeSet>& undoSets() const noexcept { return undoList; }
    const std::deque<ChangeSet>& redoSets() const noexcept { return redoList; }

    const juce::String& currentGroupId() const noexcept { return groupId; }
    int currentGroupDepth() const noexcept { return groupDepth; }

    /** The tree's parameter for an id, nullptr when the tree has none; ids of the parameter table
        are found without searching the tree. */
    juce::RangedAudioParameter* parameterFor (const juce::String& id) const;

private:
    void writeValue (const juce::String& id, float plain);
    juce::RangedAudioParameter* parameterAt (int index, const juce::String& id) const;
    static float readPlain (const juce::RangedAudioParameter* parameter);
    static void writePlain (juce::RangedAudioParameter* parameter, float plain);
    void writeAndNote (ChangeSet& set, const juce::String& id, float value);
    void writeAndNoteAt (ChangeSet& set, int index, const juce::String& id, float value);
    const ChangeSet* record (ChangeSet&& set);

    juce::AudioProcessorValueTreeState& parameters;
    mutable std::vector<juce::RangedAudioParameter*> parametersByIndex; // by table index, filled on first use
    std::deque<ChangeSet> undoList; // oldest at the front
    std::deque<ChangeSet> redoList; // back is the next to redo
    int nextChangeSetNumber = 1;
    juce::String groupId;
    juce::String groupLabel;
    int groupDepth = 0;
    int nextGroupNumber = 1;
};

} // namespace zarvik
