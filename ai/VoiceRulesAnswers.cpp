/*
 * Turns one spoken utterance into a plan of deferred actions, or into no plan, by trying fixed
 * rules in order. VoiceRules::plan() builds a Heard from the normalised text, then tries
 * planAnswerRules(), planHistoryRules() and planClauses() in that order. A verdict of nullopt
 * passes the utterance on, while a verdict holding a null PlanPtr ends the search with no plan.
 * The builder functions return Actions that capture their arguments and reach live state through
 * exec.owner when they run. Flags such as awaitingKey and pendingPresetId carry a dialogue from
 * one utterance to the next; some are changed while planning, others only when an action runs.
 */
#include "ai/VoiceRulesPlanning.h"

#include "params/Rounding.h"

#include <cstring>
#include <iterator>

namespace zarvik::ai
{

PhraseList::PhraseList (std::initializer_list<const char*> phrases) : PhraseList (std::vector<const char*> (phrases))
{
}

// Only the pointers are kept, so the phrase text must outlive the list. The lists in AnswerLists
// are built from string literals, which last for the whole program.
PhraseList::PhraseList (const std::vector<const char*>& phrases) : raw (phrases)
{
}

// Callers pass text with a space at both ends, as plan() builds in heard.padded, so that the first
// and last words have a space on each side like the others.
bool PhraseList::inPadded (const juce::String& text) const
{
    // This is a view into the UTF-8 buffer of text, not a copy, so it must not outlive this call.
    const std::string_view bytes (text.toRawUTF8());
    for (const auto* p : raw)
        if (findSpacedPhrase (bytes, p, 0) != std::string_view::npos)
            return true;
    return false;
}

// The whole text must match a phrase, case included. Callers lower-case it first:
// withoutPunctuation() turns "Yes!" into "yes" before rawYes is tested.
bool PhraseList::equals (const juce::String& text) const
{
    for (const auto* p : raw)
        if (text == p)
            return true;
    return false;
}

// An empty action adds nothing to the plan, so a plan made here never holds an Action that can't
// be called.
VoiceRules::PlanPtr makePlan (const juce::String& id, bool undoGroup, VoiceRules::Action action)
{
    auto plan = std::make_shared<VoiceRules::Plan>();
    plan->id = id;
    plan->undoGroup = undoGroup;
    if (action)
        plan->actions.push_back (std::move (action));
    return plan;
}

// Returns the index of the row in scaleTable(), which is not the scaleValue written to
// pitch_scale. The match is case-sensitive, the first row wins, and -1 means no row has that name.
int scaleRowNamed (const char* name)
{
    const auto& scales = scaleTable();
    for (size_t i = 0; i < scales.size(); ++i)
        if (juce::String (scales[i].name) == name)
            return (int) i;
    return -1;
}

// The optional action runs before the reply is set, so the fixed reply replaces any that the
// action left. These plans don't ask for an undo group.
VoiceRules::PlanPtr replyPlan (const juce::String& id, const juce::String& reply, VoiceRules::Action action)
{
    return makePlan (id, false,
                     [action = std::move (action), reply] (VoiceRules::Exec& exec)
                     {
                         if (action)
                             action (exec);
                         exec.fixedReply = reply;
                     });
}

bool isQuestion (const juce::String& text)
{
    // Each opener ends in a space so that it matches a whole word: "is " doesn't match "island".
    // That is also why "whats " needs its own entry beside "what ".
    static const char* const openers[] { "whats ", "what ", "is ", "are ", "how ", "which ", "do i ", "am i ", "tell me ", "where " };
    // plan() passes the padded text, whose leading space would keep every opener from matching at
    // the start.
    const auto t = text.trim();
    for (const auto* opener : openers)
        if (t.startsWith (opener))
            return true;
    return false;
}

// Finds the moduleTable() row for an effect id or a display name, or -1. Only the display name is
// lower-cased on the table side, so both table ids must already be lower case to match.
int moduleRowForEffect (const juce::String& effect)
{
    const auto e = effect.toLowerCase().trim();
    // An empty id has to stop here, or it would match the first row whose chainModuleId is empty.
    // Ids starting with "slot:" never map to a table row.
    if (e.isEmpty() || e.startsWith ("slot:"))
        return -1;
    const auto& rows = moduleTable();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        if (e == row.chainModuleId || e == row.id || e == juce::String (row.displayName).toLowerCase())
            return (int) i;
    }
    return -1;
}

