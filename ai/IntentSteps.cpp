/*
 * Turns requests about styles, parameters, history and parsed intents into changes of one shared
 * chain state. Style and parameter edits are staged on a copy and then handed to commit, while
 * undo and redo move the history position first and then restore the snapshot stored for that
 * step. applyParameterValues takes neither route: it writes to the host parameters and the live
 * state directly. stageIntent is const and only produces a staged outcome or a refusal with a
 * reason, so a caller still has to commit what it returns.
 */
#include "ai/ChainIntent.h"

#include "ai/AmountWords.h"
#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::ai
{

CommitResult ChainIntent::applyStyle (const StyleEntry& style, int origin, float intensity)
{
    return commit (stageStyle (style, intensity), origin, {});
}

CommitResult ChainIntent::setParameter (const juce::String& id, int origin, const juce::String& label, float value)
{
    return commit (stageSet (id, value), origin, label);
}

CommitResult ChainIntent::setParameters (const std::vector<ParamValue>& values, int origin, const juce::String& label)
{
    // An empty list commits nothing, yet the result still carries the current amounts and resolved
    // state, so a caller can read it like any other.
    if (values.empty())
    {
        CommitResult result;
        result.message = "No parameters";
        result.amounts = amounts;
        result.resolved = resolveCurrent();
        return result;
    }

    auto copy = captureState();
    for (const auto& v : values)
        if (findParamSpec (v.id) != nullptr)
            copy.explicitParams.insert (v.id);
    // Resolved once, before the loop lifts any suppression, so the offsets below are all measured
    // against the same document.
    const auto r = resolveWith (copy, copy.suppressed, copy.explicitParams);
    for (const auto& [id, value] : values)
    {
        const auto* spec = findParamSpec (id);
        if (spec == nullptr || ! std::isfinite (value))
            continue;
        const float t = juce::jlimit (spec->minValue, spec->maxValue, value);
        // Setting a parameter also lifts the suppression of the module it belongs to.
        copy.suppressed.erase (spec->module);
        // Reads the live base, not the copy being edited. An id listed twice is therefore worked
        // out from the same start both times, and the last value wins.
        const float b = documentValueOr (base, id, spec->defaultValue);
        const float bFinite = std::isfinite (b) ? b : spec->defaultValue;
        // The caller names the value wanted after resolving, so the offset that resolving puts on
        // top of the base is taken off first. With a range of 0 to 10, base 4 and resolved 6, a
        // request for 9 stores 9 - (6 - 4) = 7. A request for 1 would give -1 and is held at 0.
        copy.base.values[id] = juce::jlimit (spec->minValue, spec->maxValue, t - (documentValueOr (r->document, id, bFinite) - bFinite));
    }
    const auto stagedLabel = label.isNotEmpty() ? label : juce::String ((int) values.size()) + " parameters";
    return commit (IntentOutcome::makeStaged (*this, std::move (copy), stagedLabel), origin, label);
}

void ChainIntent::applyParameterValues (const std::vector<ParamValue>& values)
{
    // The lock spans the whole list, so other holders of it see all the values applied or none.
    const juce::ScopedLock sl (lock);
    for (const auto& [id, value] : values)
    {
        const auto* spec = findParamSpec (id);
        auto* parameter = parameters.getParameter (id);
        if (spec == nullptr || parameter == nullptr || ! std::isfinite (value))
            continue;
        const float v = juce::jlimit (spec->minValue, spec->maxValue, value);
        // The host takes normalised values, so the clamped value is converted from the parameter's
        // own units to 0..1 first.
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (v)));
        // Stored as given, without the offset correction setParameters makes. Dropping the
        // override and marking the id explicit keeps the live state in line with what the host was
        // just told.
        base.values[id] = v;
        overrides.erase (id);
        explicitParams.insert (id);
    }
}

CommitResult ChainIntent::undo()
{
    const juce::ScopedLock sl (lock);
    CommitResult result;
    // Moves the history position before any state is touched; null means there was no earlier step
    // and everything stays as it was.
    const auto* set = history.undo();
    if (set == nullptr)
    {
        result.message = "Nothing to undo";
        return result;
    }
    if (const auto found = snapshots.find (set->id); found != snapshots.end())
    {
        takeState (found->second.before);
        // Values written straight to the parameters after this step (a dragged control, a
        // loaded preset) are not in the snapshot; keep them rather than let the next commit undo them.
        absorbManualEdits();
    }
    result.applied = true;
    result.changeSet = set;
    result.amounts = amounts;
    result.message = "Undid: " + set->label;
    // Must follow takeState and absorbManualEdits, so that the result describes the restored state
    // and not the one just left.
    result.resolved = resolveCurrent();
    result.details = describeChanges (result.message, set, {});
    return result;
}

