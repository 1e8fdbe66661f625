/*
 * Turns an English sentence into mixing requests through fixed word tables and ordered rules.
 * `parse` deals with sentences that need several requests: canned groups of moves, a style
 * followed by a "but" tweak, and two to four joined clauses. `classify` deals with one clause and
 * tries its rules in turn, from named effects through commands, keys and concepts to styles, where
 * the first match wins. Both lean on `normalise`, which reduces free wording to short phrases the
 * tables can compare. An empty list from `parse` can mean that `classify` alone understands the
 * sentence, so a caller needs both answers.
 */
#include "ai/PhraseParser.h"

#include "ai/ChainIntent.h"
#include "ai/RequestResolution.h"
#include "ai/SoundConcepts.h"
#include "ai/StyleCatalogue.h"
#include "params/ParamSpec.h"
#include "presets/ArtistCatalog.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <initializer_list>

namespace zarvik::ai
{

PhraseMatch::~PhraseMatch() = default;

namespace
{
// Counts characters, not bytes; a text of exactly the maximum length still passes.
bool isTooLong (const juce::String& text)
{
    return text.length() > PhraseParser::maxSentenceLength;
}

// Matches inside words as well: "not" is also found in "another". Use `hasAnyWord` where whole
// words matter.
bool containsAny (const juce::String& text, std::initializer_list<const char*> parts)
{
    for (const auto* p : parts)
        if (text.contains (p))
            return true;
    return false;
}

// Needs a text padded with a space at both ends, otherwise its first and last words are missed.
bool hasAnyWord (const juce::String& padded, std::initializer_list<const char*> words)
{
    for (const auto* w : words)
        if (PhraseParser::hasWord (padded, w))
            return true;
    return false;
}

bool hasDigit (const juce::String& text)
{
    return text.containsAnyOf ("0123456789");
}

/** Replaces every whole-word occurrence in a text padded with spaces; neighbours may share a space. */
juce::String replaceWord (juce::String padded, const juce::String& from, const juce::String& to)
{
    // The search resumes at the space after the inserted text. With "a" to "b", " a a " becomes "
    // b a " and that shared space still opens the second match. The inserted text is not searched
    // again, so `to` may contain `from`.
    const auto needle = " " + from + " ";
    int at = padded.indexOf (needle);
    while (at >= 0)
    {
        padded = padded.replaceSection (at + 1, from.length(), to);
        at = padded.indexOf (at + 1 + to.length(), needle);
    }
    return padded;
}

/** Replaces until none is left, so that occurrences sharing a space are all caught. */
juce::String replaceEvery (juce::String text, const juce::String& from, const juce::String& to)
{
    // `to` must not contain `from`, or the loop would not end.
    while (text.contains (from))
        text = text.replace (from, to);
    return text;
}

// Leaves the match flag at its default and carries only the reason.
PhraseMatch noMatch (const juce::String& reason)
{
    PhraseMatch m;
    m.reason = reason;
    return m;
}

// Stamps the user's own words on the request, replacing any utterance it already had.
PhraseMatch matchOf (Request request, const juce::String& utterance, const juce::String& kind)
{
    PhraseMatch m;
    m.matched = true;
    request.utterance = utterance;
    m.request = std::move (request);
    m.kind = kind;
    return m;
}

// Builds a request whose amount is ready-made text: a signed step for a modify, a plain value for
// a set.
Request requestOf (RequestOp op, const juce::String& target, const juce::String& amount)
{
    Request r (op, target);
    r.amount = amount;
    return r;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** Up to six significant digits in the shortest general form, "+" before a value of 0 or more. */
juce::String signedStep (double value)
{
    char buffer[32];
    // "%g" hides the tail of a float widened to double: 0.1f prints as "+0.1", not as
    // 0.10000000149.
    std::snprintf (buffer, sizeof (buffer), "%g", value);
    const juce::String number (buffer);
    return value >= 0.0 ? "+" + number : number;
}

juce::String stripLeadingWords (juce::String text, const std::vector<const char*>& words)
{
    text = text.trim();
    // Starts again from the first word after each removal, so leading words go in whatever order
    // and number they come. A text that consists of just one such word stays, because the match
    // needs a space and something after it.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto* w : words)
        {
            const juce::String lead = juce::String (w) + " ";
            if (text.startsWith (lead))
            {
                text = text.substring (lead.length()).trim();
                removed = true;
                break;
            }
        }
    }
    return text;
}

/** What the normaliser replaces before cleaning: the typographic apostrophe and the em dash. */
const juce::String& typographicApostrophe()
{
    static const juce::String s (juce::CharPointer_UTF8 ("\xe2\x80\x99"));
    return s;
}

const juce::String& emDash()
{
    static const juce::String s (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    return s;
}

// ASCII digits only; digits of other scripts do not hold a "." or "/" in place.
bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// Lower case only, so callers lower the text first.
bool isKeyLetter (juce::juce_wchar c) noexcept
{
    return c >= 'a' && c <= 'g';
}

/** The catalogue's ids, names and aliases in lower case, in catalogue order; made once, since the
    catalogue never changes and lower-casing every row on every lookup would cost more than the rest
    of a classification. */
struct LoweredStyle
{
    // Points at the catalogue's own row, which `matchStyleWords` returns in place of this lowered
    // copy.
    const StyleEntry* entry;
    juce::String id;
    juce::String name;
    juce::StringArray aliases;
};

const std::vector<LoweredStyle>& loweredStyles()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static const std::vector<LoweredStyle> rows = []
    {
        std::vector<LoweredStyle> out;
        for (const auto& style : styleCatalogue())
        {
            LoweredStyle row { &style, style.id.toLowerCase(), style.name.toLowerCase(), {} };
            for (const auto& alias : style.aliases)
                row.aliases.add (alias.toLowerCase());
            out.push_back (std::move (row));
        }
        return out;
    }();
    return rows;
}

//==============================================================================
const NamedEffect* findNamedEffect (const juce::String& t)
{
    // When the LA-2A is named, the general words "compressor" and "compression" are skipped below,
    // so they cannot compete with it and make the sentence look ambiguous.
    const bool laTwoA = PhraseParser::hasWord (t, "la2a") || PhraseParser::hasWord (t, "la 2a");
    const NamedEffect* found = nullptr;
    for (const auto& row : namedEffects())
    {
        const juce::String alias (row.alias);
        if (laTwoA && (alias == "compressor" || alias == "compression"))
            continue;
        if (! PhraseParser::hasWord (t, alias))
            continue;
        // Several aliases may fit as long as they lead to the same main parameter; then the last
        // row wins. Two effects with different main parameters give nothing, since picking one
        // would be a guess.
        if (found != nullptr && juce::String (found->mainParam) != row.mainParam)
            return nullptr;
        found = &row;
    }
    return found;
}

// Three outcomes: a parameter id with its step, an empty id when no control word was said (the
// caller then uses the effect's own switch or main parameter), or `refused` when the control is
// unclear and the whole match must be dropped.
struct ControlTarget
{
    juce::String paramId;
    double step = 0.0;
    bool refused = false;
};

ControlTarget findControlTarget (const juce::String& t, const NamedEffect& effect)
{
    ControlTarget c;
    // The demon's octave parts are checked before the general search and return at once, each with
    // a fixed step of 0.1.
    if (PhraseParser::hasWord (t, "demon")
        && hasAnyWord (t, { "low end", "lower octave", "low octave", "lower vocal", "lower part" }))
        return { "demon_lower_mix", 0.1, false };
    if (PhraseParser::hasWord (t, "demon")
        && hasAnyWord (t, { "high end", "higher octave", "upper octave", "higher vocal", "upper part", "higher part" }))
        return { "demon_upper_mix", 0.1, false };

    // The effect's module is known only through the spec of its main parameter; without a spec no
    // control can be searched, and the empty result is returned.
    const auto* main = findParamSpec (effect.mainParam);
    if (main == nullptr)
        return c;
    const juce::String module (main->module);
    for (const auto* word : namedEffectControlWords())
    {
        if (! PhraseParser::hasWord (t, word))
            continue;
        const juce::String lookFor = juce::String (word) == "spread" ? "width" : word;
        bool foundForWord = false;
        for (const auto& spec : paramSpecs())
        {
            // Candidates are float parameters of the same module whose name contains the word, so
            // a control of another module cannot be picked up.
            if (spec.type != paramFloat || module != spec.module || ! juce::String (spec.name).containsIgnoreCase (lookFor))
                continue;
            foundForWord = true;
            // A second, different parameter is refused, whether it comes from the same word or
            // from another control word in the sentence.
            if (c.paramId.isNotEmpty() && c.paramId != spec.id)
                return { {}, 0.0, true };
            c.paramId = spec.id;
            // One step is 5 % of the range but at least the parameter's own step: a range of 0 to
            // 1 with step 0.01 gives 0.05, while 0 to 10 with step 1 gives 1 rather than 0.5.
            c.step = std::max ((double) (spec.maxValue - spec.minValue) * 0.05, (double) spec.step);
        }
        // The user named a control this module does not have. Falling back to the main parameter
        // would move something they did not ask for.
        if (! foundForWord)
            return { {}, 0.0, true };
    }
    return c;
}
} // namespace

//==============================================================================
bool PhraseParser::hasWord (const juce::String& paddedText, const juce::String& word)
{
    // The spaces make this a whole-word test. `word` may itself be several words, and `paddedText`
    // must begin and end with a space.
    return paddedText.contains (" " + word + " ");
}

juce::String PhraseParser::cleanCharacters (const juce::String& text)
{
    // Copied to an array because the loop looks at both neighbours, and indexing a UTF-8 string
    // walks from its start each time.
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 1);
    bool lastWasSpace = true; // drops leading spaces
    for (size_t i = 0; i < chars.size(); ++i)
    {
        auto c = chars[i];
        bool keep = isLetterOrDigitOfAnyScript (c) || c == '#' || c == '\'' || c == '+' || c == '-';
        // Kept only between two digits, so "1.5" and "1/4" survive while the full stop in "mix
        // it." becomes a space.
        if (c == '.' || c == '/')
            keep = i > 0 && i + 1 < chars.size() && isAsciiDigit (chars[i - 1]) && isAsciiDigit (chars[i + 1]);
        if (! keep)
            c = ' ';
        if (c == ' ')
        {
            // Runs of spaces and dropped characters shrink to one space, which the exact
            // comparisons elsewhere rely on.
            if (! lastWasSpace)
                out += ' ';
            lastWasSpace = true;
            continue;
        }
        out += c;
        lastWasSpace = false;
    }
    return out.trim();
}

