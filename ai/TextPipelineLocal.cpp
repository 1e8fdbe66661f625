/*
 * Finds the local route of a clause and carries routes out. findRoute asks the voice rules, then
 * checks for follow-up words, then the phrase layer, and its Route is turned by execute into a
 * Turn. A voice plan runs through the voice rules, one request goes through executeRequest, and
 * several go through summarise as one undo group. Follow-up words replay lastRequests, which
 * remember fills after a change and execute empties when a voice plan runs. That memory is read
 * under the pipeline's lock, and the current preset under the intent's.
 */
#include "ai/TextPipeline.h"

#include "ai/PhraseParser.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace zarvik::ai
{
namespace
{
// Used for differences only, to time routing and execution in milliseconds.
double localPathNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The whole text must match, so "more" is a follow-up but "more reverb" is not and goes on to the
// phrase layer.
bool isFollowUpEntry (const juce::String& text, std::initializer_list<const char*> entries)
{
    for (const auto* e : entries)
        if (text == e)
            return true;
    return false;
}

bool isMoreWord (const juce::String& normalised)
{
    return isFollowUpEntry (normalised, { "more", "remove more", "a little more", "do more", "more of that effect", "more of that", "do that again", "again" });
}

bool isLessWord (const juce::String& normalised)
{
    return isFollowUpEntry (normalised, { "less", "a little less", "less of that effect", "less of that", "back off a little" });
}

/** The amount a "less" asks for: a number negated ("+" before a result that is not negative),
    or "more" and "less" swapped. False for a number that is not finite, which no parameter
    may receive. */
bool reverseFollowUpAmount (juce::String& amount)
{
    if (amount.containsAnyOf ("0123456789"))
    {
        // "+40" becomes minus 40 and "-3" becomes plus 3. Zero also gets a "+": negating it gives
        // minus zero, and adding 0.0 turns that into plain zero.
        const float v = amount.getFloatValue();
        if (! std::isfinite (v))
            return false;
        const float negated = -v + 0.0f; // never "-0"
        amount = v <= 0.0f ? "+" + juce::String (negated) : juce::String (negated);
        return true;
    }
    // Without digits only the direction survives: "a little more" becomes "less", and an empty
    // amount becomes "less" too.
    amount = amount.contains ("less") ? "more" : "less";
    return true;
}

bool asksForPresetLoad (const Request& request)
{
    return request.op == RequestOp::load_preset || request.op == RequestOp::apply_style;
}

// Repacks the outcome's status and issues in the form that describeIssues and firstErrorText are
// given.
ValidationResult pipelineValidationOf (const RequestOutcome& outcome)
{
    ValidationResult v;
    v.verdict = outcome.status;
    v.issues = outcome.issues;
    return v;
}

bool outcomeHoldsChanges (const RequestOutcome& outcome)
{
    // An outcome may carry no change set at all, which counts as no change.
    return outcome.changeSet != nullptr && ! outcome.changeSet->changes.empty();
}
} // namespace

//==============================================================================
TextPipeline::Route TextPipeline::fastPath (const juce::String& clause)
{
    // Looks the message manager up without creating one. With none there is no message thread to
    // protect, so the voice rules may be asked; on any other thread they are skipped and the
    // remaining local routes still run.
    const auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return findRoute (clause, mm == nullptr || mm->isThisTheMessageThread());
}

TextPipeline::Route TextPipeline::findRoute (const juce::String& clause, bool mayAskVoiceRules)
{
    Route route;
    const auto start = localPathNowMs();

    if (mayAskVoiceRules && voiceRulesOn)
    {
        // The voice rules come first, so they can claim a word such as "more" before the general
        // follow-up handling sees it.
        if (auto plan = voiceRules.plan (clause))
        {
            route.kind = 0;
            // The "voice:" prefix is what remember tests to leave the voice rules' own follow-up
            // state alone.
            route.ruleId = "voice:" + plan->id;
            route.plan = std::move (plan);
            route.routeMs = localPathNowMs() - start;
            return route;
        }
    }

    const auto normalised = PhraseParser::normalise (clause);
    const bool more = isMoreWord (normalised);
    const bool less = ! more && isLessWord (normalised);

    if (! more && ! less)
    {
        // classify reads the clause as a single request. Only when that fails does parse try to
        // split it into several.
        if (const auto match = PhraseParser::classify (clause); match.matched)
        {
            route.kind = 0;
            route.ruleId = match.kind;
            route.request = match.request;
            route.requests = { match.request };
            route.handled = true;
            route.routeMs = localPathNowMs() - start;
            return route;
        }

        const auto parsed = PhraseParser::parse (clause);
        // The untouched route still has kind 3 and is not handled, which sends the clause on to
        // the pool.
        if (parsed.empty())
            return route;
        route.kind = 0;
        route.handled = true;
        juce::StringArray labels;
        for (const auto& p : parsed)
        {
            route.requests.push_back (p.request);
            labels.add (p.kind);
        }
        // The single request mirrors the first of the list, and the rule id joins the parts'
        // labels with "+".
        route.request = route.requests.front();
        route.ruleId = labels.joinIntoString ("+");
        route.routeMs = localPathNowMs() - start;
        return route;
    }

    // A follow-up word does not reach the pool: followUpRoute sets kind 0 whether or not there is
    // something to repeat.
    followUpRoute (route, clause, less);
    route.routeMs = localPathNowMs() - start;
    return route;
}

void TextPipeline::followUpRoute (Route& route, const juce::String& clause, bool lessWord)
{
    juce::String presetNow;
    {
        const juce::ScopedLock sl (chainIntent->getLock());
        presetNow = chainIntent->presetId;
    }

    route.kind = 0;
    {
        const std::lock_guard<std::mutex> l (lock);
        // Remembered requests belong to the preset they were made under. If another one is current
        // now, they are not replayed.
        if (! lastRequests.empty() && lastPresetId == presetNow)
        {
            for (auto request : lastRequests)
            {
                // Works on a copy, so the remembered request keeps its own words and amount while
                // the replay carries the new clause.
                request.utterance = clause;
                // For a "less", a request whose amount cannot be reversed is left out and the
                // others still run.
                if (lessWord && ! reverseFollowUpAmount (request.amount))
                    continue;
                route.requests.push_back (request);
            }
        }
    }

    if (route.requests.empty())
    {
        // Handled stays false, so execute hands this question on as the reply and does not call
        // the engine.
        route.reply = "Which effect would you like to change?";
        return;
    }
    route.request = route.requests.front();
    route.ruleId = "context-followup";
    route.handled = true;
}

//==============================================================================
TextPipeline::Turn TextPipeline::execute (const juce::String& clause, const Route& route)
{
    Turn turn;
    turn.text = clause;
    // Turn holds the kind unsigned, so a negative value is raised to 0 instead of wrapping to a
    // huge number.
    turn.kind = (std::uint32_t) juce::jmax (0, route.kind);
    turn.ruleId = route.ruleId;
    turn.request = route.request;
    turn.requests = route.requests;
    turn.handled = route.handled;
    // A handled route may fill only its single request. Copying it into the list guarantees that
    // front() below has an element.
    if (turn.handled && turn.requests.empty())
        turn.requests.push_back (turn.request);
    turn.provider = route.provider;
    turn.model = route.model;
    turn.rawReply = route.rawReply;
    turn.detail = route.detail;
    turn.reply = route.reply;
    turn.routeMs = route.routeMs;

    const auto start = localPathNowMs();
    const auto finish = [&turn, start]
    {
        turn.executeMs = localPathNowMs() - start;
        turn.totalMs = turn.routeMs + turn.executeMs;
    };

    if (route.plan != nullptr)
    {
        // A voice plan brings its own outcome, so nothing here goes through executeRequest or
        // summarise. The requests reported by the run replace those of the route and decide
        // whether the turn counts as handled.
        const auto outcome = voiceRules.run (*route.plan, clause);
        turn.ok = outcome.applied;
        turn.changed = outcome.changed;
        turn.changeCount = outcome.changeCount;
        turn.changeSetId = outcome.changeSetId;
        turn.explanation = outcome.notes;
        turn.summary = outcome.notes;
        turn.engineNotes = outcome.limits;
        turn.reply = outcome.reply;
        if (outcome.changed)
        {
            turn.notes.add ("Handled locally by the 2.0.8 voice rules (" + route.ruleId + ").");
            if (outcome.notes.isNotEmpty())
                turn.notes.add (outcome.notes);
        }
        turn.requests = outcome.requests;
        turn.handled = ! turn.requests.empty();
        if (turn.handled)
            turn.request = turn.requests.front();
        {
            // The voice rules' change is now the latest, so an older engine request must not be
            // repeated by the next follow-up word.
            const std::lock_guard<std::mutex> l (lock);
            lastRequests.clear();
        }
        finish();
        return turn;
    }

    // Covers routes that already carry their reply or detail. No work is timed, so the total is
    // the routing time alone.
    if (! turn.handled)
    {
        turn.totalMs = turn.routeMs;
        return turn;
    }

    // Several requests need one undo group and one combined reply; a single request keeps its
    // fuller explanation and summary.
    if (turn.requests.size() >= 2)
        summarise (turn, turn.requests);
    else
        executeRequest (turn, turn.requests.front());
    finish();
    return turn;
}

void TextPipeline::executeRequest (Turn& turn, const Request& request)
{
    // hasUnsavedChanges may be empty, so it is tested before it is called. When edits would be
    // lost, the target is stored as pending and the turn ends with a question before the engine is
    // reached.
    if (asksForPresetLoad (request) && voiceRules.hasUnsavedChanges && voiceRules.hasUnsavedChanges() && ! voiceRules.presetReplaceConfirmed)
    {
        voiceRules.pendingPresetId = request.target;
        turn.ok = false;
        turn.changed = false;
        turn.reply = "You have unsaved changes. Say yes to replace them, or no to keep them.";
        return;
    }

    const auto outcome = requestEngine->handle (request);
    const auto validation = pipelineValidationOf (outcome);

    turn.ok = outcome.ok;
    if (outcome.changeSet != nullptr)
    {
        turn.changed = ! outcome.changeSet->changes.empty();
        turn.changeCount = (std::int32_t) outcome.changeSet->changes.size();
        turn.changeSetId = outcome.changeSet->id;
    }
    turn.validationText = describeIssues (validation);
    turn.resolutionText = outcome.resolution.describe();
    turn.explanation = outcome.explanation.changes;
    turn.summary = outcome.explanation.text.isNotEmpty() ? outcome.explanation.text : outcome.result;
    turn.notes = outcome.explanation.why;
    turn.engineNotes = outcome.explanation.limits;
    for (const auto& ask : outcome.resolution.asks)
        turn.questions.add (ask.question);

    // The order matters: an open question outranks everything, then success. A request that was
    // valid but still failed reports the engine's message, and what remains reports the first
    // validation error.
    if (! outcome.resolution.asks.empty())
        turn.reply = firstQuestionText (outcome.resolution.asks);
    else if (outcome.ok)
        turn.reply = formatReplyLine (outcome.request, outcome);
    else if (outcome.status == ValidationVerdict::valid && outcome.message.isNotEmpty())
        turn.reply = tidyReplyLine (outcome.message);
    else
        turn.reply = firstErrorText (validation);

    // A detail already set by the route is kept.
    if (! outcome.ok && turn.detail.isEmpty())
        turn.detail = outcome.message;
    // Runs only after the engine reports success, so a refused load is not announced as loaded.
    if (outcome.ok && asksForPresetLoad (request) && voiceRules.onPresetLoaded)
        voiceRules.onPresetLoaded (request.target);
}

void TextPipeline::summarise (Turn& turn, const std::vector<Request>& requests)
{
    juce::StringArray lines, explanations;
    juce::String failure;
    bool stopped = false;

    requestEngine->beginGroup (turn.text);
    for (const auto& request : requests)
    {
        const auto outcome = requestEngine->handle (request);
        const auto validation = pipelineValidationOf (outcome);
        turn.validationText = describeIssues (validation);
        turn.resolutionText = outcome.resolution.describe();

        // The first question or failure ends the loop, so later requests are not tried. Questions
        // already gathered stay on the turn for the caller.
        if (! outcome.resolution.asks.empty())
        {
            for (const auto& ask : outcome.resolution.asks)
                turn.questions.add (ask.question);
            failure = tidyReplyLine (outcome.resolution.asks.front().question);
            stopped = true;
            break;
        }
        if (! outcome.ok)
        {
            failure = firstErrorText (validation);
            if (turn.detail.isEmpty())
                turn.detail = outcome.message;
            stopped = true;
            break;
        }
        if (outcome.changeSet != nullptr)
        {
            // Counts add up over the parts, while changeSetId ends as that of the last part that
            // had a change set.
            turn.changeCount += (std::int32_t) outcome.changeSet->changes.size();
            turn.changeSetId = outcome.changeSet->id;
            turn.changed = turn.changed || outcomeHoldsChanges (outcome);
        }
        lines.add (formatReplyLine (outcome.request, outcome));
        explanations.add (outcome.explanation.changes);
        turn.notes.addArray (outcome.explanation.why);
        turn.engineNotes.addArray (outcome.explanation.limits);
    }
    // The group must be closed before the undo below, so that the undo takes back the whole group.
    requestEngine->endGroup();

    if (stopped)
    {
        // All or nothing: what the earlier parts changed is taken back as the one group.
        if (turn.changed)
            requestEngine->undo();
        turn.ok = false;
        turn.changed = false;
        turn.changeCount = 0;
        turn.notes.clear();
        turn.engineNotes.clear();
        turn.reply = failure;
        turn.explanation.clear();
        turn.summary = "Nothing was applied: one part of the request could not be honoured.";
        return;
    }

    turn.ok = true;
    turn.explanation = explanations.joinIntoString ("\n");
    turn.summary = turn.explanation;

    juce::StringArray kept;
    // Closing full stops go because the lines are joined with commas: "Reverb up.", "No change."
    // and "Delay down." become "Reverb up, delay down".
    for (const auto& line : lines)
        kept.add (line.upToLastOccurrenceOf (".", false, false).trim());
    // Lines that report no change are noise beside others. The loop runs backwards because each
    // removal shifts the later indices. If every line is dropped, the reply falls back to "Done."
    if (kept.size() >= 2)
        for (int i = kept.size(); --i >= 0;)
            if (kept[i].equalsIgnoreCase ("No change") || kept[i].equalsIgnoreCase ("Nothing to change"))
                kept.remove (i);
    kept.removeEmptyStrings (true);
    kept.removeDuplicates (true);
    // Starts at 1, so the first part keeps its capital and the rest read on as one sentence.
    for (int i = 1; i < kept.size(); ++i)
        kept.set (i, kept[i].substring (0, 1).toLowerCase() + kept[i].substring (1));

    const auto reply = tidyReplyLine (kept.joinIntoString (", "));
    turn.reply = reply.isNotEmpty() ? reply : juce::String ("Done.");
}

} // namespace zarvik::ai
