/*
 * Builds the plain text that answers requests for information: differences between chains,
 * explanations, inspections, style listings and the status report. `answer` picks the text by
 * operation and hands the longer ones to `compare`, `explainAnswer` or `inspect`. None of them
 * commits a change: a style that is compared is staged and its result only read. Concept amounts
 * come from `amountsNow`, parameter values from `intent.resolvedState()` and session memory from
 * `book` and `log`. Fields taken straight from `intent` are copied under its lock, and the text is
 * put together from the copies after the lock is released.
 */
#include "ai/RequestEngine.h"

#include "params/ValueText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarvik::ai
{
namespace
{
/** The specs of each module in table order, worked out once so a listing never scans the whole table per module. */
const std::vector<const ParamSpec*>& answerSpecsOfModule (const juce::String& moduleId)
{
    static const auto index = []
    {
        std::map<juce::String, std::vector<const ParamSpec*>, ParamKeyLess> m;
        for (const auto& spec : paramSpecs())
            m[spec.module].push_back (&spec);
        return m;
    }();
    // An unknown module id gets this shared empty list, so a reference can be returned in both
    // cases and callers loop without a check.
    static const std::vector<const ParamSpec*> none;
    const auto found = index.find (moduleId);
    return found != index.end() ? found->second : none;
}

// Returns a pointer into the document's own map, so it must not outlive the document; nullptr
// means the document holds no value for the id, which is not the same as a value of 0.
const float* answerValueIn (const PresetDocument& document, const juce::String& id)
{
    const auto found = document.values.find (id);
    return found != document.values.end() ? &found->second : nullptr;
}

// Pads but never cuts: a name longer than `width` keeps its full length and pushes the rest of its
// line to the right.
juce::String answerPadded (const char* name, int width)
{
    return juce::String (name).paddedRight (' ', width);
}

/** The ids of the concepts that reach the parameter now, joined by ", ". */
juce::String answerReachingIds (const std::vector<ConceptContribution>& reaching)
{
    juce::StringArray ids;
    for (const auto& c : reaching)
        ids.add (conceptIdAt (c.conceptIndex));
    return ids.joinIntoString (", ");
}
} // namespace

//==============================================================================
juce::String macroVectorText (const ConceptAmounts& amounts)
{
    juce::StringArray parts;
    // Amounts within 0.0001 of zero are left out, and so is NaN, because the comparison is then
    // false. If nothing passes, the text is "(neutral)" and not an empty string.
    for (int i = 0; i < numConcepts; ++i)
        if (const auto a = amounts[(size_t) i]; std::abs (a) > 0.0001f)
            parts.add (conceptIdAt (i) + " " + formatSignedAmount (a));
    return parts.isEmpty() ? juce::String ("(neutral)") : parts.joinIntoString ("  ");
}

// Snaps a float parameter to the nearest multiple of its step before formatting: with a step of
// 0.5, 3.3 becomes round(6.6) * 0.5 = 3.5. The sum is done in double to limit rounding error.
// Other types, steps of 0 or less and non-finite values go to the formatter unchanged.
juce::String formatSteppedValue (const ParamSpec& spec, float value)
{
    if (spec.type == paramFloat && spec.step > 0.0f && std::isfinite (value))
        value = (float) (std::round ((double) value / (double) spec.step) * (double) spec.step);
    return formatParamValue (spec, value);
}

// Lists the parameters whose values differ, grouped by module in module table order. The body is
// collected first because the heading needs the final count, and a module without differences gets
// no heading.
juce::String diffDocuments (const PresetDocument& a, const PresetDocument& b, const juce::String& labelA, const juce::String& labelB)
{
    juce::String body;
    int count = 0;
    for (const auto& info : moduleInfos())
    {
        juce::String lines;
        for (const auto* spec : answerSpecsOfModule (info.id))
        {
            const auto* va = answerValueIn (a, spec->id);
            const auto* vb = answerValueIn (b, spec->id);
            // A parameter missing from either document is skipped and not counted as a difference.
            // The negated test also skips a NaN difference, which a plain "less than" check would
            // let through.
            if (va == nullptr || vb == nullptr || ! (std::abs (*va - *vb) >= 0.0001f))
                continue;
            lines << "    " << answerPadded (spec->name, 22) << formatSteppedValue (*spec, *va) << "   ->   " << formatSteppedValue (*spec, *vb) << "\n";
            ++count;
        }
        if (lines.isNotEmpty())
            body << "  " << info.longName << "\n" << lines;
    }

    juce::String text;
    // The wording follows the count: 1 gives "1 parameter differs", while 0 and 2 give "0
    // parameters differ" and "2 parameters differ".
    text << labelA << "   ->   " << labelB << "\n"
         << count << " parameter" << (count == 1 ? "" : "s") << " differ" << (count == 1 ? "s" : "") << "\n\n";
    text << (count == 0 ? juce::String ("  (identical)\n") : body);
    return text;
}

//==============================================================================
juce::String RequestEngine::answer (const Request& request) const
{
    // `plan` calls this before `handle` acts, so the texts for building a style and saving a
    // preset describe what is about to happen. Operations without a case give an empty string.
    switch (request.op)
    {
        case RequestOp::build_style:
            return "Style \"" + request.name + "\" from the current macro vector:\n  " + macroVectorText (amountsNow()) + "\n";
        case RequestOp::save_preset:
        {
            // Without a folder `handle` writes nothing, so the answer names the file alone rather than a made-up path.
            const auto fileName = request.name + ".plimpreset";
            const bool haveFolder = presetFolder != juce::File() && presetFolder.getFullPathName().isNotEmpty();
            return "Preset \"" + request.name + "\" -> " + (haveFolder ? presetFolder.getChildFile (fileName).getFullPathName() : fileName) + "\n";
        }
        case RequestOp::compare: return compare (request);
        case RequestOp::explain: return explainAnswer (request);
        case RequestOp::analyze: return analysisText (analyze (intent));
        case RequestOp::suggest: return suggestionsText (analyze (intent));
        case RequestOp::inspect: return inspect (request.target);
        default: return {};
    }
}

// The fixed words "hold", "base" and "reference" are tried before style names, so a style with one
// of those names can't be reached here. Catalogue styles are tried before the session's saved
// ones.
juce::String RequestEngine::compare (const Request& request) const
{
    const auto subject = request.target.trim().toLowerCase();
    const auto amounts = amountsNow();

    // Gives the text alone; the document to compare with later is stored by `handle`.
    if (subject == "hold")
        return "Holding the current chain as the comparison reference.\nConcepts: " + macroVectorText (amounts) + "\n";

    // `resolvedNow` must stay in scope as long as `now` is used, since `now` refers to the
    // document inside it.
    const auto resolvedNow = intent.resolvedState();
    const auto& now = resolvedNow->document;
    if (subject == "base")
    {
        // The base is copied under the lock so that the longer work of comparing and formatting
        // runs without holding it.
        PresetDocument base;
        {
            const juce::ScopedLock sl (intent.getLock());
            base = intent.base;
        }
        return diffDocuments (base, now, "base chain", "now") + "\nConcepts: " + macroVectorText (amounts) + "\n";
    }
    if (subject == "reference")
        return diffDocuments (book.heldDocument, now, book.holdLabel.isNotEmpty() ? book.holdLabel : juce::String ("held"), "now");
    // Staging works out what the chain would become without applying it, hence "(not applied)" in
    // the label. The request's intensity counts for catalogue styles; a saved style is staged with
    // its stored amounts as they are.
    if (const auto* style = findStyleByWord (request.target))
        return diffDocuments (now, intent.stageStyle (*style, request.intensity).resolved, "now", style->name + " (not applied)");
    if (const auto* saved = book.findSavedStyle (request.target))
        return diffDocuments (now, intent.stageAmounts (saved->amounts).resolved, "now", saved->name + " (not applied)");
    return "Nothing to compare against called \"" + request.target + "\"\n";
}

// With no target, explains the last logged entry that changed something. A module or control is
// passed on to `inspect` by its id, and the rest of the method deals with concepts.
juce::String RequestEngine::explainAnswer (const Request& request) const
{
    if (request.target.isEmpty())
    {
        if (const auto* entry = log.lastChangingEntry())
            return entry->explanation.text;
        return "Nothing has been changed yet.\n";
    }

    const auto target = resolveTarget (request.target, 0);
    if (target.kind == TargetRef::kindModule)
        return inspect (target.moduleId);
    if (target.kind == TargetRef::kindControl)
        return inspect (target.controlId);
    if (target.kind != TargetRef::kindConcept)
        return "Don't know what \"" + request.target + "\" refers to\n";

    const auto amounts = amountsNow();
    const auto& row = conceptAt (target.conceptIndex);
    const auto amount = amounts[(size_t) target.conceptIndex];
    juce::String text;
    text << row.label << " is at " << formatSignedAmount (amount) << ".\n" << row.description << "\n\n";
    // This limit is coarser than the 0.0001 used in listings: an amount of 0.005 appears in
    // `macroVectorText` but is described here as doing nothing.
    if (std::abs (amount) < 0.01f)
        return text + "At 0 it is doing nothing.\n";

    IdSet suppressed;
    {
        const juce::ScopedLock sl (intent.getLock());
        suppressed = intent.suppressed;
    }
    const auto resolvedNow = intent.resolvedState();
    const auto& now = resolvedNow->document;
    text << "Right now it is moving:\n";
    // A concept's table row names the parameters it can move. Each is listed only if the concept
    // is among its contributions now, given the current amounts and the suppressed modules.
    for (const auto& move : row.moves)
    {
        const auto* spec = findParamSpec (move.paramId);
        if (spec == nullptr)
            continue;
        const auto reaching = conceptContributions (spec->id, amounts, &suppressed);
        const bool reached = std::any_of (reaching.begin(), reaching.end(), [&] (const ConceptContribution& c) { return c.conceptIndex == row.index; });
        if (reached)
            text << "  " << answerPadded (spec->name, 22) << formatSteppedValue (*spec, documentValueOr (now, spec->id, spec->defaultValue)) << "\n";
    }
    return text;
}

// The order of the lookups decides what an ambiguous word means: fixed words, then concept,
// module, parameter and finally catalogue style. The first match wins.
juce::String RequestEngine::inspect (const juce::String& subject) const
{
    const auto key = subject.trim().toLowerCase();
    if (key == "mappings")
        return describeConcepts();
    if (key == "context")
        return book.summary();
    if (key == "history")
        return log.listing (20);
    if (key == "state")
        return statusLine (statusRecord());
    if (key == "styles")
    {
        juce::String text;
        for (const auto& style : styleCatalogue())
            text << describeStyle (style) << "\n";
        for (const auto& saved : book.savedStyles)
            text << saved.name << " (session)\n  " << macroVectorText (saved.amounts) << "\n\n";
        return text;
    }

    const auto amounts = amountsNow();
    if (const auto* row = findConcept (key))
        return describeConcept (row->index) + "\nCurrently at " + formatSignedAmount (amounts[(size_t) row->index]) + "\n";

    const auto* info = findModuleInfo (key);
    // The parameter is looked up only when no module matched, so at most one of `info` and `spec`
    // is set, and the block below relies on that.
    const auto* spec = info == nullptr ? findParamSpec (key) : nullptr;
    if (info != nullptr || spec != nullptr)
    {
        IdSet suppressed;
        bool pinned = false;
        std::optional<float> baseValue;
        {
            // One lock covers the suppressed modules, the pinned flag and the base value, so the
            // three belong to the same moment. The base value is copied because a pointer into
            // `intent.base` can't be relied on after the lock is released.
            const juce::ScopedLock sl (intent.getLock());
            suppressed = intent.suppressed;
            if (spec != nullptr)
            {
                pinned = intent.overrides.count (spec->id) > 0;
                if (const auto* b = answerValueIn (intent.base, spec->id))
                    baseValue = *b;
            }
        }
        const auto resolvedNow = intent.resolvedState();
        const auto& now = resolvedNow->document;
        juce::String text;
        if (info != nullptr)
        {
            text << info->longName << "\n";
            if (suppressed.count (info->id) > 0)
                text << "  (reset - not following the concept layer)\n";
            for (const auto* s : answerSpecsOfModule (info->id))
            {
                const auto* v = answerValueIn (now, s->id);
                if (v == nullptr)
                    continue;
                text << "  " << answerPadded (s->name, 22) << formatSteppedValue (*s, *v);
                // The arrow and concept ids are added only for parameters that some concept
                // reaches now; for the others the line ends after the value.
                if (const auto reaching = conceptContributions (s->id, amounts, &suppressed); ! reaching.empty())
                    text << "   <- " << answerReachingIds (reaching);
                text << "\n";
            }
            return text;
        }

        text << spec->name << "\n";
        text << "  now:  " << formatSteppedValue (*spec, documentValueOr (now, spec->id, spec->defaultValue)) << "\n";
        // A parameter that the base doesn't hold shows "(default)" here, while the "now" line
        // falls back to the default value itself.
        text << "  base: " << (baseValue.has_value() ? formatSteppedValue (*spec, *baseValue) : juce::String ("(default)")) << "\n";
        for (const auto& c : conceptContributions (spec->id, amounts, &suppressed))
            text << "  <- " << conceptLabelAt (c.conceptIndex) << " " << formatSignedAmount (amounts[(size_t) c.conceptIndex]) << "\n";
        if (suppressed.count (spec->module) > 0)
            text << "  its module was reset and is not following the concepts\n";
        if (pinned)
            text << "  pinned by an explicit instruction\n";
        return text;
    }

    if (const auto* style = findStyleByWord (key))
        return describeStyle (*style);
    return "Nothing to inspect called \"" + subject + "\"\n";
}

//==============================================================================
StatusRecord RequestEngine::statusRecord() const
{
    return statusFrom (intent.resolvedState()->document);
}

// Takes the document as an argument, so a caller that already has a resolved one need not resolve
// again. The style, pinned count and amounts are read under a single lock and so agree with each
// other.
StatusRecord RequestEngine::statusFrom (const PresetDocument& now) const
{
    StatusRecord r;
    ConceptAmounts amounts {};
    {
        const juce::ScopedLock sl (intent.getLock());
        r.presetId = intent.presetId;
        r.presetName = intent.presetName;
        r.pinnedCount = (int) intent.overrides.size();
        amounts = intent.amounts;
    }
    r.preset = book.preset;
    for (int i = 0; i < numConcepts; ++i)
        if (std::abs (amounts[(size_t) i]) > 0.0001f)
            r.concepts.push_back ({ conceptIdAt (i), amounts[(size_t) i] });

    for (const auto& info : moduleInfos())
    {
        const auto* v = info.enableParam != nullptr ? answerValueIn (now, info.enableParam) : nullptr;
        // A module without an enable parameter always counts as in circuit. One that has such a
        // parameter needs a value of at least 0.5, and a missing value puts it in the "out" list.
        const bool in = info.enableParam == nullptr || (v != nullptr && *v >= 0.5f);
        (in ? r.inCircuit : r.out).add (info.longName);
    }

    const auto& history = intent.getHistory();
    r.canUndo = history.undoCount() > 0;
    r.canRedo = history.redoCount() > 0;
    r.requests = book.requests;
    r.changed = book.changed;
    return r;
}

// Works from the record alone and takes no lock, so a stored record can be printed later and still
// shows the state at the time it was made.
juce::String RequestEngine::statusLine (const StatusRecord& r)
{
    juce::String text;
    text << "Style: " << (r.presetName.isNotEmpty() ? r.presetName : "(none)")
         << "   Preset: " << (r.preset.isNotEmpty() ? r.preset : "(unsaved)") << "\n";
    text << "Requests: " << r.requests << " (" << r.changed << " changed the chain)"
         << "   Undo: " << (r.canUndo ? "yes" : "no") << "   Redo: " << (r.canRedo ? "yes" : "no")
         << "   Pinned controls: " << r.pinnedCount << "\n\n";
    text << "Concepts\n";
    if (r.concepts.empty())
        text << "  (neutral)\n";
    for (const auto& c : r.concepts)
        text << "  " << c.conceptId.paddedRight (' ', 14) << formatSignedAmount (c.amount) << "\n";
    text << "\nIn circuit: " << r.inCircuit.joinIntoString (", ") << "\n";
    text << "Out:        " << (r.out.isEmpty() ? juce::String ("(nothing)") : r.out.joinIntoString (", ")) << "\n";
    return text;
}

} // namespace zarvik::ai
