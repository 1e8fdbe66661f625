#pragma once

#include "ai/ChainAnalysis.h"
#include "ai/ChainIntent.h"
#include "ai/ChangeExplanation.h"
#include "ai/RequestLog.h"
#include "ai/RequestResolution.h"
#include "ai/RequestValidation.h"
#include "ai/SessionBook.h"
#include "params/ParamSpec.h"

#include <functional>

namespace zarvik::ai
{

/** One request as planning leaves it: resolved, validated, staged and explained, not applied. */
struct RequestPlan
{
    Request request;
    Resolution resolution;
    ValidationVerdict status = ValidationVerdict::invalid;
    std::vector<ValidationIssue> issues;
    IntentOutcome staged;
    std::vector<ParamChange> changes;
    Explanation explanation;
    juce::String answer;
    bool answerOnly = false;
    bool ready = false;
    juce::String summary;
};

/** What handling a request, an undo, a redo or a parameter set did. */
struct RequestOutcome
{
    bool ok = false;
    juce::String message;
    juce::String id;
    Request request;
    Resolution resolution;
    ValidationVerdict status = ValidationVerdict::invalid;
    std::vector<ValidationIssue> issues;
    Explanation explanation;
    const ChangeSet* changeSet = nullptr; // owned by the history
    juce::String result;
    juce::String group;
    double elapsedMs = 0.0;
};

/** A dry run of a request, packed for the text pipeline. */
struct RequestPreview
{
    bool ready = false;
    juce::String summary;
    Request request;
    Resolution resolution;
    ValidationVerdict status = ValidationVerdict::invalid;
    std::vector<ValidationIssue> issues;
    Explanation explanation;
    std::vector<ParamChange> changes;
    ConceptAmounts conceptsBefore {};
    ConceptAmounts conceptsAfter {};
    juce::StringArray modules;
    juce::StringArray limits;
    juce::String answer;
};

/** The snapshot behind the status screen. */
struct StatusRecord
{
    juce::String presetId;
    juce::String presetName;
    juce::String preset;                 // the session's last saved or loaded preset
    std::vector<ConceptAmount> concepts; // amounts beyond 0.0001, in concept order
    juce::StringArray inCircuit;         // module long names, in module-table order
    juce::StringArray out;
    int pinnedCount = 0;
    bool canUndo = false;
    bool canRedo = false;
    int requests = 0;
    int changed = 0;
};

/** What the text pipeline puts into the assistant context. */
struct ContextOptions
{
    int recentCount = 4;     // recent request texts
    int justMovedCount = 3;  // recent concept moves
    bool includeKey = true;
    bool includeOffList = true;
};

/** "(neutral)", or each moved concept's id and signed amount, separated by two spaces. */
juce::String macroVectorText (const ConceptAmounts& amounts);

/** The value on the parameter's step grid (halves away from zero), as the parameter shows it. */
juce::String formatSteppedValue (const ParamSpec& spec, float value);

/** The parameters both documents hold that differ, grouped by module, under a counted header. */
juce::String diffDocuments (const PresetDocument& a, const PresetDocument& b, const juce::String& labelA, const juce::String& labelB);

/** The document's value for the id, 0 when it has none. */
float documentValue (const PresetDocument& document, const juce::String& paramId);

/** The choice name at the document's value (nearest index, clamped); empty without a spec or a value. */
juce::String documentChoiceText (const PresetDocument& document, const juce::String& paramId);

/** Carries out requests over the chain intent: resolve, validate, stage, explain, commit,
    remember and log, one undoable step each. Message thread; the saved styles are also read
    and written by the host's state calls, under a short lock. */
class RequestEngine
{
public:
    explicit RequestEngine (ChainIntent& intent);

    //==============================================================================
    static Resolution resolve (const Request& request, const SessionBook& session, const ChainIntent& intent);
    static ValidationResult validate (const Request& request, const SessionBook& session, const ChainIntent& intent);
    static Explanation explain (const Request& request, const IntentOutcome& staged, const std::vector<ParamChange>& changes);

    //==============================================================================
    RequestPlan plan (const Request& request) const;
    RequestPreview preview (const Request& request) const;
    RequestOutcome handle (const Request& request);
    RequestOutcome undo();
    RequestOutcome redo();
    RequestOutcome applyParameterSet (const std::vector<ParamValue>& writes, const juce::String& utterance, const juce::String& label);

    void beginGroup (const juce::String& label);
    void endGroup();

    /** Notes the parameter the user last touched as the session's last target. */
    void noteParameterFocus (const juce::String& paramId);

    /** The saved styles into a document's session styles, and back (names already known are skipped). */
    void storeSessionStyles (PresetDocument& document) const;
    void loadSessionStyles (const PresetDocument& document);
    void clearSessionStyles();

    /** The staged change of a valid request that changes the chain; the reason goes into `error`
        when the outcome carries none. */
    IntentOutcome stage (const Request& request, juce::String& error) const;

    /** The 19 amounts of a blend of catalogue and saved styles by the request's weights. */
    ConceptAmounts blendStyleAmounts (const Request& request) const;

    //==============================================================================
    /** The text of an operation that changes nothing (and of naming a style or saving a preset);
        empty for every other operation. Reads only. */
    juce::String answer (const Request& request) const;
    juce::String compare (const Request& request) const;
    juce::String explainAnswer (const Request& request) const;
    juce::String inspect (const juce::String& subject) const;

    StatusRecord statusRecord() const;
    static juce::String statusLine (const StatusRecord& record);

    /** The fixed rules over the intent: style, circuit, moved concepts and findings. */
    static Analysis analyze (const ChainIntent& intent);

    /** Where the conversation stands, as one JSON object for the assistant; keys only where they carry something. */
    juce::var contextJson (const ContextOptions& options) const;

    //==============================================================================
    /** Called on the message thread after a commit that changed parameters; skipped while empty. */
    std::function<void()> changeListener;

    /** Where a saved preset goes (name + ".plimpreset"); created when first needed. */
    juce::File presetFolder;

    /** Module id of the last request that targeted a module; empty until one did. */
    juce::String lastTargetModule;

    ChainIntent& getIntent() const noexcept { return intent; }
    const SessionBook& getSession() const noexcept { return book; }
    const RequestLog& getLog() const noexcept { return log; }

private:
    juce::String nextId();
    void remember (RequestLog::Entry&& entry);
    RequestLog::Entry makeEntry (const RequestOutcome& outcome, const Request& received, const Resolution& resolution, int validationStatus) const;
    RequestOutcome historyStep (bool isUndo);
    PresetDocument savedDocument (const juce::String& name) const;
    ConceptAmounts amountsNow() const;
    StatusRecord statusFrom (const PresetDocument& resolved) const;
    void mirrorCurrentStyle();

    ChainIntent& intent;
    SessionBook book;
    RequestLog log;
    int counter = 1;
    int depth = 0;
    juce::CriticalSection stylesLock;

    JUCE_DECLARE_NON_COPYABLE (RequestEngine)
};

} // namespace zarvik::ai
