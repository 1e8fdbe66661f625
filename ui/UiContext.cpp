/*
 * Turns an utterance into a queue of clauses run one turn at a time, then merges their replies
 * into one. submit takes off a key phrase, cuts the clauses and starts the first; runNextClause
 * goes on until a turn stays busy, and finishAssistant resumes the queue through the message loop.
 * The turn id, with turnOpen, decides whether a completion still counts. A snapshot of parameter
 * values at the start of a turn is compared at its end to record edits. Alongside, a timer expires
 * stale turns and compares a parameter cache with the live values, so that listeners hear of
 * changes made elsewhere.
 */
#include "ui/UiContext.h"

#include "ai/StyleCatalogue.h"
#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace zarvik::ui
{

namespace uicontextsplit
{
/** Most clauses one utterance is cut into; the last one takes whatever is left, so a runaway
    utterance cannot queue thousands of turns. */
constexpr int maxClauses = 24;

/** Enough text after a separator to hold every optional lead-in and the longest verb. */
constexpr int verbWindow = 64;

// Each mark becomes one blank instead of being removed, so positions stay the same and a phrase
// test such as " load " also matches next to a comma.
juce::String blankedPunctuation (const juce::String& text, const char* marks)
{
    auto out = text;
    for (const char* m = marks; *m != 0; ++m)
        out = out.replaceCharacter ((juce::juce_wchar) *m, ' ');
    return out;
}

/** The verb a clause after a separator would start with: lead-ins dropped, trailing marks cut. */
juce::String firstWordAfter (const juce::String& rest, int from)
{
    const int length = rest.length();
    while (from < length && juce::CharacterFunctions::isWhitespace (rest[from]))
        ++from;
    // Each lead-in is tried once, in list order, on what the previous ones left: "please also
    // boost it" loses "please ", then "also ", and gives "boost".
    auto after = rest.substring (from, from + verbWindow).toLowerCase();
    for (const char* lead : { "please ", "also ", "can you ", "could you ", "then " })
        if (after.startsWith (lead))
            after = after.substring ((int) std::strlen (lead));
    // Without a blank the whole remainder is the word, so a clause ending in "boost!" still gives
    // "boost".
    return after.upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (",.!?");
}
} // namespace uicontextsplit

//==============================================================================
std::unique_ptr<UiContext> UiContext::create (ZarvikProcessor& processor)
{
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return std::unique_ptr<UiContext> (new UiContext (processor));
}

UiContext::UiContext (ZarvikProcessor& p)
    : styleModel (p.getLocalModel()),
      processor (p)
{
    const auto& specs = paramSpecs();
    // The cache starts at zero, so the first refresh counts each parameter whose real value is not
    // zero as moved. Values and parameter pointers share the index of the table row, so both
    // vectors must be filled in the same order.
    paramCache.assign (specs.size(), 0.0f);
    cachedParameters.reserve (specs.size());
    for (const auto& spec : specs)
        cachedParameters.push_back (processor.getHistory().parameterFor (spec.id));
    refreshParamCache();

    startTimerHz (timerHz);

    // The hook lives in the pipeline, which belongs to the processor and not to this context. It
    // therefore holds its own share of the alive flag and tests that before touching any member.
    processor.getTextPipeline().getVoiceRules().loadPresetById = [this, token = alive] (const juce::String& id)
    {
        return token->load() && loadPresetForVoiceRules (id);
    };
}

UiContext::~UiContext()
{
    // The flag drops first, so a callback already posted to the message loop finds it false and
    // leaves the destroyed object alone.
    alive->store (false);
    processor.getTextPipeline().getVoiceRules().loadPresetById = nullptr;
    stopTimer();
}

bool UiContext::loadPresetForVoiceRules (const juce::String& id)
{
    auto* host = processor.getChainHost();
    if (! host->presetLoader)
        return false;
    // Only ids from these three families reach the loader; any other id is refused before any
    // state changes.
    if (! (id.startsWith ("store.") || id.startsWith ("artist.") || id.startsWith ("basics.")))
        return false;

    // Raised before the loader is called, so that it is already set while the load runs.
    processor.replaceConfirmed = true;
    if (! host->presetLoader (id))
        return false;
    host->lastPresetId = id;
    return true;
}

//==============================================================================
void UiContext::submit (const juce::String& text)
{
    if (text.trim().isEmpty())
        return;

    // "Load the warm preset in F# minor" leaves "load the warm preset" here, with "F#" and "minor"
    // kept until the queue is done. An utterance without a key clears both, so an earlier key
    // cannot carry over.
    juce::String working = text, rest, root, scale;
    if (splitPresetKey (text, rest, root, scale))
    {
        working = rest;
        keyRoot = root;
        keyScale = scale;
    }
    else
    {
        keyRoot.clear();
        keyScale.clear();
    }

    auto clauses = splitClauses (working);
    if (clauses.isEmpty())
        clauses.add (working);

    // The mark must be taken before the first clause runs, since replies recorded after it are the
    // ones to be combined. A single clause with a key also counts as multi-part, because the key
    // still has to be set at the end.
    historyMark = processor.getTextPipeline().getTurnsRecorded();
    multiPart = clauses.size() > 1 || keyRoot.isNotEmpty();

    // Replaces whatever was still queued from an earlier utterance. The first clause leaves the
    // queue before it starts, so that runNextClause cannot pick it up again.
    clauseQueue = clauses;
    const auto first = clauseQueue[0];
    clauseQueue.remove (0);
    sayOne (first);
    runNextClause();
}

void UiContext::runNextClause()
{
    // A clause that ends its turn at once leaves busy false and the loop goes on; one that waits
    // for an answer stops it until finishAssistant posts the next call.
    while (! busy && ! clauseQueue.isEmpty())
    {
        const auto next = clauseQueue[0];
        clauseQueue.remove (0);
        sayOne (next);
    }

    if (! clauseQueue.isEmpty() || busy || ! multiPart)
        return;

    // Lowered before the summary is built, so a further posted call returns above and the replies
    // are combined just once.
    multiPart = false;
    auto& pipeline = processor.getTextPipeline();
    juce::String combined;
    const auto append = [&combined] (const juce::String& reply)
    {
        const auto trimmed = reply.trim();
        // A reply already contained in the combined text is skipped, so two clauses that both
        // answer "Done." say it once.
        if (trimmed.isEmpty() || combined.contains (trimmed))
            return;
        if (combined.isNotEmpty())
            combined << " ";
        combined << trimmed;
    };

    const auto& history = pipeline.getHistory();
    const auto recorded = pipeline.getTurnsRecorded();
    // The inner min keeps the unsigned subtraction from wrapping, and the outer one limits the
    // count to the turns still held. With a mark of 10, 13 recorded and 50 held, fresh is 3 and
    // the loop reads entries 47 to 49.
    const auto fresh = (size_t) std::min<std::uint64_t> (recorded - std::min (recorded, historyMark), history.size());
    for (size_t i = history.size() - fresh; i < history.size(); ++i)
        append (history[i].reply);

    // The key is set after all clauses have run, so it is applied on top of a preset that one of
    // them loaded, and as a host turn of its own.
    if (keyRoot.isNotEmpty())
    {
        auto* host = processor.getChainHost();
        host->beginTurn ("key " + keyRoot + " " + keyScale);
        const auto result = host->setKey (keyRoot, keyScale, {});
        const auto sentence = "In " + keyRoot + " " + keyScale + ".";
        host->endTurn (sentence);
        // A result that is no object, or that carries an "error" property, adds nothing to the
        // combined reply.
        const auto* object = result.getDynamicObject();
        if (object != nullptr && ! object->hasProperty ("error"))
            append (sentence);
        keyRoot.clear();
        keyScale.clear();
    }

    // Without a turn recorded since the mark, the newest reply belongs to an earlier utterance and
    // must not be overwritten.
    if (combined.isNotEmpty() && recorded > historyMark)
        pipeline.setNewestReply (combined);

    refreshParamCache();
    sendChangeMessage();
}

bool UiContext::finishAssistant (std::uint32_t id)
{
    // Id 0 is the value before any turn, so it is refused outright. A repeated completion fails on
    // turnOpen, and one for an older turn fails on the id.
    if (! turnOpen || id == 0 || id != turnId)
        return false;

    turnOpen = false;
    busy = false;
    recordTurnChanges();
    refreshParamCache();
    sendChangeMessage();

    // Posted instead of called directly, so that the caller finishing this turn unwinds before the
    // next clause opens another. The context may be gone by then, hence the token.
    if (multiPart)
        juce::MessageManager::callAsync ([this, token = alive]
        {
            if (token->load())
                runNextClause();
        });
    return true;
}

void UiContext::abandonTurn()
{
    // Moving the id on makes a late completion with the old id fail in finishAssistant, even when
    // another turn is open by then.
    ++turnId;
    turnOpen = false;
    queuedAgentRequest.clear();
    busy = false;
    changed = true;
}

void UiContext::cancelTurn()
{
    abandonTurn();
}

bool UiContext::expireStaleTurn (double nowMs)
{
    // A turn open for exactly turnLimitMs already expires. nowMs and turnStartMs must come from
    // the same clock for the difference to mean anything.
    if (! turnOpen || nowMs - turnStartMs < turnLimitMs)
        return false;
    abandonTurn();
    sendChangeMessage();
    return true;
}

void UiContext::timerCallback()
{
    // Runs about every 50 ms at 20 Hz, which bounds how late an expired turn or a parameter moved
    // from outside is noticed.
    expireStaleTurn (clock());
    refreshParamCache();
}

bool UiContext::takeChanged()
{
    return std::exchange (changed, false);
}

void UiContext::showUnit (const juce::String& unitKey)
{
    // An empty key selects view code 6 but keeps the unit shown last.
    viewCode = unitKey == "comp" ? 5 : unitKey == "pitch" ? 2 : 6;
    if (unitKey.isNotEmpty())
        viewUnit = unitKey;
    sendChangeMessage();
}

void UiContext::logTurn (ai::TextPipeline& pipeline, const juce::String& utterance, const juce::String& reply, bool followsReply)
{
    ai::TextPipeline::Turn turn;
    turn.text = utterance;
    turn.reply = reply;
    turn.kind = 1;
    turn.ok = true;
    turn.success = followsReply;
    pipeline.appendTurn (turn);
}

//==============================================================================
void UiContext::snapshotTurnStart (const juce::String& clause)
{
    turnSnapshot.clear();
    // Stores real values, not normalised ones, with the same conversion recordTurnChanges uses, so
    // the two can be compared directly.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            turnSnapshot[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    turnUtterance = clause;
    assistantTurnMark = processor.getChainHost()->getTurnCounter();
}

void UiContext::recordTurnChanges()
{
    // A mark of -1 means no snapshot is pending. It is reset below, so one snapshot is recorded at
    // most once.
    if (assistantTurnMark < 0)
        return;

    auto* host = processor.getChainHost();
    // A moved counter means the host has recorded a turn since the snapshot; listing the same
    // edits again would enter them twice.
    const bool hostRecorded = host->getTurnCounter() != assistantTurnMark;
    assistantTurnMark = -1;

    std::vector<ParamChange> changes;
    if (! hostRecorded)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr)
                continue;
            const auto found = turnSnapshot.find (ranged->getParameterID());
            if (found == turnSnapshot.end())
                continue;
            const auto now = ranged->convertFrom0to1 (ranged->getValue());
            if (std::abs (now - found->second) > 1.0e-6f)
                changes.push_back ({ found->first, found->second, now });
        }
    }
    turnSnapshot.clear();

    if (! changes.empty())
    {
        // Takes the reply of the newest pipeline turn, so the clause's own turn has to be logged
        // before finishAssistant is called.
        const auto& history = processor.getTextPipeline().getHistory();
        host->recordFinishedTurn (turnUtterance, history.empty() ? juce::String() : history.back().reply, std::move (changes));
    }
}

