/*
 * Recognises clauses that ask for a random preset or for a different one, draws a preset and a
 * reply phrase, and has the host load the preset. The request tests fold the clause with
 * normalizeWords and check it against the lists of randomPresetWords. randomPresetCandidates
 * filters the catalogue ids; loadRandomPreset leaves out recent picks, hands the drawn id to the
 * host's loader and closes the turn, and applyAfterPresetLoad then writes the changes the user
 * asked for. The draw source and the last phrase index are shared by the whole process, while the
 * recent picks are kept by the UiContext.
 */
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include "ai/RackChainHost.h"
#include "host/HostEventLog.h"
#include "presets/ArtistPresets.h"
#include "presets/BasicPresets.h"
#include "processor/ZarvikProcessor.h"

#include <algorithm>
#include <utility>

namespace zarvik::ui
{

namespace randomrequestwords
{
// Hands out a reference to one function-local object, so setConversationDrawSource and
// resetConversationDraws change in place what drawConversationOutcome reads. An empty function
// means the system generator. As a local static it is built on the first call, whatever the
// start-up order of other files.
std::function<int (int)>& conversationDrawSource()
{
    static std::function<int (int)> source;
    return source;
}

/** The index pickPhrase returned last, shared by every list for the life of the process. */
int lastPhraseIndex = -1;

// Compares whole words exactly, case included, so the word must already be folded. "presets" is
// not found through "preset" and needs its own entry.
bool isListedWord (const UnitWordList& list, const juce::String& word)
{
    for (const auto* entry : list)
        if (word == entry)
            return true;
    return false;
}

// Second sentence of a reply that has already opened with "Here's one with ...", so an entry here
// should not announce the preset again.
const juce::StringArray withTextPhrases { "Let me know how that sounds.", "How does this sound?", "Does this sound all right?" };
const juce::StringArray adlibPhrases { "Here's an adlib one. How's that?", "Try this on your adlibs.", "Adlib preset. How's it sound?" };
const juce::StringArray vocalPhrases { "Let me know how that sounds.", "How does this sound?", "Does this sound good?", "How's that?",
                                       "Try this one." };

/** The most recent draws kept out of the pool: half the candidates, at least one, at most twelve. */
int recentLimit (int candidates)
{
    // Integer halving: 1 candidate gives 0, raised to 1; 9 give 4; 40 give 20, cut to 12. From two
    // candidates on, the limit stays below their number, so something is left to draw. A single
    // candidate does end up recent, and loadRandomPreset then falls back to the full list.
    return std::min (12, std::max (1, candidates / 2));
}
} // namespace randomrequestwords

// Entries must be written the way normalizeWords leaves a clause, in lower case and without
// apostrophes. That is why "don't like it" stands here as " dont like it"; with the apostrophe it
// would never match.
const RandomPresetWords& randomPresetWords()
{
    static const RandomPresetWords words = []
    {
        RandomPresetWords w;
        w.adlib = { " adlib", " ad lib", " adlibs", " ad libs", " adlibbing" };
        // A request needs at least one of these, but each of its words must also be in the filler
        // list, which is checked first. A new action word therefore has to be added to both lists.
        w.action = { "make",  "build", "create", "give", "gimme", "cook",   "design", "generate", "whip", "random",
                     "craft", "get",   "new",    "another", "throw", "pick", "come",  "load",     "pull", "put",
                     "find",  "choose", "select", "show", "use",   "start", "set",   "bring",    "roll" };
        // The complete vocabulary of a random request. One word outside it, such as "dark" in
        // "give me a dark preset", makes isRandomPresetRequest answer no.
        w.filler = {
            "make",  "me",      "a",       "an",     "the",       "new",      "vocal",   "vocals", "voice",  "preset", "presets",  "chain",
            "give",  "build",   "create",  "random", "some",      "please",   "can",     "you",    "could",  "would",  "will",     "for",
            "us",    "just",    "quick",   "quickly", "hey",      "rack",     "yo",      "cook",   "up",     "design", "generate", "gimme",
            "i",     "want",    "need",    "lets",   "let",       "get",      "whip",    "another", "different", "one", "surprise", "try",
            "something", "adlib", "adlibs", "ad",    "lib",       "libs",     "cool",    "fresh",  "dope",   "nice",   "good",     "sick",
            "fire",  "crazy",   "craft",   "throw",  "together",  "pick",     "come",    "with",   "my",     "to",     "of",       "it",
            "so",    "now",     "real",    "really", "okay",      "ok",       "alright", "yeah",   "yea",    "bro",    "man",      "maybe",
            "like",  "lead",    "main",    "kind",   "any",       "type",     "load",    "pull",   "put",    "on",     "find",     "choose",
            "select", "show",   "use",     "start",  "set",       "bring",    "roll",    "dice",   "at",     "few",
        };
        // The bare " another " and " next " match a great many clauses, so the exclusions below do
        // the narrowing: "another reverb" matches here and is then refused by " reverb".
        w.anotherOne = { " another one ",  " another preset", " try another", " different one", " different preset",
                         " something else", " change it ",    " change it up", " change that ",   " change the preset",
                         " change the whole", " switch it up", " try again ",  " next one ",      " new one ",
                         " dont like it",  " dont like that", " not feeling it", " not feeling that", " give me another",
                         " another ",      " next ",          " again " };
        w.anotherOneExclusions = { " reverb", " delay", " echo", " chorus", " eq ", " compressor", " tune", " beat", " key " };
        w.somethingElse = { " something else",   " something different", " try something",   " different preset",
                            " another preset",   " different sound",     " different vibe",  " change it up",
                            " switch it up",     " mix it up",           " shake it up",     " roll the dice",
                            " dealers choice",   " your choice",         " you pick",        " you choose",
                            " surprise me",      " try a different one", " try another one", " try another preset",
                            " give me something", " show me something", " do something else", " not feeling it",
                            " not feeling this", " not feeling that",    " dont like it",    " dont like this",
                            " dont like that",   " i hate it",           " i hate this",     " try again " };
        // "try something with the tape" holds " try something", but " tape" refuses it, as the
        // clause is about one unit and not the whole preset. Entries closed by a blank match whole
        // words only: " air " leaves "airy" alone.
        w.somethingElseExclusions = { " reverb", " delay",   " echo",   " chorus",   " eq ",    " compressor", " compression",
                                      " tune",   " beat",    " key ",   " 4000",     " ssl",    " channel strip", " 1176",
                                      " 1073",   " la2a",    " la 2a",  " pro q",    " distress", " doubler",   " demon",
                                      " ghost",  " lumen",   " limiter", " clip",    " de esser", " air ",      " tape",
                                      " knob",   " setting", " plugin", " module",   " voices", " 224",        " 201" };
        return w;
    }();
    return words;
}

//==============================================================================
juce::String normalizeWords (const juce::String& text)
{
    // The straight apostrophe and the curly one (U+2019) are deleted, not turned into blanks, so
    // "don't" becomes the single word "dont" in either spelling.
    auto t = text.toLowerCase().removeCharacters (juce::String ("'") + juce::String::charToString ((juce::juce_wchar) 0x2019));
    // Each mark becomes one blank and runs of blanks are kept: "Ad-lib, please!" ends up as " ad
    // lib  please  ". A two-word entry therefore matches only where exactly one blank separates
    // the words.
    for (const char c : { '-', ',', '.', '!', '?', ';', ':', '"' })
        t = t.replaceCharacter ((juce::juce_wchar) c, ' ');
    return " " + t + " ";
}

// After the "surprise me" shortcut, the clause must name a preset or chain, consist of filler
// words alone and hold an action word. "Give me a new preset" passes through "give" and "new";
// "the preset" is all filler without an action and fails.
bool isRandomPresetRequest (const juce::String& clause, bool& adlib)
{
    const auto& w = randomPresetWords();
    const auto s = normalizeWords (clause);
    // Written ahead of every return, so the caller's flag is set even when the answer is no.
    adlib = host::containsAnyPhrase (s, w.adlib);
    if (s.contains (" surprise me "))
        return true;
    if (! s.contains (" preset") && ! s.contains (" chain "))
        return false;

    bool action = false;
    for (const auto& word : juce::StringArray::fromTokens (s, " ", ""))
    {
        // Splitting at single blanks yields empty tokens for the padding and for doubled blanks.
        // If they were not skipped, they would miss the filler list and refuse the clause.
        if (word.isEmpty())
            continue;
        // "like" is in the filler list but refuses the clause here: "make me a preset like ..."
        // names a model to follow and does not leave the choice open.
        if (word == "like" || ! randomrequestwords::isListedWord (w.filler, word))
            return false;
        action = action || randomrequestwords::isListedWord (w.action, word);
    }
    return action;
}

bool isAnotherOneRequest (const juce::String& clause)
{
    const auto& w = randomPresetWords();
    const auto s = normalizeWords (clause);
    // One exclusion anywhere in the clause outweighs any match: "try again with more delay" is
    // refused.
    return host::containsAnyPhrase (s, w.anotherOne) && ! host::containsAnyPhrase (s, w.anotherOneExclusions);
}

bool isSomethingElseRequest (const juce::String& clause)
{
    const auto& w = randomPresetWords();
    const auto s = normalizeWords (clause);
    return host::containsAnyPhrase (s, w.somethingElse) && ! host::containsAnyPhrase (s, w.somethingElseExclusions);
}

void setConversationDrawSource (std::function<int (int count)> source)
{
    randomrequestwords::conversationDrawSource() = std::move (source);
}

// The recent presets are not touched, because the UiContext keeps them and they are not part of
// this shared state.
void resetConversationDraws()
{
    randomrequestwords::conversationDrawSource() = nullptr;
    randomrequestwords::lastPhraseIndex = -1;
}

int drawConversationOutcome (int count)
{
    // With one outcome or none the source is not asked, so a scripted sequence does not advance.
    // This also keeps zero and negative bounds away from nextInt.
    if (count <= 1)
        return 0;
    const auto& source = randomrequestwords::conversationDrawSource();
    const int drawn = source ? source (count) : juce::Random::getSystemRandom().nextInt (count);
    // Holds a set source to the range: for a count of 5, an answer of 7 becomes 4 and -1 becomes
    // 0. Callers can index with the result as long as their list is not empty.
    return juce::jlimit (0, count - 1, drawn);
}

juce::String pickPhrase (const juce::StringArray& phrases)
{
    const int n = phrases.size();
    if (n == 0)
        return {};
    int i = drawConversationOutcome (n);
    // A repeated index moves on by one and wraps: with three phrases, last index 2 and draw 2, the
    // result is 0. The last index may come from another list, so the same position is avoided
    // across lists too. A single phrase can still repeat, since (0 + 1) % 1 is 0.
    if (i == randomrequestwords::lastPhraseIndex)
        i = (i + 1) % n;
    randomrequestwords::lastPhraseIndex = i;
    return phrases[i];
}

//==============================================================================
juce::StringArray randomPresetCandidates (const juce::StringArray& catalogueIds, const juce::StringArray& basicIds, bool adlib)
{
    juce::StringArray candidates;
    for (const auto& id : catalogueIds)
    {
        if (id.contains ("template"))
            continue;
        // With `adlib` an id must hold "~adlib-"; without it, any "~" rules the id out. So "x"
        // counts as a plain id, "x~adlib-1" as an adlib one, and "x~other" as neither.
        if (adlib ? ! id.contains ("~adlib-") : id.contains ("~"))
            continue;
        candidates.add (id);
    }
    // Here a plain "adlib" in the id decides, and "double" drops the id for both kinds. These
    // tests are case-sensitive.
    for (const auto& id : basicIds)
        if (id.contains ("adlib") == adlib && ! id.contains ("double"))
            candidates.add (id);
    return candidates;
}

juce::StringArray builtinRandomPresetCandidates (bool adlib)
{
    juce::StringArray catalogueIds, basicIds;
    for (int i = 0; i < artistPresetCount(); ++i)
        catalogueIds.add (artistPresetAt (i).id);
    for (const auto& preset : basicPresetCatalog())
        basicIds.add (preset.id);
    return randomPresetCandidates (catalogueIds, basicIds, adlib);
}

// Returns false before changing anything when there is no loader or no candidate. Otherwise it
// prepares the label, reply and follow-up step in the host before calling the loader, and logs and
// finishes the turn only after success. After a failed load the turn has not been finished here,
// but the pick stays in the recent list.
bool UiContext::loadRandomPreset (const juce::String& utterance, bool adlib, std::uint32_t turn, const std::vector<ParamValue>& overrides,
                                  const juce::String& withText, const juce::StringArray& kindsOff)
{
    using namespace randomrequestwords;
    auto* host = processor.getChainHost();
    if (host == nullptr || ! host->presetLoader)
        return false;

    const auto candidates = randomPresetSource ? randomPresetSource (adlib) : juce::StringArray();
    juce::StringArray pool;
    for (const auto& id : candidates)
        if (! recentRandomPresets.contains (id))
            pool.add (id);
    // Every candidate is recent, as with a single one after its first use, so a repeat is allowed
    // instead of giving up.
    if (pool.isEmpty())
        pool = candidates;
    if (pool.isEmpty())
        return false;

    // The preset is drawn before the reply phrase, so a scripted source gets the two requests in
    // that order.
    const auto pick = pool[drawConversationOutcome (pool.size())];
    recentRandomPresets.add (pick);
    // New picks join at the end and the oldest leave from the front. With 10 candidates the limit
    // is 5, so a preset can return once five others have followed it. Adlib and vocal picks share
    // this list, while the limit follows the current kind's candidates.
    while (recentRandomPresets.size() > recentLimit (candidates.size()))
        recentRandomPresets.remove (0);

    const auto reply = withText.isNotEmpty() ? "Here's one with " + withText + ". " + pickPhrase (withTextPhrases)
                                             : pickPhrase (adlib ? adlibPhrases : vocalPhrases);

    host->nextPresetLabel = adlib ? "Adlib preset" : "Vocal preset";
    host->loadReplyText = reply;
    processor.replaceConfirmed = true;
    // Reset before the loader runs, so that a true value afterwards belongs to this load and not
    // to an earlier one.
    host->presetLoadPending = false;
    // Drops a step left over from an earlier load, which could otherwise change this preset.
    host->afterPresetLoad = nullptr;
    if (! overrides.empty() || ! kindsOff.isEmpty())
    {
        // The step may run from the editor's queued load, after this context has gone.
        host->afterPresetLoad = [&owner = processor, token = alive, overrides, kindsOff, utterance, withText]
        {
            // The lambda does not capture `this`: it works on copies, the processor reference and
            // the shared flag. applyAfterPresetLoad must therefore stay static.
            if (token->load())
                applyAfterPresetLoad (owner, overrides, kindsOff, utterance, withText);
        };
    }

    const bool loaded = host->presetLoader (pick);
    host->nextPresetLabel.clear();
    host->loadReplyText.clear();

    if (! loaded)
    {
        // The step belongs to the preset that failed to load; left in the host, it could be
        // applied to a later one.
        host->afterPresetLoad = nullptr;
        return false;
    }

    host->lastPresetId = pick;
    // Not pending means the load finished inside the call, so the step runs now. The exchange
    // empties the host's slot first, so the step runs once at most. While the load is pending, the
    // step stays in the host for the queued load.
    if (! host->presetLoadPending)
        if (auto step = std::exchange (host->afterPresetLoad, nullptr))
            step();

    host::logHostEvent ("robot random preset: \"" + utterance + "\" -> " + pick + (withText.isNotEmpty() ? " + " + withText : juce::String()));
    logTurn (processor.getTextPipeline(), utterance, reply, true);
    pendingProposal.clear();
    finishAssistant (turn);
    lastTurnWasRandom.thisTurn = true;
    lastTurnWasRandom.adlib = adlib;
    return true;
}

// The order matters: units return to the rack, then the values are written, and the kinds are
// turned off last, in a chain-host turn of their own. For an override "reverb_on" of 1.0, dropping
// three characters gives the unit key "reverb"; a value below 0.5 leaves the rack list alone.
void UiContext::applyAfterPresetLoad (ZarvikProcessor& owner, const std::vector<ParamValue>& overrides, const juce::StringArray& kindsOff,
                                      const juce::String& utterance, const juce::String& withText)
{
    // Switching a unit on also puts it back into the rack.
    for (const auto& [id, value] : overrides)
        if (id.endsWith ("_on") && value >= 0.5f && owner.getRemovedModules().contains (id.dropLastCharacters (3)))
            owner.setModuleRemoved (id.dropLastCharacters (3), false);

    owner.getIntent().applyParameterValues (overrides);

    if (kindsOff.isEmpty())
        return;
    auto* host = owner.getChainHost();
    host->beginTurn (utterance);
    host->turnOffKinds (kindsOff);
    host->endTurn ("Took out " + withText + ".");
}

} // namespace zarvik::ui
