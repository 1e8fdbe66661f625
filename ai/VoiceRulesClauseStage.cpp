/*
 * Turns one normalised utterance into a plan of actions. The text is cut into clauses, clauses
 * that lack an action or a module borrow one from a neighbour or from the last utterance, and each
 * clause then goes through a chain of parsers until one takes it. A parser answers with a kind: 0
 * for not taken, 1 for actions, 2 for a question. Planning reads the memory of the last module,
 * requests and template, while the actions change it later, when they run, so a plan has no effect
 * until it is executed.
 */
#include "ai/VoiceRulesPlanning.h"

#include "ai/PhraseParser.h"
#include "params/Rounding.h"
#include "presets/ArtistCatalog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace zarvik::ai
{

const ClauseWords& clauseWords()
{
    // Lists are bound to fields by position, so their order has to follow the declaration.
    // Lead-ins and prefixes end in a space, which makes a plain startsWith stop at a word
    // boundary: "no " does not match "not". In the suffix table the number is the length of the
    // text including its leading space, for example 13 for " vocal preset", and it is the count of
    // characters cut off the name.
    static const ClauseWords words {
        { "load up ", "load ", "switch to ", "sound like ", "make me sound like ", "make it sound like ", "pull up ", "put on " },
        { { " vocal preset", 13 }, { " preset", 7 }, { " vocals", 7 }, { " sound", 6 }, { " chain", 6 } },
        { "and then", "after that", "and also", "then", "and", "but", "plus", "also", "," },
        { "too", "also", "as well", "same for", "same with", "same" },
        { "again", "same again", "one more time", "keep going", "do it again" },
        { "actually ", "no ", "nah ", "ok ", "okay ", "wait ", "hmm ", "um ", "uh ", "now ", "maybe ", "just " },
        { "set it to ", "make it ", "put it at ", "to " },
        { "half step", "half steps", "whole step", "whole steps", "semitone", "semitones", "transpose", "key up", "key down",
          "up a key", "down a key", "raise the key", "lower the key" },
        { "formant", "demon", "octave" },
        { "down", "lower", "minus", "flat" },
        { "whole step", "whole steps" },
        { "church", "cathedral", "stadium", "arena", "cave", "canyon", "hall", "warehouse", "room", "booth", "closet", "bathroom",
          "space", "venue" },
        { "key", "scale", "major", "minor", "sharp", "flat", "semitone", "transpose" },
        { "key", "scale", "in the key", "tune to", "tuned to", "tune it to", "switch to", "change to", "song is in", "were in", "im in",
          "its in", "relative minor", "relative major" },
        { "major", "minor", "flat", "sharp", "maj", "min", "dorian", "phrygian", "lydian", "mixolydian", "aeolian", "locrian", "ionian",
          "harmonic", "melodic", "pentatonic", "blues", "chromatic" },
        { "make it ", "go ", "put it in " },
        { "minor tweak", "minor change", "minor adjustment", "minor thing" },
        { "less", "too", "not so", "lighter" },
        { "deeper", "darker", "heavier", "deep", "dark" },
        { "higher", "brighter" },
        { "wider", "wide", "bigger" },
        { "narrower", "narrow" },
        { "tighter", "tight" },
        { "double my vocal", "double my vocals", "double it", "double up", "double me", "double the vocal", "double my voice" },
        { "aggressive", "aggressively", "harder", "nastier", "angrier", "gentler" },
        { "clipping", "too hot", "too loud", "peaking", "distorting", "in the red", "clips", "overloading", "clip" },
        { "not clipping", "isnt clipping" },
        { "louder", "volume up", "turn it up", "turn me up", "turn my vocal up", "turn the vocal up", "turn up the vocal", "turn up my vocal",
          "up the volume", "more volume", "raise the volume", "boost the volume", "too quiet", "too soft", "cant hear me",
          "cant hear my vocal", "turn the volume up", "turn up the volume" },
        { "turn up", "turn it up", "more gain", "gain up", "raise volume", "raise it" },
        { "quieter", "softer", "volume down", "turn it down", "turn me down", "turn my vocal down", "turn the vocal down",
          "turn down the vocal", "turn down my vocal", "less volume", "lower the volume", "down the volume", "turn the volume down",
          "turn down the volume" },
        { "turn down", "less gain", "gain down", "lower volume" },
        { "turn it up", "turn it down", "turn that up", "turn that down" },
        { "too", "less", "not so", "not as", "tone down", "way too" },
        { "evil", "demonic", "possessed" },
        { "gritty", "grittier", "grit", "dirty", "dirtier", "distorted", "rage", "crunchy", "crunchier", "crunch", "fried", "blown out",
          "nasty", "nastier", "aggressive", "aggression", "grimy", "raw", "rougher", "rough", "edgy", "edgier", "fry", "fry it" },
        { "more", "less", "a little more", "a little less", "a lot more", "a lot less", "a bit more", "a bit less", "way more", "way less",
          "even more", "even less", "more more", "again", "do it again", "one more time", "keep going", "a tad more", "a touch more",
          "a tiny bit more", "a tiny bit less", "slightly more", "slightly less", "too much", "way too much", "not enough", "turn it off",
          "turn it on", "off", "on", "max", "max it", "max it out", "all the way up", "all the way down", "much more", "much less",
          "bit more", "bit less", "little more", "little less", "a little", "a lot", "bring it up", "bring it down", "kill it", "mute it",
          "more of that", "less of that", "same again", "halfway", "set it to max", "get rid of it", "up", "down", "higher", "lower",
          "go higher", "go lower", "turn that up", "turn that down", "turn that off", "turn that on", "less of it", "more of it",
          "thats too much", "that was too much", "too much of that", "not so much", "a bit much", "thats a lot", "up 3", "down 3" },
        { "time", "level", "amount", "output", "out", "input", "tone", "mode", "type", "drive", "send", "speed", "range", "gain", "volume",
          "dry", "voice", "voices", "delay", "note", "push", "bounce", "original", "lower", "upper", "top", "bottom", "sub", "high end",
          "low end", "listen", "strength", "intensity", "blend", "squash", "compression", "compress", "length", "tail", "air",
          "presence", "thickness", "width", "low one", "high one", "focus", "limit", "human", "scale", "reference", "ref", "character",
          "color", "colour", "parallel", "duck", "wet", "algorithm", "trim", "dry wet" },
    };
    return words;
}

const std::map<juce::String, std::vector<int>>& controlWordIndex()
{
    // Maps a control word to the modules that have it, for clauses that name a control but no
    // module. A word found in several rows is ambiguous and is settled later by controlWordClause.
    static const std::map<juce::String, std::vector<int>> index = []
    {
        const auto& stops = clauseWords().controlStopWords;
        std::map<juce::String, std::vector<int>> map;
        // Rows are used as indices into moduleTable(), so the row constants and the table have to
        // keep the same order. Rows after rowDouble do not enter the index.
        for (int row = 0; row <= (int) rowDouble; ++row)
        {
            const auto& controls = moduleTable()[(size_t) row].controls;
            for (int c = 0; c < (int) controls.size(); ++c)
                for (const auto& alias : controlAliasList (row, c))
                {
                    // Words too common to point at a module are left out, and so are aliases of up
                    // to three characters, which turn up by chance in ordinary speech. "mix" and
                    // "q" are let through in spite of their length.
                    const bool stop = std::any_of (stops.begin(), stops.end(), [&alias] (const char* s) { return alias == s; });
                    if (stop || (alias.length() <= 3 && alias != "mix" && alias != "q"))
                        continue;
                    // Two controls of one module can share an alias, so the row is added once.
                    // Without this test the word would look ambiguous, because controlWordClause
                    // takes a list of exactly one row as a clear answer.
                    auto& rows = map[alias];
                    if (std::find (rows.begin(), rows.end(), row) == rows.end())
                        rows.push_back (row);
                }
        }
        return map;
    }();
    return index;
}

juce::String moduleSpokenName (int row)
{
    // The first entry of the "|"-separated alias list is the name put back into rewritten clauses.
    // It has to be one that findModules recognises, since those clauses are parsed again. A row
    // outside the table gives an empty string.
    static const juce::StringArray names = []
    {
        juce::StringArray out;
        for (const auto& module : moduleTable())
            out.add (juce::String (module.aliases).upToFirstOccurrenceOf ("|", false, false));
        return out;
    }();
    return names[row];
}

juce::String replaceWholeWord (const juce::String& text, const juce::String& phrase, const juce::String& replacement)
{
    // Both text and match carry a space on each side, so the first and last word are found only if
    // the caller has padded the text. In return "mix" is left alone inside a longer word such as
    // "mixing".
    return text.replace (" " + phrase + " ", " " + replacement + " ");
}

juce::String actionTemplate (const juce::String& clause)
{
    // Reduces a clause to its action, with "~" standing where the module name was, so that
    // lendTemplates can put another module in its place.
    const auto marked = moduleMarkedText (clause);
    if (marked.isEmpty())
        return {};
    // A template is worth lending only if it says what to do, by a direction or a number. The mark
    // is blanked and the text padded first, so that the direction words can be matched as whole
    // words next to it.
    if (parseDirection (" " + marked.replaceCharacter ('~', ' ') + " ").direction != directionNone || parseNumber (marked).found)
        return marked;
    return {};
}

int editDistance (const juce::String& a, const juce::String& b)
{
    // Levenshtein distance: the least number of single-character insertions, deletions and
    // substitutions that turn one text into the other. "zelva" and "zelvo" are 1 apart. The
    // characters are copied into vectors first because indexing a juce::String walks it from the
    // start.
    std::vector<juce::juce_wchar> x, y;
    for (auto p = a.getCharPointer(); ! p.isEmpty(); ++p)
        x.push_back (*p);
    for (auto p = b.getCharPointer(); ! p.isEmpty(); ++p)
        y.push_back (*p);

    // Two rows are enough, since a cell depends on the row above and on its left neighbour. The
    // first row is the cost of building the first j characters from nothing, which is j
    // insertions.
    std::vector<int> previous (y.size() + 1), current (y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        previous[j] = (int) j;
    for (size_t i = 1; i <= x.size(); ++i)
    {
        current[0] = (int) i;
        for (size_t j = 1; j <= y.size(); ++j)
            current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });
        // After the swap the finished row is in previous, which is why the result is read from
        // there. If the first text is empty the loop does not run and the answer is the length of
        // the second.
        std::swap (previous, current);
    }
    return previous[y.size()];
}

