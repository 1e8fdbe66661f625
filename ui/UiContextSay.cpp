/*
 * Takes one utterance and finds who answers it. sayOne opens a turn with a fresh turnId, then
 * tries pending offers, fixed phrases and the local handlers in order, and the first one that
 * claims the clause stops the search. What is left goes to the text pipeline or the chain agent,
 * sometimes only after the user confirms a stored proposal. Pipeline and agent answers arrive
 * later through callbacks, which check the alive token before touching the context and carry the
 * turn number they belong to. Immediate answers mostly end through finishWith, which logs the
 * reply and closes the turn.
 */
#include "ui/UiContext.h"

#include "ai/ChainAgent.h"
#include "ai/ChainSettings.h"
#include "ai/PresetRequests.h"
#include "ai/RackChainHost.h"
#include "host/HostEventLog.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PrefsStore.h"

namespace zarvik::ui
{

namespace sayclause
{
const juce::String unsavedChangesQuestion ("You have unsaved changes. Say yes to replace them, or no to keep them.");

// The picker takes its range from the array size, so lines can be added or removed freely as long
// as one remains.
const char* const greetings[] {
    "Yo! What are we making today? Try \"make me a preset like Zelvo.\"",
    "What's good? Tell me who you want to sound like.",
    "I'm here. Name an artist and I'll get you that sound.",
};

/** The last clause that picked a preset, for "another one"; shared by every editor. */
juce::String& lastPresetRequestText()
{
    // A function-local static outlives any single editor, and the reference lets runPresetRequest
    // both read and replace the text.
    static juce::String text;
    return text;
}

/** A chain host result on one line for the log. */
juce::String resultLine (const juce::var& result)
{
    return juce::JSON::toString (result, true, 15);
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** The agent's reply as one line; "Done." when it said nothing. */
juce::String oneLineReply (const juce::var& reply)
{
    // Trimming comes first, so a reply of only spaces or line breaks also counts as empty.
    auto text = reply.toString().trim();
    if (text.isEmpty())
        return "Done.";
    // The pair "\r\n" is replaced before the single characters, so such a line break becomes one
    // space instead of two.
    return text.replace ("\r\n", " ").replaceCharacter ('\n', ' ').replaceCharacter ('\r', ' ').trim();
}

// Expects lowercase text, since the search is case-sensitive. It looks for substrings, so "added"
// counts as well as "add".
bool isStructuralRequest (const juce::String& low)
{
    for (const char* letters : { "add", "replace", "swap", "remove", "build", "chain", "bus" })
        if (low.contains (letters))
            return true;
    return false;
}
} // namespace sayclause

//==============================================================================
void UiContext::sayOne (const juce::String& received)
{
    // Blank input leaves before any state changes, so it neither opens a turn nor drops a pending
    // proposal or offer.
    if (received.trim().isEmpty())
        return;

    auto& pipeline = processor.getTextPipeline();

    bool wakePhrase = false;
    const auto clause = stripWakePhrase (received, wakePhrase).trim();
    // A bare wake phrase gets a greeting without opening a turn. turnId, the proposal and the
    // offers stay as they were, so a "yes" said afterwards can still answer them.
    if (wakePhrase && clause.isEmpty())
    {
        const auto greeting = sayclause::greetings[juce::Random::getSystemRandom().nextInt ((int) std::size (sayclause::greetings))];
        logTurn (pipeline, received, greeting, true);
        refreshParamCache();
        sendChangeMessage();
        return;
    }

    // The flag of the turn before moves to previousTurn and the new turn starts at false. This
    // sits below the greeting's return, so a greeting does not shift it.
    lastTurnWasRandom.previousTurn = lastTurnWasRandom.thisTurn;
    lastTurnWasRandom.thisTurn = false;

    snapshotTurnStart (clause);
    // Raising the id makes earlier turns stale: submitLater and chainAgentDone compare their
    // stored number with turnId before acting.
    const auto turn = ++turnId;
    turnOpen = true;
    turnStartMs = clock();
    busy = true;
    changed = false;

    juce::StringArray slotNames;
    auto& rack = processor.getHostedRack();
    // Empty slots give a null instance and are passed over; the names help decide below whether
    // the clause concerns the chain agent.
    for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot))
            slotNames.add (instance->getName());