//==============================================================================
juce::String PhraseParser::normalise (const juce::String& sentence)
{
    const auto lowered = sentence.trim().toLowerCase().replace (typographicApostrophe(), "'").replace (emDash(), " ");
    const auto cleaned = cleanCharacters (lowered);

    // A listed sentence is answered first, before the word rules, so its row can contain words
    // that would stop the reduction below.
    for (const auto& row : quickPhrases())
        if (cleaned == row.sentence)
            return row.phrase;

    // Hyphens become spaces in this padded copy only; the text returned on the early exits keeps
    // them.
    const auto w = " " + cleaned.replace ("-", " ") + " ";
    // The reduction below keeps one direction and one concept. A negation or a second clause would
    // be lost in it, so such a text goes back cleaned but otherwise whole.
    if (hasAnyWord (w, { "not", "no", "never", "don't", "dont", "without", "except", "unless", "instead", "but", "or", "and" }))
        return cleaned;

    // A digit may be an amount that the short phrase would drop, so the text is left alone. The
    // digits in "1176" and "la2a" belong to names and do not count.
    if (hasDigit (cleaned.replace ("1176", "").replace ("la2a", "").replace ("la 2a", "")))
        return cleaned;

    const bool more = hasAnyWord (w, { "more", "add", "increase", "boost", "raise" });
    // "lower" is a verb here unless it describes a part, as in "lower octave".
    const bool less = hasAnyWord (w, { "less", "reduce", "decrease", "remove", "cut", "take out" })
                   || (hasWord (w, "lower") && ! hasAnyWord (w, { "lower octave", "lower vocal", "lower part" }));
    const bool off = hasAnyWord (w, { "off", "disable", "bypass" });
    const bool on = hasAnyWord (w, { "on", "enable" });

    const PhraseTrigger* match = nullptr;
    bool ambiguous = false;
    for (const auto& row : phraseTriggers())
    {
        if (! hasWord (w, row.trigger))
            continue;
        // Rows that share a concept word are synonyms and may match together; different concept
        // words make the sentence ambiguous. All rows are scanned, and the last match supplies the
        // module.
        if (match != nullptr && juce::String (match->conceptWord) != row.conceptWord)
            ambiguous = true;
        match = &row;
    }

    if (match == nullptr)
    {
        // A direction without a known trigger is kept as typed, because a comparative's fixed
        // phrase would replace what was said to be raised or lowered.
        if (more || less)
            return cleaned;
        for (const auto& row : normaliseComparatives())
            if (hasWord (w, row.word))
                return row.phrase;
        return cleaned;
    }
    if (ambiguous)
        return cleaned;
    // Switching is decided before raising or lowering. "off" together with "on" fits neither
    // branch, and the text falls through unchanged.
    if (off && ! on && ! more)
        return juce::String ("turn off ") + match->module;
    if (on && ! off && ! less && ! more)
        return juce::String ("turn on ") + match->module;
    // Exactly one direction must be present; "more" and "less" together cancel out.
    if (more != less && ! off)
    {
        // Sibilance runs against its concept: more of it means less smoothness, so the direction
        // is swapped.
        if (hasWord (w, "sibilance"))
            return more ? "less smoothness" : "more smoothness";
        return juce::String (more ? "more " : "less ") + match->conceptWord;
    }
    return cleaned;
}