namespace
{
/** The word lists of the clause stage, padded once for whole-word tests. */
struct ClauseLists
{
    // Members are initialised in the order of their declaration, and the phrase lists below read
    // from w, so w has to stay first.
    const ClauseWords& w = clauseWords();
    PhraseList same { w.same }, again { w.again }, transposition { w.transposition }, pitchEffect { w.pitchEffect }, down { w.down },
        wholeStep { w.wholeStep }, rooms { w.rooms }, keys { w.keys }, keyContext { w.keyContext }, minorPhrase { w.minorPhrase },
        lessening { w.lessening }, darker { w.darker }, brighter { w.brighter }, wider { w.wider }, narrower { w.narrower },
        tighter { w.tighter }, doublePhrases { w.doublePhrases }, aggression { w.aggression }, clipping { w.clipping },
        notClipping { w.notClipping }, louder { w.louder }, louderClauses { w.louderClauses }, quieter { w.quieter },
        quieterClauses { w.quieterClauses }, bareTurns { w.bareTurns }, tooMuch { w.tooMuch }, evil { w.evil }, grit { w.grit },
        followUps { w.followUps };

    /** Control words, padded, in the index's key order. */
    std::vector<std::pair<juce::String, juce::String>> controlKeys = []
    {
        // The padded form is stored beside the plain word so that matching a clause needs no new
        // strings. The map's sorted order is kept, and it decides between words of equal length in
        // controlWordClause.
        std::vector<std::pair<juce::String, juce::String>> keys;
        for (const auto& entry : controlWordIndex())
            keys.emplace_back (entry.first, " " + entry.first + " ");
        return keys;
    }();

