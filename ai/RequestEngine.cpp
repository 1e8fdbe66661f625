/*
 * Carries a request from its raw form to a logged outcome. `plan` resolves and checks it, then
 * stages a change or writes an answer; `preview` reports that plan without acting, and `handle`
 * carries it out. Undo, redo and direct parameter writes skip `plan` and take shorter paths of
 * their own. `intent` owns the chain, `book` keeps session memory such as saved styles, the last
 * target and the held comparison, and `log` keeps the entries. `stylesLock` is held through
 * planning and handling, and `intent.getLock()` covers direct reads of the chain's fields.
 */
#include "ai/RequestEngine.h"

#include "ai/AmountWords.h"
#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
// A counter for measuring elapsed time, with no relation to the clock on the wall; `makeEntry`
// takes its time stamp from `currentTimeMillis` instead.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

ValidationIssue errorIssue (IssueCode code, const juce::String& field, const juce::String& message)
{
    return { IssueLevel::error, code, field, message, {} };
}

// Turns the amounts into a map keyed by concept id. Non-finite amounts and those within 0.0001 of
// zero are dropped, so a missing key in a saved document stands for a neutral concept.
ParamMap macrosOf (const ConceptAmounts& amounts)
{
    ParamMap macros;
    for (int i = 0; i < numConcepts; ++i)
        if (const auto a = amounts[(size_t) i]; std::isfinite (a) && std::abs (a) > 0.0001f)
            macros[conceptIdAt (i)] = a;
    return macros;
}
} // namespace

// Copies the chain's style into the book at once, so that the first request is already resolved
// against the style in use.
RequestEngine::RequestEngine (ChainIntent& i) : intent (i)
{
    const auto state = intent.captureState();
    book.setCurrentStyle (state.presetId, state.presetName);
}

juce::String RequestEngine::nextId()
{
    return "req_" + juce::String (counter++);
}

//==============================================================================
RequestPlan RequestEngine::plan (const Request& request) const
{
    // Resolving and checking both read the book, so the lock is held for the whole plan. `handle`
    // calls this with the lock already taken, which works because a JUCE CriticalSection can be
    // entered again by the same thread.
    const juce::ScopedLock sl (stylesLock);
    RequestPlan p;
    p.resolution = resolve (request, book, intent);
    // From here on the resolved request is used, not the one received: validation, staging and the
    // answer all work on `p.request`.
    p.request = p.resolution.request;
    const auto validation = validate (p.request, book, intent);
    p.status = validation.verdict;
    p.issues = validation.issues;

    // An unresolved request overrides the verdict just found. A failed resolution becomes
    // `invalid`; other unresolved states become `needs_information`, with the first question as
    // the summary.
    if (p.resolution.status != Resolution::resolved)
    {
        p.status = p.resolution.status == Resolution::failed ? ValidationVerdict::invalid : ValidationVerdict::needs_information;
        p.summary = p.resolution.asks.empty() ? juce::String ("Cannot act on this request") : p.resolution.asks.front().question;
        return p;
    }
    if (p.status != ValidationVerdict::valid)
    {
        p.summary = p.issues.empty() ? juce::String ("Refused") : p.issues.front().message;
        return p;
    }

    const auto& row = requestOpInfo (p.request.op);
    p.answerOnly = ! row.changesChain;
    // Undo and redo are ready without anything staged, so their plan has no changes or
    // explanation. `handle` sends them to `historyStep` and never gets here with them.
    if (row.changesChain && (p.request.op == RequestOp::undo || p.request.op == RequestOp::redo))
    {
        p.ready = true;
        p.summary = row.label;
        return p;
    }
    if (row.changesChain)
    {
        juce::String error;
        // Staging computes the outcome without touching the live chain. The same staged result is
        // used for the change list and the explanation here and for the commit in `handle`, so
        // what was previewed is what gets applied.
        p.staged = stage (p.request, error);
        if (p.staged.staged)
        {
            p.changes = intent.previewChanges (p.staged);
            p.explanation = explain (p.request, p.staged, p.changes);
            // Warnings don't stop a request; they are carried into the explanation's limits so
            // that the user still sees them.
            for (const auto& issue : p.issues)
                if (issue.level == IssueLevel::warn)
                    p.explanation.limits.add (issue.message);
            p.ready = true;
            p.summary = p.staged.label.isNotEmpty() ? p.staged.label : p.request.describe();
        }
        else
        {
            // The staged result's own reason is preferred, with `error` as the fallback. The text
            // also goes into the issues, so callers that read only those find it too.
            p.summary = p.staged.reason.isNotEmpty() ? p.staged.reason : error;
            p.status = ValidationVerdict::unsupported;
            p.issues.push_back (errorIssue (IssueCode::bad_arguments, "target", p.summary));
        }
        return p;
    }
    p.answer = answer (p.request);
    p.ready = true;
    p.summary = row.label;
    return p;
}