    auto low = clause.toLowerCase().trim();
    // Closing marks are removed one at a time, so "Apply!!" also ends up equal to "apply".
    while (low.endsWithChar ('.') || low.endsWithChar ('!') || low.endsWithChar ('?'))
        low = low.dropLastCharacters (1);
    // A positive value means yes and a negative one means no; zero leaves the clause to be handled
    // as an ordinary request.
    const int answer = classifyReply (clause);
    const bool yes = answer > 0 || low == "apply";
    const bool acceptedProposal = yes && pendingProposal.isNotEmpty();
    // When a proposal is accepted, the clause is only something like "yes", so the stored text
    // becomes the request for the agent.
    const auto request = acceptedProposal ? pendingProposal : clause;
    // Cleared after being copied, so a proposal lasts for one following turn: anything other than
    // a yes drops it.
    pendingProposal.clear();

    // Offers get the first look at the clause. On true the answer has been dealt with, so nothing
    // further may handle it.
    if (answerOffer (clause, yes, answer, turn))
        return;

    // An accepted proposal skips this step and the local handlers, because the clause holds only
    // the consent. A proposal stored further down had already passed both when it was first said.
    if (! acceptedProposal && handleDryAndFixPhrases (clause, turn))
        return;

    const bool aiEnabled = (bool) PrefsStore::get ("aiEnabled", true);

    // Apostrophes go and spaces are added at both ends so that whole phrases match: "What's your
    // name?" becomes " whats your name ", which contains " your name ".
    auto identity = " " + low.removeCharacters ("'") + " ";
    for (const char* question : { " your name ", " who are you ", " what are you ", " you called " })
    {
        if (identity.contains (question))
        {
            finishWith (clause, "I'm Zuri.", true, turn);
            return;
        }
    }

    // Runs ahead of the aiEnabled test, so settings, sends and preset loads work with the AI
    // switched off.
    if (! acceptedProposal && runLocalHandlers (clause, turn))
        return;

    if (! aiEnabled || (! acceptedProposal && ! ai::routesToChainAgent (clause, slotNames)))
    {
        submitToPipeline (clause, turn);
        return;
    }

    if (! acceptedProposal)
    {
        const bool autoApply = (bool) PrefsStore::get ("aiAutoApply", true);
        const auto confidence = PrefsStore::get ("aiConfidence", "low").toString();
        // Decides whether to ask first. With auto-apply off or confidence "high" the user is asked
        // in every case; with "medium" only for structural wording, so "add a bus" is asked about
        // and "make it warmer" is not. The default "low" goes straight to the agent.
        if (! autoApply || confidence == "high" || (confidence == "medium" && sayclause::isStructuralRequest (low)))
        {
            finishWith (clause, "Want me to do that: " + sayclause::quoted (clause) + "? Say yes (or tap Yes) and I'll apply it.", true, turn);
            // Stored after the turn ended, since ending a turn drops any proposal.
            pendingProposal = clause;
            return;
        }
    }

    // The answer may arrive after this context is gone, so the callback holds its own copy of the
    // token and tests it before using this.
    auto done = [this, token = alive, request, turn] (juce::var result)
    {
        if (token->load())
            chainAgentDone (result, request, turn);
    };
    // chainAgentCall, when set, takes the place of the processor's agent.
    const bool started = chainAgentCall ? chainAgentCall (request, std::move (done)) : processor.askChainAgent (request, std::move (done));
    // The agent did not take the request, so it is kept. chainAgentDone submits it again once the
    // answer of an outdated turn comes in.
    if (! started)
        queuedAgentRequest = request;
}