    /** Catalogue aliases folded once, in catalogue order, with their entry's id. */
    std::vector<std::pair<juce::String, juce::String>> aliases = []
    {
        // Aliases go through the same normalisation as the spoken name in closestArtist; otherwise
        // case or punctuation would count as edits. A catalogue or an alias property that is not
        // an array adds nothing, so the fuzzy search then finds no artist.
        std::vector<std::pair<juce::String, juce::String>> out;
        if (const auto* entries = artistCatalog().getArray())
            for (const auto& entry : *entries)
                if (const auto* list = entry.getProperty ("aliases", {}).getArray())
                    for (const auto& alias : *list)
                        out.emplace_back (normalizeSpeechText (alias.toString()), entry.getProperty ("id", {}).toString());
        return out;
    }();

    static const ClauseLists& get()
    {
        // Built on first use, since the control index and the artist catalogue are read during
        // construction. Later calls share the same object.
        static const ClauseLists lists;
        return lists;
    }
};

bool startsWithAny (const juce::String& text, const std::vector<const char*>& prefixes)
{
    for (const auto* p : prefixes)
        if (text.startsWith (p))
            return true;
    return false;
}

int preferredRow (const juce::String& word)
{
    // Default owner of a control word that several modules share, used when the last module does
    // not settle it. The result is -1 if the word has no default.
    static const std::map<juce::String, int> rows { { "spread", rowDouble }, { "detune", rowDouble }, { "retune", rowTune },
                                                    { "humanize", rowTune }, { "ceiling", rowLimiter } };
    const auto it = rows.find (word);
    return it == rows.end() ? -1 : it->second;
}

int wordCount (const juce::String& clause)
{
    // Expects single spaces between words, as splitClauses leaves them, because empty tokens would
    // be counted as words too.
    return juce::StringArray::fromTokens (clause, " ", "").size();
}

bool allRows (const std::vector<Found>& mentions, int row)
{
    // True for an empty list as well. keyClause and levelClause depend on that: they accept a
    // clause without any module and one that names nothing but their own module.
    return std::all_of (mentions.begin(), mentions.end(), [row] (const Found& f) { return f.row == row; });
}

ClauseResult matched (VoiceRules::Action action)
{
    // Wraps a single action as a taken clause, kind 1, which ends the parser chain for that
    // clause.
    ClauseResult result;
    result.kind = 1;
    result.actions.push_back (std::move (action));
    return result;
}

VoiceRules::Action fixedReplyAction (const juce::String& reply)
{
    // The reply is captured by value because the action runs after the strings of the planning
    // step are gone.
    return [reply] (VoiceRules::Exec& exec) { exec.fixedReply = reply; };
}

//==============================================================================
// Step 2 and 3: a loosely named artist after "load", "sound like" and the like.
juce::String loadNameOf (const juce::String& text)
{
    // Gives the name behind the first prefix that fits, or an empty string if the text is no load
    // phrase or if a more exact route can deal with it.
    const auto& w = clauseWords();
    juce::String name;
    bool found = false;
    for (const auto* prefix : w.loadPrefixes)
        if (text.startsWith (prefix))
        {
            name = text.substring ((int) std::strlen (prefix)).trim();
            found = true;
            break;
        }
    if (! found)
        return {};
    // One pass in table order, with the name trimmed after each cut, so endings can come off one
    // after another: "zelvo sound preset" loses " preset", then " sound", and leaves "zelvo".
    for (const auto& suffix : w.loadSuffixes)
        if (name.endsWith (suffix.text))
            name = name.dropLastCharacters (suffix.cut).trim();
    if (name.startsWith ("the "))
        name = name.substring (4);
    // The loose search must not override a precise reading. A name that contains a module, has a
    // known artist spelling or is a style gives an empty result, so the text goes on to the clause
    // steps.
    if (name.isEmpty() || ! findModules (" " + name + " ").empty() || fixArtistSpelling (name).isNotEmpty() || findStyle (name) != nullptr)
        return {};
    return name;
}

juce::String closestArtist (const juce::String& name)
{
    // Finds the catalogue artist whose alias is nearest to the spoken name, or gives an empty id
    // if none is near enough. Names under three characters are refused, since one edit would
    // change too much of them.
    const auto folded = normalizeSpeechText (name);
    if (folded.length() < 3)
        return {};
    int best = 1000;
    juce::String id;
    for (const auto& [alias, aliasId] : ClauseLists::get().aliases)
    {
        const int length = alias.length();
        if (length < 4)
            continue;
        // The allowance grows with the alias: one edit for 4 to 7 characters, two for 8 to 11,
        // three for 12 to 15. Shorter aliases have been skipped above.
        const int limit = std::max (1, length / 4);
        // The distance is at least the difference of the lengths.
        if (std::abs (length - folded.length()) > limit)
            continue;
        const int distance = editDistance (folded, alias);
        // The strict comparison keeps the earlier alias when two are equally close, so the order
        // of the catalogue breaks ties.
        if (distance <= limit && distance < best)
        {
            best = distance;
            id = aliasId;
        }
    }
    return id;
}

//==============================================================================
// Follow-ups: a clause that can only continue what came before.
bool isFollowUp (const juce::String& clause)
{
    // Recognises clauses such as "a bit more" or "set it to 5", which have no target of their own.
    // The full list is compared with the whole clause, so "more" fits and "more" followed by a
    // module name does not.
    const auto& lists = ClauseLists::get();
    if (lists.followUps.equals (clause))
        return true;
    for (const auto* leadIn : lists.w.leadIns)
    {
        const int length = (int) std::strlen (leadIn);
        if (clause.startsWith (leadIn) && clause.length() > length)
        {
            // Lead-ins are peeled off one at a time by recursion: "ok now more" becomes "now
            // more", then "more", which is in the list. The text gets shorter with each call, so
            // this ends. After the first lead-in that fits, the others are not tried.
            if (isFollowUp (clause.substring (length).trim()))
                return true;
            break;
        }
    }
    return startsWithAny (clause, lists.w.valueLeadIns) && parseNumber (clause).found;
}

VoiceRules::Action followUpAction (const juce::String& clause)
{
    // The words are read here, once, but the target is looked up when the action runs. By then
    // earlier actions of the same plan may have changed the remembered module, and the follow-up
    // has to continue from that.
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";
    auto read = parseDirection (padded);
    if (clause == "higher" || clause == "go higher")
        read.direction = directionUp;
    if (clause == "lower" || clause == "go lower")
        read.direction = directionDown;
    // Neither phrase contains a direction word, so both are taken as a wish for more.
    if (clause == "a little" || clause == "a lot")
        read.direction = directionUp;
    const auto number = parseNumber (clause);
    const bool again = lists.again.inPadded (padded);
    const bool tooMuch = containsPhrase (padded, "too much") || containsPhrase (padded, "way too much");
    const bool notEnough = containsPhrase (padded, "not enough") || containsPhrase (padded, "too little");

    return [read, number, again, tooMuch, notEnough] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        int direction = read.direction;
        float amount = read.amount;
        // "again" brings back the direction and strength of the last change in place of what the
        // words say. That also covers "keep going", whose "keep" is otherwise listed with the
        // words for leaving something alone.
        if (again)
        {
            direction = rules.lastDirection >= 0 ? directionUp : directionDown;
            amount = rules.lastAmount;
        }
        // "not enough" is tested first and asks for more; "too much" asks for less. Both override
        // a direction found by the general parser or taken from memory.
        if (notEnough)
            direction = directionUp;
        else if (tooMuch)
            direction = directionDown;
        // A follow-up is expected to change something, so "leave" and "set" are turned into a
        // usable direction: set if there is a value, as in "set it to 5", and otherwise up.
        if (direction == directionLeave || direction == directionSet)
            direction = number.found ? directionSet : directionUp;

        // If the last step was a module clause, the change goes to the same module and control. If
        // it was a request, the code below repeats that request instead. planClauses creates this
        // action only when it remembers one of the two.
        if (rules.lastModule >= 0 && ! rules.lastStepWasRequest)
        {
            moduleClauseAction (exec, rules.lastModule, direction, rules.lastControl, number, false, amount);
            return;
        }

        const int sign = direction == directionOff || direction == directionDown || direction == directionMin ? -1 : 1;
        // The old requests are moved out because the loop appends new ones to the same member. The
        // clear() is needed since a moved-from vector is not guaranteed to be empty.
        const auto repeated = std::move (rules.lastRequests);
        rules.lastRequests.clear();
        juce::StringArray names;
        for (const auto& previous : repeated)
        {
            const auto text = previous.amount.trim();
            // The sign is relative to the previous change, so "more" goes on in its direction and
            // "less" turns back. After "-3" with an amount of 1, "more" gives -3 again, while
            // "less" gives 3 * -1 * -1 = "+3".
            const int own = text.startsWith ("-") || text.contains ("less") ? -1 : 1;
            juce::String newAmount;
            if (text.startsWith ("+") || text.startsWith ("-"))
            {
                const float value = (float) own * std::abs (text.getFloatValue()) * amount * (float) sign;
                newAmount = (value >= 0.0f ? "+" : "") + formatNumber (value, 0);
            }
            else
            {
                // Worded amounts follow the same sign rule: "more" after "less" asks for "less"
                // again. An amount under 0.75 adds "a little" and one over 1.5 adds "a lot";
                // between them the plain word is used.
                newAmount = own * sign > 0 ? "more" : "less";
                if (amount < 0.75f)
                    newAmount = "a little " + newAmount;
                else if (amount > 1.5f)
                    newAmount = "a lot " + newAmount;
            }
            auto request = Request::modify (previous.target, newAmount);
            exec.flush();
            exec.executeRequest (request);
            // The new request takes the place of the old one in memory, so a further follow-up
            // scales the amount just applied. Clearing lastModule keeps that follow-up on the
            // request path.
            rules.lastRequests.push_back (request);
            rules.lastStepWasRequest = true;
            rules.lastModule = -1;
            // Several requests can share a target, which is named once in the reply.
            names.addIfNotAlreadyThere (previous.target);
        }
        exec.say ((sign > 0 ? "more " : "less ") + names.joinIntoString (" and "));
    };
}