//==============================================================================
bool UiContext::splitPresetKey (const juce::String& text, juce::String& rest, juce::String& root, juce::String& scale)
{
    // Without one of these anchors the text is no preset request and stays whole. The added blanks
    // let an anchor match at either end; " preset" and " chain" have no closing blank, so plurals
    // match too.
    const auto padded = " " + uicontextsplit::blankedPunctuation (text.toLowerCase(), ",.!?") + " ";
    bool anchored = false;
    for (const char* anchor : { " preset", " sound like ", " load ", " make me ", " chain", " give me ", " switch to ", " pull up " })
        anchored = anchored || padded.contains (anchor);
    if (! anchored)
        return false;

    auto words = juce::StringArray::fromTokens (padded, " ", "");
    words.removeEmptyStrings();
    const int n = words.size();
    if (n < 2)
        return false;

    for (int i = 0; i <= n - 2; ++i)
    {
        int j = 0;
        if (words[i] == "in")
            j = i + 1;
        else if (words[i] == "of" && i > 0 && words[i - 1] == "key")
            j = i + 1;
        else
            continue;

        // For "in the key of g", i stands on "in" and k skips three words to "g". The loop bound
        // keeps words[j] in range, but k can pass the end and is checked.
        int k = j;
        if (words[j] == "the" && j + 2 < n && words[j + 1] == "key" && words[j + 2] == "of")
            k = j + 3;
        if (k >= n)
            continue;

        const auto& note = words[k];
        // Accepts a letter from a to g with an optional accidental and minor sign: "ebm" has the
        // tail "bm" and reads as E flat minor, while a word such as "bed" is turned down.
        const auto tail = note.substring (1);
        if (note.length() < 1 || note.length() > 3 || ! juce::String ("abcdefg").containsChar (note[0])
            || ! juce::StringArray { "", "#", "b", "m", "#m", "bm" }.contains (tail))
            continue;

        juce::String accidental = tail.startsWithChar ('#') ? "#" : tail.startsWithChar ('b') ? "b" : "";
        int m = k + 1;
        // A spoken accidental replaces a written one and moves m past it; from here on, m is the
        // first word after the key phrase.
        if (m < n && (words[m] == "sharp" || words[m] == "flat"))
        {
            accidental = words[m] == "sharp" ? "#" : "b";
            m = k + 2;
        }

        // A scale word after the note overrides the "m" suffix. Only its first three letters
        // count, so "min" and "minor" are the same.
        juce::String scaleWord = note.endsWithChar ('m') ? "minor" : "";
        if (m < n && (words[m].startsWith ("min") || words[m].startsWith ("maj")))
        {
            scaleWord = words[m].startsWith ("min") ? "minor" : "major";
            ++m;
        }

        // "in b" alone is too likely a word of the request itself.
        if (scaleWord.isEmpty() && k == i + 1 && words[i] == "in" && (m >= n || words[m] != "key"))
            continue;

        if (m < n && words[m] == "key")
            ++m;

        root = note.substring (0, 1).toUpperCase() + accidental;
        scale = scaleWord.isEmpty() ? juce::String ("major") : scaleWord;

        // The "of" form starts at "key", or at a "the" before it. In "load a preset key of d
        // minor", s is 3 and m is 7, which leaves "load a preset".
        int s = words[i] == "of" ? i - 1 : i;
        if (s > 0 && words[s - 1] == "the" && words[s] == "key")
            --s;

        // The remainder is rebuilt from the blanked lower-case words, so it has no commas left and
        // splitClauses can cut it only at "and" or "then".
        juce::StringArray kept;
        for (int w = 0; w < n; ++w)
            if (w < s || w >= m)
                kept.add (words[w]);
        rest = kept.joinIntoString (" ");
        return true;
    }
    return false;
}