//==============================================================================
void UiContext::finishWith (const juce::String& clause, const juce::String& reply, bool followsReply, std::uint32_t turn)
{
    logTurn (processor.getTextPipeline(), clause, reply, followsReply);
    pendingProposal.clear();
    finishAssistant (turn);
}

// Callers must check that presetLoader is set first. lastPresetId is recorded even when the load
// fails, so the return value is the only sign of success here.
bool UiContext::loadPresetForClause (const juce::String& id)
{
    auto* host = processor.getChainHost();
    processor.replaceConfirmed = true;
    const bool loaded = host->presetLoader (id);
    host->lastPresetId = id;
    return loaded;
}

// Callers copy the fields they still need before this call, since the reply or action is built
// from them.
void UiContext::emptyOffers()
{
    offeredPresetId.clear();
    offeredPresetName.clear();
    deferredUtterance.clear();
    fixName.clear();
    fixSettings.clear();
}

// Returns true when the clause answered an offer and needs no more handling. A yes takes a preset
// offer first, then a fix, and a deferred utterance only when no fix is open. On false the offers
// are gone and the clause continues as a normal request, which is how a yes meant for a proposal
// gets through.
bool UiContext::answerOffer (const juce::String& clause, bool yes, int answer, std::uint32_t turn)
{
    const bool fixOffered = fixName.isNotEmpty() || ! fixSettings.empty();
    // A fix counts here only together with a yes; a refusal is covered by anyOffer further down.
    const bool offerPending = offeredPresetId.isNotEmpty() || deferredUtterance.isNotEmpty() || (yes && fixOffered);
    auto* host = processor.getChainHost();

    if (offerPending && yes)
    {
        if (offeredPresetId.isNotEmpty() && host->presetLoader)
        {
            const auto id = offeredPresetId, name = offeredPresetName;
            emptyOffers();
            const bool loaded = loadPresetForClause (id);
            finishWith (clause, loaded ? "Loaded " + name + ". Let's go." : "Couldn't load " + name + ".", ! loaded, turn);
            return true;
        }
        if (deferredUtterance.isNotEmpty() && ! fixOffered)
        {
            const auto deferred = deferredUtterance;
            emptyOffers();
            // The current turn is closed before the deferred text is submitted, so the two do not
            // overlap.
            finishAssistant (turn);
            submit (deferred);
            return true;
        }
        if (fixOffered)
        {
            const auto settings = fixSettings;
            const auto name = fixName;
            emptyOffers();
            // beginTurn and endTurn enclose the whole loop, so the settings of one fix belong to
            // one host turn.
            host->beginTurn ("Fix the " + name);
            // The target is the part of the id before the first underscore: "tair_high" is sent to
            // "builtin:tair" with the full id as its param.
            for (const auto& [id, value] : settings)
                host->callTool ("set_param", host::makeVarObject ({ { "target", "builtin:" + id.upToFirstOccurrenceOf ("_", false, false) },
                                                                    { "param", id },
                                                                    { "value", value } }));
            const auto reply = "Fixed. The " + name + " should be gone now, give it a listen.";
            host->endTurn (reply);
            finishWith (clause, reply, true, turn);
            return true;
        }
    }

    const bool anyOffer = offeredPresetId.isNotEmpty() || deferredUtterance.isNotEmpty() || fixOffered;
    if (anyOffer && answer < 0)
    {
        emptyOffers();
        finishWith (clause, "All good, leaving it as is.", true, turn);
        return true;
    }

    // Reached when the clause was neither a usable yes nor a refusal. Offers do not survive it, so
    // a later "yes" cannot pick up an old one.
    emptyOffers();
    return false;
}