//==============================================================================
juce::StringArray PhraseParser::splitPhraseClauses (const juce::String& sentence)
{
    // Newlines serve as the clause marks. The longer joints come first in the list: if " and " ran
    // before " and also ", the word "also" would be left at the head of the next clause.
    auto text = sentence.trim().toLowerCase().replace (",", " \n ").replace (";", " \n ");
    for (const auto* joint : { " and then ", " and also ", " and ", " then ", " plus ", " & " })
        text = replaceEvery (text, joint, " \n ");

    juce::StringArray clauses;
    for (const auto& piece : juce::StringArray::fromLines (text))
        if (piece.trim().isNotEmpty())
            clauses.add (piece.trim());
    return clauses;
}

std::vector<PhraseRequest> PhraseParser::parse (const juce::String& sentence)
{
    if (isTooLong (sentence))
        return {};

    // `n` is the reduced phrase for whole-phrase comparisons; `l` keeps the full wording for
    // substring tests.
    const auto n = normalise (sentence);
    const auto l = sentence.toLowerCase();

    if (const int at = l.indexOf (" but "); at >= 0)
    {
        // The position comes from the lower-case copy but cuts the original, so both must have the
        // same number of characters; 5 is the length of " but ". Only a style followed by a tweak
        // is taken. With other content the sentence goes on to the rules below.
        auto style = classify (sentence.substring (0, at));
        auto tweak = classify (sentence.substring (at + 5));
        if (style.matched && tweak.matched && style.request.op == RequestOp::apply_style)
            return { std::move (style), std::move (tweak) };
    }

    // Builds a group of requests that share one operation and kind, each carrying the full
    // sentence as its utterance.
    auto canned = [&sentence] (std::initializer_list<std::pair<const char*, const char*>> pairs, RequestOp op, const char* kind)
    {
        std::vector<PhraseRequest> out;
        for (const auto& [target, amount] : pairs)
            out.push_back (matchOf (requestOf (op, target, amount), sentence, kind));
        return out;
    };

    // A plain substring test, so a word such as "note" also keeps a sentence out of these
    // shortcuts.
    if (! containsAny (l, { "not", "don't", "never", " or " }))
    {
        // "less" is tested before "more", so a sentence containing both is softened. Two
        // parameters move together here, which a single match from `classify` could not express.
        if (l.contains ("aggressive") && l.contains ("less"))
            return canned ({ { "comp_input_db", "-2" }, { "out_gain_db", "-1" } }, RequestOp::modify, "mix-map");
        if (l.contains ("aggressive") && l.contains ("more"))
            return canned ({ { "comp_input_db", "+2" }, { "out_gain_db", "+1" } }, RequestOp::modify, "mix-map");
        if (containsAny (l, { "doubler", "double" }) && l.contains ("wider"))
            return canned ({ { "width_amount", "+0.1" }, { "width_doubler_mix", "+0.1" } }, RequestOp::modify, "mix-map");
        if (containsAny (l, { "doubler", "double" }) && l.contains ("narrower"))
            return canned ({ { "width_amount", "-0.1" }, { "width_doubler_mix", "-0.1" } }, RequestOp::modify, "mix-map");
        // With "less" or "more" the user wants a relative change, which is left to the rules
        // further down; this block sets absolute values.
        if (containsAny (l, { "noise reduction", "noise gate", "reduce the noise", "remove the noise" })
            && ! l.contains ("less") && ! l.contains ("more"))
        {
            // The switch-off wordings must be tested first, since "remove noise reduction" also
            // contains "noise reduction" and would otherwise turn the gate on.
            if (containsAny (l, { " off", "disable", "remove noise reduction", "no noise reduction" }))
                return canned ({ { "gate_on", "0" } }, RequestOp::set, "noise-reduction");
            return canned ({ { "fx_gate_suppression", "80" }, { "fx_gate_aggressive", "80" }, { "fx_gate_mix", "100" }, { "gate_on", "1" } },
                           RequestOp::set, "noise-reduction");
        }
    }

    // One group of moves and the phrases that trigger it; the moves are parameter or concept names
    // with signed relative amounts.
    struct CannedRow
    {
        std::vector<const char*> phrases;
        std::vector<std::pair<const char*, const char*>> moves;
    };
    // The phrases are compared with the output of `normalise`, so a new one must be spelled as
    // that function returns it: lower case, no punctuation, and after its trigger rewriting.
    static const std::vector<CannedRow> cannedRows {
        { { "compress both" }, { { "comp_input_db", "+2" }, { "comp2_input_db", "+2" } } },
        { { "relax both compressors" }, { { "comp_input_db", "-2" }, { "comp2_input_db", "-2" } } },
        { { "more limiter" }, { { "tlim_threshold", "-2" } } },
        { { "less limiter" }, { { "tlim_threshold", "+2" } } },
        { { "less 1176" }, { { "comp_input_db", "-2" } } },
        { { "less la2a" }, { { "comp2_input_db", "-2" } } },
        { { "more 1176", "more fet", "more punch comp" }, { { "comp_input_db", "+2" } } },
        { { "more la2a", "more optical", "more glue" }, { { "comp2_input_db", "+2" } } },
        { { "clipping", "peeking", "peaking", "too hot" }, { { "out_gain_db", "-2" } } },
        { { "make it slap" }, { { "presence", "+12" }, { "punch", "+12" }, { "energy", "+5" } } },
        { { "make it cold", "make it icy" }, { { "brightness", "-8" }, { "tuning", "-10" }, { "space", "+8" } } },
        { { "make it rage" }, { { "tuning", "-20" }, { "aggression", "+15" }, { "brightness", "+8" }, { "width", "+10" } } },
        { { "make it melodic", "make it pretty" }, { { "tuning", "+10" }, { "aggression", "-10" }, { "space", "+10" }, { "air", "+8" } } },
        { { "mix it", "finish it" }, { { "clarity", "+12" }, { "punch", "+10" }, { "air", "+6" }, { "space", "+6" } } },
    };
    for (const auto& row : cannedRows)
        for (const auto* phrase : row.phrases)
            if (n == phrase)
            {
                std::vector<PhraseRequest> out;
                for (const auto& [target, amount] : row.moves)
                    out.push_back (matchOf (requestOf (RequestOp::modify, target, amount), sentence, "mix-map"));
                return out;
            }

    // Padded with hyphens opened, so "low-end" counts as "low end".
    const auto w = " " + n.replace ("-", " ") + " ";
    const bool lowEnd = containsAny (w, { " low end ", " lows " });
    const bool cut = containsAny (w, { " remove ", " reduce ", " cut " }) || (w.contains (" take ") && w.contains (" out "));
    // These words reverse or change the meaning of a cut, as in "don't cut the low end", so they
    // stop the shortcut.
    const bool blocked = containsAny (w, { " no ", " not ", "don't", "dont", " never ", " keep ", " add ", " boost ", " instead ", " without " });
    if ((lowEnd && cut && ! blocked) || n == "remove low end")
        return canned ({ { "curve_on", "1" }, { "curve_b1_on", "1" }, { "curve_b1_freq", "140" } }, RequestOp::set, "low-cut");

    // One rule understands the whole sentence, so it must not be cut at its joints. The empty list
    // leaves it to the caller's own use of `classify`.
    if (classify (sentence).matched)
        return {};

    const auto clauses = splitPhraseClauses (sentence);
    // One clause has just failed as a whole sentence, and more than four are not attempted.
    if (clauses.size() < 2 || clauses.size() > 4)
        return {};
    std::vector<PhraseRequest> out;
    for (const auto& clause : clauses)
    {
        // All or nothing: one clause that is not understood drops the others too, so a sentence is
        // not carried out in part.
        auto m = classify (clause);
        if (! m.matched)
            return {};
        out.push_back (std::move (m));
    }
    return out;
}

