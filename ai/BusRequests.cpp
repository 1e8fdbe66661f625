/*
 * Handles spoken requests about send buses: adding, removing and switching them, and turning a
 * send or a unit's mix up or down. Word tables reduce a bus text to an action with a target, and
 * for an add also a count and perhaps a list; it then goes to the built-in sends or the hosted
 * buses, depending on builtinOnly. Level requests are read separately and work only with built-in
 * units. Both runners return void before opening a turn if the text is not theirs. The tables
 * expect lower-case text with a space at both ends.
 */
#include "ai/RackChainHost.h"

#include "ai/SpokenRequests.h"

#include <cmath>

namespace zarvik::host
{
namespace busreq
{
const char* const busWords[] { " bus ", " buses ", " busses ", " send bus", " sends " };
// The four action tables are tried in the order delete, add, on, off. "get rid of the new bus"
// also holds " new ", so testing add first would read it as an add.
const char* const deleteWords[] { " remove ", " delete ", " get rid of ", " clear ", " kill ", " trash ", " lose " };
const char* const addWords[] { " add ", " create ", " new ", " give me ", " put a ", " make ", " set up ", " i want ", " insert ", " another " };
const char* const onWords[] { " unmute ",   " un-mute ", " turn on ",  " switch on ", " enable ",     " un bypass ",
                              " unbypass ", " bring back ", " back on ", " on again ", " re-enable ", " reenable " };
// The leading space keeps " mute " from matching inside "unmute".
const char* const offWords[] { " turn off ", " switch off ", " mute ", " bypass ", " disable ", " shut off ", " silence " };
// Wording about a place or an amount refuses the request: "add a compressor to the reverb bus"
// does not ask for a new bus.
const char* const blockers[] { " to the ", " to my ", " from the ", " from my ", " in the ", " more ", " less " };
// These apply to add only, because "turn on the delay bus" holds " on the " itself.
const char* const addBlockers[] { " on the ", " on my " };
const char* const nameStripWords[] { "turn off", "turn on", "switch off", "switch on", "remove", "delete", "mute", "unmute", "bypass", "enable",
                                     "disable",  "add",     "the",        "my",        "a",      "an",     "please", "can you", "back" };
const char* const allBusWords[] { " all ", " every ", " buses ", " busses ", " sends ", " both " };
const char* const reverbWords[] { " reverb ", " verb ", " room ", " hall " };
const char* const delayWords[] { " delay ", " echo " };
const char* const blankWords[] { " blank ", " empty " };
const char* const listLeadIns[] { " add ", " create ", " give me ", " make me ", " make ", " set up ", " i want ", " insert ", " put ", " new ", " another " };
const char* const listSeparators[] { " busses ", " buses ", " bus ", " and ", " plus ", " also " };
// "one" is dropped here because listPieceCount does not take it as a number. "couple" and "pair"
// are read as 2 before this table is asked.
const char* const listFillers[] { "a", "an", "the", "some", "please", "me", "for", "one", "send", "of", "couple", "pair", "too", "also", "both" };
const char* const withCuts[] { " on it", " in it", " effect", " plugin", " fx", " please", " for me", " on that" };
const char* const headStopWords[] { "add",  "create", "new", "give",  "me",      "put",  "make", "set",  "up", "i",      "want", "insert", "a",    "an",
                                    "the",  "some",   "please", "can", "you",   "could", "another", "more", "of", "couple", "pair", "send", "with", "and" };
const char* const leadingTargetWords[] { "the ", "a ", "an ", "some ", "my " };
const char* const blankTargets[] { "", "blank", "empty", "nothing", "no effect" };
// The position gives the value, so the order must stay as it is.
const char* const numberWords[] { "one", "two", "three", "four", "five", "six", "seven", "eight" };

// These words stop a level request. Many have no closing space and match word starts, so " bright"
// also stops "brighter".
const char* const levelExcluded[] { " long", " short", " feedback", " repeat", " time ", " timing", " decay", " size", " bright",
                                    " dark", " wide",  " narrow",   " 1/",     " ping", " bounc",  " tail",  " sync", " note",
                                    " add ", " remove ", " delete ", " mute", " bypass", " turn off", " turn on", " another ", " preset" };
const char* const levelUp[] { " louder", " turn up ", " turn it up", " raise", " increase", " boost", " bring up ", " bring it up", " more ", " up the ",
                              " higher", " stronger", " up " };
const char* const levelDown[] { " quieter",      " softer", " turn down ", " turn it down", " lower", " reduce", " decrease", " bring down ", " bring it down",
                                " less ",        " down the ", " too loud", " too much", " weaker", " drier", " dryer", " down " };
const char* const ghostKind[] { " ghost", " reverse reverb", " reverse verb", " reversed reverb", " backwards reverb", " swell" };
const char* const delayKind[] { " delay", " echo", " echoes" };
const char* const reverbKind[] { " reverb", " verb ", " room ", " hall ", " space " };

bool inWordList (const juce::String& word, const char* const* words, int count)
{
    for (int i = 0; i < count; ++i)
        if (word == words[i])
            return true;
    return false;
}

template <size_t count>
bool inWordList (const juce::String& word, const char* const (&words)[count])
{
    // The array size is deduced, so a caller cannot pass a wrong count.
    return inWordList (word, words, (int) count);
}

juce::String collapseBusSpaces (juce::String text)
{
    // One pass is not enough: four spaces become two, then one.
    while (text.contains ("  "))
        text = text.replace ("  ", " ");
    return text;
}

juce::StringArray busWordsOf (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " ", "");
    words.removeEmptyStrings();
    return words;
}

/** 1..8 for "one".."eight", 2 for "couple" and "pair", a plain number's value; else 0. */
int spokenCount (const juce::String& word)
{
    for (int i = 0; i < (int) std::size (numberWords); ++i)
        if (word == numberWords[i])
            return i + 1;
    if (word == "couple" || word == "pair")
        return 2;
    // Numbers of more than seven digits are not converted, as they could overflow an int; they
    // count as 1000000. "0" gives 0, which means no count.
    if (word.isNotEmpty() && word.containsOnly ("0123456789"))
        return juce::jlimit (0, 1000000, word.length() > 7 ? 1000000 : word.getIntValue());
    return 0;
}

/** The count of a list piece: "one" is a filler there, never a number. */
int listPieceCount (const juce::String& word)
{
    return word == "one" ? 0 : spokenCount (word);
}

juce::var addItems (const juce::String& text)
{
    // Commas stay, as words of their own, because they split the list below.
    auto m = text.toLowerCase().replace (",", " , ");
    for (const char* c : { ".", "!", "?", "'" })
        m = m.replace (c, " ");
    m = collapseBusSpaces (" " + m + " ");

    for (const char* leadIn : listLeadIns)
        if (m.contains (leadIn))
        {
            m = " " + m.fromFirstOccurrenceOf (leadIn, false, false);
            break;
        }
    // Bus words split the text too: "add 2 reverb buses, a delay and a chorus" becomes "2 reverb",
    // an empty piece, "a delay" and "a chorus".
    for (const char* separator : listSeparators)
        m = m.replace (separator, " , ");

    juce::Array<juce::var> items;
    for (const auto& piece : juce::StringArray::fromTokens (m, ",", ""))
    {
        const auto words = busWordsOf (piece);
        if (words.isEmpty())
            continue;
        int count = 1;
        juce::StringArray kept;
        for (const auto& word : words)
        {
            // A later count in the same piece replaces an earlier one. The example above ends as
            // reverb with 2, delay with 1 and chorus with 1.
            if (const int n = listPieceCount (word); n > 0)
                count = n;
            else if (! inWordList (word, listFillers))
                kept.add (word);
        }
        // A piece made of fillers alone, like the "a" left from "a bus", stands for a blank bus.
        items.add (makeVarObject ({ { "effect", kept.isEmpty() ? juce::String ("blank") : kept.joinIntoString (" ") }, { "count", count } }));
    }
    return items;
}
} // namespace busreq