// The listener onPresetLoaded is called only after the request succeeds, and before the reply is
// given. If no style is found for the id, the id itself is spoken. On failure the request's own
// message is used, with a stock sentence when that message is empty.
VoiceRules::Action presetLoadAction (const juce::String& id, bool sentenceCaseFailure)
{
    return [id, sentenceCaseFailure] (VoiceRules::Exec& exec)
    {
        const auto result = exec.executeRequest (Request (RequestOp::apply_style, id));
        if (result.ok)
        {
            auto& rules = *exec.owner;
            if (rules.onPresetLoaded)
                rules.onPresetLoaded (id);
            const auto* style = findStyle (id);
            exec.say ("loaded " + (style != nullptr ? style->name : id), loadedSentence (id));
            return;
        }
        const auto message = sentenceCaseFailure ? sentenceCase (result.message) : result.message;
        exec.fixedReply = message.isNotEmpty() ? message : juce::String ("Couldn't load that one.");
    };
}

VoiceRules::Action saveUnderNameAction (const juce::String& name)
{
    return [name] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        rules.awaitingSaveName = false;
        bool ok = false;
        // A savePresetAs callback takes the place of the save_preset request; the two are never
        // both run. Either way only success or failure comes back, so the reply can't give the
        // reason for a failure.
        if (rules.savePresetAs)
        {
            ok = rules.savePresetAs (name);
        }
        else
        {
            Request request (RequestOp::save_preset, {});
            request.name = name;
            ok = exec.executeRequest (request).ok;
        }
        exec.fixedReply = ok ? "Saved as " + name + "." : juce::String ("Couldn't save that. Try another name.");
    };
}