CommitResult ChainIntent::redo()
{
    const juce::ScopedLock sl (lock);
    CommitResult result;
    const auto* set = history.redo();
    if (set == nullptr)
    {
        result.message = "Nothing to redo";
        return result;
    }
    if (const auto found = snapshots.find (set->id); found != snapshots.end())
    {
        // Mirror of undo: the same snapshot entry holds both sides of a step, and redo takes the
        // one after it.
        takeState (found->second.after);
        absorbManualEdits();
    }
    result.applied = true;
    result.changeSet = set;
    result.amounts = amounts;
    result.message = "Redid: " + set->label;
    result.resolved = resolveCurrent();
    result.details = describeChanges (result.message, set, {});
    return result;
}

IntentOutcome ChainIntent::stageIntent (const Intent& intent) const
{
    const auto quoted = "\"" + intent.target + "\"";
    switch (intent.kind)
    {
        case IntentKind::move:
        case IntentKind::set:
        {
            const auto t = resolveTarget (intent.target, (int) intent.kind);
            if (t.kind == TargetRef::kindNone)
                return IntentOutcome::refused (*this, "Don't know what " + quoted + " refers to");
            const auto a = amountFromWords (intent.amount);
            if (a.kind == ParsedAmount::none)
                return IntentOutcome::refused (*this, "Don't understand the amount \"" + intent.amount + "\"");
            // Only a move with a non-absolute amount is relative. A set is always absolute, and so
            // is a move whose amount was parsed as absolute.
            const bool relative = a.kind != ParsedAmount::absolute && intent.kind == IntentKind::move;

            if (t.kind == TargetRef::kindModule)
            {
                // Setting a whole module to zero is read as switching it off. Other amounts are
                // refused, because a module has no single value to change.
                if (! relative && std::abs (a.value) <= 1.0e-4f)
                    return stageBypass (t.moduleId, false);
                return IntentOutcome::refused (*this, quoted + " is a module - say what to change");
            }
            if (t.kind == TargetRef::kindControl)
            {
                const auto* spec = findParamSpec (t.controlId);
                if (spec == nullptr)
                    return IntentOutcome::refused (*this, "Don't know what " + quoted + " refers to");
                const float cur = currentValue (t.controlId);
                const float range = spec->maxValue - spec->minValue;
                float value = 0.0f;
                // A plain number is in the parameter's own units, a fraction is a share of its
                // range. For a range of -24 to 24 with the current value at 6, a relative fraction
                // of 0.25 gives 6 + 12 = 18, while an absolute one gives -24 + 12 = -12.
                if (relative)
                    value = a.hasNumber ? cur + a.number : cur + range * a.fraction;
                else
                    value = a.hasNumber ? a.number : spec->minValue + range * a.fraction;
                return stageSet (t.controlId, value);
            }
            if (relative)
                return stageMove (t.conceptIndex, a.value);
            return stageAbsoluteConcept (t.conceptIndex, a.value);
        }
        case IntentKind::style:
        {
            if (const auto* style = findStyleByWord (intent.target))
                return stageStyle (*style, intent.intensity);
            return IntentOutcome::refused (*this, "No style matches " + quoted);
        }
        case IntentKind::bypass:
        {
            const auto t = resolveTarget (intent.target, (int) IntentKind::bypass);
            if (t.kind == TargetRef::kindModule)
                return stageBypass (t.moduleId, intent.on);
            return IntentOutcome::refused (*this, "No module matches " + quoted);
        }
        case IntentKind::key:
            return stageKey (intent.root, intent.scale);
        case IntentKind::undo:
            // Staging is const and cannot move the history, so these two kinds are refused here;
            // undo() and redo() do that work.
            return IntentOutcome::refused (*this, "Undo is a history move, not a planned change");
        case IntentKind::redo:
            return IntentOutcome::refused (*this, "Redo is a history move, not a planned change");
        case IntentKind::reset:
            return stageBackToBase();
        case IntentKind::other:
        default:
            return IntentOutcome::refused (*this, "Unrecognised intent");
    }
}

} // namespace zarvik::ai