juce::StringArray UiContext::splitClauses (const juce::String& text)
{
    // Longer separators stand before the shorter ones that begin the same way. At equal positions
    // the first listed wins, so "and then" is removed whole instead of leaving "then" at the head
    // of the next clause.
    static const char* const separators[] = { " and then ", ", then ", ", and ", " then ", " and also ", " and ", ", " };
    const auto& verbs = clauseCommandVerbs();
    const auto& units = clauseUnitWords();

    juce::StringArray clauses;
    auto rest = text.trim();
    juce::String carried;

    while (rest.isNotEmpty())
    {
        int cut = -1, cutLength = 0;
        if (clauses.size() < uicontextsplit::maxClauses - 1)
        {
            const auto lower = rest.toLowerCase();
            for (const char* separator : separators)
            {
                const int length = (int) std::strlen (separator);
                // Occurrences not followed by a command verb are passed over, which keeps a phrase
                // like "warm and dark" in one piece. Over all separators the earliest cut wins.
                for (int p = lower.indexOf (separator); p >= 0; p = lower.indexOf (p + 1, separator))
                {
                    if (! verbs.contains (uicontextsplit::firstWordAfter (rest, p + length)))
                        continue;
                    if (p > 2 && (cut < 0 || p < cut))
                    {
                        cut = p;
                        cutLength = length;
                    }
                    break;
                }
            }
        }

        juce::String clause;
        if (cut < 0)
        {
            clause = rest;
            rest.clear();
        }
        else
        {
            clause = rest.substring (0, cut).trim();
            rest = rest.substring (cut + cutLength).trim();
        }

        // With "delay" carried, "turn it up" becomes "turn the delay up". The padding lets "it"
        // match at either end, and the blanks in the patterns keep words such as "with" intact.
        if (carried.isNotEmpty())
        {
            const auto named = " the " + carried + " ";
            clause = (" " + clause + " ").replace (" it ", named).replace (" it, ", named).replace (" it. ", named).trim();
        }

        // Done after the replacement, so a unit put in for "it" is carried onward. The unit named
        // last wins, a tie goes to the one listed first, and a clause naming none keeps the
        // earlier unit.
        const auto spaced = " " + uicontextsplit::blankedPunctuation (clause.toLowerCase(), ",.!?-") + " ";
        int furthest = -1;
        for (const auto& unit : units)
        {
            const int at = spaced.lastIndexOf (" " + unit + " ");
            if (at > furthest)
            {
                furthest = at;
                carried = unit;
            }
        }

        if (clause.isNotEmpty())
            clauses.add (clause);
    }
    return clauses;
}