// Safe to call repeatedly as far as the session is concerned: it goes through `plan` and writes
// nothing to the log or the book. With nothing staged, the concepts after equal those before.
RequestPreview RequestEngine::preview (const Request& request) const
{
    const auto p = plan (request);
    RequestPreview v;
    v.ready = p.ready;
    v.summary = p.summary;
    v.request = p.request;
    v.resolution = p.resolution;
    v.status = p.status;
    v.issues = p.issues;
    v.explanation = p.explanation;
    v.changes = p.changes;
    v.answer = p.answer;
    v.conceptsBefore = intent.captureState().amounts;
    v.conceptsAfter = p.staged.staged ? p.staged.after.amounts : v.conceptsBefore;
    v.modules = p.explanation.modules;
    v.limits = p.explanation.limits;
    return v;
}

//==============================================================================
PresetDocument RequestEngine::savedDocument (const juce::String& name) const
{
    // Starts from the resolved values, then adds the layers they came from: base, overrides,
    // macros and suppressed modules. The file therefore holds both the finished values and what is
    // needed to go on editing them.
    auto document = intent.resolveCurrent();
    document.name = name;
    const auto state = intent.captureState();
    document.styleId = state.presetId;
    document.styleName = state.presetName;
    document.base = state.base.values;
    document.overrides = state.overrides;
    document.macros = macrosOf (state.amounts);
    for (const auto& m : state.suppressed)
        document.suppressed.add (m);
    storeSessionStyles (document);
    return document;
}

