/*
 * Prepares changes to the chain without touching it, then commits the chosen one. A stage method
 * copies the current state, edits the copy and has it resolved into a full parameter document, or
 * returns a refusal with its reason. The outcome can be compared with the live parameters first;
 * committing it takes over the state, writes the document through the history and files the states
 * before and after under the change set's id. Base values, concept amounts, overrides, suppressed
 * modules and explicitly set parameters make up the state that these steps share.
 */
#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "processor/ChangeDescriptions.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
// NaN and the infinities become 0 and not a limit, so they have to be caught before the clamp; 140
// is held at 100.
float cleanStagedAmount (float amount) noexcept
{
    return std::isfinite (amount) ? juce::jlimit (-100.0f, 100.0f, amount) : 0.0f;
}

// Wrapping the id in juce::String compares text and not addresses. A module with a null
// enableParam has no switch, so the answer is false for its parameters.
bool isOnSwitch (const ParamSpec& spec)
{
    const auto* info = findModuleInfo (spec.module);
    return info != nullptr && info->enableParam != nullptr && juce::String (info->enableParam) == spec.id;
}

float baseValueOr (const PresetDocument& base, const ParamSpec& spec)
{
    const auto v = documentValueOr (base, spec.id, spec.defaultValue);
    return std::isfinite (v) ? v : spec.defaultValue;
}

/** The index of the last choice name equal to the word ignoring case, or -1. */
int lastChoiceIndex (const ParamSpec* spec, const juce::String& word)
{
    // A null spec gives -1 too, so the result of findParamSpec can be passed in unchecked.
    int found = -1;
    if (spec != nullptr)
        for (int i = 0; i < spec->numChoices; ++i)
            if (word.trim().equalsIgnoreCase (spec->choices[i]))
                found = i;
    return found;
}

// An index outside the list names the nearest choice instead of reading past the array.
juce::String choiceName (const ParamSpec* spec, int index)
{
    if (spec == nullptr || spec->numChoices <= 0)
        return {};
    return spec->choices[juce::jlimit (0, spec->numChoices - 1, index)];
}

juce::String moveLabel (int conceptIndex, float before, float after)
{
    return conceptLabelAt (conceptIndex) + " " + formatSignedAmount (before) + " -> " + formatSignedAmount (after);
}
} // namespace

juce::String formatSignedAmount (float amount)
{
    // Zero gets no sign, and a negative amount relies on the minus in the number text itself.
    return (amount > 0.0f ? "+" : "") + formatGeneralNumber (amount);
}

//==============================================================================
IntentOutcome IntentOutcome::makeStaged (const ChainIntent& intent, IntentState newState, const juce::String& label)
{
    IntentOutcome o;
    o.staged = true;
    o.label = label;
    o.before = intent.captureState();
    // `newState` is moved from here on, so the resolution below has to read the copy in the
    // outcome.
    o.after = std::move (newState);
    o.resolved = ChainIntent::resolve (o.after.base, o.after.amounts, &o.notesAfter, &o.after.overrides, &o.after.suppressed, &o.after.explicitParams);
    o.notesBefore = intent.resolvedState()->notes;
    return o;
}

// Before and after are the same state and the document is that of the current chain, so reading a
// refused outcome shows no change rather than blanks.
IntentOutcome IntentOutcome::refused (const ChainIntent& intent, const juce::String& reason)
{
    IntentOutcome o;
    o.reason = reason;
    o.after = intent.captureState();
    o.before = o.after;
    o.resolved = intent.resolveCurrent();
    return o;
}

//==============================================================================
std::shared_ptr<const ResolvedIntent> ChainIntent::resolveWith (const IntentState& state, const IdSet& suppressedSet, const IdSet& explicitSet) const
{
    // Base and amounts come from the members and not from `state`, because stageSet and
    // stageSetMany measure how far the concepts move a parameter from the present base. A fresh
    // resolution has just its document filled in, without notes.
    if (resolvesLikeCurrent (state.overrides, suppressedSet, explicitSet))
        return resolvedState();
    auto other = std::make_shared<ResolvedIntent>();
    other->document = resolve (base, amounts, nullptr, &state.overrides, &suppressedSet, &explicitSet);
    return other;
}