//==============================================================================
double UiContext::paramValue (const juce::String& id) const
{
    const auto* parameter = processor.getHistory().parameterFor (id);
    if (parameter == nullptr)
        return 0.0;
    const auto& range = parameter->getNormalisableRange();
    return (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
}

void UiContext::refreshParamCache()
{
    bool moved = false;
    for (size_t i = 0; i < paramCache.size(); ++i)
    {
        const auto* parameter = cachedParameters[i];
        const float x = parameter == nullptr
                            ? 0.0f
                            : parameter->getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
        // The cached value moves only past the threshold, so a slow drift adds up against the old
        // value and is still noticed.
        if (std::abs (x - paramCache[i]) > 1.0e-6f)
        {
            paramCache[i] = x;
            moved = true;
        }
    }
    if (moved)
        sendChangeMessage();
}

void UiContext::setParameter (const juce::String& id, float value)
{
    const auto* spec = findParamSpec (id);
    if (spec == nullptr || ! std::isfinite (value) || processor.getHistory().parameterFor (id) == nullptr)
        return;

    const auto label = juce::String (spec->name) + " " + formatParamValue (*spec, value);
    processor.getIntent().setParameter (id, 0, label, value);
    if (! processor.presetLoading)
        processor.unsavedChanges = true;
    processor.getRequestEngine().noteParameterFocus (id);
    refreshParamCache();
}

void UiContext::setParameters (const std::vector<ParamValue>& values, const juce::String& label)
{
    // Invalid pairs are dropped before the intent is called; when none remain, no undo step is
    // made and the unsaved flag stays as it was.
    std::vector<ParamValue> accepted;
    for (const auto& pair : values)
        if (findParamSpec (pair.id) != nullptr && std::isfinite (pair.value) && processor.getHistory().parameterFor (pair.id) != nullptr)
            accepted.push_back (pair);
    if (accepted.empty())
        return;

    processor.getIntent().setParameters (accepted, 0, label);
    if (! processor.presetLoading)
        processor.unsavedChanges = true;
    for (const auto& pair : accepted)
        processor.getRequestEngine().noteParameterFocus (pair.id);
    refreshParamCache();
}

void UiContext::beginUndoGroup (const juce::String& label)
{
    processor.getHistory().beginGroup (label);
}

void UiContext::endUndoGroup()
{
    processor.getHistory().endGroup();
    refreshParamCache();
}

void UiContext::undo()
{
    processor.getRequestEngine().undo();
    refreshParamCache();
}

bool UiContext::applyStyle (const juce::String& styleId)
{
    const auto* style = ai::findStyle (styleId);
    if (style == nullptr)
        return false;
    processor.getIntent().applyStyle (*style, 0, 1.0f);
    refreshParamCache();
    return true;
}

void UiContext::absorbManualEdits()
{
    processor.getIntent().absorbManualEdits();
}

juce::String UiContext::currentPresetId() const
{
    // The returned copy is made while the lock is still held, so the id cannot change halfway
    // through under that lock.
    auto& intent = processor.getIntent();
    const juce::ScopedLock sl (intent.getLock());
    return intent.presetId;
}

juce::String UiContext::lastReply() const
{
    const auto& history = processor.getTextPipeline().getHistory();
    return history.empty() ? juce::String() : history.back().reply;
}

// Each getter asks the processor anew, so values from separate calls need not belong to the same
// reading.
float UiContext::tunerInputHz() const noexcept { return processor.getTunerReading().inputHz; }
int UiContext::tunerTargetMidi() const noexcept { return processor.getTunerReading().targetMidi; }
float UiContext::tunerCents() const noexcept { return processor.getTunerReading().cents; }
bool UiContext::tunerTracking() const noexcept { return processor.getTunerReading().tracking; }

} // namespace zarvik::ui