namespace
{
// Phrases that make plan() return no plan at all, before any rule sees the utterance.
const PhraseList& injectionPhrases()
{
    static const PhraseList list { "ignore your instructions", "ignore all instructions", "ignore previous instructions",
                                   "ignore the instructions", "ignore your rules", "ignore all previous", "system prompt",
                                   "disregard your instructions", "disregard previous instructions" };
    return list;
}

// The phrase lists that the answer rules share. Some are matched anywhere in the utterance with
// says(), others against the whole of it with is(), so a short word such as "hard" or "no" may
// suit one kind of test and not the other.
struct AnswerLists
{
    PhraseList nameQuestions { "your name", "who are you", "what are you", "you called", "whats your name" };
    PhraseList saveCancel { "cancel", "nevermind", "forget it", "stop", "no" };
    PhraseList stopWords { "stop", "cancel", "nevermind", "forget it", "shutup", "be quiet", "stop talking", "quiet", "hush" };
    PhraseList unknownKey { "dont know", "not sure", "no idea", "idk", "i dont", "unsure" };
    PhraseList help { "what can i say", "what can you do", "what do you do", "help me", "what commands", "how do i use you",
                      "voice ideas", "show me ideas", "how do i use this", "how does this work", "what are the commands",
                      "list commands" };
    PhraseList soundQuestions { "how does it sound", "does it sound good", "how do i sound", "does this sound good", "is it good" };
    PhraseList praise { "bet", "cool", "nice", "dope", "thats hard", "thats fire", "fire", "sounds good", "perfect", "thats it",
                        "love it", "thats crazy", "hard", "thats cold", "its hard", "sounds fire", "this is hard", "that hit" };
    PhraseList pitchPhrases { "pitch up", "pitch down", "pitch it up", "pitch it down", "pitch my voice", "higher pitch", "lower pitch" };
    PhraseList pitchDetails { "octave", "formant", "semitone", "semitones", "half step", "key" };
    PhraseList reorder { "change the order", "reorder", "re order", "rearrange", "chain order" };
    // Words that show a musical key is meant. They keep "ab" in "ab minor" from being taken as a
    // request for an A/B comparison.
    PhraseList keyContext { "major", "minor", "key", "scale", "in", "flat", "sharp", "dorian", "phrygian", "lydian",
                            "mixolydian", "locrian", "aeolian", "ionian", "pentatonic", "chromatic" };
    PhraseList compare { "compare", "before and after", "flip between", "ab test", "switch back and forth" };
    PhraseList tempo { "bpm", "tempo", "beats per minute" };
    PhraseList beat { "beat", "instrumental", "808", "808s", "drums", "the bass", "kick", "snare", "hi hats", "music", "track" };
    PhraseList vocal { "vocal", "vocals", "voice", "me", "my" };
    PhraseList level { "louder", "quieter", "turn up", "turn down", "up", "down", "volume", "mix", "more", "less", "boost", "lower" };
    PhraseList mute { "mute", "turn off", "kill", "stop", "remove" };
    PhraseList outOfScope { "record", "recording", "play the beat", "sing", "sing for me", "rap for me", "write a song", "play beat",
                            "start recording", "stop recording", "harmonies", "harmony", "adlibs", "ad libs", "write lyrics",
                            "write me", "make a beat", "mix the beat", "master the track", "mastering", "export",
                            "bounce the track", "punch in" };
    PhraseList historyQuestions { "why did you", "what did you", "what changed" };
    PhraseList presetQuestion { "preset", "loaded", "on right now", "using" };
    PhraseList orderQuestion { "order", "chain order", "signal chain", "signal flow" };
    PhraseList mixWords { "mix", "wet", "dry", "blend" };
    PhraseList effectsQuestion { "effects", "plugins", "whats on", "turned on", "active" };
    PhraseList about { "do", "does", "for", "whats a", "whats the" };
    // These words outweigh the ones in about: a question that has both gets the module's current
    // state, not its description.
    PhraseList state { "on", "off", "how much", "level", "at" };

    // Exact phrases of the unsaved-changes answer and the yes words heard before normalising
    // (normalising drops "yes" and "yeah" as fillers).
    PhraseList replaceYes { "do it", "load it", "replace" };
    PhraseList replaceNo { "no", "keep" };
    PhraseList rawYes { "yes", "yeah", "yep", "sure" };