//==============================================================================
PhraseMatch PhraseParser::classifyNamedEffect (const juce::String& sentence)
{
    if (isTooLong (sentence))
        return {};

    // Hyphens are opened before cleaning, which would keep them, so "la-2a" reads as "la 2a" and
    // matches the model names below.
    auto t = " " + cleanCharacters (sentence.toLowerCase().replace ("-", " ")) + " ";
    if (hasAnyWord (t, { "not", "no", "never", "don't", "dont", "without", "instead", "except", "unless", "but", "or", "and" }))
        return {};

    // Applied in table order, so a later rewrite sees the result of an earlier one.
    for (const auto& rewrite : namedEffectRewrites())
        t = replaceWord (t, rewrite.from, rewrite.to);

    const auto* effect = findNamedEffect (t);
    // Covers both cases in which `findNamedEffect` gives null: no effect named, or two that
    // disagree.
    if (effect == nullptr)
        return {};

    // Model numbers name units, not amounts; any other digit is for the rules that read numbers.
    auto numbers = t;
    for (const auto* model : { "1176", "la2a", "la 2a", "1073", "eqp1a", "cl1b", "cl 1b", "ce1", "4000e" })
        numbers = numbers.replace (model, "");
    // These two numbers are removed only as whole words, so the digits of 2015 still count as an
    // amount.
    numbers = replaceEvery (replaceEvery (numbers, " 224 ", " "), " 201 ", " ");
    if (hasDigit (numbers))
        return {};

    // Words of note lengths, keys and stereo width belong to other rules, even when an effect is
    // named beside them.
    if (hasAnyWord (t, { "quarter", "eighth", "note", "key", "scale", "wider", "narrower" }))
        return {};

    // "remove" alone switches the effect off, but "remove some" and "remove a bit" ask for a
    // smaller amount and count only as `less`.
    const bool off = hasAnyWord (t, { "off", "disable", "bypass" })
                  || (hasWord (t, "remove") && ! hasWord (t, "some") && ! hasWord (t, "bit"));
    // A bare "on" is not enough, because in "more reverb on the vocal" it is only a preposition.
    const bool on = hasWord (t, "enable") || (hasWord (t, "turn") && hasWord (t, "on"));
    const bool more = hasAnyWord (t, { "more", "increase", "boost", "add", "raise" });
    const bool less = hasAnyWord (t, { "less", "decrease", "reduce", "remove" })
                   || (hasWord (t, "lower") && ! hasAnyWord (t, { "lower octave", "lower vocal", "lower part" }));
    if (off && on)
        return {};

    // Looks for a particular control of the effect, which takes the place of its switch and main
    // parameter in the request.
    const auto control = findControlTarget (t, *effect);
    if (control.refused)
        return {};

    Request request;
    if (control.paramId.isNotEmpty())
    {
        // Switching a single control off means setting it to 0; the effect itself stays as it is.
        // "remove" is in both word lists, so this test has to come before the relative one.
        if (off && ! more)
            request = requestOf (RequestOp::set, control.paramId, "0");
        else if (more != less)
            request = requestOf (RequestOp::modify, control.paramId, signedStep (more ? control.step : -control.step));
        else
            return {};
    }
    else
    {
        // A reversed switch works the other way round: turning the effect off writes "1" and
        // turning it on writes "0".
        if (off && ! more)
            request = requestOf (RequestOp::set, effect->switchParam, effect->reversed ? "1" : "0");
        else if (on && ! less)
            request = requestOf (RequestOp::set, effect->switchParam, effect->reversed ? "0" : "1");
        else if (more != less && ! off)
            request = requestOf (RequestOp::modify, effect->mainParam, signedStep (more ? effect->step : -effect->step));
        else
            return {};
    }
    return matchOf (std::move (request), sentence, "named-effect");
}