// Plans, copies the plan into the outcome, acts if the plan is ready, then logs. A refused request
// skips the middle step but is still logged and remembered.
RequestOutcome RequestEngine::handle (const Request& request)
{
    const auto start = nowMs();
    if (request.op == RequestOp::undo)
        return undo();
    if (request.op == RequestOp::redo)
        return redo();

    // Held to the end, so the saved styles and the rest of the book that the plan was based on
    // can't be changed by another holder of this lock before the plan is carried out.
    const juce::ScopedLock sl (stylesLock);
    const auto p = plan (request);

    RequestOutcome out;
    out.id = nextId();
    out.request = p.request;
    out.resolution = p.resolution;
    out.status = p.status;
    out.issues = p.issues;
    out.explanation = p.explanation;
    out.result = p.answer;
    out.ok = p.ready;
    out.message = p.summary;
    out.group = book.undoGroupId;

    // Must be taken before the commit; `noteConceptChanges` needs the amounts from both sides of
    // it.
    const auto before = amountsNow();
    if (p.ready)
    {
        const auto& req = p.request;
        if (req.op == RequestOp::compare && req.target.equalsIgnoreCase ("hold"))
        {
            const auto state = intent.captureState();
            book.comparisonHeld = true;
            book.holdLabel = state.presetName.isNotEmpty() ? state.presetName + " (held)" : juce::String ("held");
            // Stores a full resolved document, so later edits to the chain don't alter the
            // reference that `compare` reads.
            book.heldDocument = intent.resolveCurrent();
            book.heldAmounts = state.amounts;
            book.heldPresetName = state.presetName;
        }
        else if (req.op == RequestOp::save_preset)
        {
            // Without a folder the file would land wherever the host's working directory is.
            const bool haveFolder = presetFolder != juce::File() && presetFolder.getFullPathName().isNotEmpty();
            const auto file = haveFolder ? presetFolder.getChildFile (req.name + ".plimpreset") : juce::File();
            bool written = false;
            if (haveFolder)
            {
                presetFolder.createDirectory();
                written = savedDocument (req.name).writeToFile (file);
            }
            // The book takes the new preset name only after the file is written. On failure `ok`
            // is turned off although the plan was ready, while `status` keeps the plan's verdict.
            if (written)
            {
                book.preset = req.name;
                out.message = "Saved \"" + req.name + "\"";
                out.result = "Wrote " + file.getFullPathName() + "\n";
            }
            else
            {
                out.ok = false;
                out.message = "Could not write " + (haveFolder ? file.getFullPathName() : req.name + ".plimpreset");
            }
        }
        else if (req.op == RequestOp::build_style)
        {
            // The id is the name in lower case with underscores for spaces: "Warm Room" gets the
            // id "warm_room" and keeps its name for display.
            book.savedStyles.push_back ({ req.name.toLowerCase().replaceCharacter (' ', '_'), req.name, intent.captureState().amounts });
            out.message = "Named this chain \"" + req.name + "\"";
        }
        else if (requestOpInfo (req.op).changesChain)
        {
            const auto result = intent.commit (p.staged, 1, req.utterance);
            out.changeSet = result.changeSet;
            out.message = result.message;
            out.ok = result.applied;
            // The listener is told only when at least one value changed. It runs on the calling
            // thread, inside `stylesLock`.
            if (changeListener && result.changeSet != nullptr && ! result.changeSet->changes.empty())
                changeListener();
            // The preset name is the file name without folder or extension, so a target ending in
            // "Warm.plimpreset" gives "Warm".
            if (req.op == RequestOp::load_preset)
                book.preset = juce::File (req.target).getFileNameWithoutExtension();
        }
    }
    out.elapsedMs = nowMs() - start;

    // The entry keeps both the request as received and the resolved one in `out`. It is built
    // after the elapsed time is set, because it copies that value.
    auto entry = makeEntry (out, request, p.resolution, (int) out.status);
    book.noteConceptChanges (before, amountsNow());
    remember (std::move (entry));
    return out;
}

// Returns a copy made under the chain's lock, so callers can work with the amounts after it is
// released.
ConceptAmounts RequestEngine::amountsNow() const
{
    const juce::ScopedLock sl (intent.getLock());
    return intent.amounts;
}

void RequestEngine::mirrorCurrentStyle()
{
    const juce::ScopedLock sl (intent.getLock());
    book.setCurrentStyle (intent.presetId, intent.presetName);
}

RequestLog::Entry RequestEngine::makeEntry (const RequestOutcome& out, const Request& received, const Resolution& resolution, int validationStatus) const
{
    RequestLog::Entry e;
    // The index is the number of entries already in the log, so an entry made when three are
    // present gets index 3.
    e.index = (int) log.entries().size();
    e.id = out.id;
    e.request = received;
    e.planned = out.request;
    e.resolution = resolution;
    e.validation.verdict = (ValidationVerdict) validationStatus;
    e.validation.issues = out.issues;
    e.ok = out.ok;
    e.message = out.message;
    e.explanation = out.explanation;
    // The change set is copied by value into the entry. Without one the entry's changes stay at
    // their default, and `remember` uses that list to tell the book whether the chain changed.
    if (out.changeSet != nullptr)
    {
        e.changes = *out.changeSet;
        e.changeSetId = out.changeSet->id;
    }
    e.undoGroup = out.group;
    e.time = juce::Time::currentTimeMillis();
    e.duration = out.elapsedMs;
    return e;
}

