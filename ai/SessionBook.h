#pragma once

#include "ai/Request.h"
#include "ai/SoundConcepts.h"
#include "processor/PresetDocument.h"

#include <deque>
#include <vector>

namespace zarvik::ai
{

/** One concept that a request moved. */
struct MacroChange
{
    juce::String conceptId;
    float before = 0.0f;
    float after = 0.0f;
};

/** A style named in this session: concept amounts under an id and a name. */
struct SavedStyle
{
    juce::String id;
    juce::String name;
    ConceptAmounts amounts {};
};

/** The request engine's short memory of the conversation: counters, what was aimed at last,
    the recent requests, moves and edits (each capped), the held comparison, the saved styles
    and the open undo group. Message thread. */
class SessionBook
{
public:
    /** Most entries each recent list keeps. */
    static constexpr int maxRecent = 12;

    SessionBook();

    void recordRequest (const Request& request, bool changed);
    void setLastTarget (const juce::String& kind, const juce::String& id, const juce::String& label);
    void noteConceptChanges (const ConceptAmounts& before, const ConceptAmounts& after);
    void noteModuleEdits (const juce::StringArray& moduleNames);
    void setCurrentStyle (const juce::String& id, const juce::String& name);

    /** The saved style whose id or name equals the word (trimmed, any case); nullptr otherwise. */
    const SavedStyle* findSavedStyle (const juce::String& word) const;

    /** The text of the "context" inspection. */
    juce::String summary() const;

    //==============================================================================
    juce::String id { "session_1" };
    juce::int64 started = 0;
    int requests = 0;
    int changed = 0;
    juce::String currentStyleId;
    juce::String currentStyleName;
    juce::String preset;
    juce::String chain { "main" };
    juce::String focusedModule;
    juce::String lastTargetKind;
    juce::String lastTargetId;
    juce::String lastTargetLabel;
    float lastDirection = 0.0f;
    juce::StringArray recentRequests;
    std::deque<MacroChange> recentMacroChanges;
    juce::StringArray recentModuleEdits;
    bool comparisonHeld = false;
    juce::String holdLabel;
    PresetDocument heldDocument;
    ConceptAmounts heldAmounts {};
    juce::String heldPresetName;
    std::vector<SavedStyle> savedStyles;
    juce::String undoGroupId;
    juce::String undoGroupLabel;
    int groupsOpened = 0;
};

} // namespace zarvik::ai