//==============================================================================
// Actions of clauses that only the phrase layer took, or that stayed unclear.
VoiceRules::Action phraseAction (const Request& request)
{
    return [request] (VoiceRules::Exec& exec)
    {
        // The reply is built from outcome.request, the request as it came back from execution, and
        // not from the captured one.
        const auto outcome = exec.executeRequest (request);
        auto line = formatReplyLine (outcome.request, outcome).trim();
        // The preset callback is optional, and it is called only after the style has been applied
        // with success.
        if (request.op == RequestOp::apply_style && outcome.ok && exec.owner->onPresetLoaded)
            exec.owner->onPresetLoaded (request.target);
        // A successful change whose line shows values with "->" is shortened to "done", since the
        // line has to be spoken among others. On failure the full line stays, so the reason is not
        // lost.
        if (line.contains ("->") && outcome.ok)
            line = "done";
        // Two forms are handed to say(): a fragment without final full stops and with a small
        // first letter, to be joined with other fragments, and a full sentence for use by itself.
        auto fragment = line;
        while (fragment.endsWithChar ('.'))
            fragment = fragment.dropLastCharacters (1);
        if (fragment.isNotEmpty())
            fragment = fragment.substring (0, 1).toLowerCase() + fragment.substring (1);
        exec.say (fragment, sentenceCase (line));
    };
}