// Updates what later requests can refer back to, such as the last target, the direction and the
// edited modules, and then stores the entry. It reads the planned request, where the target is
// already resolved.
void RequestEngine::remember (RequestLog::Entry&& entry)
{
    const auto& req = entry.planned;
    const auto aimAtModule = [this] (const juce::String& moduleId)
    {
        book.setLastTarget ("module", moduleId, moduleId);
        lastTargetModule = moduleId;
    };
    switch (req.op)
    {
        case RequestOp::reset_module:
        case RequestOp::bypass:
        case RequestOp::explain:
        case RequestOp::inspect:
            // For these operations only a module becomes the new last target; explaining a concept
            // or inspecting a control leaves the earlier one in place.
            if (const auto t = resolveTarget (req.target, (int) IntentKind::bypass); t.kind == TargetRef::kindModule)
                aimAtModule (t.moduleId);
            break;
        case RequestOp::modify:
        case RequestOp::set:
        {
            const auto t = resolveTarget (req.target, (int) Intent::fromRequest (req).kind);
            if (t.kind == TargetRef::kindModule)
                aimAtModule (t.moduleId);
            else if (t.kind == TargetRef::kindControl)
            {
                if (const auto* spec = findParamSpec (t.controlId))
                    book.setLastTarget ("param", t.controlId, spec->name);
            }
            else if (t.kind == TargetRef::kindConcept)
                book.setLastTarget ("macro", conceptIdAt (t.conceptIndex), conceptLabelAt (t.conceptIndex));
            // Keeps just the sign of the amount: a parsed value of -20 gives -1, and both 20 and 0
            // give 1.
            book.lastDirection = amountFromWords (req.amount).value >= 0.0f ? 1.0f : -1.0f;
            break;
        }
        case RequestOp::apply_style:
        case RequestOp::blend_styles:
        {
            // Read after the commit, so the id and name are those of the chain as it now stands,
            // not the words in the request.
            const juce::ScopedLock sl (intent.getLock());
            book.setLastTarget ("style", intent.presetId, intent.presetName);
            break;
        }
        default:
            break;
    }
    book.noteModuleEdits (entry.explanation.modules);
    mirrorCurrentStyle();
    book.recordRequest (req, ! entry.changes.changes.empty());
    // Has to come last: `req` refers into `entry`, which is moved away here.
    log.append (std::move (entry));
}

//==============================================================================
RequestOutcome RequestEngine::historyStep (bool isUndo)
{
    const auto start = nowMs();
    RequestOutcome out;
    out.id = nextId();
    out.request = Request (isUndo ? RequestOp::undo : RequestOp::redo, {});
    auto& history = intent.getHistory();
    // An empty history is reported as `impossible` and returned at once, so it leaves no log entry
    // and isn't recorded in the book.
    if ((isUndo ? history.undoCount() : history.redoCount()) == 0)
    {
        out.message = isUndo ? "Nothing to undo" : "Nothing to redo";
        out.status = ValidationVerdict::impossible;
        out.issues.push_back (errorIssue (isUndo ? IssueCode::nothing_to_undo : IssueCode::nothing_to_redo, "op", out.message));
        return out;
    }

    const auto result = isUndo ? intent.undo() : intent.redo();
    out.ok = result.applied;
    out.message = result.message;
    out.changeSet = result.changeSet;
    if (result.changeSet != nullptr)
    {
        // The group comes from the change set, so the outcome points to the action that was
        // stepped over and not to a group open now.
        out.group = result.changeSet->groupId;
        // The explanation is built from the history's own message, before the next step may
        // replace that message with "Undid: " and the group's label.
        out.explanation = explainChangeSet (out.message, *result.changeSet);
        if (isUndo && result.changeSet->groupLabel.isNotEmpty())
            out.message = "Undid: " + result.changeSet->groupLabel;
    }
    if (isUndo)
        out.explanation.why.add ("Restored the values recorded before that action; the macro layer and style went back with them.");
    out.elapsedMs = nowMs() - start;

    auto entry = makeEntry (out, out.request, {}, (int) ValidationVerdict::valid);
    // The step can bring back another style, so the book's copy is refreshed. `remember` isn't
    // used here, and the last target and direction stay as they were.
    mirrorCurrentStyle();
    book.recordRequest (out.request, ! entry.changes.changes.empty());
    log.append (std::move (entry));
    return out;
}

RequestOutcome RequestEngine::undo()
{
    return historyStep (true);
}

RequestOutcome RequestEngine::redo()
{
    return historyStep (false);
}

