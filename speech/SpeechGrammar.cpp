/*
 * Builds a grammar of spoken commands and offers it in two ways: as JSGF text with its word list,
 * and as a matcher that tells whether a sentence belongs to it. Phrases from the phrase, unit and
 * preset tables pass through spokenWords, which turns them into lower-case words with numbers
 * spelled out, and are stored as alternatives under named rules. An alternative is a line of
 * tokens parted by spaces: a plain word, a `<rule>` reference, or either of these in square
 * brackets when it may be left out. References are looked up by name during matching, so rules may
 * be added in any order. The command grammar is built once, on first use, and then shared as a
 * constant.
 */
#include "speech/SpeechGrammar.h"

#include "ai/PhraseParser.h"
#include "ai/UnitVocabulary.h"
#include "ai/VoiceRules.h"
#include "presets/ArtistCatalog.h"
#include "presets/BasicPresets.h"
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include <algorithm>
#include <set>

namespace zarvik::speech
{

namespace grammarwords
{
// Indexed by value, 0 to 19; numberSaid also uses the first ten entries for single digits.
const char* const sayOnes[] = { "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                             "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen" };
// Indexed by the tens digit. The first two entries are empty because underHundred answers
// everything below 20 from sayOnes.
const char* const sayTens[] = { "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety" };

// Needs n from 0 to 99, since it indexes the tables unchecked. Zero gives "zero", so callers leave
// out a remainder of 0 themselves.
juce::String underHundred (int n)
{
    if (n < 20)
        return sayOnes[n];
    // 76 gives sayTens[7] and sayOnes[6], "seventy six"; 40 has no remainder and stays "forty".
    return juce::String (sayTens[n / 10]) + (n % 10 != 0 ? juce::String (" ") + sayOnes[n % 10] : juce::String());
}

/** A whole number as it is said; four-digit model numbers in pairs ("eleven seventy six"). */
juce::String numberSaid (const juce::String& digits)
{
    // Longer runs are read digit by digit, so the conversion below handles at most six digits and
    // cannot overflow an int. The subtraction needs characters from '0' to '9', which spokenWords
    // ensures by collecting only those.
    if (digits.length() > 6)
    {
        juce::StringArray each;
        for (auto c : digits)
            each.add (sayOnes[c - '0']);
        return each.joinIntoString (" ");
    }
    // Leading zeros vanish here: "007" becomes 7 and is said "seven".
    const int n = digits.getIntValue();
    if (n < 100)
        return underHundred (n);
    // 1176 splits into 11 and 76; 2005 splits into 20 and 5 and is said "twenty oh five". Round
    // hundreds such as 4000 go on to the thousands below, and a leading zero, as in "0512", fails
    // the last test and gives "five hundred twelve".
    if (digits.length() == 4 && n % 100 != 0 && n / 100 >= 10)
        return underHundred (n / 100) + (n % 100 < 10 ? " oh " : " ") + underHundred (n % 100);
    if (n < 1000)
        return juce::String (sayOnes[n / 100]) + " hundred" + (n % 100 != 0 ? " " + underHundred (n % 100) : juce::String());
    // At most six digits arrive here, so both parts are below 1000 and each recursive call returns
    // before reaching this line again. 12500 gives "twelve thousand" and then "five hundred".
    const auto thousands = numberSaid (juce::String (n / 1000)) + " thousand";
    return n % 1000 != 0 ? thousands + " " + numberSaid (juce::String (n % 1000)) : thousands;
}

// The brackets must enclose exactly one token, because alternatives are split at spaces:
// "[<article>]" is optional, while two words inside one pair of brackets would become two tokens
// that both fail this test.
bool isOptional (const juce::String& item)
{
    return item.startsWithChar ('[') && item.endsWithChar (']');
}

// Removes only the square brackets; the angle brackets of a rule reference stay, and callers use
// them to tell a reference from a word.
juce::String unwrapped (const juce::String& item)
{
    return isOptional (item) ? item.substring (1, item.length() - 1) : item;
}
} // namespace grammarwords

using namespace grammarwords;

// Gives the form in which phrases are stored and sentences are matched: lower-case words with
// single spaces and no digits. Letters and digits are gathered in separate buffers, and a change
// from one to the other ends the word, so "4000e" becomes "four thousand e". Input with no usable
// characters gives an empty string.
juce::String SpeechGrammar::spokenWords (const juce::String& phrase)
{
    // These characters lie outside a to z, so without the replacement they would count as
    // separators and cut a name in two.
    const auto folded = phrase.replace (juce::String::fromUTF8 ("\xc3\xab"), "e")
                            .replace (juce::String::fromUTF8 ("\xc3\x8b"), "e")
                            .replace (juce::String::fromUTF8 ("\xe2\x80\x99"), "'")
                            .toLowerCase();
    juce::StringArray out;
    juce::String word, digits;
    const auto flushDigits = [&]
    {
        if (digits.isNotEmpty())
            out.add (numberSaid (digits));
        digits = {};
    };
    const auto flushWord = [&]
    {
        // Apostrophes inside a word stay, as in "don't", while quoting ones at its ends are
        // trimmed. A word made of several apostrophes trims to nothing and is removed with the
        // other empty strings at the end.
        if (word.isNotEmpty() && word != "'")
            out.add (word.trimCharactersAtStart ("'").trimCharactersAtEnd ("'"));
        word = {};
    };
    for (auto c : folded)
    {
        if (c >= '0' && c <= '9')
        {
            flushWord();
            digits += juce::String::charToString (c);
        }
        else if ((c >= 'a' && c <= 'z') || c == '\'')
        {
            flushDigits();
            word += juce::String::charToString (c);
        }
        else if (c == '.' && digits.isNotEmpty())
        {
            // A dot counts as a decimal point only straight after a digit: "2.5" becomes "two
            // point five". Elsewhere it separates words like other punctuation.
            flushDigits();
            out.add ("point");
        }
        else
        {
            flushDigits();
            flushWord();
        }
    }
    // At most one of the two buffers holds text here, since starting one empties the other, so the
    // order of these two calls does not affect the result.
    flushDigits();
    flushWord();
    out.removeEmptyStrings();
    // A number that closes a sentence, as in "set it to 3.", leaves a "point" behind its last
    // digit; it is dropped here.
    if (out.size() > 0 && out[out.size() - 1] == "point")
        out.remove (out.size() - 1);
    return out.joinIntoString (" ");
}

// Stores the alternative as written, so this is the way to add references and optional tokens.
// Empty text and duplicates are skipped, which lets overlapping tables feed the same rule. The
// rule itself comes into being even when nothing is stored in it.
void SpeechGrammar::add (const juce::String& rule, const juce::String& alternative)
{
    auto& alternatives = rules[rule];
    if (alternative.isNotEmpty() && ! alternatives.contains (alternative))
        alternatives.add (alternative);
}

// For plain phrases only: spokenWords treats angle and square brackets as separators, so
// "<number>" would be stored as the word "number".
void SpeechGrammar::addPhrase (const juce::String& rule, const juce::String& phrase)
{
    add (rule, spokenWords (phrase));
}

// Matches the tokens from `item` onwards against the words from `from` onwards and adds to `ends`
// each word position where the whole sequence can finish. It follows every path instead of
// stopping at the first success, because a later token may fit only after a longer or shorter
// match.
void SpeechGrammar::matchSequence (const juce::StringArray& items, int item, const juce::StringArray& words, int from,
                                   std::vector<int>& ends, int depth) const
{
    if (item == items.size())
    {
        // Different paths can finish at the same word, for example through two alternatives;
        // storing the position once keeps callers from repeating the work that follows it.
        if (std::find (ends.begin(), ends.end(), from) == ends.end())
            ends.push_back (from);
        return;
    }
    const auto& token = items[item];
    const auto name = unwrapped (token);
    // First the path that leaves the token out; execution then goes on to the path that uses it,
    // so both contribute ends.
    if (isOptional (token))
        matchSequence (items, item + 1, words, from, ends, depth);

    if (name.startsWithChar ('<'))
    {
        // A fresh list keeps the referenced rule's ends apart from those of this sequence. In "to
        // twenty five percent", a number starting at word 1 can end at 2 or 3, and only from 3 can
        // the unit match "percent". Depth grows only here, when one rule enters another.
        std::vector<int> reached;
        matches (name.substring (1, name.length() - 1), words, from, reached, depth + 1);
        for (const int end : reached)
            matchSequence (items, item + 1, words, end, ends, depth);
    }
    else if (from < words.size() && words[from] == name)
        matchSequence (items, item + 1, words, from + 1, ends, depth);
}

// Collects in `ends` the positions that the rule can reach from `from`. The list should arrive
// empty, since the result only says whether it holds anything afterwards.
bool SpeechGrammar::matches (const juce::String& rule, const juce::StringArray& words, int from, std::vector<int>& ends, int depth) const
{
    const auto found = rules.find (rule);
    // An unknown rule matches nothing. The depth limit stops a rule that refers to itself without
    // consuming a word from recursing endlessly.
    if (found == rules.end() || depth > 16)
        return false;
    for (const auto& alternative : found->second)
        matchSequence (juce::StringArray::fromTokens (alternative, " ", ""), 0, words, from, ends, depth);
    return ! ends.empty();
}

// Expects text already in the form spokenWords gives. Capitals, digits or double spaces do not
// match the stored words, as tokens are compared exactly.
bool SpeechGrammar::accepts (const juce::String& sentence) const
{
    const auto words = juce::StringArray::fromTokens (sentence, " ", "");
    std::vector<int> ends;
    matches ("utterance", words, 0, ends, 0);
    // Reaching some end is not enough: the whole sentence must be used up. If a four-word sentence
    // can only end at 2 or 3, it is refused.
    return std::find (ends.begin(), ends.end(), words.size()) != ends.end();
}

// The stored tokens already use JSGF's notation for references and optional parts, so alternatives
// are written unchanged. Only "utterance" is public, which makes it the rule a recogniser starts
// from.
juce::String SpeechGrammar::toJsgf() const
{
    juce::String text = "#JSGF V1.0;\n\ngrammar zuri;\n\n";
    for (const auto& [name, alternatives] : rules)
        text << (name == "utterance" ? "public " : "") << "<" << name << "> = " << alternatives.joinIntoString (" | ") << ";\n";
    return text;
}

// Unwrapping comes before the test for a reference, so "[the]" yields "the" while "[<article>]" is
// skipped. The set removes repeats and gives a sorted order.
juce::StringArray SpeechGrammar::words() const
{
    std::set<juce::String> all;
    for (const auto& [name, alternatives] : rules)
        for (const auto& alternative : alternatives)
            for (const auto& token : juce::StringArray::fromTokens (alternative, " ", ""))
                if (const auto item = unwrapped (token); ! item.startsWithChar ('<'))
                    all.insert (item);
    juce::StringArray sorted;
    for (const auto& w : all)
        sorted.add (w);
    return sorted;
}

//==============================================================================
namespace
{
/** The word lists of the unit commands match word beginnings ("stabiliz", "saturat"); the
    recogniser hears whole words. */
juce::String wholeUnitWords (const char* entry)
{
    // Only a word equal to the stem is completed, so a word that is already whole passes
    // unchanged. This has to happen before spokenWords, which would split "2nd" into "two nd" and
    // hide it from the table.
    static const std::pair<const char*, const char*> completions[] {
        { "stabiliz", "stabilize" }, { "spac", "spacey" }, { "distort", "distorted" }, { "stabilis", "stabilise" }, { "saturat", "saturation" }, { "overdriv", "overdrive" }, { "2nd", "second" },
    };
    auto words = juce::StringArray::fromTokens (juce::String (entry).trim(), " ", "");
    for (auto& word : words)
        for (const auto& [stem, whole] : completions)
            if (word == stem)
                word = whole;
    return words.joinIntoString (" ");
}

void addUnitWords (SpeechGrammar& g, const juce::String& rule, const ui::UnitWordList& list)
{
    for (const auto* entry : list)
        g.addPhrase (rule, wholeUnitWords (entry));
}

/** The unit commands as whole phrases: a topic (the tune, the reverb, the delay ...) with one word
    that says what to do, the phone, quieter and distortion requests, the console strip's controls
    and values, note values and the questions about a unit. Kept without runs of optional words:
    those let the decoder bend silence and chatter into commands. */
void addUnitCommandRules (SpeechGrammar& g)
{
    const auto& w = ui::unitCommandWords();
    const auto& strip = ui::channelStripWords();

    // The references here may name rules that are filled further down or by makeCommandGrammar,
    // such as `<module>`, `<article>` and `<number>`.
    g.add ("unitCommand", "<unitDetail> [the] <unitTopic>");
    g.add ("unitCommand", "<unitLead> <unitTopic> <unitDetail>");
    g.add ("unitCommand", "<unitTopic> <unitDetail>");
    g.add ("unitCommand", "<noteValue> <unitTopic>");
    g.add ("unitCommand", "<unitQuieter>");
    g.add ("unitCommand", "<unitLead> sound like a <unitPhone>");
    g.add ("unitCommand", "<unitLead> <unitPhone> effect <unitSwitch>");
    g.add ("unitCommand", "add [some] <unitDistortion>");
    g.add ("unitCommand", "<unitExplain> <article> <module> [do]");
    // The optional article covers "turn off the console" as well as "turn off console"; the next
    // form puts the switch last, as in "take the console out".
    g.add ("unitCommand", "<stripAction> [the] <stripName>");
    g.add ("unitCommand", "<stripAction> the <stripName> <unitSwitch>");
    g.add ("unitCommand", "<stripName> <stripControl> [<stripStep>]");
    // The step comes first here, "more compressor on the console", where the form above has it
    // last, "console threshold up".
    g.add ("unitCommand", "<stripStep> <stripControl> on the <stripName>");
    g.add ("unitCommand", "set the <stripName> <stripControl> <unitValue>");
    g.add ("unitCommand", "<stripName> <stripControl> <unitValue>");

    for (const char* lead : { "make the", "make my", "make it", "turn the", "give me", "give me the", "set the" })
        g.add ("unitLead", lead);
    for (const auto* list : { &w.tune, &w.reverb, &w.delay, &w.pan })
        addUnitWords (g, "unitTopic", *list);
    for (const auto* list : { &w.tuneHarder, &w.tuneSofter, &w.tuneStabilise, &w.tuneDoubler, &w.tuneHardest, &w.longer, &w.shorter,
                              &w.darker, &w.brighter, &w.bouncy, &w.notBouncy, &w.delayFaster, &w.delaySlower, &w.moreRepeats,
                              &w.fewerRepeats, &w.centre })
        addUnitWords (g, "unitDetail", *list);
    for (const char* word : { "left", "right", "more", "less" })
        g.add ("unitDetail", word);
    addUnitWords (g, "unitQuieter", w.quieter);
    addUnitWords (g, "unitPhone", w.phone);
    addUnitWords (g, "unitDistortion", w.distortion);
    // The stem "distort" is completed to "distorted", so the noun is added by itself.
    g.add ("unitDistortion", "distortion");
    for (const char* word : { "on", "off", "out" })
        g.add ("unitSwitch", word);
    addUnitWords (g, "unitExplain", w.explain);

    // The strip by its short names, and each control by its first word: the strip's own lists
    // are long enough to turn chatter into a strip command.
    for (const char* name : { "4000", "4000e", "console", "channel strip" })
        g.addPhrase ("stripName", name);
    // Needs at least one word in each control's list, since front() on an empty list is undefined.
    for (const auto& control : strip.controls)
        g.addPhrase ("stripControl", wholeUnitWords (control.words.front()));
    for (const char* word : { "threshold", "compressor", "high pass", "fader", "trim", "polarity" })
        g.addPhrase ("stripControl", word);
    for (const auto* list : { &strip.another, &strip.off, &strip.open })
        addUnitWords (g, "stripAction", *list);
    for (const char* word : { "add", "add another", "take", "remove", "turn on", "turn off" })
        g.add ("stripAction", word);
    for (const char* word : { "more", "less", "up", "down", "louder", "quieter" })
        g.add ("stripStep", word);

    // Spoken values: "to minus twenty decibels", "to four to one".
    g.add ("unitValue", "<unitPreposition> [minus] <number> [<valueUnit>]");
    // A ratio takes "to" only, so "at four to one" is not matched, although "at" is allowed before
    // a single value.
    g.add ("unitValue", "to <number> to <number>");
    for (const char* word : { "to", "at" })
        g.add ("unitPreposition", word);
    for (const char* word : { "decibels", "hertz", "kilohertz", "milliseconds", "seconds", "percent" })
        g.addPhrase ("valueUnit", word);

    // Note values the delay syncs to: "dotted eighth", "quarter note triplet".
    g.add ("noteValue", "[dotted] <noteLength> [note] [triplet]");
    for (const char* word : { "thirty second", "sixteenth", "eighth", "quarter", "half", "whole" })
        g.addPhrase ("noteLength", word);
}

/** Random and flavoured preset requests: "surprise me", "give me a random adlib preset", "another
    one", "make me a dark wide preset without reverb". */
void addRandomPresetRules (SpeechGrammar& g)
{
    const auto& random = ui::randomPresetWords();
    const auto& exclusions = ui::flavourExclusionWords();

    g.add ("randomPreset", "surprise me");
    g.add ("randomPreset", "<randomLead> <randomArticle> <randomWord> [<randomKind>] <randomNoun>");
    g.add ("randomPreset", "<randomLead> <randomArticle> <randomKind> <randomNoun>");
    g.add ("randomPreset", "<randomLead> <randomArticle> <flavourWord> [<flavourWord>] <randomNoun> [<flavourExclusion>]");
    // The form above needs a flavour word, so a request with nothing but an exclusion gets its
    // own.
    g.add ("randomPreset", "<randomLead> <randomArticle> <randomNoun> <flavourExclusion>");
    for (const char* lead : { "make me", "make", "give me", "gimme", "build me", "build", "create", "cook up", "load", "pick", "try" })
        g.add ("randomLead", lead);
    for (const char* article : { "a", "an", "another", "some" })
        g.add ("randomArticle", article);
    for (const char* word : { "random", "new", "different", "fresh" })
        g.add ("randomWord", word);
    for (const char* word : { "vocal", "adlib", "lead" })
        g.add ("randomKind", word);
    for (const char* noun : { "preset", "chain", "vocal chain" })
        g.add ("randomNoun", noun);
    // These entries are complete requests and go in beside the patterns, needing no lead or noun.
    for (const auto* list : { &random.anotherOne, &random.somethingElse })
        addUnitWords (g, "randomPreset", *list);
    for (const auto& recipe : ui::flavourRecipes())
        addUnitWords (g, "flavourWord", recipe.triggers);
    for (const auto* list : { &exclusions.reverb, &exclusions.delay, &exclusions.chorus, &exclusions.dry })
        addUnitWords (g, "flavourExclusion", *list);
    // Adds to the clauses that makeCommandGrammar has already listed; the new alternative joins
    // them and replaces none.
    g.add ("clause", "<randomPreset>");

    // Kinds of artist ("make me sound like a rapper", "give me a sad vibe"), recommendations by
    // genre ("what preset would you recommend for drill") and the dry requests.
    g.add ("styleRequest", "make me sound like <randomArticle> <styleWord>");
    g.add ("styleRequest", "i want to sound like <randomArticle> <styleWord>");
    g.add ("styleRequest", "give me <randomArticle> <styleWord> <styleNoun>");
    for (const char* noun : { "vibe", "style", "preset", "vocal chain" })
        g.add ("styleNoun", noun);
    for (const auto& wordClass : ui::styleWordClasses())
        addUnitWords (g, "styleWord", wordClass.triggers);
    g.add ("styleRequest", "what preset would you recommend for <genreWord> [<genreNoun>]");
    g.add ("styleRequest", "recommend a preset for <genreWord> [<genreNoun>]");
    g.add ("styleRequest", "recommend a preset");
    for (const char* noun : { "songs", "vocals", "type beat" })
        g.add ("genreNoun", noun);
    // Genre words skip wholeUnitWords, so a stem in this table would reach the grammar
    // uncompleted.
    for (const auto& genre : ui::genreRecommendations())
        for (const auto& word : genre.words)
            g.addPhrase ("genreWord", word);
    for (const char* dry : { "make it dry", "make the vocal dry", "dry it out", "dry it up", "remove all the sends", "remove all the effects" })
        g.add ("styleRequest", dry);
    g.add ("clause", "<styleRequest>");
}

SpeechGrammar makeCommandGrammar()
{
    // A tight grammar recognises better and faster: every slot that may be left out multiplies
    // the paths the decoder keeps alive.
    SpeechGrammar g;
    // An utterance is exactly one clause, so two commands said in one breath are not accepted as a
    // sentence.
    g.add ("utterance", "<clause>");
    for (const char* clause : { "<command>", "<quick>", "<moduleCommand>", "<presetRequest>", "<keyCommand>", "<unitCommand>" })
        g.add ("clause", clause);

    // Whole commands of the phrase layer.
    for (const auto& row : ai::commandPhrases())
        g.addPhrase ("command", row.phrase);
    for (const auto& row : ai::quickPhrases())
        g.addPhrase ("quick", row.sentence);
    for (const auto& row : ai::volumePhrases())
        g.addPhrase ("quick", row.phrase);

    // A module with a verb, a switch or a setting.
    g.add ("moduleCommand", "[<amount>] <verb> [<article>] <module>");
    g.add ("moduleCommand", "<verb> [<article>] <module> <switch>");
    g.add ("moduleCommand", "<module> <switch>");
    g.add ("moduleCommand", "set [<article>] <module> [<control>] <setting>");
    // The command words include some that are not verbs. Articles and switches have rules of their
    // own, and letting them stand as verbs would accept a phrase like "the" plus a module as a
    // command. "turn" is skipped here and added separately below.
    for (const juce::String word : ai::commandWords())
        if (! juce::StringArray { "the", "some", "no", "on", "off", "up", "down", "max", "turn" }.contains (word))
            g.addPhrase ("verb", word);
    // A row with a suffix puts words on both sides of the module name, so its prefix is not a
    // complete verb and is passed over.
    for (const auto& row : ai::switchPhrases())
        if (row.suffix == nullptr)
            g.addPhrase ("verb", row.prefix);
    for (const auto& pair : ai::phraseVerbPairs())
        g.addPhrase ("verb", pair.from);
    // Works with the form that ends in a switch, as in "turn the" module "off".
    g.add ("verb", "turn");
    for (const auto* phrase : ai::bigAmountPhrases())
        g.addPhrase ("amount", phrase);
    for (const auto* phrase : ai::smallAmountPhrases())
        g.addPhrase ("amount", phrase);
    // Of the phrase layer's articles only these two: "that", "this" and "a" sound too alike
    // beside a name and cost more commands than they bring.
    for (const juce::String word : ai::articleWords())
        if (word == "the" || word == "my")
            g.addPhrase ("article", word);
    g.add ("switch", "on");
    g.add ("switch", "off");

    const auto rows = (int) ai::moduleTable().size();
    // Controls of all modules share one rule, so the grammar accepts a control beside a module
    // that does not have it. Code that acts on the transcript cannot take the pairing as checked.
    for (int row = 0; row < rows; ++row)
    {
        for (const auto& alias : ai::moduleAliasList (row))
            g.addPhrase ("module", alias);
        g.addPhrase ("module", ai::moduleDisplayName (row));
        for (int control = 0; control < (int) ai::moduleTable()[(size_t) row].controls.size(); ++control)
            for (const auto& alias : ai::controlAliasList (row, control))
                g.addPhrase ("control", alias);
    }
    // Further names for the same rule; one that is already present is ignored by add.
    for (const auto& row : host::builtinAliasTable())
        g.addPhrase ("module", row.alias);
    for (const auto& row : host::unitDisplayNames())
        g.addPhrase ("module", row.name);
    for (const auto& row : ai::namedEffects())
        g.addPhrase ("module", row.alias);

    // Settings: "to twenty five percent", "by three db".
    g.add ("setting", "<preposition> <number> [<unit>]");
    for (const char* word : { "to", "by" })
        g.add ("preposition", word);
    // Allows at most two number-word entries before the fraction: "twenty five point five" uses
    // both and then the fraction. Settings and unit values share this rule. The word "point" is
    // the one spokenWords writes for a decimal dot.
    g.add ("number", "<numberWord> [<numberWord>] [<fraction>]");
    g.add ("fraction", "point <numberWord>");
    for (const auto& row : ai::numberWords())
        g.addPhrase ("numberWord", row.word);
    for (const auto& unit : ai::unitWords())
        for (const auto* word : unit.words)
            g.addPhrase ("unit", word);

    // Presets: the artist catalog's names, aliases and album titles, and the basic presets.
    g.add ("presetRequest", "<presetVerb> [<article>] <presetName> [<presetSuffix>]");
    // A key said after a preset ("load zelvo in f sharp minor"); the conversation context takes it
    // off and sets it once the preset is in. A bare note after "in" needs its scale, as there.
    g.add ("presetRequest", "<presetVerb> [<article>] <presetName> [<presetSuffix>] <presetKey>");
    g.add ("presetKey", "in <note> <scale>");
    g.add ("presetKey", "in the key of <note> [<scale>]");
    g.add ("presetVerb", "load");
    for (const auto* phrase : ai::stylePrefixes())
        g.addPhrase ("presetVerb", phrase);
    for (const auto* word : ai::styleSuffixWords())
        g.addPhrase ("presetSuffix", word);
    // A catalog that is not an array adds no artist names, and the rest of the grammar is still
    // built.
    if (const auto* entries = artistCatalog().getArray())
        for (const auto& entry : *entries)
        {
            // An entry without a name gives an empty string, which add ignores.
            g.addPhrase ("presetName", entry.getProperty ("name", {}).toString());
            // The var returned here is a temporary, but its array is reference-counted and also
            // held by the entry, so the pointer stays valid during the loop. A missing list gives
            // null and is skipped.
            if (const auto* aliases = entry.getProperty ("aliases", {}).getArray())
                for (const auto& alias : *aliases)
                    g.addPhrase ("presetName", alias.toString());
        }
    for (const auto& row : artistAlbumPhrases())
        g.addPhrase ("presetName", row.phrase);
    for (const auto& preset : basicPresetCatalog())
        g.addPhrase ("presetName", preset.name);

    // Keys and scales: "key of f sharp minor".
    g.add ("keyCommand", "<keyPrefix> <note> [<scale>]");
    for (const auto* phrase : ai::keyPrefixes())
        g.addPhrase ("keyPrefix", phrase);
    // Both spellings feed one rule, and a note named alike in both lists is stored once.
    for (const auto* note : ai::sharpNoteNames())
        g.addPhrase ("note", note);
    for (const auto* note : ai::flatNoteNames())
        g.addPhrase ("note", note);
    for (int row = 0; row < (int) ai::scaleTable().size(); ++row)
        for (const auto& alias : ai::scaleAliasList (row))
            g.addPhrase ("scale", alias);

    addUnitCommandRules (g);
    addRandomPresetRules (g);
    return g;
}
} // namespace

// The first call pays for building the whole grammar, and C++ makes that initialisation safe when
// several threads arrive together. The tables are read only then, so later changes to them do not
// reach the grammar. The reference stays valid until static objects are destroyed at exit.
const SpeechGrammar& SpeechGrammar::commands()
{
    static const SpeechGrammar grammar = makeCommandGrammar();
    return grammar;
}

} // namespace zarvik::speech