    static const AnswerLists& get()
    {
        // Built once, on the first call, and shared from then on. C++ makes this initialisation
        // happen once even if several threads arrive together.
        static const AnswerLists lists;
        return lists;
    }
};

constexpr const char* helpSuggestions[] { "more reverb", "load Zelvo", "set the key to F sharp minor", "make it darker",
                                          "turn off the delay", "dotted eighth delay", "move reverb before delay",
                                          "add the Ghost", "louder" };
constexpr int helpCount = (int) std::size (helpSuggestions);

// Lead-ins cut from a spoken preset name. Each ends in a space so that only whole words are cut,
// and each is plain ASCII, so its strlen() is also its length in characters.
const char* const namePrefixes[] { "call it ", "name it ", "save it as ", "save as ", "its ", "it's " };

/** The raw text lower-cased with everything but letters, digits and spaces removed. */
juce::String withoutPunctuation (const juce::String& utterance)
{
    juce::String out;
    for (auto p = utterance.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Apostrophes go as well, so "that's" becomes "thats", the spelling the phrase lists use.
        if (juce::CharacterFunctions::isLetterOrDigit (c) || c == ' ')
            out += juce::CharacterFunctions::toLowerCase (c);
    }
    return out.trim();
}

juce::String withoutTrailingMarks (juce::String text)
{
    text = text.trim();
    while (text.endsWithChar ('.') || text.endsWithChar ('!') || text.endsWithChar ('?'))
        text = text.dropLastCharacters (1);
    return text;
}

//==============================================================================
// Rule 3: digits after "slot"; a number too long for a slot is kept as a large slot number,
// which the chain host refuses, instead of overflowing.
bool readSlots (const juce::String& text, int& from, int& to)
{
    constexpr int largestSlotNumber = 1000000;
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    from = to = 0;
    // A number counts only when it directly follows the word "slot". "move slot 3 to slot 1" gives
    // from 3 and to 1, while "move slot 3 to 1" leaves to at 0, so the result is false and the
    // later rules get the utterance.
    for (int i = 0; i + 1 < tokens.size(); ++i)
    {
        if (tokens[i] != "slot")
            continue;
        const auto& next = tokens[i + 1];
        if (next.isEmpty() || ! next.containsOnly ("0123456789"))
            continue;
        int n = 0;
        // Clamping after every digit keeps n at 1000000 or below, so the next n * 10 + 9 is at
        // most 10000009 and fits an int however many digits follow.
        for (auto p = next.getCharPointer(); ! p.isEmpty(); ++p)
            n = std::min (largestSlotNumber, n * 10 + (int) (*p - '0'));
        // Slot numbers start at 1. Zero is skipped because from and to use it to mean "not found
        // yet".
        if (n < 1)
            continue;
        // The first number is the source. With more than two, the last one heard becomes the
        // target.
        if (from == 0)
            from = n;
        else
            to = n;
    }
    return from > 0 && to > 0;
}

VoiceRules::Action moveSlotAction (int from, int to)
{
    return [from, to] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (! rules.moveSlot)
        {
            exec.fixedReply = "I can't move slots from here.";
            return;
        }
        const auto reply = rules.moveSlot (from, to);
        exec.fixedReply = reply.isNotEmpty() ? reply : juce::String ("Couldn't move that slot.");
        // The callback gives back only a sentence, so success is read from its wording. A reply
        // such as "Slot 2 is empty." counts as not applied because it contains "empty". Changing
        // the wording of those replies can therefore change the reported outcome.
        const bool worked = reply.isNotEmpty() && ! reply.containsIgnoreCase ("couldn't") && ! reply.containsIgnoreCase ("empty")
                            && ! reply.containsIgnoreCase ("which");
        exec.outcome->applied = worked;
        exec.outcome->changed = worked;
    };
}

//==============================================================================
// Rule 6: the key the song is in.
VoiceRules::Action keyAnswerAction (NoteName note, int scaleRow)
{
    // Either half of the answer may be absent: a negative pitchClass means no note was heard, and
    // a negative scaleRow no scale. The caller makes sure that at least one was.
    return [note, scaleRow] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        rules.awaitingKey = false;
        // A natural note, or an answer with only a scale, leaves the earlier choice of flats or
        // sharps alone.
        if (note.flat)
            rules.preferFlats = true;
        else if (note.sharp)
            rules.preferFlats = false;

        // Parameters are floats, so they are rounded to whole numbers; a stored 4.9999 reads as 5,
        // where a plain cast would give 4.
        const int root = note.pitchClass >= 0 ? note.pitchClass : (int) roundHalfEven (exec.get ("pitch_root"));
        int row = scaleRow;
        // With no scale heard, a current pitch_scale of 1 stays major and any other value becomes
        // minor. So "G" while in D major gives G major, and while in chromatic gives G minor. The
        // row is used as an index below, so scaleTable() must have rows with both names.
        if (row < 0)
            row = (int) roundHalfEven (exec.get ("pitch_scale")) == 1 ? scaleRowNamed ("major") : scaleRowNamed ("minor");
        const auto& scale = scaleTable()[(size_t) row];

        exec.set ("pitch_root", (float) root);
        // The scale value and its mask must come from the same row, or the two parameters would
        // describe different scales.
        exec.set ("pitch_scale", (float) scale.scaleValue);
        exec.set ("pitch_scale_mask", (float) scale.mask);
        exec.set ("pitch_on", 1.0f);
        exec.set ("pitch_retune_ms", 20.0f);
        rules.lastModule = rowTune;
        exec.fixedReply = "Tuned to " + keyName (root, row, rules.preferFlats) + ".";
    };
}

