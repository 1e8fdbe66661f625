/*
 * Answers clauses that complain of noise or distortion, ask for a dry vocal, a new preset or a
 * recommendation, or describe a kind of voice, and builds presets for named artists. The handlers
 * return true once they have taken a clause and false to let the caller go on; the first matching
 * branch wins, so the order of the checks matters. Recommendations load nothing themselves but
 * leave an offer or a deferred sentence in members for a later yes, and a diagnosis leaves its fix
 * settings likewise. Artist builds settle on a style, if need be through a model on another
 * thread, then load a base preset and lay the style's settings over it.
 */
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include "ai/LocalModel.h"
#include "ai/PresetRequests.h"
#include "ai/RackChainHost.h"
#include "host/HostEventLog.h"
#include "presets/BasicPresets.h"
#include "processor/ZarvikProcessor.h"

#include <map>

namespace zarvik::ui
{

namespace dryfixwords
{
// The comparison is case sensitive, so the text must already be in lower case. Blanks in a phrase
// set its reach: " hum " matches that word alone, while " noise" also matches a longer word that
// begins with it.
bool holdsAnyOf (const juce::String& text, std::initializer_list<const char*> phrases)
{
    for (const auto* phrase : phrases)
        if (text.contains (phrase))
            return true;
    return false;
}

/** The preset each kind of artist got last, so that asking twice gives another one; shared by every editor. */
std::map<juce::String, juce::String>& lastPickByClass()
{
    // Keyed by the class name from matchStyleWordClass. A class not seen before gets an empty
    // string, which equals no preset id and so blocks no pick.
    static std::map<juce::String, juce::String> picks;
    return picks;
}

juce::String quotedClause (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** Whether a name taken from a new-preset request could be an artist: "make me a dry preset" or
    "make me a dark wide preset" describe the sound, and their words are no name. */
bool namesAnArtist (const juce::String& name)
{
    if (name.isEmpty())
        return false;
    // Words that describe a sound and so prove nothing about an artist. They are in lower case, as
    // the names from extractArtistName are expected to be.
    juce::StringArray soundWords { "dry", "wet", "new", "random", "fresh", "vocal", "adlib", "ad", "lib", "spacey", "spacious", "distorted",
                                   "gritty", "auto", "tune", "lo", "fi", "in", "your", "face", "and", "no", "with", "without", "effects" };
    // Triggers of several words are split, because the name is checked word by word below.
    for (const auto& recipe : flavourRecipes())
        for (const auto* trigger : recipe.triggers)
            soundWords.addTokens (trigger, " ", "");
    // One word outside the list is enough: "dry vocal" is no artist, but "dry zelvo" is, because
    // of its second word.
    for (const auto& word : juce::StringArray::fromTokens (name, " ", ""))
        if (word.isNotEmpty() && ! soundWords.contains (word))
            return true;
    return false;
}

const char* const buildFailedReply = "I couldn't build that one right now. Try again in a sec.";
const char* const unsavedChangesReply = "You have unsaved changes. Say yes to replace them, or no to keep them.";
} // namespace dryfixwords

//==============================================================================
bool UiContext::handleDryAndFixPhrases (const juce::String& clause, std::uint32_t turn)
{
    using dryfixwords::holdsAnyOf;
    using dryfixwords::namesAnArtist;

    // Punctuation becomes blanks so that "make it dry!" still contains " dry ". Apostrophes and
    // hyphens are left alone, since phrases such as " what's causing " rely on them.
    auto padded = clause.toLowerCase();
    for (const char c : { ',', '.', '!', '?', ';', ':', '"' })
        padded = padded.replaceCharacter ((juce::juce_wchar) c, ' ');
    // The outer blanks let phrases match the first and the last word of the clause.
    const auto p = " " + padded + " ";

    // Gets the untouched clause and the first chance at it; a command it accepts does not reach
    // the looser phrase tests below.
    if (parseUnitCommand (clause, turn))
        return true;

    auto* host = processor.getChainHost();

    const bool noise = holdsAnyOf (p, { " noise", " noisy", " hiss", " hum ", " humming", " buzz", " static", " background sound" });
    const bool distortion = holdsAnyOf (p, { " distort", " crunchy", " crunch ", " clipping", " fuzzy", " breaking up", " crackl", " overdriven",
                                             " blown out", " too hot", " fried" });
    const bool asks = holdsAnyOf (p, { " why ", " how come ", " what's causing ", " whats causing ", " what is causing ", " so much ", " too much ",
                                       " sounds ", " sounding ", " is my ", " my vocal ", " fix the ", " get rid of the " });
    // A complaint needs both a symptom and complaining words: "why is my vocal so crunchy"
    // qualifies through " crunchy" and " why ". The words " add ", " more " and " make it " turn
    // the sentence into a wish for the effect, so such a clause is passed on.
    if ((noise || distortion) && asks && ! holdsAnyOf (p, { " add ", " more ", " make it " }))
    {
        // When a clause mentions both, noise is the one diagnosed.
        const juce::String problem = noise ? "noise" : "distortion";
        const auto result = host->diagnose (problem);
        // Cleared before the new result is read, so that a later yes cannot apply settings left
        // from an earlier diagnosis.
        fixSettings.clear();
        fixName.clear();
        if (const auto* causes = result["causes"].getArray())
        {
            // Collects the fixes of all causes into one flat list in the order reported, so
            // accepting the offer covers them together. A cause without a fix array adds nothing.
            for (const auto& cause : *causes)
                if (const auto* fixes = cause["fix"].getArray())
                    for (const auto& fix : *fixes)
                        fixSettings.emplace_back (fix["param"].toString(), fix["value"].toString());
            // Stays empty when the diagnosis found no cause.
            if (! causes->isEmpty())
                fixName = problem;
        }
        host::logHostEvent ("robot diagnose: " + dryfixwords::quotedClause (clause) + " -> " + juce::JSON::toString (result, true, 15));
        // Finishing drops the pending proposal only; the fix stays offered for a yes.
        finishWith (clause, result["reply"].toString(), true, turn);
        return true;
    }

    // Plain wordings of a new-preset request. The flag can still be raised further down by a
    // looser test, after requests to dry the current sound have been dealt with.
    bool newPresetWanted = holdsAnyOf (p, { " make me a preset ", " make a preset ", " make me a new preset", " make a new preset", " build me a preset ",
                                            " build a preset ", " create a preset", " create me a preset", " new preset ", " design a preset",
                                            " cook up a preset", " make me something new", " surprise me" });

    // Separates drying what is loaded from asking for something new. "make it dry" counts through
    // " dry " and " make it ", whereas "make me a dry preset" is excluded by " me a " and goes on
    // to the build branch. Phrases such as " dry it out" or " remove all the sends" are clear
    // enough to count alone.
    const bool dryWord = holdsAnyOf (p, { " dry ", " dry.", " drier", " dryer" });
    const bool dryMeant = (dryWord
                           && holdsAnyOf (p, { " the preset", " this preset", " my preset", " make it ", " make this ", " it dry", " this dry",
                                               " the vocal", " my vocal", " the rack", " everything" })
                           && ! holdsAnyOf (p, { " a dry", " a preset", " a new", " me a ", " new preset", " another preset" }))
                          || holdsAnyOf (p, { " dry it out", " dry it up", " remove all the sends", " remove all sends", " remove the sends",
                                              " delete all the sends", " get rid of the sends", " no more sends", " take off all the effects",
                                              " remove all the effects", " remove all effects" });
    // With builtinOnly() false nothing is changed here, and the clause runs on through the checks
    // below.
    if (dryMeant && host->builtinOnly())
    {
        // The changes sit between beginTurn and endTurn, so this branch must reach endTurn before
        // it finishes the reply.
        host->beginTurn (clause);
        const int switchedOff = host->turnOffKinds ({ "reverb", "delay", "chorus", "doubling" });
        const auto sends = host->sendsJson();
        const int sendCount = sends.isArray() ? sends.size() : 0;
        // Called once with an empty argument object, naming no bus; the count itself serves the
        // reply below.
        if (sendCount > 0)
            host->callTool ("delete_bus", juce::var (new juce::DynamicObject()));
        // Two units switched off and one send add up to 3, so a random draw chooses between the
        // two success wordings. A sum of 0 means nothing was there to change, and no draw is made.
        const juce::String reply = switchedOff + sendCount == 0        ? "It's already dry."
                                   : drawConversationOutcome (2) == 0 ? "I dried it out."
                                                                      : "Your vocal's dry now.";
        host->endTurn (reply);
        finishWith (clause, reply, true, turn);
        return true;
    }

    // Catches wordings the fixed list misses, by asking for three signs at once: "give me a preset
    // with no reverb" has " preset", " no reverb" and " give ". It must follow the dry branch,
    // which handles the sound already loaded.
    if ((p.contains (" preset") || p.contains (" chain "))
        && holdsAnyOf (p, { " dry ", " dry.", " no reverb", " no verb", " no delay", " no echo", " no chorus", " without reverb", " without delay",
                            " without the reverb", " without the delay", " without chorus", " no effects", " no fx " })
        && holdsAnyOf (p, { " make ", " build ", " create ", " give ", " gimme ", " get ", " cook ", " want ", " need ", " load " }))
        newPresetWanted = true;

    // A named artist is left to other handling. "make me a dry preset" yields the name "dry",
    // which is a sound word, and is built here; "make me a dry zelvo preset" yields "dry zelvo"
    // and is not.
    if (newPresetWanted && ! namesAnArtist (extractArtistName (clause)) && ! holdsAnyOf (p, { " like ", " sound like ", " save " }))
    {
        buildFlavouredPreset (clause, turn);
        return true;
    }

    // From here on the clause has to ask for advice; otherwise it is returned to the caller with
    // nothing changed by the steps below.
    if (! holdsAnyOf (p, { " recommend", " suggest", " what preset", " which preset", " what should i use", " what should i do", " what would you use",
                           " any preset", " good preset", " best preset", " what works", " help me pick", " what's good for", " whats good for",
                           " what do you think i should", " what do i use", " what should i put", " what's the best", " whats the best",
                           " what preset should", " got a preset" }))
        return false;

    auto name = extractArtistName (clause);
    if (name.isEmpty())
    {
        // "a drill type beat": the words before the beat word may name an artist or a preset.
        const auto d = clause.toLowerCase().replaceCharacter ('-', ' ');
        // Longer endings come first, since " beat" would also match "zelvo type beat" and leave
        // "zelvo type" in front of it.
        for (const char* beatWord : { " type beat", " type of beat", " type song", " type track", " type vibe", " beat" })
        {
            if (! d.contains (beatWord))
                continue;
            // Keeps what follows the last lead-in word. For "recommend a preset for a zelvo type
            // beat" extractArtistName gives nothing, as its result begins with "a "; here the text
            // before the beat word is cut after its last " a " and leaves "zelvo".
            auto before = d.upToFirstOccurrenceOf (beatWord, false, false).trim();
            for (const char* lead : { " a ", " an ", " on ", " some ", " like ", " to ", " over ", " for " })
                if (before.contains (lead))
                    before = before.fromLastOccurrenceOf (lead, false, false);
            before = before.trim();
            // More than 30 characters is taken for a sentence, not a name, and the next beat word
            // is tried.
            if (before.isEmpty() || before.length() >= 31)
                continue;
            // A genre word ("drill") is no artist unless the artist table knows it.
            if (const auto artist = extractArtistName ("make me sound like " + before); artist.isNotEmpty() && findArtistEntry (artist) != nullptr)
            {
                name = artist;
                break;
            }
            // Words that are no known artist may still be part of a preset's title, so the
            // ordinary load parser is asked whether it recognises them.
            if (host::parsePresetRequest ("load the " + before + " preset").presetId.isNotEmpty())
            {
                name = before;
                break;
            }
        }
    }

    if (name.isEmpty())
    {
        // Stands when no genre word is found, so a recommendation still has something to offer.
        juce::String id ("basics.clean-lead-vocal");
        bool matched = false;
        for (const auto& genre : genreRecommendations())
        {
            // Needs a blank before the word but none after it, so "trap" also matches "traps".
            for (const auto& word : genre.words)
                if (p.contains (" " + word))
                {
                    id = genre.presetId;
                    matched = true;
                    break;
                }
            // The inner break leaves just the word list; this one stops a later, broader genre
            // from replacing the match.
            if (matched)
                break;
        }
        // The lookup may return null, hence the fallback name for the reply.
        const auto* preset = findBasicPreset (id);
        const juce::String presetName = preset != nullptr ? juce::String (preset->name) : juce::String ("Clean Lead Vocal");
        // Nothing is loaded yet. The id is kept for a yes, and the name is the one the question
        // has just used.
        offeredPresetId = id;
        offeredPresetName = presetName;
        finishWith (clause, "For that I'd start with the " + presetName + " preset in Basics. Should I load it up?", true, turn);
        return true;
    }

    // An artist missing from the table is still answered, with the name as spoken in title case.
    const auto* entry = findArtistEntry (name);
    const auto display = entry != nullptr ? entry->displayName : titleCase (name);
    // Phrased as a load request so that the recommendation is found by the same parser that reads
    // spoken load commands.
    const auto picked = host::parsePresetRequest ("load the " + name + " preset");
    if (picked.presetId.isEmpty())
    {
        // The sentence to run after a yes. Its " a preset like " is one of the lead phrases
        // extractArtistName knows, so the name can be read back out of it.
        deferredUtterance = "make me a preset like " + display;
        finishWith (clause, "I don't have a " + display + " preset yet, but I can build one off the closest sound. Want me to?", true, turn);
    }
    else
    {
        offeredPresetId = picked.presetId;
        offeredPresetName = picked.presetName;
        finishWith (clause, "For a " + display + "-type beat, go with the " + picked.presetName + " preset. Should I load it up?", true, turn);
    }
    return true;
}

//==============================================================================
bool UiContext::handleArtistPhrase (const juce::String& clause, std::uint32_t turn)
{
    // Loads a random preset from the style class a clause describes, such as a rapper or something
    // dark. The early returns come before any state changes, so a clause that is not taken leaves
    // no trace.
    auto* host = processor.getChainHost();
    if (! host->presetLoader)
        return false;

    juce::String className;
    const auto candidates = matchStyleWordClass (clause, className);
    if (candidates.isEmpty())
        return false;
    // A clause that points to a particular preset is not answered with a random one, even if it
    // contains a style word.
    if (host::parsePresetRequest (clause).presetId.isNotEmpty())
        return false;

    // A reference into the shared map, so the assignment below is what the next request for this
    // class sees.
    auto& lastPick = dryfixwords::lastPickByClass()[className];
    auto pick = candidates[drawConversationOutcome (candidates.size())];
    // Draws again while the pick repeats the class's last one or the last preset loaded. The limit
    // of eight matters: with two candidates, one ruled out by each test, no draw could pass and
    // the loop would not end. After eight tries a repeat is accepted.
    for (int redraw = 0; redraw < 8 && candidates.size() > 1 && (pick == lastPick || pick == host->lastPresetId); ++redraw)
        pick = candidates[drawConversationOutcome (candidates.size())];
    // Stored before loading, so asking again after a failed load moves on to another candidate as
    // well.
    lastPick = pick;

    const bool loaded = loadPresetForClause (pick);

    // The id itself is shown if the browser list has no entry for it.
    juce::String display = pick;
    for (const auto& entry : host::browserPresetEntries())
        if (entry.id == pick)
        {
            display = entry.name;
            break;
        }
    // The reply puts its own "the" before the name, so "The Mainstream" would otherwise read "the
    // The Mainstream".
    if (display.startsWith ("The "))
        display = display.substring (4);

    // A capital R counts as a vowel sound because R&B is read letter by letter: "an R&B sound",
    // but "a rapper".
    const juce::String article = juce::String ("aeiouAEIOUR").containsChar (className[0]) ? "an " : "a ";
    const bool person = className == "rapper" || className == "professional rapper" || className == "singer";
    // A failed load with pendingPresetReplace set means the loader is waiting for an answer about
    // unsaved changes, so the reply puts that question instead of reporting an error.
    const juce::String reply = ! loaded ? (processor.pendingPresetReplace.isNotEmpty() ? juce::String (dryfixwords::unsavedChangesReply)
                                                                                       : juce::String ("Couldn't load that one."))
                               : person ? "You sound like " + article + className + " now. That's the " + display + " preset."
                                        : "Here's " + article + className + " sound: the " + display + " preset.";

    host::logHostEvent ("robot style: " + dryfixwords::quotedClause (clause) + " -> " + pick + " (" + className + ")");
    logTurn (processor.getTextPipeline(), clause, reply, ! loaded);
    // A refused or failed load does not count as a random pick.
    lastTurnWasRandom.thisTurn = loaded;
    pendingProposal.clear();
    finishAssistant (turn);
    return true;
}

//==============================================================================
void UiContext::buildArtistPreset (const juce::String& utterance, const juce::String& displayName, const juce::String& styleId,
                                   const juce::String& followUp)
{
    // Takes the quickest route to a style: the given id, else the model's answer, else pop. The
    // current turn id travels with the request so that a late answer can be matched to the turn it
    // belongs to.
    const ArtistStyleRequest request { utterance, displayName, followUp, turnId };
    if (styleId.isNotEmpty())
    {
        applyArtistStyle (request, styleId);
        return;
    }

    auto model = styleModel;
    if (model != nullptr && model->isReady())
    {
        // The model answers within its chat time-out; the turn stays open meanwhile. The thread
        // touches only its copies and the model, and hands the style back to the message thread.
        const bool launched = juce::Thread::launch ([this, token = alive, model, request]
        {
            // The parser returns an empty string for an answer without a known style, and the
            // message-thread callback turns that into pop.
            const auto style = parseArtistStyleReply (model->chat ("Artist: " + request.displayName, artistStylePrompt()));
            juce::MessageManager::callAsync ([this, token, request, style]
            {
                // The context may be gone by the time this runs, so the token is checked before
                // anything is reached through this.
                if (token->load())
                    applyArtistStyle (request, style.isEmpty() ? juce::String ("pop") : style);
            });
        });
        // If no thread could be started, control falls through to the default style and the
        // request is still served.
        if (launched)
            return;
    }
    applyArtistStyle (request, "pop");
}

// Loads the best available base preset for a style, applies the style's settings and closes the
// turn. It can run directly from buildArtistPreset or later from the model's callback, so it must
// not assume that the turn is still open.
void UiContext::applyArtistStyle (const ArtistStyleRequest& request, const juce::String& styleId)
{
    const auto& table = artistStyleTable();
    const ArtistStyle* style = nullptr;
    for (const auto& row : table)
        if (row.styleId == styleId)
            style = &row;
    // An id without a row is treated as pop. The pointer stays null only if the table has no pop
    // row, which the assertion below guards against.
    if (style == nullptr)
        for (const auto& row : table)
            if (row.styleId == "pop")
                style = &row;
    jassert (style != nullptr);

    juce::String base (defaultArtistBasePreset);
    bool chosen = false;
    // The outer loop runs over the candidates, so the table's order of preference decides and not
    // the browser's. If none is listed there, the default base remains.
    for (const auto& candidate : style->candidates)
    {
        for (const auto& entry : host::browserPresetEntries())
            if (entry.id == candidate)
            {
                base = candidate;
                chosen = true;
                break;
            }
        if (chosen)
            break;
    }

    const auto reply = "All right, I built a preset that sounds like " + request.displayName + ".";
    auto* host = processor.getChainHost();
    // The loader is passed just the id; the reply and the label are left on the host around the
    // call. Both are cleared whether or not it succeeds, so they cannot stick to a later load.
    host->loadReplyText = reply;
    host->nextPresetLabel = request.displayName;
    const bool loaded = host->presetLoader && host->presetLoader (base);
    host->loadReplyText.clear();
    host->nextPresetLabel.clear();

    if (loaded)
    {
        // Settings go on after the load, since the base preset would otherwise overwrite them. A
        // key such as "verb|verb_mix" is split into the target "builtin:verb" and the parameter
        // "verb_mix".
        host->beginTurn ("Style it like " + request.displayName);
        // A setting the unit cannot take is skipped: the base preset is what matters.
        for (const auto& [key, value] : style->settings)
            host->callTool ("set_param", host::makeVarObject ({ { "target", "builtin:" + key.upToFirstOccurrenceOf ("|", false, false) },
                                                                { "param", key.fromFirstOccurrenceOf ("|", false, false) },
                                                                { "value", value } }));
        host->endTurn (reply);
        // Remembered so that a following style request in handleArtistPhrase draws something else.
        host->lastPresetId = base;
    }

    host::logHostEvent ("robot artist build: " + dryfixwords::quotedClause (request.clause) + " -> " + request.displayName + " (" + style->styleId
                        + ", base " + base + ")");
    logTurn (processor.getTextPipeline(), request.clause, loaded ? reply : juce::String (dryfixwords::buildFailedReply), ! loaded);
    pendingProposal.clear();

    // The model's answer may arrive after the turn was closed or a newer one began. The preset has
    // then been loaded and logged, but finishing here would end someone else's turn, so that step
    // and the follow-up are skipped. A turn id of 0 counts as no turn.
    if (! (turnOpen && request.turnId != 0 && request.turnId == turnId))
        return;
    finishAssistant (request.turnId);
    // The rest of the sentence is submitted after a delay as a request of its own, and only on top
    // of a preset that did load.
    if (loaded && request.followUp.isNotEmpty())
        juce::Timer::callAfterDelay (followUpDelayMs, [this, token = alive, followUp = request.followUp]
        {
            // The delay can outlast the context, so the token is checked here too.
            if (token->load())
                submit (followUp);
        });
}

} // namespace zarvik::ui
