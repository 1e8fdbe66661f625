/*
 * Carries out a plan made from an utterance and composes the answer. `run` gives all actions one
 * `Exec`, which collects parameter writes, sends them to the engine in batches and sums up what
 * the engine reports. Reads look at the collected writes first, so a later action builds on an
 * earlier one before anything is applied. An engine request flushes those writes beforehand, which
 * keeps the order of the actions, and both kinds of change share the plan's undo group. The reply
 * is put together last, once it is known whether something changed.
 */
#include "ai/VoiceRules.h"

#include "params/Rounding.h"
#include "presets/ArtistCatalog.h"

#include <cmath>

namespace zarvik::ai
{

// Keeps references only, so the engine and the intent must outlive this object.
VoiceRules::VoiceRules (RequestEngine& requestEngine, ChainIntent& chainIntent) noexcept
    : engine (requestEngine), intent (chainIntent)
{
}

VoiceRules::Outcome VoiceRules::run (Plan& plan, const juce::String& utterance)
{
    Outcome outcome;
    Exec exec;
    exec.owner = this;
    exec.utterance = utterance;
    exec.outcome = &outcome;
    exec.undoGroup = plan.undoGroup;

    // Any other plan ends the chance to undo an order change. This happens before the actions run,
    // so an action can still set the flag anew.
    if (plan.id != "order" && plan.id != "order-reset" && plan.id != "undo")
        orderUndoPending = false;

    for (auto& action : plan.actions)
        if (action)
            action (exec);

    // Applies what the last actions left pending while the group is still open; closing it first
    // would put those writes outside the undo step. The group is closed only if something opened
    // it.
    exec.flush();
    if (exec.groupOpen)
        engine.endGroup();

    // A single fragment answers with its own full sentence, several are joined: "tune on" and
    // "1176 up" become "Tune on, 1176 up." The fixed reply stands alone when there are no
    // fragments and otherwise follows them.
    juce::String reply;
    if (! outcome.quiet)
    {
        if (exec.fragments.isEmpty())
            reply = exec.fixedReply;
        else if (exec.fragments.size() == 1)
            reply = exec.sentences[0];
        else
            reply = sentenceCase (exec.fragments.joinIntoString (", "));
    }
    if (exec.fixedReply.isNotEmpty() && ! exec.fragments.isEmpty())
        reply << " " << exec.fixedReply;
    if (reply.isEmpty() && ! outcome.quiet)
        reply = outcome.changed ? "Done." : "No change.";
    outcome.reply = reply.trim();

    if (outcome.changed && markChainChanged)
        markChainChanged();
    return outcome;
}

//==============================================================================
float VoiceRules::Exec::get (const juce::String& id) const
{
    ++owner->parameterLookups;
    // `set` keeps one entry per id, so a hit here is the latest value.
    for (auto it = pendingWrites.rbegin(); it != pendingWrites.rend(); ++it)
        if (it->id == id)
            return it->value;
    return owner->getIntent().currentValue (id);
}

void VoiceRules::Exec::set (const juce::String& id, float value)
{
    ++owner->parameterLookups;
    const auto* spec = findParamSpec (id);
    // NaN would slip through the range comparisons below, so non-finite values are stopped here.
    if (spec == nullptr || ! std::isfinite (value))
        return;

    value = value < spec->minValue ? spec->minValue : std::min (value, spec->maxValue);
    if (spec->type != paramFloat)
        value = (float) roundHalfEven (value);

    for (auto& write : pendingWrites)
    {
        if (write.id == id)
        {
            write.value = value;
            return;
        }
    }
    pendingWrites.push_back ({ id, value });
}

int VoiceRules::Exec::scaleIndex() const
{
    const auto scale = (int) roundHalfEven (get ("pitch_scale"));
    // The plain scale value picks a default row: 1 gives row 5, 3 gives 1, 0 gives 12 and other
    // values give 4. A mask of 0 or more then overrides it if a row has that mask; with no such
    // row the default stays.
    int row = scale == 1 ? 5 : scale == 3 ? 1 : scale == 0 ? 12 : 4;

    const auto mask = (int) roundHalfEven (get ("pitch_scale_mask"));
    if (mask >= 0)
    {
        const auto& scales = scaleTable();
        for (size_t i = 0; i < scales.size(); ++i)
            if (scales[i].mask == mask)
                row = (int) i;
    }
    return row;
}

void VoiceRules::Exec::say (const juce::String& fragment, const juce::String& sentence)
{
    fragments.add (fragment);
    sentences.add (sentence.isEmpty() ? sentenceCase (fragment) : sentence);
}

void VoiceRules::Exec::flush()
{
    // Returning before the group opens means a plan that writes nothing leaves no empty undo step.
    if (pendingWrites.empty())
        return;

    openGroup();
    // The list is emptied before the engine is called, so the same writes cannot be sent twice.
    const auto writes = std::move (pendingWrites);
    pendingWrites.clear();

    const auto result = owner->getEngine().applyParameterSet (writes, utterance, utterance);
    merge (result);
    if (result.ok)
        outcome->applied = true;
}

RequestOutcome VoiceRules::Exec::executeRequest (Request request)
{
    auto& rules = *owner;
    const bool loadsPreset = request.op == RequestOp::apply_style || request.op == RequestOp::load_preset;

    // A style load over unsaved changes is held back: its id is remembered, the question becomes
    // the reply and the caller gets a failed outcome. `load_preset` is not held here.
    if (request.op == RequestOp::apply_style && rules.hasUnsavedChanges && rules.hasUnsavedChanges()
        && ! rules.presetReplaceConfirmed)
    {
        rules.pendingPresetId = request.target;
        fixedReply = "You have unsaved changes. Say yes to replace them, or no to keep them.";
        outcome->applied = false;
        RequestOutcome held;
        held.ok = false;
        held.message = fixedReply;
        return held;
    }

    // A confirmation is good for one request, so the next style load asks again.
    rules.presetReplaceConfirmed = false;

    // If the hook takes the load, the engine is not involved; a missing hook or a false result
    // lets the request go on below.
    if (loadsPreset && rules.loadPresetById && rules.loadPresetById (request.target))
    {
        RequestOutcome loaded;
        loaded.ok = true;
        outcome->applied = true;
        outcome->requests.push_back (request);
        return loaded;
    }

    // Earlier writes go in first so the request works on them. The group is opened separately
    // because `flush` does not open it when nothing is pending.
    flush();
    openGroup();
    request.utterance = utterance;
    auto result = rules.getEngine().handle (request);
    merge (result);
    outcome->requests.push_back (request);
    if (result.ok)
        outcome->applied = true;
    return result;
}

void VoiceRules::Exec::openGroup()
{
    if (undoGroup && ! groupOpen)
    {
        owner->getEngine().beginGroup (utterance);
        groupOpen = true;
    }
}

void VoiceRules::Exec::merge (const RequestOutcome& result)
{
    // Counts add up over the run, but the id kept is that of the last change set that held
    // changes.
    if (result.changeSet != nullptr && ! result.changeSet->changes.empty())
    {
        outcome->changed = true;
        outcome->changeCount += (int) result.changeSet->changes.size();
        outcome->changeSetId = result.changeSet->id;
    }
    if (result.explanation.changes.isNotEmpty())
    {
        if (outcome->notes.isNotEmpty())
            outcome->notes << "\n";
        outcome->notes << result.explanation.changes;
    }
    outcome->limits.addArray (result.explanation.limits);
}

//==============================================================================
juce::String capitalise (const juce::String& text)
{
    if (text.isEmpty())
        return text;
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String sentenceCase (const juce::String& text)
{
    auto s = capitalise (text.trim());
    // "tune on" becomes "Tune on.", while an empty text stays empty instead of turning into a lone
    // full stop.
    if (s.isNotEmpty() && ! s.endsWithChar ('.') && ! s.endsWithChar ('?') && ! s.endsWithChar ('!'))
        s << ".";
    return s;
}

juce::String loadedSentence (const juce::String& id)
{
    // An artist's own phrase comes first, then the style's name, and for an unknown id the id
    // itself followed by "loaded."
    const auto phrase = artistPhrases (id);
    if (phrase.isNotEmpty())
        return phrase;
    const auto* style = findStyle (id);
    return (style != nullptr ? style->name : id) + " loaded.";
}

} // namespace zarvik::ai
