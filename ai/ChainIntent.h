#pragma once

#include "ai/Request.h"
#include "ai/SoundConcepts.h"
#include "ai/StyleCatalogue.h"
#include "processor/ChangeHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zarvik::ai
{

/** A sorted set of module or parameter ids. */
using IdSet = std::set<juce::String, ParamKeyLess>;

//==============================================================================
/** One thing the resolver did besides moving values (the added-gain budget). */
struct ResolveNote
{
    juce::String key;
    juce::String text;
    juce::StringArray ids;
};

/** What a resolution reports; the resolver only appends. */
struct ResolveNotes
{
    std::vector<ResolveNote> entries;
    juce::StringArray lines;
};

/** How far one concept moves one parameter at its current amount. */
struct ConceptContribution
{
    int conceptIndex = 0;
    float value = 0.0f;
    int moveKind = moveAdd;
};

/** Most added gain (output gain plus compressor make-up) the concepts may leave, in dB. */
constexpr float addedGainBudgetDb = 9.0f;

/** Which concepts move a parameter and by how much; empty for a parameter of a suppressed module. */
std::vector<ConceptContribution> conceptContributions (const juce::String& paramId, const ConceptAmounts& amounts, const IdSet* suppressed);

/** True when the set is given, not empty, and holds the module of the parameter. */
bool moduleIsSuppressed (const IdSet* suppressed, const juce::String& paramId);

/** The document's value for the id, else the fallback. */
float documentValueOr (const PresetDocument& document, const juce::String& id, float fallback);

/** True when the explicit parameters exempt the added gain from the budget: the one thing the
    resolver reads them for. */
bool explicitGainHeld (const IdSet* explicitParams);

/** Puts every parameter of a switched-off module back to its base value. */
void restoreDisabledModules (PresetDocument& resolved, const PresetDocument& base);

/** Keeps output gain plus make-up within the budget and pins the limiter ceiling to the base. */
void applyGainBudget (PresetDocument& resolved, const PresetDocument& base, ResolveNotes* notes, const IdSet* explicitParams);

//==============================================================================
/** The copyable value form of the intent. */
struct IntentState
{
    PresetDocument base;
    ConceptAmounts amounts {};
    juce::String presetId;
    juce::String presetName;
    ParamMap overrides;
    IdSet suppressed;
    IdSet explicitParams;
};

/** The resolved document of one intent state and what the resolver noted on the way. */
struct ResolvedIntent
{
    PresetDocument document;
    ResolveNotes notes;
};

/** The intent before and after one committed change set. */
struct IntentSnapshot
{
    IntentState before;
    IntentState after;
};

/** What a word names: 0 nothing, 1 a concept, 2 a control, 3 a module. */
struct TargetRef
{
    enum Kind : int
    {
        kindNone = 0,
        kindConcept = 1,
        kindControl = 2,
        kindModule = 3
    };

    int kind = kindNone;
    int conceptIndex = -1;
    juce::String controlId;
    juce::String moduleId;
};

/** A word that names a control or a module besides its id. */
struct TargetAlias
{
    const char* word;
    const char* id;
};

/** The 15 control words in lookup order. */
const std::vector<TargetAlias>& controlAliases();

/** The 43 module words in lookup order. */
const std::vector<TargetAlias>& moduleAliases();

/** Finds a module by id, alias or brand label; fills `ref` (kind 3) and returns true when found. */
bool resolveModuleWord (const juce::String& word, TargetRef& ref);

/** What a word names; mode 3 (bypass) asks for modules first. */
TargetRef resolveTarget (const juce::String& word, int mode);

class ChainIntent;

//==============================================================================
/** A staged or refused change of the intent; staging changes nothing. */
struct IntentOutcome
{
    bool staged = false;
    juce::String reason;
    juce::String label;
    IntentState before;
    IntentState after;
    PresetDocument resolved;
    ResolveNotes notesAfter;
    ResolveNotes notesBefore;

    /** Staged: `after` is the new state, `resolved` its document; both states are resolved for notes. */
    static IntentOutcome makeStaged (const ChainIntent& intent, IntentState newState, const juce::String& label);

    /** Refused: both states are the current one, `resolved` its document. */
    static IntentOutcome refused (const ChainIntent& intent, const juce::String& reason);
};

/** The result of a commit, undo, redo or set. */
struct CommitResult
{
    bool applied = false;
    juce::String message;
    juce::String details;
    const ChangeSet* changeSet = nullptr; // owned by the history
    ConceptAmounts amounts {};
    ResolveNotes notes;
    PresetDocument resolved;
};

/** Heading, the changes by module, then the resolver's notes. */
juce::String describeChanges (const juce::String& heading, const ChangeSet* changeSet, const ResolveNotes& notes);

/** "+20", "+12.5", "-5", "0". */
juce::String formatSignedAmount (float amount);

//==============================================================================
/** The engineering intent behind the chain's values: a base chain, the concept amounts,
    overrides, reset modules and explicitly set parameters. Every undoable change of the
    built-in chain is staged on it and committed as one change set. Message thread; the
    persisted fields are also read and written by the host's state calls, under `getLock()`. */
class ChainIntent
{
public:
    /** Most intent snapshots kept for undo and redo. */
    static constexpr int maxSnapshots = 128;

    ChainIntent (ChangeHistory& history, juce::AudioProcessorValueTreeState& parameters);

    //==============================================================================
    IntentState captureState() const;
    PresetDocument resolveCurrent() const;

    /** The current state resolved, shared rather than copied; resolved again only after the base,
        amounts, overrides, reset modules or explicit parameters changed, by any writer. */
    std::shared_ptr<const ResolvedIntent> resolvedState() const;

    /** The effective document of an intent: base, concept moves, overrides, ranges, switched-off
        modules, the added-gain budget and the ceiling pin. Pure. */
    static PresetDocument resolve (const PresetDocument& base, const ConceptAmounts& amounts, ResolveNotes* notes,
                                   const ParamMap* overrides, const IdSet* suppressed, const IdSet* explicitParams);

    /** Moves the difference between the parameters and the resolved intent into the base chain. */
    void absorbManualEdits();

    void setBase (const PresetDocument& document);
    void setCurrentPreset (const juce::String& id, const juce::String& name);

    /** The current parameters become the base; amounts, overrides, sets and the preset are cleared. */
    void rebaseOnCurrent();

    /** Amounts, overrides, reset modules and explicit parameters back to empty; base and preset stay. */
    void clearMacroLayer();

    /** Takes a whole state (the state reader's restore); non-finite amounts become 0. */
    void restoreState (const IntentState& state);

    /** The parameter's value in plain units; 0 when the tree has no such parameter. */
    float currentValue (const juce::String& id) const;

    //==============================================================================
    IntentOutcome stageAmounts (const ConceptAmounts& newAmounts) const;
    IntentOutcome stageMove (int conceptIndex, float delta) const;
    IntentOutcome stageStyle (const StyleEntry& style, float intensity) const;
    IntentOutcome stageStyleAmounts (const ConceptAmounts& newAmounts, const juce::String& styleId, const juce::String& styleName) const;
    IntentOutcome stageBackToBase() const;
    IntentOutcome stageSet (const juce::String& id, float value) const;
    IntentOutcome stageSetMany (const std::vector<ParamValue>& values, const juce::String& label) const;
    IntentOutcome stageBypass (const juce::String& moduleId, bool on) const;
    IntentOutcome stageModuleReset (const juce::String& moduleId) const;
    IntentOutcome stageFollowConcepts (const juce::String& moduleId) const;
    IntentOutcome stageKey (const juce::String& rootWord, const juce::String& scaleWord) const;
    IntentOutcome stageLoadPreset (const PresetDocument& document, const juce::String& label) const;
    IntentOutcome stageIntent (const Intent& intent) const;

    /** What committing the outcome would write to the parameters. */
    std::vector<ParamChange> previewChanges (const IntentOutcome& outcome) const;

    /** Makes a staged outcome real as one change set; origin 0 editor, 1 requests, 2 start-up. */
    CommitResult commit (const IntentOutcome& outcome, int origin, const juce::String& label);

    //==============================================================================
    CommitResult applyStyle (const StyleEntry& style, int origin, float intensity);
    CommitResult setParameter (const juce::String& id, int origin, const juce::String& label, float value);
    CommitResult setParameters (const std::vector<ParamValue>& values, int origin, const juce::String& label);

    /** Writes values straight to the parameters and the base chain, without an undo step. */
    void applyParameterValues (const std::vector<ParamValue>& values);

    CommitResult undo();
    CommitResult redo();

    //==============================================================================
    ChangeHistory& getHistory() const noexcept { return history; }
    juce::AudioProcessorValueTreeState& getParameters() const noexcept { return parameters; }

    /** Held while the persisted fields are read or written off the message thread. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    const std::map<juce::String, IntentSnapshot, ParamKeyLess>& getSnapshots() const noexcept { return snapshots; }

    //==============================================================================
    PresetDocument base;
    ConceptAmounts amounts {};
    ParamMap overrides;
    IdSet suppressed;
    IdSet explicitParams;
    juce::String presetId;
    juce::String presetName;

private:
    void takeState (const IntentState& state);
    std::shared_ptr<const ResolvedIntent> resolveWith (const IntentState& state, const IdSet& suppressedSet, const IdSet& explicitSet) const;
    bool resolvesLikeCurrent (const ParamMap& overrideMap, const IdSet& suppressedSet, const IdSet& explicitSet) const;
    void keepResolution (const IntentOutcome& committed) const;
    IntentOutcome stageAbsoluteConcept (int conceptIndex, float amount) const;

    ChangeHistory& history;
    juce::AudioProcessorValueTreeState& parameters;
    std::map<juce::String, IntentSnapshot, ParamKeyLess> snapshots;
    std::deque<juce::String> snapshotOrder;
    juce::CriticalSection lock;

    // The fields are public and written directly (state restore, tests), so the cache keeps the
    // inputs it was resolved from and compares them on every read instead of relying on setters.
    mutable std::shared_ptr<const ResolvedIntent> resolvedCache;
    mutable IntentState resolvedInputs;

    JUCE_DECLARE_NON_COPYABLE (ChainIntent)
};

} // namespace zarvik::ai