VoiceRules::Action questionAction (const juce::String& text, int row)
{
    return [text, row] (VoiceRules::Exec& exec)
    {
        // Nothing is changed yet, but the module asked about is remembered, so a control word in
        // the user's answer can be resolved to it in controlWordClause. A row of -1 leaves the
        // memory as it was.
        if (row >= 0)
            exec.owner->lastModule = row;
        exec.fixedReply = text.isNotEmpty() ? text : juce::String ("Tell me which plugin you mean.");
    };
}

void missedRest (VoiceRules::Exec& exec)
{
    // say() gets an empty sentence and the last entry of sentences is then overwritten, so this
    // depends on say() having left an entry there. The two lines have to stay together and in this
    // order.
    exec.say ("didn't catch the rest", {});
    exec.sentences.set (exec.sentences.size() - 1, "I didn't catch the rest.");
}

//==============================================================================
/** The control word of a clause without module names, turned into a module clause. */
ClauseResult controlWordClause (const VoiceRules& rules, const juce::String& clause, juce::String& runningTemplate)
{
    // Finds the control, decides which module it belongs to, and writes that module's name into
    // the clause so that the ordinary module parsers can finish the work.
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";
    const std::pair<juce::String, juce::String>* chosen = nullptr;
    // The longest control word in the clause wins, so a two-word control beats a single word
    // contained in it. At equal length the first in sorted order is kept.
    for (const auto& key : lists.controlKeys)
        if ((chosen == nullptr || key.first.length() > chosen->first.length()) && padded.contains (key.second))
            chosen = &key;
    if (chosen == nullptr)
        return {};

    const auto& word = chosen->first;
    const auto& candidates = controlWordIndex().at (word);
    auto isCandidate = [&candidates] (int row) { return std::find (candidates.begin(), candidates.end(), row) != candidates.end(); };

    // The owner is chosen from the surest evidence to the weakest: the one module that has the
    // control, then the module spoken of last, then the rack mix for a bare "mix", then the
    // default from preferredRow. If none applies, row stays -1 and the user is asked.
    int row = -1;
    if (candidates.size() == 1)
        row = candidates.front();
    else if (rules.lastModule >= 0 && isCandidate (rules.lastModule))
        row = rules.lastModule;
    else if (word == "mix")
        row = rowRackMix;
    else if (const int preferred = preferredRow (word); preferred >= 0 && isCandidate (preferred))
        row = preferred;

    if (row < 0)
    {
        juce::StringArray names;
        // At least two candidates exist here, because a single one was accepted above, so the list
        // can be split into a last name and the rest.
        for (const int candidate : candidates)
            names.add (candidate == rowTune ? juce::String ("Tune") : capitalise (moduleDisplayName (candidate)));
        juce::String choices;
        // Up to four names are read out in full, as in "A, B or C". With five or more, the first
        // three are followed by "or another" to keep the question short.
        if (names.size() < 5)
        {
            const auto last = names[names.size() - 1];
            names.remove (names.size() - 1);
            choices = names.joinIntoString (", ") + " or " + last;
        }
        else
        {
            choices = names[0] + ", " + names[1] + ", " + names[2] + " or another";
        }
        return matched (fixedReplyAction ("Which effect's " + word + "? " + choices + "."));
    }

    // The module name is placed before the control word. For the rack mix the word is replaced as
    // a whole, because "rack mix" already contains it. The padded text is used so that a control
    // at either end is replaced too.
    const auto replacement = row == rowRackMix ? juce::String ("rack mix") : moduleSpokenName (row) + " " + word;
    const auto rewritten = collapseSpaces (replaceWholeWord (padded, word, replacement));
    const auto mentions = findModules (" " + rewritten + " ");
    if (mentions.empty())
        return {};
    // The tuning parser has its own vocabulary and goes first for its module; what it does not
    // take falls to the general module parser.
    if (row == rowTune)
        if (auto result = tuneClause (rewritten, mentions); result.kind != 0)
            return result;
    return moduleClause (rewritten, mentions, runningTemplate);
}

/** Pass B: a clause of bare module names takes the action of a neighbour or of the last utterance. */
juce::StringArray lendTemplates (const juce::StringArray& clauses, const juce::String& lastTemplate)
{
    // Handles lists such as "turn off A and B", where the split leaves B without an action. Each
    // bare clause is filled with a template in which "~" becomes its own module.
    const auto& lists = ClauseLists::get();
    juce::StringArray out (clauses);
    for (int i = 0; i < out.size(); ++i)
    {
        const auto padded = " " + out[i] + " ";
        const auto mentions = findModules (padded);
        if (mentions.empty())
            continue;
        // A clause is bare if nothing is left after removing module names and filler, and it has
        // neither direction nor number. The two extra tests are needed because filler removal may
        // take away words that still carry an action.
        const auto marked = markModules (padded);
        if (stripFillerWords (marked).isNotEmpty() || parseDirection (" " + marked.replaceCharacter ('~', ' ') + " ").direction != directionNone
            || parseNumber (marked).found)
            continue;

        // The previous clause is read from out, not from the input, so an action is passed along:
        // in "turn off A, B, C" B takes it from A and C takes it from the completed B.
        juce::String borrowed = i > 0 ? actionTemplate (out[i - 1]) : juce::String();
        if (borrowed.isEmpty() && i + 1 < out.size())
            borrowed = actionTemplate (out[i + 1]);
        // The last utterance is used only when a word such as "same" or "also" asks for it. A
        // module name alone does not repeat an old action.
        if (borrowed.isEmpty() && lists.same.inPadded (padded))
            borrowed = lastTemplate;
        if (borrowed.isEmpty())
            continue;

        // A clause with several modules gets one copy of the action for each, joined and split
        // again so that every piece is parsed by itself.
        juce::StringArray parts;
        for (const auto& m : mentions)
            parts.add (collapseSpaces (borrowed.replace ("~", moduleSpokenName (m.row))));
        const auto joined = parts.joinIntoString (" and ");
        if (mentions.size() >= 2)
        {
            const auto pieces = splitClauses (joined);
            out.remove (i);
            for (int p = 0; p < pieces.size(); ++p)
                out.insert (i + p, pieces[p]);
            // Moves past the inserted pieces, which are complete already. With two pieces i grows
            // by 1 here and by 1 in the loop header.
            i += pieces.size() - 1;
        }
        else
        {
            out.set (i, joined);
        }
    }
    return out;
}
} // namespace