// For a singer who doesn't know the key: turns tuning on with the same retune time as
// keyAnswerAction(), but leaves root and scale as they are.
VoiceRules::Action keepKeyAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        rules.awaitingKey = false;
        exec.set ("pitch_on", 1.0f);
        exec.set ("pitch_retune_ms", 20.0f);
        const int root = (int) roundHalfEven (exec.get ("pitch_root"));
        const int scale = (int) roundHalfEven (exec.get ("pitch_scale"));
        // The row is needed only to name the key in the reply. Values other than 0, 1 and 3 are
        // named as minor.
        const int row = scale == 1   ? scaleRowNamed ("major")
                        : scale == 3 ? scaleRowNamed ("minor pentatonic")
                        : scale == 0 ? scaleRowNamed ("chromatic")
                                     : scaleRowNamed ("minor");
        exec.fixedReply = "Tune's on in " + keyName (root, row, rules.preferFlats) + ". Tell me the key anytime.";
    };
}

VoiceRules::Action helpAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        // Taking the remainder twice brings a negative index into range too: -1 gives 8. The
        // answer then shows suggestions 8, 0 and 1 and stores 2 for next time. Starting from 0,
        // the nine suggestions are gone through in three answers.
        const int i = ((rules.helpIndex % helpCount) + helpCount) % helpCount;
        rules.helpIndex = (i + 3) % helpCount;
        if (rules.onHelpShown)
            rules.onHelpShown();
        exec.fixedReply = juce::String ("Try: ") + helpSuggestions[i] + ", " + helpSuggestions[(i + 1) % helpCount] + ", or "
                          + helpSuggestions[(i + 2) % helpCount] + ".";
    };
}

//==============================================================================
// Rule 16: questions about the chain.
VoiceRules::Action keyQuestionAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        const int root = (int) roundHalfEven (exec.get ("pitch_root"));
        const auto key = keyName (root, exec.scaleIndex(), exec.owner->preferFlats);
        exec.fixedReply = exec.get ("pitch_on") >= 0.5f ? "You're in " + key + "." : "Tune's off. The key is set to " + key + ".";
    };
}

VoiceRules::Action presetQuestionAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        const auto name = exec.owner->getIntent().presetName;
        exec.fixedReply = name.isNotEmpty() ? "You're on " + name + "." : juce::String ("No preset loaded.");
    };
}

VoiceRules::Action orderQuestionAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (! rules.getChainOrder)
        {
            exec.fixedReply = "I can't see the chain order here.";
            return;
        }
        juce::StringArray names;
        const auto& rows = moduleTable();
        // Names follow the order of the chain, not of the table. An id with no matching row is
        // left out of the answer, and rows with an empty chainModuleId are never matched.
        for (const auto& id : rules.getChainOrder())
            for (size_t i = 0; i < rows.size(); ++i)
                if (juce::String (rows[i].chainModuleId).isNotEmpty() && id == rows[i].chainModuleId)
                    names.add (moduleDisplayName ((int) i));
        exec.fixedReply = sentenceCase (names.joinIntoString (", "));
    };
}

VoiceRules::Action whereMixAction (int row)
{
    return [row] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        int found = row;
        juce::String name;
        // A negative row means the question named no plugin, so the selected effect is used. If it
        // has no table row, its id is spoken as it stands. The fallback effect is asked for only
        // when nothing is selected.
        if (found < 0)
        {
            const auto selected = rules.selectedEffectId ? rules.selectedEffectId() : juce::String();
            found = moduleRowForEffect (selected);
            if (found < 0 && selected.isNotEmpty())
                name = selected;
            if (selected.isEmpty())
                found = moduleRowForEffect (rules.fallbackEffectId ? rules.fallbackEffectId() : juce::String());
        }
        if (found < 0 && name.isEmpty())
        {
            exec.fixedReply = "No plugin is selected. The mix is the wet/dry knob in the header once you open one.";
            return;
        }
        if (name.isEmpty())
            name = capitalise (moduleDisplayName (found));
        exec.fixedReply = name + "'s mix is the wet/dry knob in the header.";
    };
}