//==============================================================================
bool containsAnyWord (const juce::String& text, const char* const* words, int count)
{
    for (int i = 0; i < count; ++i)
        if (text.contains (words[i]))
            return true;
    return false;
}

juce::var parseBusRequest (const juce::String& text)
{
    using namespace busreq;
    auto t = text.toLowerCase();
    for (const char* c : { ",", ".", "!", "?", "'" })
        t = t.replace (c, " ");
    // Replaced marks can leave double spaces, which would keep phrases of several words from
    // matching.
    t = collapseBusSpaces (" " + t.trim() + " ");

    if (! containsAnyWord (t, busWords))
        return {};

    // The ending tests below catch a switch word behind the name, as in "turn the delay bus off".
    juce::String action;
    if (containsAnyWord (t, deleteWords))
        action = "delete";
    else if (containsAnyWord (t, addWords))
        action = "add";
    else if (containsAnyWord (t, onWords) || t.endsWith (" on "))
        action = "on";
    else if (containsAnyWord (t, offWords) || t.endsWith (" off "))
        action = "off";
    else
        return {};

    if (containsAnyWord (t, blockers) || (action == "add" && containsAnyWord (t, addBlockers)))
        return {};

    if (action != "add")
    {
        // The name is what stands in front of " bus "; without that word the whole text is used.
        auto name = t.contains (" bus ") ? t.upToFirstOccurrenceOf (" bus ", false, false) : t;
        name = name.trim();
        for (const char* word : nameStripWords)
            name = (" " + name + " ").replace (" " + juce::String (word) + " ", " ").trim();

        // Kind words are looked for in the whole text and replace the name as target. "turn off
        // the vocal hall bus" gives name "vocal hall" and target "reverb".
        juce::String target = name;
        if (containsAnyWord (t, allBusWords))
            target = "all";
        else if (containsAnyWord (t, reverbWords))
            target = "reverb";
        else if (containsAnyWord (t, delayWords))
            target = "delay";
        else if (t.contains (" chorus "))
            target = "chorus";
        else if (containsAnyWord (t, blankWords))
            target = "blank";
        return makeVarObject ({ { "action", action }, { "target", target }, { "name", name } });
    }

    const auto words = busWordsOf (t);
    int count = 1;
    // A number counts only with a bus word at most three words behind it: "a pair of delay buses"
    // gives 2. StringArray returns an empty string past its end, so no bounds check is needed.
    for (int i = 0; i < words.size(); ++i)
        if (spokenCount (words[i]) > 0
            && (words[i + 1].startsWith ("bus") || words[i + 2].startsWith ("bus") || words[i + 3].startsWith ("bus")))
        {
            count = spokenCount (words[i]);
            break;
        }

    // Commas are looked for in the original text because t has lost them. "with" rules a list out,
    // so "add a bus with reverb and chorus" stays one bus.
    if (! t.contains (" with ") && (t.contains (" and ") || t.contains (" plus ") || text.containsChar (',')))
    {
        const auto items = addItems (text);
        // target and count repeat the first item for callers that read only those. A single item
        // goes on to the code below.
        if (items.size() >= 2)
            return makeVarObject ({ { "action", "add" },
                                    { "target", items[0].getProperty ("effect", {}) },
                                    { "count", items[0].getProperty ("count", 1) },
                                    { "items", items },
                                    { "name", juce::var() } });
    }

    juce::String w;
    if (t.contains (" with "))
    {
        w = t.fromFirstOccurrenceOf (" with ", false, false);
        // Cuts what follows the effect: "a long reverb on it" becomes "a long reverb".
        for (const char* cut : withCuts)
            w = w.upToFirstOccurrenceOf (cut, false, false);
    }
    if (w.trim().isEmpty())
    {
        juce::String head = t;
        for (const char* bus : { " buses ", " busses ", " bus " })
            if (t.contains (bus))
            {
                head = t.upToFirstOccurrenceOf (bus, false, false);
                break;
            }
        const auto headWords = busWordsOf (head.trim());
        int first = headWords.size();
        // Walks back from the bus word to the nearest stop word or number: "add two dark plate
        // buses" stops at "two" and leaves "dark plate".
        while (first > 0)
        {
            const auto& word = headWords[first - 1];
            if (inWordList (word, headStopWords) || word.containsOnly ("0123456789") || inWordList (word, numberWords))
                break;
            --first;
        }
        w = headWords.joinIntoString (" ", first, headWords.size() - first);
    }
    w = w.trim();
    for (const char* leading : leadingTargetWords)
        if (w.startsWith (leading))
            w = w.substring ((int) strlen (leading)).trim();
    w = w.trim();
    if (inWordList (w, blankTargets))
        w = "blank";
    return makeVarObject ({ { "action", "add" }, { "target", w }, { "count", count }, { "name", juce::var() } });
}