//==============================================================================
juce::String loadPhraseName (const juce::String& text)
{
    // Makes the file-local search available to callers elsewhere.
    return loadNameOf (text);
}

juce::StringArray splitClauses (const juce::String& text)
{
    // Cuts at the separator words and returns trimmed clauses without empty ones. Separators are
    // matched between spaces, so a comma cuts only if it stands as a token of its own.
    auto words = juce::StringArray::fromTokens (" " + text + " ", " ", "");
    // "plus" can join clauses or be the sign of a number. Before a digit or a number word it is
    // renamed for the time of the split: "plus 3 db and mute it" gives "plus 3 db" and "mute it".
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "plus")
        {
            const auto& next = words[i + 1];
            if ((next.isNotEmpty() && juce::CharacterFunctions::isDigit (next[0])) || numberWordValue (next) >= 0)
                words.set (i, "plusnum");
        }

    auto joined = " " + words.joinIntoString (" ") + " ";
    for (const auto* separator : clauseWords().separators)
        joined = joined.replace (" " + juce::String (separator) + " ", " | ");

    juce::StringArray clauses;
    for (const auto& piece : juce::StringArray::fromTokens (joined, "|", ""))
    {
        // Neighbouring separators, as in "and then also", leave an empty piece between two marks,
        // which is dropped here. The renamed "plus" is restored in the same step.
        const auto clause = collapseSpaces (piece.replace ("plusnum", "plus"));
        if (clause.isNotEmpty())
            clauses.add (clause);
    }
    return clauses;
}

bool isFollowUpClause (const juce::String& clause)
{
    return isFollowUp (clause);
}

//==============================================================================
ClauseResult keyClause (const juce::String& clause, const std::vector<Found>& mentions)
{
    // Takes transposition and key changes, with no module named or only the tuning module. A
    // clause ending in decibels is about level, even if it has words like "up" or "flat" in it.
    if (! allRows (mentions, rowTune) || clause.endsWith (" db") || clause.endsWith (" dbs"))
        return {};
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";

    // "up an octave" and formant shifts belong to the effects, so words of that kind rule out a
    // transposition of the key.
    if (lists.transposition.inPadded (padded) && ! lists.pitchEffect.inPadded (padded))
    {
        const bool down = lists.down.inPadded (padded);
        const auto number = parseNumber (clause);
        // Without a number the step is 1, and halves are rounded to the even neighbour, so 2.5
        // becomes 2. The direction is held apart in sign, which is why the absolute value is used.
        int steps = number.found ? (int) roundHalfEven (std::abs (number.value)) : 1;
        const int sign = number.found && number.value < 0.0f ? -1 : down ? -1 : 1;
        // A whole step counts as two semitones: "down 2 whole steps" gives 4 with sign -1.
        if (lists.wholeStep.inPadded (padded))
            steps *= 2;
        // The distance is kept from 1 to 11, less than an octave. "up 0 semitones" moves by 1, and
        // 8 whole steps, 16 semitones, are cut to 11.
        return matched (transposeAction (sign, steps <= 0 ? 1 : std::min (steps, 11)));
    }

    if (containsPhrase (padded, "relative minor") || containsPhrase (padded, "relative major"))
        return matched (relativeKeyAction (containsPhrase (padded, "relative minor")));

    // In "put me in a church" the "a" would pass as the note A. A place word therefore ends the
    // key reading, unless a word such as "key" or "minor" is there as well.
    if (lists.rooms.inPadded (padded) && ! lists.keys.inPadded (padded))
        return {};

    // Looks for the note behind a marker first, so that "switch from c to d minor" yields d and
    // not c. Markers are tried in the order of this list, not of the text, and one counts only if
    // a note follows. Otherwise the whole clause is searched.
    auto noteText = padded;
    for (const auto* marker : { " key ", " to ", " in ", " of " })
    {
        const int at = padded.indexOf (marker);
        if (at < 0)
            continue;
        const auto after = padded.substring (at + (int) std::strlen (marker));
        if (parseNoteName (after).pitchClass >= 0)
        {
            noteText = after;
            break;
        }
    }

    auto note = parseNoteName (noteText);
    const bool keyContext = lists.keyContext.inPadded (padded);
    const auto trimmedNote = noteText.trim();
    // Tells the article "a" from the note. Without key context a natural note at the start is
    // dropped unless a scale word comes next: "a minor" stays, "a little warmer" does not.
    if (note.pitchClass >= 0 && ! note.flat && ! note.sharp && trimmedNote.startsWith ("a ") && ! keyContext)
    {
        const auto next = trimmedNote.substring (2).trim().upToFirstOccurrenceOf (" ", false, false);
        const auto& scaleWords = lists.w.scaleWords;
        if (next.isNotEmpty() && std::none_of (scaleWords.begin(), scaleWords.end(), [&next] (const char* s) { return next == s; }))
            note = {};
    }

    // A note needs support: a scale, an accidental in a two-word clause ("b flat"), a key phrase,
    // or being the only word, where "a" and "be" are too common to count. A scale without a note
    // passes with a key phrase, in fewer than three words, or after a start such as "make it ".
    const int scale = parseScale (padded);
    const int words = wordCount (clause);
    bool accepted = false;
    if (note.pitchClass >= 0)
        accepted = scale >= 0 || (words == 2 && (note.flat || note.sharp)) || (words == 1 && clause != "a" && clause != "be") || keyContext;
    else
        accepted = scale >= 0 && (keyContext || words < 3 || startsWithAny (clause, lists.w.keyChangeStarts));

    // "a minor tweak" has met the conditions above, with a note and a scale, so phrases of this
    // kind are refused here at the end.
    if (! accepted || lists.minorPhrase.inPadded (padded))
        return {};
    // One half may be missing, either the note (pitchClass below 0) or the scale (below 0), but
    // not both.
    return matched (keyAction (note, scale));
}