//==============================================================================
PhraseMatch PhraseParser::classify (const juce::String& clause)
{
    if (isTooLong (clause))
        return noMatch ("too long");

    // `q` keeps the typed capitals; it becomes the utterance and the source of preset names.
    const auto q = clause.trim();
    const auto lowered = q.toLowerCase();
    // `parse` answers these wordings with pairs of moves, so a single request here would do half
    // the job. With a compressor, demon or gate named, the word can describe that unit, and the
    // rules below may try it.
    if (lowered.contains ("aggressive") && ! containsAny (lowered, { "compress", "demon", "gate", "not", "don't" }))
        return {};
    if (containsAny (lowered, { "doubler", "double" }) && containsAny (lowered, { "wider", "narrower" }))
        return {};

    // Tried on the raw clause, before `normalise` could fold a named unit into a general concept.
    if (auto named = classifyNamedEffect (clause); named.matched)
        return named;

    auto d = normalise (clause);
    if (d.isEmpty())
        return noMatch ("empty");

    // Polite or empty words are peeled from both ends until a full pass finds none, since removing
    // one can expose another.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto* filler : classifierFillers())
            if (d.startsWith (juce::String (filler) + " "))
            {
                d = d.substring ((int) std::strlen (filler) + 1).trim();
                removed = true;
                break;
            }
        for (const auto* filler : classifierTrailingFillers())
            if (d.endsWith (" " + juce::String (filler)))
            {
                d = d.dropLastCharacters ((int) std::strlen (filler) + 1).trim();
                removed = true;
                break;
            }
    }
    if (d.isEmpty())
        return noMatch ("nothing left after filler");

    // The rules below read a single positive request. A joint or negation would be ignored by
    // them, so the clause is refused, with the word found quoted in the reason.
    for (const auto* joint : { " and ", " then ", " but ", " except ", " without ", " not ", "don't", "dont", " isn't", " instead of ", " unless ", " or " })
        if (d.contains (joint))
            return noMatch ("multi-clause or negated (" + quoted (juce::String (joint).trim()) + ")");

    auto matched = [&q] (Request request, const juce::String& kind) { return matchOf (std::move (request), q, kind); };

    if (d == "vocal sounds muddy" || d == "my vocal sounds muddy" || d == "vocals sound muddy")
        return matched (Request::modify ("clarity", "+20"), "vocal-mud");

    // Commands must equal the whole remaining phrase and carry no target.
    for (const auto& row : commandPhrases())
        if (d == row.phrase)
            return matched (Request (row.op, {}), row.kind);

    for (const auto* prefix : explainPrefixes())
    {
        if (! startsWithPhrase (d, prefix))
            continue;
        // A module is tried before a concept when the words could name either.
        const auto rest = stripArticles (d.substring ((int) std::strlen (prefix)).trim());
        if (const auto module = moduleFromWords (rest); module.isNotEmpty())
            return matched (Request (RequestOp::explain, module), "explain-target");
        if (const auto found = conceptFromWords (rest))
            return matched (Request (RequestOp::explain, conceptIdAt (*found)), "explain-target");
        // The prefix already settled that this is a question, so an unknown target ends the search
        // instead of falling through to rules that change the sound.
        return noMatch ("explain target not recognised: " + quoted (rest));
    }

    for (const auto* prefix : savePrefixes())
    {
        if (! startsWithPhrase (d, prefix))
            continue;
        // The name comes from the clause as typed, so its capitals survive.
        juce::String name;
        // If `normalise` changed the wording so that the prefix is not in the typed text, the name
        // stays empty and the request is refused below.
        if (const int at = lowered.indexOf (prefix); at >= 0)
            name = q.substring (at + (int) std::strlen (prefix)).trim();
        // Quotes go from the front, quotes and sentence marks from the end: "Night Vox". with its
        // quotes and full stop becomes Night Vox.
        while (name.isNotEmpty() && (name[0] == '"' || name[0] == '\''))
            name = name.substring (1);
        while (name.isNotEmpty() && juce::String ("\"'.!,").containsChar (name.getLastCharacter()))
            name = name.dropLastCharacters (1);
        name = cleanRequestName (name);
        if (name.isEmpty())
            return noMatch ("no preset name given");
        Request request (RequestOp::save_preset, {});
        request.name = name;
        return matched (std::move (request), "save-as");
    }

    // An unknown module does not end the search here; the clause may still fit a later rule.
    for (const auto& row : modulePrefixes())
        if (startsWithPhrase (d, row.prefix))
            if (const auto module = moduleFromWords (d.substring ((int) std::strlen (row.prefix)).trim()); module.isNotEmpty())
                return matched (Request (row.op, module), row.kind);

    for (const auto& row : switchPhrases())
    {
        if (! startsWithPhrase (d, row.prefix))
            continue;
        auto rest = d.substring ((int) std::strlen (row.prefix)).trim();
        // A suffix row describes a phrase split around the module, with the prefix before it and
        // the suffix after it. A null suffix means that the module runs to the end.
        if (row.suffix != nullptr)
        {
            const auto ending = " " + juce::String (row.suffix);
            if (! rest.endsWith (ending))
                continue;
            rest = rest.dropLastCharacters (ending.length());
        }
        if (const auto module = moduleFromWords (rest); module.isNotEmpty())
        {
            Request request (RequestOp::bypass, module);
            // The state is given twice, as a flag and as text, and the two must agree.
            request.on = row.on;
            request.amount = row.on ? "on" : "off";
            return matched (std::move (request), "bypass");
        }
    }

    {
        // `k` is a working copy for the key rules, so `d` stays whole for the rules after this
        // block.
        auto k = d;
        bool prefixed = false;
        for (const auto* prefix : keyPrefixes())
            if (startsWithPhrase (d, prefix))
            {
                k = d.substring ((int) std::strlen (prefix)).trim();
                prefixed = true;
                break;
            }
        // "f sharp minor" reads as "f# minor", "b flat" as "bb".
        for (const auto& [spelled, sign] : { std::pair<const char*, const char*> { " sharp", "#" }, { " flat", "b" } })
        {
            const juce::String word (spelled);
            if (k.length() > word.length() && isKeyLetter (k[0]) && k.substring (1).startsWith (word))
                k = k.substring (0, 1) + sign + k.substring (1 + word.length());
        }
        auto words = juce::StringArray::fromTokens (stripKeyWords (k), " ", "");
        words.removeEmptyStrings();
        // A root takes one word and the longest scale, "minor pentatonic", two.
        if (words.size() >= 1 && words.size() <= 3)
        {
            const auto root = parseKeyRoot (words[0]);
            const auto scale = words.size() > 1 ? parseScaleWords (words.joinIntoString (" ", 1)) : juce::String();
            // A root alone counts only after a key prefix, since a bare "a" is an ordinary word. A
            // second word must be a known scale, so "f# minor" gives root F# and scale Minor,
            // while "f# loud" gives nothing.
            if (root.isNotEmpty() && (scale.isNotEmpty() || prefixed) && (words.size() == 1 || scale.isNotEmpty()))
            {
                Request request (RequestOp::key, {});
                request.root = root;
                request.scale = scale;
                return matched (std::move (request), "key");
            }
            // After a prefix a scale may stand alone; the root is then left empty in the request.
            if (prefixed && root.isEmpty())
                if (const auto scaleOnly = parseScaleWords (stripKeyWords (k)); scaleOnly.isNotEmpty())
                {
                    Request request (RequestOp::key, {});
                    request.scale = scaleOnly;
                    return matched (std::move (request), "key");
                }
        }
    }

    // From here on the strength word is held apart, so the tables below need only the plain
    // phrase.
    const auto [intensity, rest] = splitIntensity (d);

    // Only a direction was said, so the target stays empty.
    if (const auto direction = followUpDirection (rest))
        return matched (Request::modify ({}, amountText (*direction, intensity)), "bare-direction");

    if (const auto* row = findComparative (rest))
        return matched (Request::modify (row->conceptId, amountText (row->direction, intensity)), "comparative");

    if (rest.startsWith ("too"))
        if (const auto* row = findComplaint (rest.substring (3).trim()))
            return matched (Request::modify (row->conceptWord, amountText ((float) row->direction, intensity)), "complaint");

    for (const auto& [word, sign] : { std::pair<const char*, float> { "more", 1.0f }, { "less", -1.0f } })
    {
        if (! rest.startsWith (word))
            continue;
        const auto subject = rest.substring ((int) std::strlen (word)).trim();
        if (const auto found = conceptFromWords (subject))
        {
            // For a word that names the opposite of its concept the sign flips: "more" with such a
            // word gives "less", or "a bit less" when the intensity was "a bit".
            const float direction = isReversedConceptWord (subject) ? -sign : sign;
            return matched (Request::modify (conceptIdAt (*found), amountText (direction, intensity)), "more-concept");
        }
    }

    for (const auto& row : volumePhrases())
        if (rest == row.phrase)
            return matched (Request::modify ("volume", amountText ((float) row.direction, intensity)), "volume");

    {
        auto [controlIntensity, r2] = splitIntensity (d);
        // With "make" gone, "make the attack shorter" leaves "the attack shorter", and the
        // direction can be sought at either end.
        if (r2.startsWith ("make"))
            r2 = r2.substring (4).trim();
        const ControlDirectionWord* direction = nullptr;
        juce::String subject;
        for (const auto& row : controlDirectionWords())
            if (r2.startsWith (row.word))
            {
                direction = &row;
                subject = r2.substring ((int) std::strlen (row.word)).trim();
                break;
            }
        // Only when no row matched at the front is the end of the phrase tried.
        if (direction == nullptr)
            for (const auto& row : controlDirectionWords())
                if (r2.endsWith (" " + juce::String (row.word)))
                {
                    direction = &row;
                    subject = r2.dropLastCharacters ((int) std::strlen (row.word) + 1).trim();
                    break;
                }
        if (direction != nullptr)
            if (const auto alias = findControlAlias (subject))
            {
                auto param = alias->second;
                // A time word needs a control measured in time. If the named one is not, the
                // module's only time control takes its place, and without exactly one the clause
                // is refused.
                if (direction->timeWord)
                    if (const auto* spec = findParamSpec (param); spec != nullptr && ! isTimeUnit (spec->unit))
                    {
                        param = findTimeControl (spec->module);
                        if (param.isEmpty())
                            return noMatch (quoted (subject.trim()) + " has no one time control");
                    }
                // The request names the control by its spoken word, not its id; when the parameter
                // was swapped above, the first alias of the new one is used.
                const auto target = param == alias->second ? alias->first : controlWordForParam (param);
                if (target.isNotEmpty())
                    return matched (Request::modify (target, amountText ((float) direction->direction, controlIntensity)), "control");
            }
    }

    // Artists are found through the catalogue's own aliases and respellings only; no extra table of
    // spoken name forms is kept here.
    if (const auto id = fixArtistSpelling (d); id.isNotEmpty())
        return matched (Request::applyStyle (id, 1.0f), "artist-profile");

    for (const auto* prefix : stylePrefixes())
        if (startsWithPhrase (d, prefix))
        {
            // The prefix already marks the words as a style, so the suffix result is not needed in
            // this loop.
            bool suffix = false;
            if (const auto* style = matchStyleWords (d.substring ((int) std::strlen (prefix)).trim(), suffix))
                return matched (Request::applyStyle (style->id, 1.0f), "style");
        }
    {
        bool suffix = false;
        // Without a prefix, a style name counts only when a suffix word followed it, so a
        // catalogue word in passing does not change the whole sound.
        if (const auto* style = matchStyleWords (d, suffix); style != nullptr && suffix)
            return matched (Request::applyStyle (style->id, 1.0f), "style");
    }

    return noMatch ("no rule matched " + quoted (d));
}