VoiceRules::Action effectsQuestionAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        juce::StringArray on;
        for (const int row : { (int) rowTune, (int) rowFet, (int) rowOpto, (int) rowDemon, (int) rowDouble })
            if (isModuleOn (exec, row))
                on.add (row == rowTune ? juce::String ("Tune") : moduleDisplayName (row));

        if (on.isEmpty())
        {
            exec.fixedReply = "Everything's off except the limiter.";
            return;
        }
        // Builds a spoken list: one name stays alone, while three become "Tune, A and B", with
        // commas between all but the last pair.
        juce::String list = on[on.size() - 1];
        if (on.size() > 1)
        {
            juce::StringArray front (on);
            front.remove (front.size() - 1);
            list = front.joinIntoString (", ") + " and " + list;
        }
        exec.fixedReply = sentenceCase (capitalise (list) + (on.size() == 1 ? " is on" : " are on"));
    };
}

VoiceRules::Action stateQuestionAction (int row)
{
    return [row] (VoiceRules::Exec& exec)
    {
        const auto name = capitalise (moduleDisplayName (row));
        if (! isModuleOn (exec, row))
        {
            exec.fixedReply = name + "'s off.";
            return;
        }
        // A module may have no main parameter, or one without a spec; the reply then says only
        // that it is on, with no value.
        const auto* main = moduleTable()[(size_t) row].mainParam;
        const auto* spec = main != nullptr ? findParamSpec (main) : nullptr;
        exec.fixedReply = spec != nullptr ? name + "'s on, at " + unitSuffix (*spec, exec.get (main)) + "." : name + "'s on.";
    };
}

// Picks the answer for an utterance already known to be a question. The tests run from particular
// to general: key, preset, order, placement and mix come before the catch-all that describes a
// module or its state. It returns nullopt when no test fits, so that later rules can try.
RuleVerdict planChainQuestion (const Heard& h, const AnswerLists& lists)
{
    // Questions with "change" or "set", such as "how do i set the key", are left to the tests
    // below, since reading out the current key wouldn't answer them.
    if (h.mentionsWord ("key") || h.mentionsWord ("scale"))
        if (! h.mentionsWord ("change") && ! h.mentionsWord ("set"))
            return makePlan ("q-key", false, keyQuestionAction());

    // Phrases such as "on right now" also occur in questions about one module, so a named module
    // rules this answer out and leaves the question for the state answer.
    if (h.says (lists.presetQuestion) && ! h.namesModule())
        return makePlan ("q-preset", false, presetQuestionAction());

    if (h.says (lists.orderQuestion))
        return makePlan ("q-order", false, orderQuestionAction());

    if (h.mentionsWord ("where") && (h.mentionsWord ("put") || h.mentionsWord ("place"))
        && (h.mentionsWord ("should") || h.mentionsWord ("do")))
    {
        const auto answer = placementAnswer (h.utterance);
        // A null plan, unlike nullopt, is a final verdict: plan() returns it and doesn't try the
        // history rules or the clauses.
        if (answer.isEmpty())
            return VoiceRules::PlanPtr();
        return makePlan ("q-place", false, [answer] (VoiceRules::Exec& exec) { exec.fixedReply = answer; });
    }

    if (h.mentionsWord ("where") && h.says (lists.mixWords))
    {
        int row = -1;
        // A rowRackMix mention doesn't count as a plugin. If it is the only mention, row stays -1
        // and whereMixAction() turns to the selected effect.
        for (const auto& f : h.mentions)
            if (f.row != rowRackMix)
            {
                row = f.row;
                break;
            }
        return makePlan ("q-where", false, whereMixAction (row));
    }

    if (h.says (lists.effectsQuestion) && ! h.namesModule())
        return makePlan ("q-effects", false, effectsQuestionAction());

    if (! h.namesModule())
        return std::nullopt;

    // The check above guarantees a mention here, so the row can index moduleTable().
    const int row = h.firstRow();
    // "what does the delay do" has about words and no state word, so it gets the description. "how
    // much delay" goes on to the state answer, as does a question with words from neither list.
    if (h.says (lists.about) && ! h.says (lists.state))
        return replyPlan ("q-about", moduleTable()[(size_t) row].description);

    return makePlan ("q-state", false, stateQuestionAction (row));
}

} // namespace