IntentOutcome ChainIntent::stageAmounts (const ConceptAmounts& newAmounts) const
{
    auto copy = captureState();
    for (size_t i = 0; i < copy.amounts.size(); ++i)
        copy.amounts[i] = cleanStagedAmount (newAmounts[i]);
    // The label stays empty, so the message of a commit depends on the label passed to commit().
    return IntentOutcome::makeStaged (*this, std::move (copy), {});
}

IntentOutcome ChainIntent::stageMove (int conceptIndex, float delta) const
{
    auto copy = captureState();
    // An index out of range is clamped, not refused: -1 acts on concept 0, and the label names the
    // concept that was really moved.
    const auto i = (size_t) juce::jlimit (0, numConcepts - 1, conceptIndex);
    const float old = cleanStagedAmount (copy.amounts[i]);
    // A non-finite delta has to become 0 before the sum, or cleaning the sum would wipe the old
    // amount. The sum is cleaned again because 90 plus 20 leaves the range; it is held at 100,
    // which the label then shows.
    copy.amounts[i] = cleanStagedAmount (old + (std::isfinite (delta) ? delta : 0.0f));
    const auto label = moveLabel ((int) i, old, copy.amounts[i]);
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

IntentOutcome ChainIntent::stageAbsoluteConcept (int conceptIndex, float amount) const
{
    auto copy = captureState();
    const auto i = (size_t) juce::jlimit (0, numConcepts - 1, conceptIndex);
    const float old = cleanStagedAmount (copy.amounts[i]);
    copy.amounts[i] = cleanStagedAmount (amount);
    const auto label = moveLabel ((int) i, old, copy.amounts[i]);
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

IntentOutcome ChainIntent::stageStyle (const StyleEntry& style, float intensity) const
{
    auto copy = captureState();
    // A style starts from the table defaults and not from the present base, so earlier settings do
    // not leak into it. The single values below must follow this line, which would otherwise
    // overwrite them.
    copy.base.values = PresetDocument::tableDefaults();
    copy.base.values["comp_mix"] = 1.0f;
    copy.base.values["comp2_mix"] = 1.0f;
    copy.base.values["pitch_root"] = 0.0f;
    copy.base.values["pitch_scale"] = 2.0f;
    copy.base.values["pitch_scale_mask"] = -1.0f;
    // Switched off in the base, since the overrides are cleared just below.
    if (style.id == "default")
        for (const auto& info : moduleInfos())
            if (info.enableParam != nullptr)
                copy.base.values[info.enableParam] = 0.0f;
    copy.overrides.clear();
    copy.explicitParams.clear();
    copy.suppressed.clear();
    copy.amounts = styleConceptAmounts (style, intensity);
    copy.presetId = style.id;
    copy.presetName = style.name;

    auto label = "Style: " + style.name;
    // This value serves the label alone: 0.5 adds "(50 %)", a negative or non-finite intensity "(0
    // %)", and 0.999 or more adds nothing.
    const float k = std::isfinite (intensity) ? intensity : 0.0f;
    if (k < 0.999f)
        label << " (" << (int) std::nearbyint (juce::jlimit (0.0f, 1.0f, k) * 100.0f) << " %)";
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

// Unlike stageStyle, this keeps the base, the overrides and the explicit parameters, and lays the
// new amounts over them.
IntentOutcome ChainIntent::stageStyleAmounts (const ConceptAmounts& newAmounts, const juce::String& styleId, const juce::String& styleName) const
{
    auto copy = captureState();
    for (size_t i = 0; i < copy.amounts.size(); ++i)
        copy.amounts[i] = cleanStagedAmount (newAmounts[i]);
    copy.presetId = styleId;
    copy.presetName = styleName;
    copy.suppressed.clear();
    return IntentOutcome::makeStaged (*this, std::move (copy), "Style: " + styleName);
}

IntentOutcome ChainIntent::stageBackToBase() const
{
    auto copy = captureState();
    // Overrides and explicit parameters stay, so a module switched off by an override keeps that
    // override.
    copy.amounts.fill (0.0f);
    copy.presetId.clear();
    copy.presetName.clear();
    copy.suppressed.clear();
    return IntentOutcome::makeStaged (*this, std::move (copy), "Back to the base chain");
}

IntentOutcome ChainIntent::stageSet (const juce::String& id, float value) const
{
    const auto* spec = findParamSpec (id);
    if (spec == nullptr)
        return IntentOutcome::refused (*this, "Unknown parameter: " + id);
    if (! std::isfinite (value))
        return IntentOutcome::refused (*this, "Nothing to change");

    auto copy = captureState();
    const float v = juce::jlimit (spec->minValue, spec->maxValue, value);
    float shown = v;
    // The suppression has to go before the resolution below, because the offset worked out there
    // depends on whether the module follows the concepts.
    copy.suppressed.erase (spec->module);
    if (isOnSwitch (*spec))
    {
        // A switch is kept as an override of exactly 0 or 1, with the border at 0.5, and the label
        // shows this stored value, not the one asked for.
        shown = v >= 0.5f ? 1.0f : 0.0f;
        copy.overrides[id] = shown;
    }
    else
    {
        copy.explicitParams.insert (id);
        // An override of the same parameter would keep deciding its value, so the set would
        // never land; the set replaces it.
        copy.overrides.erase (id);
        const auto r = resolveWith (copy, copy.suppressed, copy.explicitParams);
        // The resolved value minus the base is what the concepts add, and it is taken off the
        // target so that the sum lands there. With base 2, resolved 5 and target 4, the new base
        // is 4 - (5 - 2) = 1, and the same +3 leads to 4. A parameter absent from the resolved
        // document has offset 0.
        const float b = baseValueOr (base, *spec);
        copy.base.values[id] = juce::jlimit (spec->minValue, spec->maxValue, v - (documentValueOr (r->document, id, b) - b));
    }
    const auto label = juce::String (spec->name) + " -> " + formatParamValue (*spec, shown);
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

IntentOutcome ChainIntent::stageSetMany (const std::vector<ParamValue>& values, const juce::String& label) const
{
    auto copy = captureState();
    std::vector<std::pair<const ParamSpec*, float>> targets;
    for (const auto& [id, value] : values)
    {
        // Unknown ids and non-finite values are skipped, not refused, so the rest of the list
        // still takes effect.
        const auto* spec = findParamSpec (id);
        if (spec == nullptr || ! std::isfinite (value))
            continue;
        if (isOnSwitch (*spec))
        {
            copy.overrides[id] = value >= 0.5f ? 1.0f : 0.0f;
            continue;
        }
        copy.suppressed.erase (spec->module);
        copy.explicitParams.insert (id);
        copy.overrides.erase (id);
        targets.emplace_back (spec, juce::jlimit (spec->minValue, spec->maxValue, value));
    }
    // A list of switches leaves `targets` empty, so the comparison with the current overrides
    // decides: switches that already have those overrides end in a refusal.
    if (targets.empty() && copy.overrides == overrides)
        return IntentOutcome::refused (*this, "Nothing to change");

    // Resolved once, after the sets are complete; inside the loop above, early targets would be
    // measured against half-edited sets. An id named twice takes its last value, as both are
    // worked out from the unchanged member base.
    const auto r = resolveWith (copy, copy.suppressed, copy.explicitParams);
    for (const auto& [spec, target] : targets)
    {
        const float b = baseValueOr (base, *spec);
        copy.base.values[spec->id] = juce::jlimit (spec->minValue, spec->maxValue, target - (documentValueOr (r->document, spec->id, b) - b));
    }
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

IntentOutcome ChainIntent::stageBypass (const juce::String& moduleId, bool on) const
{
    const auto* info = findModuleInfo (moduleId);
    if (info == nullptr)
        return IntentOutcome::refused (*this, "Unknown module: " + moduleId);
    const juce::String longName (info->longName);
    if (info->enableParam == nullptr)
        return IntentOutcome::refused (*this, longName + " is always in circuit and cannot be bypassed");
    auto copy = captureState();
    // Here `on` means that the module runs: true stores 1 and reads "enabled". The base value
    // stays as it was.
    copy.overrides[info->enableParam] = on ? 1.0f : 0.0f;
    return IntentOutcome::makeStaged (*this, std::move (copy), longName + (on ? " enabled" : " disabled"));
}

IntentOutcome ChainIntent::stageModuleReset (const juce::String& moduleId) const
{
    const auto* info = findModuleInfo (moduleId);
    if (info == nullptr)
        return IntentOutcome::refused (*this, "Unknown module: " + moduleId);
    auto copy = captureState();
    // The override goes together with the base value, since it would otherwise keep deciding the
    // parameter after the reset.
    for (const auto& spec : paramSpecs())
        if (moduleId == spec.module)
        {
            copy.base.values[spec.id] = spec.defaultValue;
            copy.overrides.erase (spec.id);
            copy.explicitParams.erase (spec.id);
        }
    // Keeps the concepts from moving the fresh defaults away again; stageFollowConcepts lifts
    // this.
    copy.suppressed.insert (moduleId);
    return IntentOutcome::makeStaged (*this, std::move (copy), juce::String (info->longName) + " reset to defaults");
}

IntentOutcome ChainIntent::stageFollowConcepts (const juce::String& moduleId) const
{
    const auto* info = findModuleInfo (moduleId);
    if (info == nullptr)
        return IntentOutcome::refused (*this, "Unknown module: " + moduleId);
    const juce::String longName (info->longName);
    auto copy = captureState();
    if (copy.suppressed.count (moduleId) == 0)
        return IntentOutcome::refused (*this, longName + " is already following the concepts");
    copy.suppressed.erase (moduleId);
    return IntentOutcome::makeStaged (*this, std::move (copy), longName + " follows the concepts again");
}

IntentOutcome ChainIntent::stageKey (const juce::String& rootWord, const juce::String& scaleWord) const
{
    const auto* rootSpec = findParamSpec ("pitch_root");
    const auto* scaleSpec = findParamSpec ("pitch_scale");
    const int root = lastChoiceIndex (rootSpec, rootWord);
    const int scale = lastChoiceIndex (scaleSpec, scaleWord);
    // One recognised word is enough: a known root with an unknown scale changes the root and keeps
    // the scale.
    if (root < 0 && scale < 0)
        return IntentOutcome::refused (*this, "Unrecognised key: \"" + rootWord + " " + scaleWord + "\"");

    auto copy = captureState();
    if (root >= 0)
        copy.base.values["pitch_root"] = (float) root;
    if (scale >= 0)
        copy.base.values["pitch_scale"] = (float) scale;
    copy.base.values["pitch_on"] = 1.0f;

    // Fills in the half of the key that was not recognised from the copied base, rounded to the
    // nearest index, so that the label names a complete key.
    const auto indexOf = [&copy] (int found, const char* id)
    {
        if (found >= 0)
            return found;
        const auto v = documentValueOr (copy.base, id, 0.0f);
        return std::isfinite (v) ? (int) std::nearbyint (v) : 0;
    };
    const auto label = "Key: " + choiceName (rootSpec, indexOf (root, "pitch_root")) + " " + choiceName (scaleSpec, indexOf (scale, "pitch_scale"));
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

IntentOutcome ChainIntent::stageLoadPreset (const PresetDocument& document, const juce::String& label) const
{
    // A document with nothing but `values` is a plain preset: its values go into the base, and
    // amounts, overrides, suppressions and style are cleared.
    const bool carriesIntent = ! document.base.empty() || ! document.macros.empty() || document.styleId.isNotEmpty() || ! document.suppressed.isEmpty();
    if (document.values.empty() && ! carriesIntent)
        return IntentOutcome::refused (*this, "Preset carries no chain data");

    auto copy = captureState();
    copy.explicitParams.clear();
    // The base is preferred because the amounts loaded below act on top of it; starting from
    // values that already contain them would count them twice. Parameters the document does not
    // mention keep their present base value.
    const auto& source = document.base.empty() ? document.values : document.base;
    for (const auto& [id, value] : source)
        if (findParamSpec (id) != nullptr && std::isfinite (value))
            copy.base.values[id] = value;

    // Zeroed first, so a concept that the document leaves out does not keep its present amount.
    copy.amounts.fill (0.0f);
    if (carriesIntent)
    {
        for (const auto& [id, amount] : document.macros)
            if (const auto* row = findConcept (id))
                copy.amounts[(size_t) row->index] = cleanStagedAmount (amount);
        copy.overrides.clear();
        for (const auto& [id, value] : document.overrides)
            if (std::isfinite (value))
                copy.overrides[id] = value;
        copy.presetId = document.styleId;
        copy.presetName = document.styleName;
        copy.suppressed.clear();
        for (const auto& m : document.suppressed)
            copy.suppressed.insert (m);
    }
    else
    {
        copy.overrides.clear();
        copy.suppressed.clear();
        copy.presetId.clear();
        copy.presetName.clear();
    }
    return IntentOutcome::makeStaged (*this, std::move (copy), label);
}

//==============================================================================
std::vector<ParamChange> ChainIntent::previewChanges (const IntentOutcome& outcome) const
{
    std::vector<ParamChange> changes;
    if (! outcome.staged)
        return changes;
    for (const auto& [id, value] : outcome.resolved.values)
    {
        const auto* spec = findParamSpec (id);
        auto* parameter = history.parameterFor (id);
        if (spec == nullptr || parameter == nullptr || ! std::isfinite (value))
            continue;
        const float cur = parameter->convertFrom0to1 (parameter->getValue());
        const float t = juce::jlimit (spec->minValue, spec->maxValue, value);
        // Tested before the round trip below, so that rounding in the conversion cannot list a
        // parameter that is already on target.
        if (std::abs (t - cur) < 1.0e-6f)
            continue;
        // Going to the normalised range and back gives the value the parameter can really take.
        // With whole-number steps, 2.3 asked for at a current 2 comes back as 2 and is not listed.
        const float q = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (t)));
        if (std::abs (q - cur) >= 1.0e-6f)
            changes.push_back ({ id, cur, q });
    }
    return changes;
}

CommitResult ChainIntent::commit (const IntentOutcome& outcome, int origin, const juce::String& label)
{
    // Held to the end, so state, parameters and snapshots change as one for others that take this
    // lock. juce::CriticalSection is re-entrant, so methods called from here may take it again.
    const juce::ScopedLock sl (lock);
    CommitResult result;
    if (! outcome.staged)
    {
        result.message = outcome.reason;
        result.amounts = amounts;
        result.resolved = resolveCurrent();
        return result;
    }

    const auto text = label.isNotEmpty() ? label : outcome.label;
    takeState (outcome.after);
    keepResolution (outcome);
    result.applied = true;
    result.amounts = amounts;
    result.notes = outcome.notesAfter;
    result.resolved = outcome.resolved;
    result.changeSet = history.applyDocument (outcome.resolved, {}, origin, text);

    // Without a change set no snapshot is filed, yet the new state has been adopted all the same:
    // amounts can change while each parameter stays where it was.
    if (result.changeSet != nullptr)
    {
        // The after side is captured from the intent itself, so takeState must have run by now;
        // the before side dates from staging.
        snapshots[result.changeSet->id] = { outcome.before, captureState() };
        snapshotOrder.push_back (result.changeSet->id);
        // Map and queue are trimmed together, oldest first, so both keep holding the same ids.
        while ((int) snapshotOrder.size() > maxSnapshots)
        {
            snapshots.erase (snapshotOrder.front());
            snapshotOrder.pop_front();
        }
        result.message = text;
    }
    else
        result.message = "Already there - no parameter change";

    // The heading prefers the label of the outcome, whereas the message prefers the one given by
    // the caller.
    result.details = describeChanges (outcome.label.isNotEmpty() ? outcome.label : text, result.changeSet, outcome.notesAfter);
    return result;
}

juce::String describeChanges (const juce::String& heading, const ChangeSet* changeSet, const ResolveNotes& notes)
{
    juce::String text;
    if (heading.isNotEmpty())
        text << heading << "\n";
    if (changeSet != nullptr)
    {
        for (const auto& group : groupChangesByModule (*changeSet))
        {
            text << group.moduleName << "\n";
            for (const auto& line : group.lines)
                text << "  - " << line << "\n";
        }
    }
    else
        text << "(no parameter change)\n";
    // The notes follow in both cases, so a limit met while resolving is reported even when no
    // parameter moved.
    for (const auto& line : notes.lines)
        text << "  ! " << line << "\n";
    return text;
}

} // namespace zarvik::ai