//==============================================================================
bool PhraseParser::startsWithPhrase (const juce::String& text, const juce::String& phrase)
{
    // The added space keeps a prefix from matching the start of a longer word.
    return text == phrase || text.startsWith (phrase + " ");
}

juce::String PhraseParser::stripArticles (const juce::String& text)
{
    return stripLeadingWords (text, articleWords());
}

juce::String PhraseParser::stripKeyWords (const juce::String& text)
{
    return stripLeadingWords (text, keyFillerWords());
}

juce::String PhraseParser::moduleFromWords (const juce::String& text)
{
    // Resolved as if for a bypass; a target of another kind than a module gives an empty text,
    // which callers read as not found.
    const auto ref = resolveTarget (stripArticles (text.trim()), (int) IntentKind::bypass);
    return ref.kind == TargetRef::kindModule ? ref.moduleId : juce::String();
}

std::optional<int> PhraseParser::conceptFromWords (const juce::String& text)
{
    // Empty text is refused before the lookup, so a bare "the " cannot reach it once trimmed and
    // stripped.
    const auto words = stripArticles (text.trim());
    if (words.isEmpty())
        return std::nullopt;
    if (const auto* found = findConcept (words))
        return found->index;
    return std::nullopt;
}

juce::String PhraseParser::parseKeyRoot (const juce::String& word)
{
    // The spaced forms are replaced first so that the space goes too: "f sharp" and "fsharp" both
    // become "f#". What is left may have at most two characters.
    const auto w = word.trim().toLowerCase().replace (" sharp", "#").replace ("sharp", "#").replace (" flat", "b").replace ("flat", "b");
    if (w.isEmpty() || w.length() > 2 || ! isKeyLetter (w[0]))
        return {};
    const auto letter = w.substring (0, 1).toUpperCase();
    if (w.length() == 1)
        return letter;
    if (w[1] == '#')
    {
        const auto sharp = letter + "#";
        // Only the five sharps that exist as black keys are accepted; "e#" and "b#" give an empty
        // text.
        return juce::StringArray { "C#", "D#", "F#", "G#", "A#" }.contains (sharp) ? sharp : juce::String();
    }
    if (w[1] == 'b')
    {
        // Flats are spelled as the sharps the scale parameter names.
        static const std::pair<const char*, const char*> flats[] {
            { "A", "G#" }, { "B", "A#" }, { "C", "B" }, { "D", "C#" }, { "E", "D#" }, { "F", "E" }, { "G", "F#" },
        };
        // "bb" has the letter B and gives "A#"; "cb" and "fb" land on the natural notes B and E.
        for (const auto& [from, to] : flats)
            if (letter == from)
                return to;
    }
    return {};
}

