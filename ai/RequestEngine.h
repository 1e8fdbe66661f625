#pragma once

#include "ai/ChainIntent.h"
#include "ai/ChangeExplanation.h"
#include "ai/RequestLog.h"
#include "ai/RequestResolution.h"
#include "ai/RequestValidation.h"
#include "ai/SessionBook.h"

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

    /** The answer of an operation that changes nothing; empty until those answers exist. */
    juce::String answer (const Request& request) const;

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