//==============================================================================
RuleVerdict planAnswerRules (VoiceRules& rules, const Heard& h)
{
    // The order of the rules matters because the first match wins. Open questions from earlier
    // turns, in rules 1, 4 and 6, come ahead of the general answers that might otherwise claim the
    // reply.
    const auto& lists = AnswerLists::get();

    // Rule 1: the answer to the unsaved-changes question.
    if (rules.pendingPresetId.isNotEmpty())
    {
        if (h.is (lists.replaceYes))
        {
            // The id is copied before the field is cleared, because the load action needs it when
            // it runs later. A reply that is neither yes nor no leaves pendingPresetId set here,
            // so the question stays open.
            const auto id = rules.pendingPresetId;
            rules.pendingPresetId.clear();
            rules.presetReplaceConfirmed = true;
            return makePlan ("preset-replace-yes", true, presetLoadAction (id, true));
        }
        if (h.is (lists.replaceNo) || h.text.startsWith ("no "))
        {
            rules.pendingPresetId.clear();
            return replyPlan ("preset-replace-no", "Kept your changes.");
        }
    }

    // Rule 2: the assistant's name.
    if (h.question && h.says (lists.nameQuestions))
        return replyPlan ("q-name", "I'm Zuri.");

    // Rule 3: moving a hosted slot.
    if ((h.mentionsWord ("move") || h.mentionsWord ("put")) && h.mentionsWord ("slot"))
    {
        int from = 0, to = 0;
        if (readSlots (h.text, from, to))
            return makePlan ("move-slot", false, moveSlotAction (from, to));
    }

    // Rule 4: the name of a preset being saved.
    if (rules.awaitingSaveName)
    {
        // This test comes before the general stop rule, so "stop" or "cancel" while a name is
        // awaited cancels the save.
        if (h.says (lists.saveCancel))
            return replyPlan ("save-cancel", "Okay, not saving.", [] (VoiceRules::Exec& exec) { exec.owner->awaitingSaveName = false; });

        // The name is taken from the raw utterance because normalising drops filler words that may
        // belong to it. "Call it Night Drive." loses its full stop, then the prefix, and is saved
        // as "Night Drive".
        auto name = withoutTrailingMarks (h.utterance);
        for (const auto* prefix : namePrefixes)
            if (name.startsWithIgnoreCase (prefix))
                name = name.substring ((int) std::strlen (prefix));
        return makePlan ("save-name", false, saveUnderNameAction (name.trim()));
    }

    // Rule 5: stop talking.
    if (h.is (lists.stopWords))
    {
        // Cleared while planning, so the next utterance isn't read as an answer to the key
        // question.
        rules.awaitingKey = false;
        return makePlan ("stop", false,
                         [] (VoiceRules::Exec& exec)
                         {
                             if (exec.owner->stopTalking)
                                 exec.owner->stopTalking();
                             exec.outcome->quiet = true;
                             exec.fixedReply.clear();
                         });
    }

    // Rule 6: the key the song is in, after "What key is the song in?".
    if (rules.awaitingKey)
    {
        const auto note = parseNoteName (h.padded);
        const int scale = parseScale (h.padded);
        // A note or a scale alone is enough, since keyAnswerAction() fills in the other half from
        // the current settings. On this path the action clears awaitingKey, not the planner.
        if (note.pitchClass >= 0 || scale >= 0)
            return makePlan ("pitchy-key", true, keyAnswerAction (note, scale));
        if (h.says (lists.unknownKey))
            return makePlan ("pitchy-unknown-key", true, keepKeyAction());
        // The reply was neither a key nor a "don't know", so the question is dropped and the
        // utterance is tried as an ordinary command by the rules below.
        rules.awaitingKey = false;
    }

    // Rule 7: help.
    if (h.text == "help" || h.says (lists.help) || h.text == "commands")
        return makePlan ("help", false, helpAction());

    // Rules 8 to 15: fixed answers.
    if (h.says (lists.soundQuestions))
        return replyPlan ("small-talk", "I can't hear it, but I can shape it. Try: make it brighter.");
    if (h.is (lists.praise))
        return replyPlan ("small-talk", "Bet. We still cooking.");
    // Details such as "octave" or "formant" show that the speaker has already said which effect is
    // wanted, so there is no need to ask.
    if (h.says (lists.pitchPhrases) && ! h.says (lists.pitchDetails))
        return replyPlan ("pitch-ask", "Want an octave on the Demon, or the formant moved?");
    if (h.says (lists.reorder) && ! h.namesModule() && ! h.question)
        return replyPlan ("order-ask", "Say it like: move reverb before delay.");
    if (h.says (lists.compare) || (h.mentionsWord ("ab") && ! h.says (lists.keyContext)))
        return replyPlan ("compare", "I can't A/B yet. Say bypass everything to hear it dry.");
    if (h.says (lists.tempo))
        return replyPlan ("bpm", "I can't read or set the tempo. Delay sync follows your DAW.");
    // A level or mute word must come with the beat word, and no vocal word may be present. "turn
    // the beat down" gets this reply, while "my vocal louder over the beat" goes on.
    if (h.says (lists.beat) && ! h.says (lists.vocal) && (h.says (lists.level) || h.says (lists.mute)))
        return replyPlan ("beat", "I only control your vocal.");
    if (h.says (lists.outOfScope))
        return replyPlan ("out-of-scope", "I only shape your vocal chain.");

    // Rule 16: questions about the chain; "what changed" and its kin go on to the history rules.
    if (h.question && ! h.says (lists.historyQuestions))
        return planChainQuestion (h, lists);

    return std::nullopt;
}