juce::String PhraseParser::parseScaleWords (const juce::String& text)
{
    // The whole text is compared, so "minor pentatonic" is not cut down to Minor; "pentatonic"
    // alone is read as the minor one.
    const auto w = text.trim().toLowerCase();
    if (w == "minor pentatonic" || w == "pentatonic" || w == "minor pent" || w == "pent")
        return "Minor Pentatonic";
    if (w == "minor" || w == "min" || w == "moll")
        return "Minor";
    if (w == "major" || w == "maj" || w == "dur")
        return "Major";
    if (w == "chromatic" || w == "chroma")
        return "Chromatic";
    return {};
}

std::pair<juce::String, juce::String> PhraseParser::splitIntensity (const juce::String& text)
{
    // The first row that fits wins, so a longer phrase must stand before a shorter one that begins
    // it.
    for (const auto* word : intensityWords())
    {
        const juce::String lead = juce::String (word) + " ";
        if (! text.startsWith (lead))
            continue;
        auto rest = text.substring (lead.length()).trim();
        if (juce::String (word) != "even")
            return { word, rest };
        // "even" alone reads as "a bit"; "even a little more" keeps the inner word.
        auto inner = splitIntensity (rest);
        if (inner.first.isNotEmpty())
            return inner;
        return { "a bit", rest };
    }
    // No leading word was found, so the end is tried: "more air a bit" gives "a bit" and "more
    // air".
    for (const auto* word : intensityWords())
    {
        const juce::String w (word);
        // A trailing "even" says nothing about strength.
        if (w == "even")
            continue;
        const auto tail = " " + w;
        if (text.endsWith (tail))
            if (const auto front = text.dropLastCharacters (tail.length()).trim(); front.isNotEmpty())
                return { w, front };
    }
    return { {}, text };
}