//==============================================================================
juce::var RackChainHost::runBusRequest (const juce::String& text)
{
    const auto request = parseBusRequest (text);
    if (request.isVoid())
        return {};

    beginTurn (text);
    const auto action = request.getProperty ("action", {}).toString();
    const auto target = request.getProperty ("target", {}).toString();
    juce::var result;
    if (builtinOnly())
    {
        auto list = request.getProperty ("items", {});
        // A single request is wrapped as a list of one, so addSendBuses gets the same shape either
        // way.
        if (! list.isArray())
            list = juce::Array<juce::var> { makeVarObject ({ { "effect", target }, { "count", request.getProperty ("count", 1) } }) };
        if (action == "add")
        {
            const auto lower = text.toLowerCase();
            // Set when one bus is asked for and the text holds both words, as in "add a reverb bus
            // with chorus".
            const bool withChorus = lower.contains ("chorus") && lower.contains ("verb") && list.size() == 1;
            result = addSendBuses (list, withChorus);
        }
        else
        {
            const auto name = request.getProperty ("name", {}).toString();
            // The spoken name goes first, so that one particular bus can be meant; the kind is
            // used when no name is left.
            result = applySendAction (action, name.isNotEmpty() ? name : target);
        }
    }
    else if (action == "add")
    {
        const auto items = request.getProperty ("items", {});
        result = items.isArray() ? addHostedBuses (items, std::nullopt)
                                 : addHostedBusEffect (target, (int) request.getProperty ("count", 1), std::nullopt);
    }
    else
    {
        result = applyBusAction (action, target, request.getProperty ("name", {}).toString());
    }

    // An error takes the place of the reply, and the same text goes to the turn and the result.
    const auto reply = result.hasProperty ("error") ? result.getProperty ("error", {}).toString() : result.getProperty ("reply", {}).toString();
    endTurn (reply);
    if (auto* object = result.getDynamicObject())
        object->setProperty ("reply", reply);
    return result;
}