// Tries handlers from specific to general and stops at the first that claims the clause; true
// means no other route may take it. Artist phrases come before plain preset requests, which get
// whatever the artist steps decline.
bool UiContext::runLocalHandlers (const juce::String& clause, std::uint32_t turn)
{
    auto* host = processor.getChainHost();

    juce::String key, label;
    juce::var value;
    if (host::parseSettingPhrase (clause, key, value, label))
    {
        host->beginTurn (clause);
        const auto result = host->setSetting (key, value);
        const auto shown = result["value"];
        // The text shows the value returned by setSetting, not the one parsed from the clause,
        // with booleans spelled as on or off.
        const auto valueText = shown.isBool() ? juce::String ((bool) shown ? "on" : "off") : shown.toString();
        const auto reply = (bool) result["ok"] ? label + " " + valueText + ". Locked in. Say undo if you hate it." : result["error"].toString();
        host->endTurn (reply);
        finishWith (clause, reply, true, turn);
        return true;
    }

    const auto answerWith = [this, &clause, turn] (const char* logPrefix, const juce::var& result)
    {
        host::logHostEvent (logPrefix + sayclause::quoted (clause) + " -> " + sayclause::resultLine (result));
        finishWith (clause, result["reply"].toString(), true, turn);
    };

    // An object means the host recognised the clause, even if its reply reports a problem; any
    // other result passes the clause on.
    if (const auto result = host->runSendLevelCommand (clause); result.isObject())
    {
        answerWith ("robot send level: ", result);
        return true;
    }
    if (const auto result = host->runBusRequest (clause); result.isObject())
    {
        answerWith ("robot bus: ", result);
        return true;
    }
    auto effect = host->runTimeEffectRequest (clause);
    // The add request runs only when the time effect request declined, so one clause cannot
    // trigger both.
    if (! effect.isObject())
        effect = host->runAddRequest (clause);
    if (effect.isObject())
    {
        answerWith ("robot fx/add: ", effect);
        return true;
    }

    if (handleArtistPhrase (clause, turn))
        return true;
    if (runArtistPreset (clause, turn))
        return true;
    return runPresetRequest (clause, turn);
}

bool UiContext::runArtistPreset (const juce::String& clause, std::uint32_t turn)
{
    auto* host = processor.getChainHost();
    const auto name = extractArtistName (clause);
    if (name.isEmpty() || ! host->presetLoader)
        return false;

    const auto* entry = findArtistEntry (name);
    // An artist without an entry is still accepted, with the name in title case and an empty style
    // id.
    const auto display = entry != nullptr ? entry->displayName : titleCase (name);
    const auto picked = host::parsePresetRequest (clause);

    // No existing preset fits, so one is built and the rest of the sentence is handed along as a
    // follow-up.
    if (picked.presetId.isEmpty())
    {
        juce::String followUp;
        // The longest separator is tried first: in "like someone and then add delay", " and "
        // would also match and leave "then add delay" instead of "add delay".
        for (const char* separator : { " and then ", " and ", " then " })
        {
            if (clause.containsIgnoreCase (separator))
            {
                followUp = clause.fromFirstOccurrenceOf (separator, false, true).trim();
                break;
            }
        }
        buildArtistPreset (clause, display, entry != nullptr ? entry->styleId : juce::String(), followUp);
        return true;
    }

    // A preset chosen in some other way is left to runPresetRequest, which parses the clause
    // again.
    if (! (picked.howChosen.startsWith ("random main") || picked.howChosen.startsWith ("default")))
        return false;

    const auto reply = "You now sound like " + display + ".";
    // Set only around the load and cleared straight after it, so a later load does not pick up
    // this artist's reply.
    host->loadReplyText = reply;
    const bool loaded = loadPresetForClause (picked.presetId);
    host->loadReplyText.clear();
    host::logHostEvent ("robot artist: " + sayclause::quoted (clause) + " -> " + picked.presetId + " (" + picked.howChosen + ")");

    // A load that did not happen has two possible answers: a question if a replacement is waiting
    // for consent, otherwise a failure message.
    const auto answer = loaded                                        ? reply
                        : processor.pendingPresetReplace.isNotEmpty() ? sayclause::unsavedChangesQuestion
                                                                      : "Couldn't load " + display + ".";
    finishWith (clause, answer, ! loaded, turn);
    // The rest of the sentence runs only after a successful load, since it is meant for the new
    // preset.
    if (loaded && picked.followUpText.isNotEmpty())
        submitLater (picked.followUpText, turn);
    return true;
}

