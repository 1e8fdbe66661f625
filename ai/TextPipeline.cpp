/*
 * Takes a clause from submission to a finished turn in the history. A preset request is first
 * split by rewrite into a load command and an optional key command, which run one after the other
 * and end in one answer. Any other clause is offered to fastPath, and what that leaves goes to
 * modelPath on the pool, with execution back on the message thread. A clause that is not split
 * runs execute, then remember, then its continuation, so its history entry exists before the
 * caller hears of it. The shared alive flag tells late jobs and queued messages that the pipeline
 * is gone.
 */
#include "ai/TextPipeline.h"

#include "ai/PhraseParser.h"
#include "ai/UnitVocabulary.h"

#include <juce_events/juce_events.h>

namespace zarvik::ai
{
namespace
{
// The comparison is case-sensitive and the prefixes are lower case, so the text must be lowered
// first.
bool clauseStartsWithAny (const juce::String& text, std::initializer_list<const char*> prefixes)
{
    for (const auto* p : prefixes)
        if (text.startsWith (p))
            return true;
    return false;
}

// Asks the phrase layer itself, so a command built by rewrite is tested by the same reading the
// local route will give it.
bool readsAsPresetLoad (const juce::String& text)
{
    const auto match = PhraseParser::classify (text);
    return match.matched && (match.request.op == RequestOp::load_preset || match.request.op == RequestOp::apply_style);
}

/** "a", "c#" or "bb": a key letter, optionally sharp or flat. */
bool isRewriteKeyLetter (const juce::String& word)
{
    // Expects lower-case text. "bb" passes as the letter b with a flat, while "of" fails because o
    // is not among the letters.
    const juce::String letters ("abcdefg");
    if (word.length() == 1)
        return letters.containsChar (word[0]);
    return word.length() == 2 && letters.containsChar (word[0]) && (word[1] == '#' || word[1] == 'b');
}

/** The clause in lower case with punctuation and hyphens as spaces, single-spaced, one space
    at each end. */
juce::String paddedRewriteText (const juce::String& clause)
{
    // "Load the Trap-Soul preset!" becomes " load the trap soul preset ". The space at each end
    // lets a search for " in " match whole words, even at the edges.
    auto text = clause.toLowerCase();
    for (const auto c : juce::String (",.!?;:'-"))
        text = text.replaceCharacter (c, ' ');
    text = " " + text.trim() + " ";
    while (text.contains ("  "))
        text = text.replace ("  ", " ");
    return text;
}

/** The base text without the words around a preset's name ("hook me up with the big vocal
    preset" gives "big"). */
juce::String strippedPresetName (const juce::String& base)
{
    static const char* const fillers[] = { " yo ",    " ayy ",  " hey ",   " can you ", " could you ", " please ", " load ",
                                           " up ",    " me ",   " a ",     " the ",     " preset ",    " vocal ",  " pull ",
                                           " give ",  " put ",  " on ",    " throw ",   " switch ",    " to ",     " hook ",
                                           " set ",   " sound ", " like ", " some ",    " something ", " one " };
    auto text = " " + base + " ";
    // Neighbouring repeats share a space, so one replace pass over " a a " leaves an " a " behind;
    // the inner loop takes it out. Each pass shortens the text, so the loop ends.
    for (const auto* filler : fillers)
        while (text.contains (filler))
            text = text.replace (filler, " ");
    return text.trim();
}
} // namespace

//==============================================================================
TextPipeline::TextPipeline (RequestEngine* engine, ChainIntent* intent, CommandClient* client)
    : requestEngine (engine), chainIntent (intent), commandClient (client), voiceRules (*engine, *intent)
{
}

TextPipeline::~TextPipeline()
{
    // Must come before the cancel: a job woken by it then finds the flag false and posts nothing
    // to the message loop.
    alive->store (false);
    // The command server's exchange ends at once, so the running job returns well inside the
    // pool's wait; a job still running after it is left to end on its own.
    if (commandClient != nullptr)
        commandClient->cancel();
    // Waits here, while the members still exist, because a running job calls modelPath on this
    // object.
    pool.stop();
}

//==============================================================================
void TextPipeline::submit (const juce::String& clause, Callback callback)
{
    // The serial matters only to the inner stages, so this wrapper drops it and tolerates an empty
    // callback.
    submitClause (
        clause,
        [cb = std::move (callback)] (const Turn& turn, std::uint64_t)
        {
            if (cb)
                cb (turn);
        },
        true);
}

void TextPipeline::submitClause (const juce::String& clause, Continuation done, bool mayRewrite)
{
    // The halves of a rewritten clause are never rewritten again, so a rewrite cannot loop.
    if (mayRewrite)
    {
        if (const auto rewritten = rewrite (clause); rewritten.present)
        {
            submitRewritten (clause, rewritten, std::move (done));
            return;
        }
    }

    // Kind 0 also covers a follow-up word with nothing to repeat; its route carries a ready
    // question, and execute passes it through without calling the engine.
    auto route = fastPath (clause);
    if (route.kind == 0)
    {
        const auto turn = execute (clause, route);
        const auto serial = remember (turn);
        done (turn, serial);
        return;
    }

    // Only the pool step reads the context, and finding the route changes nothing it holds, so
    // it is built here rather than for every clause.
    const auto context = requestEngine->contextJson (contextOptions);
    // The flag is captured as a shared pointer, so it can still be read after the pipeline has
    // been destroyed. Clause and context are copied because this call returns before the job runs.
    pool.addJob ([this, clause, context, done = std::move (done), flag = alive] (const std::function<bool()>& shouldStop) mutable
    {
        if (! flag->load() || shouldStop())
            return;
        auto found = modelPath (clause, context);
        if (! flag->load())
            return;
        juce::MessageManager::callAsync ([this, clause, found = std::move (found), done = std::move (done), flag]
        {
            // The pipeline may have been destroyed between posting this message and its delivery,
            // so the flag is read before any member is touched.
            if (! flag->load())
                return;
            const auto turn = execute (clause, found);
            const auto serial = remember (turn);
            done (turn, serial);
        });
    });
}

void TextPipeline::submitRewritten (const juce::String& clause, const Rewrite& rewritten, Continuation done)
{
    // The second half is copied because the rewritten pair lives on submitClause's stack, and the
    // first half may finish after that call has returned.
    auto firstStage = [this, clause, second = rewritten.second, done = std::move (done), flag = alive] (const Turn& firstTurn, std::uint64_t firstSerial)
    {
        if (! flag->load())
            return;
        if (second.isEmpty())
        {
            // With no key command the caller should see one ordinary turn, so the user's own words
            // replace the load command both in the turn handed on and in its history entry. The
            // entry is looked up by serial, as it may have dropped off the front.
            auto turn = firstTurn;
            turn.text = clause;
            if (auto* entry = findBySerial (firstSerial))
                entry->text = clause;
            done (turn, firstSerial);
            return;
        }

        auto secondStage = [this, clause, firstReply = firstTurn.reply, done, flag] (const Turn& secondTurn, std::uint64_t serial)
        {
            if (! flag->load())
                return;
            // The joined turn keeps the second half's flags and counts; only reply and text are
            // replaced. It overwrites the second entry, while the first half's entry stays in the
            // history under its own command.
            auto joined = secondTurn;
            joined.reply = joinReplies (firstReply, secondTurn.reply);
            joined.text = clause;
            if (auto* entry = findBySerial (serial))
                *entry = joined;
            done (joined, serial);
        };
        submitClause (second, std::move (secondStage), false);
    };
    submitClause (rewritten.first, std::move (firstStage), false);
}

juce::String joinReplies (const juce::String& first, const juce::String& second)
{
    // "Preset loaded" and "Key set." give "Preset loaded. Key set."
    auto head = first.trim();
    if (head.isNotEmpty() && ! head.endsWithChar ('.') && ! head.endsWithChar ('!') && ! head.endsWithChar ('?'))
        head << ".";
    return head + " " + second.trim();
}

//==============================================================================
TextPipeline::Rewrite TextPipeline::rewrite (const juce::String& clause)
{
    const Rewrite none;

    // The phrase layer reads no longer sentence, so nothing in a pasted text can turn into a
    // preset load.
    if (clause.length() > PhraseParser::maxSentenceLength)
        return none;

    const auto lower = clause.trim().toLowerCase();
    if (lower.isEmpty() || lower.endsWithChar ('?'))
        return none;
    // Questions are left for the other routes. The trailing space in "how " keeps a word like
    // "howl" from counting as a question.
    if (clauseStartsWithAny (lower, { "which ", "what ", "whats ", "what's ", "how ", "why ", "where ", "who ", "tell me ", "show me ",
                                  "list ", "do i ", "can you tell", "help" }))
        return none;
    if (host::containsAny (lower, { "which preset", "what preset", "my presets", "presets do i", "help me" }))
        return none;

    const auto padded = paddedRewriteText (clause);

    auto base = padded;
    juce::String keyCommand;
    for (const auto* phrase : { " in the key of ", " in key of ", " in the key ", " in " })
    {
        const int at = padded.indexOf (phrase);
        if (at < 0)
            continue;
        const auto remainder = padded.substring (at + (int) strlen (phrase)).trim();
        const auto keyWord = remainder.upToFirstOccurrenceOf (" ", false, false);
        // The length limit keeps words after the key from being taken as part of it: "c minor and
        // turn the reverb up" has 30 characters and is refused, "c minor" has 7 and passes.
        if (isRewriteKeyLetter (keyWord) && (remainder.contains ("major") || remainder.contains ("minor")) && remainder.length() <= 24)
        {
            // "Load Mainstream in C minor" gives the key command "set the key to c minor" and
            // leaves "load mainstream" as the base.
            keyCommand = "set the key to " + remainder;
            base = padded.substring (0, at).trim();
            break;
        }
    }

    base = base.trim();
    const auto spaced = " " + base + " ";
    for (const auto* word : { "reset", "reload", "start over", "start fresh", "from scratch", "back to default", "back to the preset",
                              "original preset", "clean slate" })
        if (spaced.contains (" " + juce::String (word) + " "))
            return none;

    const auto hasLoadVerb = [] (const juce::String& text)
    { return host::containsAny (text, { "load", "pull up", "give me", "put on", "throw on", "switch to", "hook me up", "set me up" }); };
    if (! hasLoadVerb (base) && ! host::containsAny (base, { "sound like", "preset" }))
        return none;

    juce::String loadCommand;
    // The base is tried as it stands, then as "load" plus the stripped name. If neither reads as a
    // load, a base that speaks of a preset with a load verb or "sound like" falls back to
    // Mainstream.
    if (readsAsPresetLoad (base))
        loadCommand = base;
    else if (const auto name = strippedPresetName (base); name.isNotEmpty() && readsAsPresetLoad ("load " + name))
        loadCommand = "load " + name;
    else if (base.contains ("preset") && (base.contains ("sound like") || hasLoadVerb (base)))
        loadCommand = "load Mainstream";
    else
        return none;

    // Without a key, a clause that already reads as a load gains nothing from a rewrite and takes
    // the normal route. With a key it must still be split, or the key part would be lost.
    if (keyCommand.isEmpty() && (loadCommand.equalsIgnoreCase (clause.trim()) || readsAsPresetLoad (clause)))
        return none;

    Rewrite result;
    result.first = loadCommand;
    result.second = keyCommand;
    result.present = true;
    return result;
}

//==============================================================================
void TextPipeline::clearFollowUps()
{
    const std::lock_guard<std::mutex> l (lock);
    lastRequests.clear();
    lastPresetId.clear();
}

std::uint64_t TextPipeline::remember (const Turn& turn)
{
    // Only one follow-up memory should be live. A change made outside the voice rules clears
    // theirs, and execute clears lastRequests when a voice plan runs. Turns that changed nothing
    // leave both as they were.
    if (! turn.ruleId.startsWith ("voice:") && turn.ok && turn.changed)
    {
        // The voice rules' own follow-ups would now repeat something older than this change.
        voiceRules.lastModule = -1;
        voiceRules.lastRequests.clear();
        voiceRules.lastStepWasRequest = false;
        voiceRules.orderUndoPending = false;
        voiceRules.previousOrder.clear();

        juce::String presetId;
        {
            // The intent's lock is released before the pipeline's own is taken, so the two are
            // never held together here.
            const juce::ScopedLock sl (chainIntent->getLock());
            presetId = chainIntent->presetId;
        }

        const std::lock_guard<std::mutex> l (lock);
        lastRequests.clear();
        lastPresetId = presetId;
        for (auto request : turn.requests)
        {
            if (request.op == RequestOp::modify)
            {
                lastRequests.push_back (request);
            }
            else if (request.op == RequestOp::set && request.target == "curve_b1_freq")
            {
                // Repeating a set would give the same value again, so "more" needs a relative
                // step: the stored copy becomes a modify of "+40". Other operations are not kept,
                // so a follow-up after them asks which effect is meant.
                request.op = RequestOp::modify;
                request.amount = "+40";
                lastRequests.push_back (request);
            }
        }
    }

    appendTurn (turn);
    return historySerials.back();
}

void TextPipeline::appendTurn (const Turn& turn)
{
    history.push_back (turn);
    // Both vectors grow and shrink together, so an index into one fits the other. With a limit of
    // 200, the 201st turn pushes out serial 1.
    historySerials.push_back (nextSerial++);
    if ((int) history.size() > maxHistory)
    {
        history.erase (history.begin());
        historySerials.erase (historySerials.begin());
    }
}

TextPipeline::Turn* TextPipeline::findBySerial (std::uint64_t serial)
{
    // Searches from the newest end and gives null once the entry has dropped off. Use the pointer
    // at once, since the next append can move or erase entries.
    for (size_t i = historySerials.size(); i-- > 0;)
        if (historySerials[i] == serial)
            return &history[i];
    return nullptr;
}

} // namespace zarvik::ai