ClauseResult adjectiveClause (const juce::String& clause, const std::vector<Found>& mentions)
{
    // Descriptive words mean different things for different modules, so exactly one module has to
    // be named before "deeper" or "wider" can be understood.
    if (mentions.size() != 1)
        return {};
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";
    const float scale = amountScale (padded);
    // Turns the adjective around for "less wide" or "too dark". The sign is passed on for deeper,
    // wider and aggressive; the actions for the opposite adjectives take just the strength.
    const int sign = lists.lessening.inPadded (padded) ? -1 : 1;

    switch (mentions.front().row)
    {
        case rowDemon:
            if (lists.darker.inPadded (padded))
                return matched (deeperAction (sign, scale));
            if (lists.brighter.inPadded (padded))
                return matched (lighterAction (scale));
            break;
        case rowDouble:
            if (lists.wider.inPadded (padded))
                return matched (widerAction (sign, scale));
            if (lists.narrower.inPadded (padded))
                return matched (narrowerAction (scale));
            if (lists.tighter.inPadded (padded))
                return matched (tighterAction (scale));
            if (lists.doublePhrases.inPadded (padded))
                return matched (doubledVocalAction());
            break;
        case rowFet:
            // "gentler" is in the aggression list so that it reaches this line, where it is turned
            // into a negative direction like "less aggressive".
            if (lists.aggression.inPadded (padded))
                return matched (aggressiveAction (sign < 0 || containsPhrase (padded, "gentler") ? -1 : 1, scale));
            break;
        default:
            break;
    }
    return {};
}

ClauseResult levelClause (const juce::String& clause, const std::vector<Found>& mentions)
{
    // Changes the vocal level, so it accepts clauses without a module or with the output alone.
    if (! allRows (mentions, rowOutput))
        return {};
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";
    const auto number = parseNumber (clause);

    // Tested before loudness, because "too loud" and "too hot" are complaints about clipping. A
    // statement such as "isnt clipping" contains the same word and is held back by the second
    // list.
    if (lists.clipping.inPadded (padded) && ! lists.notClipping.inPadded (padded))
        return matched (clippingAction());

    // Phrases count anywhere in the clause, while short ones like "turn up" have to be the entire
    // clause, since more words after them may name something else to turn up.
    const bool louder = lists.louder.inPadded (padded) || lists.louderClauses.equals (clause);
    const bool quieter = lists.quieter.inPadded (padded) || lists.quieterClauses.equals (clause);

    // A bare signed value such as "plus 3 db" or "down 2 db" is a level change even without a
    // loudness word. The unit is required; "up 3" alone is left for the follow-up rules.
    if (mentions.empty() && number.found && number.unit == "db" && ! louder && ! quieter
        && (clause.startsWith ("plus") || clause.startsWith ("minus") || clause.startsWith ("up ") || clause.startsWith ("down ")))
        return matched (signedLevelAction (std::abs (number.value), clause.startsWith ("minus") || clause.startsWith ("down ") ? -1 : 1));

    if (louder || quieter)
    {
        // A number is used if it is in decibels or has no unit. A percentage, for instance, is
        // ignored, and the step is then 2 times the strength of the wording. The sign comes from
        // the words, and louder wins if both kinds are present.
        const float amount = number.found && (number.unit == "db" || number.unit.isEmpty()) ? std::abs (number.value)
                                                                                            : 2.0f * amountScale (padded);
        return matched (levelStepAction (amount, louder ? 1 : -1));
    }
    return {};
}

ClauseResult vibeClause (const juce::String& clause, const std::vector<Found>& mentions)
{
    // Words about mood and dirt apply here when no module is named; with a module the clause has
    // been offered to moduleClause before.
    if (! mentions.empty())
        return {};
    const auto& lists = ClauseLists::get();
    const auto padded = " " + clause + " ";
    const float amount = containsPhrase (padded, "way too") ? 2.0f : amountScale (padded);
    // "not enough" comes before the words for too much, so "not enough grit" adds some. With
    // neither, the mention of the quality is itself a wish for it.
    const int direction = containsPhrase (padded, "not enough") ? 1 : lists.tooMuch.inPadded (padded) ? -1 : 1;

    // The evil action has no reverse, so "less evil" does not trigger it. Such a clause goes on to
    // the grit test and is not taken if no grit word is in it.
    if (lists.evil.inPadded (padded) && direction == 1)
        return matched (evilAction());
    if (lists.grit.inPadded (padded))
        return matched (gritAction (rowDemon, direction, amount));
    return {};
}