juce::var RackChainHost::runSendLevelCommand (const juce::String& text)
{
    using namespace busreq;
    if (! builtinOnly())
        return {};

    auto t = text.toLowerCase();
    for (const char* c : { ",", ".", "!", "?", "-", "'" })
        t = t.replace (c, " ");
    t = " " + t + " ";

    if (containsAnyWord (t, levelExcluded))
        return {};
    const bool up = containsAnyWord (t, levelUp);
    const bool down = containsAnyWord (t, levelDown);
    // Neither direction or both: "more reverb, less delay" cannot be settled and gives void.
    if (up == down)
        return {};

    const auto names = currentSendNames();
    const auto sends = sendsJson();
    int send = -1;
    if (const auto* entries = sends.getArray())
        for (const auto& entry : *entries)
        {
            const int n = (int) entry.getProperty ("send", 0);
            // Sends count from 1 and names from 0, so a number outside 1 to 4 must not reach the
            // index below.
            if (n < 1 || n > 4)
                continue;
            // Cleaned the same way as the text, or a name with a dash could not match.
            auto name = names[n - 1].toLowerCase();
            for (const char* c : { ",", ".", "!", "?", "-", "'" })
                name = name.replace (c, " ");
            name = name.trim();
            const juce::String letter = juce::String::charToString ((juce::juce_wchar) ('a' + n - 1));
            // Names under three characters are not used, as they could hit ordinary words. Names
            // starting with "send " are left to the letter forms: send 2 answers to "send b",
            // "sendb" and "bus b".
            const bool byName = ! name.startsWith ("send ") && name.length() >= 3 && t.contains (" " + name + " ");
            if (byName || t.contains (" send " + letter + " ") || t.contains (" send" + letter + " ") || t.contains (" bus " + letter + " "))
            {
                send = n;
                break;
            }
        }

    // Ghost is asked first because "reverse reverb" also holds " reverb".
    juce::String kind;
    if (containsAnyWord (t, ghostKind))
        kind = "ghost";
    else if (containsAnyWord (t, delayKind))
        kind = "delay";
    else if (containsAnyWord (t, reverbKind))
        kind = "reverb";
    else if (t.contains (" chorus"))
        kind = "chorus";

    if (send < 0 && kind.isEmpty())
        return {};
    // A send named by the user wins over the kind. Otherwise the send carrying the unit is used,
    // and a reverb request may end at a ghost.
    if (send < 0)
    {
        send = sendCarryingUnit (sends, kind);
        if (send < 0 && kind == "reverb")
            send = sendCarryingUnit (sends, "ghost");
    }

    // No return may come between here and endTurn, or the turn would stay open.
    beginTurn (text);
    const juce::String direction = up ? "up" : "down";
    juce::var result;
    if (send > 0)
    {
        const auto id = "send" + juce::String (send) + "_level";
        auto* raw = paramTree.getRawParameterValue (id);
        // Steps of 3 dB within -60 to 6: 5 dB turned up gives 8 and is held at 6. Without a
        // parameter the step starts from -27.
        const float level = juce::jlimit (-60.0f, 6.0f, (raw != nullptr ? raw->load() : -27.0f) + (up ? 3.0f : -3.0f));
        setBuiltinParam (id, juce::String (level, 1));
        result = makeVarObject ({ { "send", send },
                                  { "level_db", level },
                                  { "reply", "Turned the " + names[send - 1] + " send " + direction + " to " + juce::String (level, 1) + " dB." } });
    }
    else
    {
        // No send carries the kind, so the mix of the unit itself is turned. A unit that is off
        // counts as not in the rack.
        const auto unit = resolveUnits (kind, true, false);
        const char* enable = unit.isNotEmpty() ? moduleEnableParam (unit) : nullptr;
        auto* enabled = enable != nullptr ? paramTree.getRawParameterValue (enable) : nullptr;
        auto* mix = dynamic_cast<juce::RangedAudioParameter*> (paramTree.getParameter (unit + "_mix"));
        // The mix moves by a tenth of its normalised range and is held between 0 and 1, so 0.95
        // turned up gives 1.
        if (enabled != nullptr && enabled->load() >= 0.5f && mix != nullptr)
        {
            // Through the history, so that undoing the turn takes the mix back too.
            const float position = juce::jlimit (0.0f, 1.0f, mix->getValue() + (up ? 0.1f : -0.1f));
            auto& turn = ensureTurn();
            const int linesBefore = turn.changeLines.size();
            setBuiltinParamNumber (unit + "_mix", mix->convertFrom0to1 (position));
            // Read after the write, so the reply shows the value the parameter really took.
            const auto shown = mix->getCurrentValueAsText();
            // Lines added by the call above give way to one with the display name: with two lines
            // before and three after, the third is removed.
            if (turn.changeLines.size() > linesBefore)
                turn.changeLines.removeRange (linesBefore, turn.changeLines.size() - linesBefore);
            turn.changeLines.add (unitDisplayName (unit) + " mix " + shown);
            result = makeVarObject ({ { "unit", unit }, { "reply", "Turned the " + unitDisplayName (unit) + "'s mix " + direction + " to " + shown + "." } });
        }
        else
        {
            result = makeVarObject ({ { "unchanged", true },
                                      { "reply", "There's no " + kind + " in the rack yet. Say \"add a " + kind + "\" and I'll put one on a send." } });
        }
    }
    endTurn (result.getProperty ("reply", {}).toString());
    return result;
}

} // namespace zarvik::host