bool UiContext::runPresetRequest (const juce::String& clause, std::uint32_t turn)
{
    auto* host = processor.getChainHost();
    auto& remembered = sayclause::lastPresetRequestText();
    // With nothing remembered yet, "another one" is parsed as it stands.
    const auto text = host::isAnotherPresetRequest (clause) && remembered.isNotEmpty() ? remembered : clause;
    const auto picked = host::parsePresetRequest (text);
    if (picked.presetId.isEmpty())
        return false;
    // Stores the text that was parsed, not the clause. After a preset request, "another one" can
    // therefore be said repeatedly and still refer to the original wording.
    remembered = text;
    if (! host->presetLoader)
        return false;

    const bool loaded = loadPresetForClause (picked.presetId);
    const auto reply = processor.pendingPresetReplace.isNotEmpty() ? sayclause::unsavedChangesQuestion
                       : loaded                                   ? "Loaded " + picked.presetName + ". Let's go."
                                                                  : "Couldn't load " + picked.presetName + ".";
    host::logHostEvent ("robot preset: " + sayclause::quoted (clause) + " -> " + picked.presetId + " (" + picked.howChosen + ", "
                        + juce::String (picked.candidateCount) + " candidates) via the browser loader");
    finishWith (clause, reply, ! loaded, turn);
    if (loaded && picked.followUpText.isNotEmpty())
        submitLater (picked.followUpText, turn);
    return true;
}

//==============================================================================
void UiContext::submitLater (const juce::String& followUp, std::uint32_t turn)
{
    // Dropped when another turn began or the turn was cancelled meanwhile: the rest of an
    // utterance the user has moved on from must not run on its own.
    juce::Timer::callAfterDelay (followUpDelayMs, [this, token = alive, followUp, turn]
    {
        // The token is tested before turnId, because the context may have been destroyed during
        // the delay.
        if (token->load() && turnId == turn)
            submit (followUp);
    });
}

void UiContext::submitToPipeline (const juce::String& text, std::uint32_t turn)
{
    // The turn stays open until the pipeline calls back, and the captured number tells
    // finishAssistant which turn to end.
    processor.getTextPipeline().submit (text, [this, token = alive, turn] (const ai::TextPipeline::Turn&)
    {
        if (token->load())
            finishAssistant (turn);
    });
}

void UiContext::chainAgentDone (const juce::var& result, const juce::String& request, std::uint32_t turn)
{
    // An answer counts only if its turn is still open and is the latest; zero stands for no turn.
    if (! (turnOpen && turn != 0 && turn == turnId))
    {
        // The answer of a turn given up on: the agent is free again for the request that found it busy.
        if (queuedAgentRequest.isNotEmpty())
        {
            // Copied and cleared before the asynchronous call, so a second stale answer cannot
            // submit the same request twice. The submit runs in a later message loop pass, outside
            // the agent's callback.
            const auto queued = queuedAgentRequest;
            queuedAgentRequest.clear();
            juce::MessageManager::callAsync ([this, token = alive, queued]
            {
                if (token->load())
                    submit (queued);
            });
        }
        return;
    }

    juce::String reply;
    if ((bool) result["ok"])
    {
        reply = sayclause::oneLineReply (result["reply"]);
    }
    else if (! result["entry"].isObject())
    {
        // No turn of the agent's own (the local model is not ready): the pipeline answers instead.
        submitToPipeline (request, turn);
        return;
    }
    else
    {
        reply = result["error"].toString();
        if (reply.isEmpty())
            reply = "That didn't work. Try it once more.";
    }

    // Logs the request instead of the user's last words, so an accepted proposal appears as the
    // action itself and not as "yes".
    logTurn (processor.getTextPipeline(), request, reply, true);
    finishAssistant (turn);
}

} // namespace zarvik::ui
