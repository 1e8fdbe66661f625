/*
 * Pins down how PhraseParser turns one clause of plain English into an edit request. The
 * classifier tests feed whole clauses to classify and compare the operation, target, amount and
 * the kind of rule that matched, or the reason for a refusal. The helper tests then call the
 * word-level functions directly: key roots, scales, intensity, articles, modules, controls and
 * styles. When a classifier case breaks, the matching helper test shows whether the word lookup or
 * the choice of rule has changed.
 */
#include "ai/PhraseParserTestSupport.h"
#include "ai/StyleCatalogue.h"

namespace phrase_parser_classify_test
{

using namespace zarvik;
using namespace zarvik::ai;
using test::describeExpected;
using test::describeMatch;
using test::ExpectedRefusal;
using test::ExpectedRequest;

namespace
{
// The expected side lists operation, target, amount and rule kind, in that order. The target may
// be a module, a parameter, a concept or a style id, depending on the operation.
struct ClassifyCase
{
    const char* clause;
    ExpectedRequest expected;
};

// JUCE expects plain ASCII when it builds a String from a char pointer, so the bytes have to be
// marked as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

//==============================================================================
TEST (PhraseClassifier, CascadeInOrder)
{
    using Op = RequestOp;
    // The last column names the rule that took the clause, so a change in rule order shows up even
    // where the request stays the same. "turn the delay off" sets a parameter through the
    // named-effect rule, while "turn the preamp off" gets as far as the bypass rule. Directions
    // follow the stored value, not the word: "more mud" lowers clarity, "too robotic" raises
    // tuning, and a slower retune means more of it, since it is a time.
    const ClassifyCase cases[] {
        // The named-effect rule comes first.
        { "turn the delay off", { Op::set, "echo201_on", "0", "named-effect" } },
        { "less aggressive compression", { Op::modify, "comp_input_db", "-2", "named-effect" } },
        // Politeness, then the fixed command phrases.
        { "please undo", { Op::undo, "", "", "undo" } },
        { "Hey plim, could you undo that please thanks", { Op::undo, "", "", "undo" } },
        { "ok just redo it", { Op::redo, "", "", "redo" } },
        { "what did you just change?", { Op::explain, "", "", "explain" } },
        { "analyse the chain", { Op::analyze, "", "", "analyze" } },
        { "any suggestions", { Op::suggest, "", "", "suggest" } },
        { "reset", { Op::reset, "", "", "reset-all" } },
        { "stock", { Op::reset, "", "", "reset-all" } },
        { "start over", { Op::reset, "", "", "reset-all" } },
        { "save this preset", { Op::save_preset, "", "", "save" } },
        { "my vocal sounds muddy", { Op::modify, "clarity", "+20", "vocal-mud" } },
        // Explain a target.
        { "why did you change the reverb", { Op::explain, "verb224", "", "explain-target" } },
        { "explain what you did to the 1176", { Op::explain, "comp", "", "explain-target" } },
        { "why the brightness", { Op::explain, "brightness", "", "explain-target" } },
        // Module reset and restore.
        { "reset the reverb", { Op::reset_module, "verb224", "", "reset-module" } },
        { "restore the de-esser", { Op::restore_module, "tdeess", "", "restore-module" } },
        { "unsuppress the tape", { Op::restore_module, "tape", "", "restore-module" } },
        // Switching.
        { "turn the preamp off", { Op::bypass, "pre1073", "off", "bypass" } },
        { "turn the gate on", { Op::bypass, "gate", "on", "bypass" } },
        { "kill the 1073", { Op::bypass, "pre1073", "off", "bypass" } },
        { "unbypass the gate", { Op::bypass, "gate", "on", "bypass" } },
        { "mute the ghost", { Op::bypass, "ghost", "off", "bypass" } },
        { "switch off the lumen", { Op::bypass, "lumen", "off", "bypass" } },
        // Bare directions and comparatives, with their intensity.
        { "a little more", { Op::modify, "", "a little more", "bare-direction" } },
        { "less", { Op::modify, "", "less", "bare-direction" } },
        { "even more", { Op::modify, "", "a bit more", "bare-direction" } },
        { "even a little less", { Op::modify, "", "a little less", "bare-direction" } },
        { "a little warmer", { Op::modify, "warmth", "a little more", "comparative" } },
        { "punchier slightly", { Op::modify, "punch", "slightly more", "comparative" } },
        { "a little brighter", { Op::modify, "brightness", "more", "more-concept" } }, // normalised to "more brightness" first
        // Complaints.
        { "too harsh", { Op::modify, "smoothness", "more", "complaint" } },
        { "way too dark", { Op::modify, "brightness", "way more", "complaint" } },
        { "too loud", { Op::modify, "volume", "less", "complaint" } },
        { "too robotic", { Op::modify, "tuning", "more", "complaint" } },
        // Concept moves, reversed words among them.
        { "more mud", { Op::modify, "clarity", "less", "more-concept" } },
        { "less autotune", { Op::modify, "tuning", "more", "more-concept" } },
        { "a lot more warmth", { Op::modify, "warmth", "a lot more", "more-concept" } },
        { "less the distance", { Op::modify, "forward", "more", "more-concept" } },
        // Volume.
        { "turn it up", { Op::modify, "volume", "more", "volume" } },
        { "turn it up a lot", { Op::modify, "volume", "a lot more", "volume" } },
        { "turn me down", { Op::modify, "volume", "less", "volume" } },
        // Named controls.
        { "make the retune slower", { Op::modify, "retune", "more", "control" } },
        { "raise the threshold", { Op::modify, "threshold", "more", "control" } },
        { "attack shorter", { Op::modify, "attack", "less", "control" } },
        { "a bit shorter attack", { Op::modify, "attack", "a bit less", "control" } },
        { "slightly longer release", { Op::modify, "release", "slightly more", "control" } },
        // Artists and styles.
        { "zelvo", { Op::apply_style, "artist.zelvo.modern_aggressive", "", "artist-profile" } },
        { "sound like trap", { Op::apply_style, "trap", "", "style" } },
        { "use the telephone", { Op::apply_style, "telephone", "", "style" } },
        { "load the modern pop preset", { Op::apply_style, "modern_pop", "", "style" } },
        { "telephone vocal", { Op::apply_style, "telephone", "", "style" } },
    };
    for (const auto& c : cases)
    {
        const auto m = PhraseParser::classify (c.clause);
        // Both sides are flattened to text, so a failure prints all the fields at once.
        EXPECT_EQ (describeMatch (m), describeExpected (c.expected)) << c.clause;
        // The reason belongs to refusals; a match has to leave it empty.
        EXPECT_TRUE (m.reason.isEmpty()) << c.clause;
    }
}

TEST (PhraseClassifier, RequestsCarryTheirFields)
{
    // The stored utterance loses its outer blanks but keeps its words. The on flag has to agree
    // with the "off" and "on" amounts of the bypass cases above.
    const auto bypass = PhraseParser::classify ("  turn the preamp off ");
    EXPECT_FALSE (bypass.request.on);
    EXPECT_EQ (bypass.request.utterance, "turn the preamp off");
    EXPECT_TRUE (PhraseParser::classify ("turn the gate on").request.on);

    const auto style = PhraseParser::classify ("sound like trap");
    // A style asked for without any amount word is applied at full strength.
    EXPECT_EQ (style.request.intensity, 1.0f);

    const auto saved = PhraseParser::classify ("Save this as Night Drive!");
    // The gap before the bracket is three blanks, because target and amount are both empty between
    // the separators.
    EXPECT_EQ (describeMatch (saved), "save_preset   (save-as)");
    // The command word matches whatever its capitals, yet the name keeps the user's own and loses
    // the closing exclamation mark.
    EXPECT_EQ (saved.request.name, "Night Drive");
    // The quotes go, and so does the full stop inside them.
    EXPECT_EQ (PhraseParser::classify ("please call this \"Late Set.\"").request.name, "Late Set");
    // The slash is removed, not replaced by a blank, so the two halves join.
    EXPECT_EQ (PhraseParser::classify ("save it as 'Bar/None'").request.name, "BarNone");
}

TEST (PhraseClassifier, KeysAndScales)
{
    const struct
    {
        const char* clause;
        const char* root;
        const char* scale;
    } cases[] {
        { "key of f sharp minor", "F#", "Minor" },
        { "a minor", "A", "Minor" },
        { "in b flat", "A#", "" },
        { "set the key to e flat major", "D#", "Major" },
        { "change key to Db", "C#", "" },
        { "in the key of c", "C", "" },
        { "set the scale to chromatic", "", "Chromatic" },
        { "tune to pentatonic", "", "Minor Pentatonic" },
        { "g# min", "G#", "Minor" },
        { "key fb", "E", "" },
        { "c minor pent", "C", "Minor Pentatonic" },
    };
    for (const auto& c : cases)
    {
        const auto m = PhraseParser::classify (c.clause);
        // Root and scale have fields of their own, so target and amount are empty here and the
        // checks below are needed.
        EXPECT_EQ (describeMatch (m), "key   (key)") << c.clause;
        EXPECT_EQ (m.request.root, c.root) << c.clause;
        EXPECT_EQ (m.request.scale, c.scale) << c.clause;
    }
    // A bare letter, or a root with words that are no scale, is no key.
    for (const auto* clause : { "a", "c sharp", "in e sharp", "a major banana", "key of h" })
        EXPECT_NE (PhraseParser::classify (clause).kind, "key") << clause;
}

TEST (PhraseClassifier, Refusals)
{
    // A joining or negating word refuses the whole clause even when the rest would be understood,
    // as in "warmer or brighter", and the reason quotes that word. The first two cases carry an
    // empty reason, which differs from "no rule matched". Punctuation alone counts as empty input.
    // "trap" is refused although "sound like trap" is taken.
    const ExpectedRefusal cases[] {
        { "make it aggressive", "" }, // left to the canned rules
        { "make the doubler wider", "" },
        { "", "empty" },
        { "?!", "empty" },
        { "reverb and delay", "multi-clause or negated (\"and\")" },
        { "reverb then delay", "multi-clause or negated (\"then\")" },
        { "everything except the reverb", "multi-clause or negated (\"except\")" },
        { "it isn't bright", "multi-clause or negated (\"isn't\")" },
        { "don't touch the reverb", "multi-clause or negated (\"don't\")" },
        { "warmer or brighter", "multi-clause or negated (\"or\")" },
        { "why the banana", "explain target not recognised: \"banana\"" },
        { "save this as", "no preset name given" },
        { "save as \"!\"", "no preset name given" },
        { "make the threshold longer", "\"threshold\" has no one time control" },
        { "make the ceiling faster", "\"ceiling\" has no one time control" },
        { "banana", "no rule matched \"banana\"" },
        { "please", "no rule matched \"please\"" },
        { "trap", "no rule matched \"trap\"" }, // a bare style name is not taken
        { "reset the banana", "no rule matched \"reset the banana\"" },
    };
    for (const auto& c : cases)
    {
        const auto m = PhraseParser::classify (c.sentence);
        EXPECT_FALSE (m.matched) << c.sentence << " gave " << describeMatch (m);
        EXPECT_EQ (m.reason, c.reason) << c.sentence;
        // A refusal must leave no half-filled request: the operation stays unknown and the kind
        // empty, whatever the parser recognised on the way.
        EXPECT_EQ (m.request.op, RequestOp::unknown) << c.sentence;
        EXPECT_TRUE (m.kind.isEmpty()) << c.sentence;
    }
}

TEST (PhraseClassifier, BadInputIsNoMatch)
{
    // Five characters repeated 401 times give 2005. The word itself is a valid command, so only
    // the length can be what refuses it.
    const auto longClause = juce::String::repeatedString ("undo ", 401);
    // Should the limit ever be raised to 2005 or more, the test stops here instead of checking a
    // clause that is no longer too long.
    ASSERT_GT (longClause.length(), PhraseParser::maxSentenceLength);
    EXPECT_EQ (PhraseParser::classify (longClause).reason, "too long");
    // Nothing usable is left of this text, so it gets the same reason as "?!".
    EXPECT_EQ (PhraseParser::classify (utf8 ("\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xb6")).reason, "empty");
    // Only the absence of a match is required here; the wording of the reason is left open.
    for (const auto* text : { "caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me", "\xe9\x9f\xb3\xe6\xa5\xbd", "\xc3\xa9\xc3\xa9 \xe2\x80\x99 \xe2\x80\x94" })
        EXPECT_FALSE (PhraseParser::classify (utf8 (text)).matched) << text;
}

//==============================================================================
TEST (PhraseHelpers, KeyRootsAndScaleWords)
{
    // Case and outer blanks do not matter, and flats turn into the sharp below: "ab" gives G#. The
    // edges are uneven on purpose of the cases: "cb" and "fb" give B and E, but "e#" and "b#" give
    // nothing. Text that merely starts with a root, such as "abc" or "cx", is refused as well.
    const std::pair<const char*, const char*> roots[] {
        { "c", "C" }, { " G ", "G" }, { "c#", "C#" }, { "f sharp", "F#" }, { "fsharp", "F#" }, { "e#", "" }, { "b#", "" },
        { "ab", "G#" }, { "bb", "A#" }, { "cb", "B" }, { "db", "C#" }, { "eb", "D#" }, { "fb", "E" }, { "gb", "F#" },
        { "b flat", "A#" }, { "h", "" }, { "cx", "" }, { "abc", "" }, { "", "" },
    };
    for (const auto& [word, root] : roots)
        EXPECT_EQ (PhraseParser::parseKeyRoot (word), root) << word;

    // The whole text has to be a known scale name, so "minor scale" fails although it starts with
    // one.
    const std::pair<const char*, const char*> scales[] {
        { "minor pentatonic", "Minor Pentatonic" }, { "PENT", "Minor Pentatonic" }, { "moll", "Minor" }, { " min ", "Minor" },
        { "dur", "Major" }, { "maj", "Major" }, { "chroma", "Chromatic" }, { "blues", "" }, { "minor scale", "" },
    };
    for (const auto& [words, scale] : scales)
        EXPECT_EQ (PhraseParser::parseScaleWords (words), scale) << words;
}

TEST (PhraseHelpers, IntensityAndAmounts)
{
    // Each case gives the text, the intensity and what remains. The longest phrase wins, so "a
    // little bit more" does not stop at "a little". A leading "even" counts as "a bit" unless
    // another intensity is there: "even a touch less" gives "a touch". At the end "even" is an
    // ordinary word, and "way" alone stays in the remainder, which is never left empty here.
    const std::tuple<const char*, const char*, const char*> cases[] {
        { "a little bit more", "a little bit", "more" },
        { "a little more", "a little", "more" },
        { "even more", "a bit", "more" },
        { "even a touch less", "a touch", "less" },
        { "even warmer a lot", "a lot", "warmer" },
        { "warmer much", "much", "warmer" },
        { "warmer even", "", "warmer even" },
        { "way", "", "way" },
        { "more", "", "more" },
    };
    for (const auto& [text, intensity, rest] : cases)
    {
        const auto [i, r] = PhraseParser::splitIntensity (text);
        EXPECT_EQ (i, intensity) << text;
        EXPECT_EQ (r, rest) << text;
    }
    EXPECT_EQ (PhraseParser::amountText (1.0f, {}), "more");
    // Only the sign of the number picks the word, and zero counts as "more"; the size is carried
    // by the intensity text alone.
    EXPECT_EQ (PhraseParser::amountText (0.0f, "a bit"), "a bit more");
    EXPECT_EQ (PhraseParser::amountText (-1.0f, "way"), "way less");
}

TEST (PhraseHelpers, WordsArticlesAndControls)
{
    EXPECT_TRUE (PhraseParser::startsWithPhrase ("turn off", "turn off"));
    EXPECT_TRUE (PhraseParser::startsWithPhrase ("turn off the reverb", "turn off"));
    // The phrase has to end at a word boundary, otherwise "offish" would pass for "off".
    EXPECT_FALSE (PhraseParser::startsWithPhrase ("turn offish", "turn off"));

    // Articles are stripped one after another until a different word comes first, and only as
    // whole words, so "theme" below keeps its beginning.
    EXPECT_EQ (PhraseParser::stripArticles ("  the a my some reverb"), "reverb");
    EXPECT_EQ (PhraseParser::stripArticles ("theme"), "theme");
    // The last word stays even if it is an article, so the result is not empty.
    EXPECT_EQ (PhraseParser::stripArticles ("the"), "the");
    // Stripping stops at "key", which is not one of the filler words; "in" and "the" before it
    // are.
    EXPECT_EQ (PhraseParser::stripKeyWords ("in the key of c"), "key of c");
    EXPECT_EQ (PhraseParser::stripKeyWords ("of my c"), "c");

    EXPECT_EQ (PhraseParser::moduleFromWords (" the reverb "), "verb224");
    EXPECT_EQ (PhraseParser::moduleFromWords ("my compressor"), "comp");
    // Brightness is a concept, not a module, and an empty string reports that.
    EXPECT_EQ (PhraseParser::moduleFromWords ("brightness"), "");
    // The result is a number for the concept, so a missing concept is an empty optional and cannot
    // be confused with a valid value.
    EXPECT_EQ (PhraseParser::conceptFromWords ("the mud"), std::optional<int> (10));
    EXPECT_FALSE (PhraseParser::conceptFromWords ("the").has_value());
    EXPECT_FALSE (PhraseParser::conceptFromWords ("banana").has_value());

    // ASSERT, not EXPECT: the next line dereferences the pointer.
    ASSERT_NE (PhraseParser::findComplaint ("harsh"), nullptr);
    EXPECT_STREQ (PhraseParser::findComplaint ("harsh")->conceptWord, "smoothness");
    // This lookup does not trim, so a caller has to pass the bare word.
    EXPECT_EQ (PhraseParser::findComplaint ("harsh "), nullptr);
    // Articles, capitals and the hyphen are ignored. Reversed words flip the direction, as in
    // "less autotune", which raises tuning.
    EXPECT_TRUE (PhraseParser::isReversedConceptWord ("the Auto-Tune"));
    EXPECT_FALSE (PhraseParser::isReversedConceptWord ("tune"));

    const auto alias = PhraseParser::findControlAlias ("the retune speed");
    ASSERT_TRUE (alias.has_value());
    // The words that matched come back with the parameter id, here the longer "retune speed" and
    // not just "retune".
    EXPECT_EQ (alias->first, "retune speed");
    EXPECT_EQ (alias->second, "pitch_retune_ms");
    EXPECT_FALSE (PhraseParser::findControlAlias ("speed").has_value());

    EXPECT_TRUE (PhraseParser::isTimeUnit ("ms"));
    EXPECT_TRUE (PhraseParser::isTimeUnit ("s"));
    EXPECT_FALSE (PhraseParser::isTimeUnit ("dB"));
    // A result comes back only if the module has exactly one time control to mean.
    EXPECT_EQ (PhraseParser::findTimeControl ("pitch"), "pitch_retune_ms");
    EXPECT_EQ (PhraseParser::findTimeControl ("comp"), ""); // attack and release
    EXPECT_EQ (PhraseParser::findTimeControl ("limiter"), "");
    // The reverse lookup gives one word for a parameter, which need not be the alias the user
    // said: "retune speed" leads to this id, yet "retune" comes back.
    EXPECT_EQ (PhraseParser::controlWordForParam ("pitch_retune_ms"), "retune");
    EXPECT_EQ (PhraseParser::controlWordForParam ("out_gain_db"), "volume");
    EXPECT_EQ (PhraseParser::controlWordForParam ("banana"), "");
}

TEST (PhraseHelpers, StyleWords)
{
    // Starts as true so that the check below proves the call writes false and does not just leave
    // the flag alone.
    bool suffix = true;
    const auto* trap = PhraseParser::matchStyleWords ("  The Trap ", suffix);
    ASSERT_NE (trap, nullptr);
    EXPECT_EQ (trap->id, "trap");
    EXPECT_FALSE (suffix);

    // Both trailing words, "vocal" and "preset", have to go before the style name matches; the
    // flag records that something was cut off.
    const auto* pop = PhraseParser::matchStyleWords ("modern pop vocal preset", suffix);
    ASSERT_NE (pop, nullptr);
    EXPECT_EQ (pop->id, "modern_pop");
    EXPECT_TRUE (suffix);

    // An alias leads to the entry's own id, so "lofi" comes back as telephone.
    const auto* alias = PhraseParser::matchStyleWords ("lofi", suffix);
    ASSERT_NE (alias, nullptr);
    EXPECT_EQ (alias->id, "telephone");

    // Artist profiles are found through the same lookup as styles and accept a trailing word too.
    const auto* artist = PhraseParser::matchStyleWords ("zelvo sound", suffix);
    ASSERT_NE (artist, nullptr);
    EXPECT_EQ (artist->id, "artist.zelvo.modern_aggressive");
    EXPECT_TRUE (suffix);

    // A trailing word alone leaves no style to look for, so it gives null just like an unknown or
    // empty name.
    EXPECT_EQ (PhraseParser::matchStyleWords ("preset", suffix), nullptr);
    EXPECT_EQ (PhraseParser::matchStyleWords ("banana", suffix), nullptr);
    EXPECT_EQ (PhraseParser::matchStyleWords ("", suffix), nullptr);
}

} // namespace phrase_parser_classify_test