// Applies several writes as one staged change and one commit. The request made for the log names
// only the first write, so that parameter is also the one `remember` sees as the target; the full
// list is in the change set.
RequestOutcome RequestEngine::applyParameterSet (const std::vector<ParamValue>& writes, const juce::String& utterance, const juce::String& label)
{
    const auto start = nowMs();
    RequestOutcome out;
    out.id = nextId();
    out.group = book.undoGroupId;
    out.request = Request (RequestOp::set, writes.empty() ? juce::String() : writes.front().id);
    if (! writes.empty())
        out.request.amount = juce::String (writes.front().value);
    out.request.utterance = utterance;

    const auto before = amountsNow();
    const auto staged = intent.stageSetMany (writes, label);
    // A refused set returns here with the reason as its message, before anything is committed or
    // logged.
    if (! staged.staged)
    {
        out.message = staged.reason;
        return out;
    }
    const auto result = intent.commit (staged, 1, utterance);
    out.ok = result.applied;
    out.message = result.message;
    out.changeSet = result.changeSet;
    if (changeListener && result.changeSet != nullptr && ! result.changeSet->changes.empty())
        changeListener();
    if (result.changeSet != nullptr)
        out.explanation = explainChangeSet (label, *result.changeSet);
    out.elapsedMs = nowMs() - start;

    auto entry = makeEntry (out, out.request, {}, (int) ValidationVerdict::invalid);
    book.noteConceptChanges (before, amountsNow());
    remember (std::move (entry));
    return out;
}

//==============================================================================
void RequestEngine::beginGroup (const juce::String& label)
{
    // Groups may nest. The history is told of each one, but only the outermost sets the book's id
    // and label: two begins and two ends take `depth` through 1, 2, 1, 0, and the id lasts from
    // the first begin to the last end. The history must open its group first, as the id is read
    // from it.
    auto& history = intent.getHistory();
    history.beginGroup (label);
    if (depth++ == 0)
    {
        ++book.groupsOpened;
        book.undoGroupId = history.currentGroupId();
        book.undoGroupLabel = label;
    }
}

void RequestEngine::endGroup()
{
    intent.getHistory().endGroup();
    // The check keeps an unmatched end from taking `depth` below zero, which would stop the next
    // outermost begin from setting the id.
    if (depth > 0 && --depth == 0)
    {
        book.undoGroupId.clear();
        book.undoGroupLabel.clear();
    }
}

// Records which control the user is working on, so that later requests can refer to it. The chain
// and the log aren't touched, and an unknown id is ignored.
void RequestEngine::noteParameterFocus (const juce::String& paramId)
{
    const auto* spec = findParamSpec (paramId);
    if (spec == nullptr)
        return;
    book.setLastTarget ("parameter", paramId, spec->name);
    if (const auto* info = findModuleInfo (spec->module))
    {
        book.focusedModule = info->id;
        book.noteModuleEdits ({ info->longName });
    }
}

void RequestEngine::storeSessionStyles (PresetDocument& document) const
{
    const juce::ScopedLock sl (stylesLock);
    // Cleared first, so storing twice into the same document doesn't list a style twice.
    document.sessionStyles.clear();
    for (const auto& style : book.savedStyles)
        document.sessionStyles.push_back ({ style.id, style.name, macrosOf (style.amounts) });
}

// Adds to the styles already present: one whose name is known keeps its current amounts. A caller
// that wants just the document's styles calls `clearSessionStyles` first.
void RequestEngine::loadSessionStyles (const PresetDocument& document)
{
    const juce::ScopedLock sl (stylesLock);
    for (const auto& style : document.sessionStyles)
    {
        if (book.findSavedStyle (style.name) != nullptr)
            continue;
        SavedStyle saved;
        // A style stored without an id gets one by the same rule that `handle` uses for a new
        // style.
        saved.id = style.id.isNotEmpty() ? style.id : style.name.toLowerCase().replaceCharacter (' ', '_');
        saved.name = style.name;
        for (const auto& [id, value] : style.macros)
            if (const auto* row = findConcept (id); row != nullptr && std::isfinite (value))
                saved.amounts[(size_t) row->index] = juce::jlimit (-100.0f, 100.0f, value);
        book.savedStyles.push_back (std::move (saved));
    }
}

void RequestEngine::clearSessionStyles()
{
    const juce::ScopedLock sl (stylesLock);
    book.savedStyles.clear();
}

} // namespace zarvik::ai