//==============================================================================
VoiceRules::PlanPtr VoiceRules::planClauses (const juce::String& text)
{
    // An empty result means that this stage offers no plan for the text. Whole-utterance readings
    // come first, because splitting would break them apart.
    const auto padded = " " + text + " ";

    // Step 1: "the 1176 or the la2a?"
    if (containsPhrase (padded, "or") && ! containsPhrase (padded, "more or less") && ! containsPhrase (padded, "or so"))
    {
        // The user seems undecided, so the plan changes nothing and asks back with the first two
        // modules. With fewer than two modules, "or" has no such meaning and the text goes on.
        const auto mentions = findModules (padded);
        if (mentions.size() >= 2)
            return makePlan ("or", false,
                             fixedReplyAction ("The " + moduleDisplayName (mentions[0].row) + " or the "
                                               + moduleDisplayName (mentions[1].row) + "?"));
    }

    // Steps 2 and 3: an artist named loosely after "load" or "sound like".
    if (const auto name = loadPhraseName (text); name.isNotEmpty())
        if (const auto id = closestArtist (name); id.isNotEmpty())
            return makePlan ("artist-fuzzy", true, presetLoadAction (id, true));

    // Step 4: the clauses, repaired.
    auto clauses = splitClauses (text);
    // Joins a scale that was cut off from its note: "d" and "minor" become "d minor" again. Going
    // from the end means that a removal does not shift the clauses still to be visited.
    for (int i = clauses.size() - 1; i >= 1; --i)
        if (parseScale (" " + clauses[i] + " ") >= 0 && wordCount (clauses[i]) <= 2
            && parseNoteName (" " + clauses[i - 1] + " ").pitchClass >= 0)
        {
            clauses.set (i - 1, clauses[i - 1] + " " + clauses[i]);
            clauses.remove (i);
        }
    if (clauses.isEmpty())
        return {};

    // Actions are lent before the follow-ups are given modules, so the loop below works on clauses
    // that are already complete where possible.
    clauses = lendTemplates (clauses, lastTemplate);
    // A follow-up inside an utterance refers to the clause before it and gets the last module
    // named there: "turn up A" and "a little less" make the second "a little less A". The amended
    // text is read in the next round, so a chain of follow-ups keeps its module. The first clause
    // depends on the memory instead.
    for (int i = 1; i < clauses.size(); ++i)
        if (isFollowUp (clauses[i]))
        {
            const auto previous = findModules (" " + clauses[i - 1] + " ");
            if (! previous.empty())
                clauses.set (i, clauses[i] + " " + moduleSpokenName (previous.back().row));
        }

    // Step 5: each clause to the parsers in order.
    const auto& lists = ClauseLists::get();
    // Counted after lending, which can add clauses. It decides below whether a clause may be
    // handed back or has to be made part of the plan.
    const bool single = clauses.size() == 1;
    juce::String runningTemplate;
    std::vector<Action> actions;
    int understood = 0, missed = 0;
    for (const auto& clause : clauses)
    {
        const auto mentions = findModules (" " + clause + " ");
        bool bareTurn = false;

        // The order settles words that several parsers know. A later parser sees a clause only if
        // the earlier ones have returned kind 0, so a change of order changes what such words
        // mean.
        auto result = keyClause (clause, mentions);
        if (result.kind == 0)
            result = tuneClause (clause, mentions);
        if (result.kind == 0 && mentions.size() == 1)
            result = adjectiveClause (clause, mentions);
        if (result.kind == 0)
        {
            // After work on a module, "turn it up" means that module and not the vocal. Because
            // levelClause would take the phrase as louder, it is skipped, and the follow-up action
            // below gets the clause.
            if (lastModule >= 0 && lastModule != rowOutput && mentions.empty() && lists.bareTurns.equals (clause))
                bareTurn = true;
            else
                result = levelClause (clause, mentions);
        }
        if (result.kind == 0 && ! mentions.empty())
            result = moduleClause (clause, mentions, runningTemplate);
        if (result.kind == 0 && mentions.empty())
            result = vibeClause (clause, mentions);
        if (result.kind == 0 && mentions.empty())
            result = controlWordClause (*this, clause, runningTemplate);

        const bool followUp = isFollowUp (clause);
        // Continuing needs something to continue: a remembered module, or a last step that was a
        // request and left at least one behind.
        if (result.kind == 0 && mentions.empty() && (followUp || bareTurn)
            && (lastModule >= 0 || (lastStepWasRequest && ! lastRequests.empty())))
            result = matched (followUpAction (clause));
        // With no memory to use, a lone "more" gets a question. In a longer utterance it counts as
        // missed, so that the other clauses are still carried out.
        if (result.kind == 0 && followUp && single)
            result = matched (fixedReplyAction ("Which effect would you like to change?"));

        // The phrase parser is asked when nothing has matched and also when a module parser has a
        // question, since a definite reading is better than asking back.
        if (result.kind == 0 || result.kind == 2)
        {
            const auto phrase = PhraseParser::classify (clause);
            if (phrase.matched && phrase.request.op != RequestOp::unknown)
            {
                // A lone clause that the phrase parser understands needs no plan from here, so it
                // is given back as a null plan. Among several it is wrapped as an action, to run
                // in its place in the sequence.
                if (single)
                    return {};
                result = matched (phraseAction (phrase.request));
            }
            else if (result.kind == 2)
            {
                // No other reading was found, so the question is asked after all. The first named
                // module goes with it, to be remembered for the answer.
                result = matched (questionAction (result.text, mentions.empty() ? -1 : mentions.front().row));
            }
        }

        if (result.kind == 1)
        {
            // Questions of kind 2 have become kind 1 by now or the method has returned, so the
            // other branch counts clauses that nobody took.
            ++understood;
            for (auto& action : result.actions)
                actions.push_back (std::move (action));
        }
        else
        {
            ++missed;
        }
    }

    // Step 6: one plan of every understood clause.
    if (understood == 0)
        return {};
    // Actions keep the order of the spoken clauses, which matters because follow-ups read the
    // memory that earlier ones leave.
    auto plan = makePlan ("voice", true, {});
    plan->actions = std::move (actions);
    // Added after the real actions, so the note about the missed part comes at the end of the
    // reply. If nothing was understood, the method has already returned and no such note is given.
    if (missed > 0)
        plan->actions.push_back (missedRest);
    // The template is stored when the plan runs, so a plan that is dropped does not alter what
    // "same for" refers to in the next utterance. If no clause produced a template, the old one
    // stays.
    if (runningTemplate.isNotEmpty())
        plan->actions.push_back ([runningTemplate] (Exec& exec) { exec.owner->lastTemplate = runningTemplate; });
    return plan;
}

} // namespace zarvik::ai