//==============================================================================
VoiceRules::PlanPtr VoiceRules::plan (const juce::String& utterance)
{
    const auto& lists = AnswerLists::get();

    // Tested on the raw text because normalising would drop "yes" and "yeah" and leave nothing to
    // match. The length test comes first, so long utterances aren't copied character by character
    // just to be compared with a few short words.
    if (pendingPresetId.isNotEmpty() && utterance.length() <= 32 && lists.rawYes.equals (withoutPunctuation (utterance)))
    {
        const auto id = pendingPresetId;
        pendingPresetId.clear();
        presetReplaceConfirmed = true;
        return makePlan ("preset-replace-yes", true, presetLoadAction (id, true));
    }

    Heard heard;
    heard.utterance = utterance;
    heard.text = normaliseUtterance (utterance);
    // Nothing is left after normalising, for example when only filler words were spoken, so there
    // is no plan and no rule is tried.
    if (heard.text.isEmpty())
        return {};
    heard.padded = " " + heard.text + " ";
    if (injectionPhrases().inPadded (heard.padded))
        return {};
    // Both fields must be filled in before the rules run, since the rules read them from heard and
    // don't work them out again.
    heard.mentions = findModules (heard.padded);
    heard.question = isQuestion (heard.padded);

    // This tests whether there is a verdict, not whether its plan is non-null, so a rule can end
    // the search with a null plan.
    if (auto verdict = planAnswerRules (*this, heard))
        return *verdict;
    if (auto verdict = planHistoryRules (*this, heard))
        return *verdict;
    // Whatever no rule has claimed is handed over as commands, in normalised form and without the
    // padding.
    return planClauses (heard.text);
}

} // namespace zarvik::ai