juce::String PhraseParser::amountText (float direction, const juce::String& intensity)
{
    // Zero counts as "more". The amount stays in words, such as "a bit less".
    const juce::String word = direction >= 0.0f ? "more" : "less";
    return intensity.isNotEmpty() ? intensity + " " + word : word;
}

const ComplaintWord* PhraseParser::findComplaint (const juce::String& word)
{
    for (const auto& row : complaintWords())
        if (word == row.word)
            return &row;
    return nullptr;
}

bool PhraseParser::isReversedConceptWord (const juce::String& text)
{
    // Articles are dropped so that this test sees the same words as `conceptFromWords`, which the
    // caller ran on the same text.
    const auto words = stripArticles (text.trim());
    for (const auto* row : reversedConceptWords())
        if (words.equalsIgnoreCase (row))
            return true;
    return false;
}

std::optional<std::pair<juce::String, juce::String>> PhraseParser::findControlAlias (const juce::String& text)
{
    const auto words = stripArticles (text.trim());
    // The table word is lowered but the text is not, so callers pass lower case. The first fitting
    // row wins, and its word is returned in the table's own spelling.
    for (const auto& row : controlAliases())
        if (juce::String (row.word).toLowerCase() == words)
            return std::make_pair (juce::String (row.word), juce::String (row.id));
    return std::nullopt;
}

bool PhraseParser::isTimeUnit (const juce::String& unit)
{
    return unit == "ms" || unit == "s";
}

juce::String PhraseParser::findTimeControl (const juce::String& moduleId)
{
    juce::String found;
    for (const auto& row : controlAliases())
    {
        const auto* spec = findParamSpec (row.id);
        if (spec == nullptr || moduleId != spec->module || ! isTimeUnit (spec->unit))
            continue;
        // Several aliases of one parameter count as one control; two different parameters give an
        // empty text, because neither can be preferred.
        if (found.isNotEmpty() && found != row.id)
            return {};
        found = row.id;
    }
    return found;
}

juce::String PhraseParser::controlWordForParam (const juce::String& paramId)
{
    // Where a parameter has several aliases, the first in the table becomes its name.
    for (const auto& row : controlAliases())
        if (paramId == row.id)
            return row.word;
    return {};
}

const StyleEntry* PhraseParser::matchStyleWords (const juce::String& text, bool& suffixRemoved)
{
    suffixRemoved = false;
    auto words = stripArticles (text.trim().toLowerCase());
    // Repeats because suffix words can be stacked. A suffix needs a word before it, so a text that
    // is nothing but a suffix word is kept.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto* suffix : styleSuffixWords())
            if (words.endsWith (" " + juce::String (suffix)))
            {
                words = words.dropLastCharacters ((int) std::strlen (suffix) + 1).trim();
                // Tells the caller that the user marked the words as a style, which `classify`
                // demands when no prefix was said.
                suffixRemoved = removed = true;
                break;
            }
    }
    words = normalizeSpeechText (stripArticles (words));
    if (words.isEmpty())
        return nullptr;

    // An artist name is tried before the catalogue's rows, and its result is final.
    if (const auto id = fixArtistSpelling (words); id.isNotEmpty())
        return findStyle (id);

    // Ids and names of all rows are compared before a single alias, so an alias of an early row
    // cannot hide the real name of a later one.
    for (const auto& style : loweredStyles())
        if (style.id == words || style.name == words)
            return style.entry;
    for (const auto& style : loweredStyles())
        for (const auto& alias : style.aliases)
            if (alias == words)
                return style.entry;
    return nullptr;
}

} // namespace zarvik::ai
