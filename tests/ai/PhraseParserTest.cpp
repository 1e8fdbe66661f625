/*
 * Checks the phrase tables and the stages of PhraseParser that read them. The table tests pin
 * sizes, chosen rows and the names that rows refer to. The later tests follow a sentence through
 * cleaning, normalising to a canonical phrase, splitting into clauses and parsing into a list of
 * requests. Expected and actual requests are both turned into text before they are compared, so
 * order and count matter as well as content. Since the tables drive the stages, a changed row can
 * fail both a table test and a parsing test.
 */
#include "ai/PhraseParserTestSupport.h"
#include "ai/SoundConcepts.h"
#include "params/ParamSpec.h"

namespace phrase_parser_test
{

using namespace zarvik;
using namespace zarvik::ai;
using test::describeExpected;
using test::describeMatch;
using test::ExpectedRequest;

namespace
{
// Turns a result into one line of text per request, in order, so that two lists can be compared
// with a single EXPECT_EQ and a mismatch prints them whole.
std::vector<std::string> describeAll (const std::vector<PhraseRequest>& list)
{
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back (describeMatch (m));
    return out;
}

// The overload for the expected side. Its lines must have the same format as those for real
// matches, or no comparison would succeed.
std::vector<std::string> describeAll (std::initializer_list<ExpectedRequest> list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back (describeExpected (e));
    return out;
}

// A juce::String made from a plain character pointer expects ASCII, so literals with bytes above
// 127 have to be marked as UTF-8 here. When adding one, remember that a hex escape swallows every
// hex digit after it: a letter from a to f straight after an escape needs the literal to be split.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

//==============================================================================
TEST (PhraseTables, SizesAndRows)
{
    // The quick phrases leave out the one row that carries a person's name.
    ASSERT_EQ (quickPhrases().size(), 123u);
    // The size is asserted first because front, back and the fixed indexes below would read
    // outside a shorter table. Checking the first, a middle and the last row also notices rows
    // that were moved while the count stayed the same.
    EXPECT_STREQ (quickPhrases().front().sentence, "wider");
    EXPECT_STREQ (quickPhrases()[44].sentence, "zelvo tune");
    EXPECT_STREQ (quickPhrases()[44].phrase, "less tuning");
    EXPECT_STREQ (quickPhrases().back().sentence, "turn demon off");
    EXPECT_STREQ (quickPhrases().back().phrase, "turn off demon");

    // ASSERT stops the test here when the count is wrong, before row 7 is read; the same pattern
    // is used below wherever a row is picked by number.
    ASSERT_EQ (phraseTriggers().size(), 33u);
    // This row links three names: the word a user says, the concept it stands for and the module
    // it belongs to. The parsing test relies on the same link when "more optical" moves
    // comp2_input_db.
    EXPECT_STREQ (phraseTriggers()[7].trigger, "optical");
    EXPECT_STREQ (phraseTriggers()[7].conceptWord, "la2a");
    EXPECT_STREQ (phraseTriggers()[7].module, "comp2");
    EXPECT_STREQ (phraseTriggers().back().trigger, "eq");

    // With 10 rows, index 9 is the last one, so this pins the end of the table as well as its
    // content.
    ASSERT_EQ (normaliseComparatives().size(), 10u);
    EXPECT_STREQ (normaliseComparatives()[9].word, "smoother");
    EXPECT_STREQ (normaliseComparatives()[9].phrase, "more smoothness");

    EXPECT_EQ (classifierFillers().size(), 44u);
    EXPECT_STREQ (classifierFillers().front(), "hey plim");
    EXPECT_STREQ (classifierFillers().back(), "hit me with");
    EXPECT_EQ (classifierTrailingFillers().size(), 7u);

    // Rows are checked by position, so a phrase inserted before row 12 or row 53 means updating
    // these indexes along with the count.
    ASSERT_EQ (commandPhrases().size(), 54u);
    EXPECT_STREQ (commandPhrases()[12].phrase, "put that back");
    EXPECT_EQ (commandPhrases()[12].op, RequestOp::undo);
    EXPECT_STREQ (commandPhrases()[53].phrase, "save this preset");
    EXPECT_STREQ (commandPhrases()[53].kind, "save");

    EXPECT_EQ (explainPrefixes().size(), 10u);
    EXPECT_EQ (savePrefixes().size(), 6u);
    // Four rows make index 3 the last.
    ASSERT_EQ (modulePrefixes().size(), 4u);
    EXPECT_EQ (modulePrefixes()[3].op, RequestOp::restore_module);
    // Row 10 has "off" as a suffix, the form behind sentences like "turn the reverb off", where
    // the switch word comes after the effect.
    ASSERT_EQ (switchPhrases().size(), 12u);
    EXPECT_STREQ (switchPhrases()[10].suffix, "off");
    EXPECT_FALSE (switchPhrases()[10].on);
    EXPECT_EQ (keyPrefixes().size(), 17u);
    EXPECT_STREQ (keyPrefixes().back(), "in");
    EXPECT_EQ (intensityWords().size(), 14u);
    EXPECT_STREQ (intensityWords().back(), "even");
    // A direction of -1 marks a complaint that is answered by less of its concept. Others go the
    // other way: "too harsh" in the parsing test asks for more smoothness.
    ASSERT_EQ (complaintWords().size(), 30u);
    EXPECT_STREQ (complaintWords()[29].word, "sharp");
    EXPECT_EQ (complaintWords()[29].direction, -1);
    EXPECT_EQ (reversedConceptWords().size(), 15u);
    EXPECT_EQ (volumePhrases().size(), 6u);
    // Rows 6 and 7 sit on either side of a change in timeWord, so a word inserted or removed above
    // them shows up here.
    ASSERT_EQ (controlDirectionWords().size(), 17u);
    EXPECT_TRUE (controlDirectionWords()[6].timeWord);
    EXPECT_FALSE (controlDirectionWords()[7].timeWord);
    EXPECT_EQ (stylePrefixes().size(), 9u);
    EXPECT_EQ (styleSuffixWords().size(), 7u);
    EXPECT_EQ (articleWords().size(), 9u);
    EXPECT_EQ (keyFillerWords().size(), 7u);

    // Row 20 is the output limiter's own word. Its switch parameter is a bypass, hence reversed:
    // turning the effect off has to write 1 and turning it on has to write 0.
    ASSERT_EQ (namedEffects().size(), 46u);
    EXPECT_STREQ (namedEffects()[20].alias, outputLimiterBrandWord);
    EXPECT_STREQ (namedEffects()[20].switchParam, "fx_limiter_bypass");
    EXPECT_TRUE (namedEffects()[20].reversed);
    EXPECT_STREQ (namedEffects().back().alias, "la 2a");
    EXPECT_EQ (namedEffectRewrites().size(), 12u);
    EXPECT_EQ (namedEffectControlWords().size(), 16u);
}

// The tables hold names as plain text, so the compiler cannot notice a misspelt parameter or
// concept. This test looks each one up instead.
TEST (PhraseTables, NamesPointAtRealParametersAndConcepts)
{
    for (const auto& row : namedEffects())
    {
        // Both ids are looked up, as a row can be reached by a step, which uses mainParam, or by a
        // switch, which uses switchParam. A null result means that no such parameter exists.
        EXPECT_NE (findParamSpec (row.mainParam), nullptr) << row.mainParam;
        EXPECT_NE (findParamSpec (row.switchParam), nullptr) << row.switchParam;
        // The output limiter's word must not be mistaken for any other effect.
        if (row.alias != outputLimiterBrandWord)
        {
            // Containment is tested both ways, because an alias inside the word and the word
            // inside an alias could each make one sentence name two effects.
            EXPECT_FALSE (juce::String (row.alias).contains (outputLimiterBrandWord)) << row.alias;
            EXPECT_FALSE (juce::String (outputLimiterBrandWord).contains (row.alias)) << row.alias;
        }
    }
    for (const auto& row : complaintWords())
    {
        // "volume" is the output level, which the engine reads as a control.
        const bool known = juce::String (row.conceptWord) == "volume" || findConcept (row.conceptWord) != nullptr;
        // Streaming the concept word makes the failure name the faulty row, which the bare true or
        // false would not.
        EXPECT_TRUE (known) << row.conceptWord;
    }
}

//==============================================================================
TEST (PhraseCleaning, KeepsWordsNumbersAndFewSigns)
{
    // A dot or slash survives only between two digits: "1.5" and "3/4" stay whole, while ".5"
    // becomes "5", "a/b" becomes "a b" and "1.y" becomes "1 y". Apostrophes, hyphens, plus and
    // hash signs stay. Emoji and the long dash act as gaps, and runs of spaces shrink to one with
    // none left at the ends. Capitals are kept, so lowering the case is a later step.
    const std::pair<juce::String, juce::String> cases[] {
        { "  Hello,   world!  ", "Hello world" },
        { "rock'n'roll #1 + more-ish", "rock'n'roll #1 + more-ish" },
        { "1.5 dB at 3/4", "1.5 dB at 3/4" },
        { ".5 and 5. and a/b and /3", "5 and 5 and a b and 3" },
        { "x.y 1.y", "x y 1 y" },
        { utf8 ("caf\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd"), utf8 ("caf\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd") }, // letters of any script stay
        { utf8 ("\xf0\x9f\x8e\xa4 louder \xe2\x80\x94 now"), "louder now" },
        { "", "" },
        { "?!...", "" },
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (PhraseParser::cleanCharacters (in), expected) << in;
    // The text carries a space at both ends, which lets its first and last words be found by the
    // same whole-word test as those in the middle.
    EXPECT_TRUE (PhraseParser::hasWord (" more reverb ", "more"));
    EXPECT_TRUE (PhraseParser::hasWord (" more reverb ", "more reverb"));
    // A phrase counts only when all of it is present; "reverb" alone does not satisfy "reverb ok".
    EXPECT_FALSE (PhraseParser::hasWord (" more reverb ", "reverb ok"));
    // "moreverb" begins with "more" but has no word boundary after it, so it must not count.
    EXPECT_FALSE (PhraseParser::hasWord (" moreverb ", "more"));
}

//==============================================================================
TEST (PhraseNormalising, EveryQuickPhraseGivesItsCanonicalPhrase)
{
    // Running the whole table catches a row that an earlier rewriting step would change before its
    // quick phrase is looked up.
    for (const auto& row : quickPhrases())
    {
        EXPECT_EQ (PhraseParser::normalise (row.sentence), row.phrase) << row.sentence;
        // The same row again with leading spaces, capitals and an exclamation mark: "wider"
        // becomes "  WIDER!" and must still give the same phrase.
        EXPECT_EQ (PhraseParser::normalise (juce::String ("  ") + juce::String (row.sentence).toUpperCase() + "!"), row.phrase) << row.sentence;
    }
}

TEST (PhraseNormalising, TriggersFlagsAndComparatives)
{
    // The result is a direction or a switch followed by one concept. Some concepts flip: "more
    // sibilance" becomes "less smoothness". A bare "smoother" means the la2a, whereas "make it
    // smoother" asks for smoothness. Sentences that cannot be reduced to one concept and one
    // direction come back without a rewrite, as with "more reverb less reverb". The curly
    // apostrophe has to become a straight one so that "don't" stays a single word, and the long
    // dash separates words, so "reverb—more" reads like "reverb more".
    const std::pair<juce::String, juce::String> cases[] {
        { "Make it brighter", "more brightness" },
        { "turn the reverb off", "turn off reverb" },
        { "turn on the chorus", "turn on chorus" },
        { "more sibilance", "less smoothness" },
        { "less sibilance please", "more smoothness" },
        { "less reverb and delay", "less reverb and delay" }, // "and" blocks rewriting
        { "reverb to 30", "reverb to 30" },                   // a digit
        { "more 1176", "more 1176" },
        { "less la 2a", "less la2a" },
        { "more reverb on the delay", "more reverb on the delay" }, // two concepts
        { "more echo delay", "more delay" },                         // one concept named twice
        { "more compression compressor", "more compression" },
        { "smoother", "more la2a" },
        { "make it smoother", "more smoothness" },
        { "make it darker", "less brightness" },
        { "a bit wetter", "more reverb" },
        { "raise the top end", "more brightness" },
        { "take out the mud", "less mud" },
        { "lower the volume", "less volume" },
        { "more demon lower octave", "more aggression" }, // "lower octave" is no direction
        { "disable the de-esser", "turn off deesser" },
        { "enable the tuning", "turn on pitch" },
        { "bypass the limiter", "turn off limiter" },
        { "turn the air on and off", "turn the air on and off" },
        { "more reverb off", "more reverb off" }, // off and more together
        { "turn on more air", "more air" },
        { "more reverb less reverb", "more reverb less reverb" },
        { "make it louder", "more volume" },
        { "more brightness please", "more brightness" },
        { "no more reverb", "no more reverb" },
        { utf8 ("don\xe2\x80\x99t add reverb"), "don't add reverb" },
        { utf8 ("reverb\xe2\x80\x94more"), "more reverb" },
        { "", "" },
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (PhraseParser::normalise (in), expected) << in;
}

//==============================================================================
TEST (PhraseClauses, SplitAtCommasAndJoiningWords)
{
    // Nine clauses come out, in lower case and in spoken order. Joining words that follow each
    // other make a single cut: "brighter and then warmer" gives two clauses, not three with an
    // empty one between them.
    EXPECT_EQ (PhraseParser::splitPhraseClauses ("More reverb, less delay; brighter and then warmer and also wider and louder then quieter plus air & body"),
               juce::StringArray ({ "more reverb", "less delay", "brighter", "warmer", "wider", "louder", "quieter", "air", "body" }));
    // Doubled joining words and stray separators must not leave empty clauses, because an empty
    // clause would fail to classify and spoil the whole sentence.
    EXPECT_EQ (PhraseParser::splitPhraseClauses ("  reverb and and delay ,, ; "), juce::StringArray ({ "reverb", "delay" }));
    // Joining words count only as whole words; the "and" inside "sandy" and "andes" must not cut.
    EXPECT_EQ (PhraseParser::splitPhraseClauses ("sandy andes"), juce::StringArray ("sandy andes"));
    // Separators alone give an empty list rather than a list with one empty string.
    EXPECT_TRUE (PhraseParser::splitPhraseClauses (" , ; ").isEmpty());
}

//==============================================================================
TEST (PhraseParsing, CannedPhrasesAndRules)
{
    using Op = RequestOp;
    // The last field names the rule that answered. Requests are listed in the order they must be
    // returned: the noise rule sets its three amounts before gate_on, and the low cut switches on
    // the equaliser and its first band before setting 140. Wording decides between opposites, as
    // "disable the noise gate" writes gate_on 0 while "remove the noise" writes 1. The final rows
    // mix rules, one for each clause, so "too harsh" is answered as a complaint beside a named
    // effect and an undo.
    const struct
    {
        const char* sentence;
        // An initializer_list only refers to its elements, which live as long as this local table.
        // Do not copy a list out of the test and read it later.
        std::initializer_list<ExpectedRequest> requests;
    } cases[] {
        { "compress both", { { Op::modify, "comp_input_db", "+2", "mix-map" }, { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "more compressed", { { Op::modify, "comp_input_db", "+2", "mix-map" }, { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "relax both compressors", { { Op::modify, "comp_input_db", "-2", "mix-map" }, { Op::modify, "comp2_input_db", "-2", "mix-map" } } },
        { "dynamic", { { Op::modify, "comp_input_db", "-2", "mix-map" }, { Op::modify, "comp2_input_db", "-2", "mix-map" } } },
        { "more limiter", { { Op::modify, "tlim_threshold", "-2", "mix-map" } } },
        { "less limiter", { { Op::modify, "tlim_threshold", "+2", "mix-map" } } },
        { "less 1176", { { Op::modify, "comp_input_db", "-2", "mix-map" } } },
        { "less la2a", { { Op::modify, "comp2_input_db", "-2", "mix-map" } } },
        { "more 1176", { { Op::modify, "comp_input_db", "+2", "mix-map" } } },
        { "more fet", { { Op::modify, "comp_input_db", "+2", "mix-map" } } },
        { "more punch comp", { { Op::modify, "comp_input_db", "+2", "mix-map" } } },
        { "more la2a", { { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "more optical", { { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "more glue", { { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "smoother", { { Op::modify, "comp2_input_db", "+2", "mix-map" } } },
        { "clipping", { { Op::modify, "out_gain_db", "-2", "mix-map" } } },
        { "peeking", { { Op::modify, "out_gain_db", "-2", "mix-map" } } },
        { "Peaking!", { { Op::modify, "out_gain_db", "-2", "mix-map" } } },
        { "too hot", { { Op::modify, "out_gain_db", "-2", "mix-map" } } },
        { "make it slap", { { Op::modify, "presence", "+12", "mix-map" }, { Op::modify, "punch", "+12", "mix-map" }, { Op::modify, "energy", "+5", "mix-map" } } },
        { "make it cold", { { Op::modify, "brightness", "-8", "mix-map" }, { Op::modify, "tuning", "-10", "mix-map" }, { Op::modify, "space", "+8", "mix-map" } } },
        { "make it icy", { { Op::modify, "brightness", "-8", "mix-map" }, { Op::modify, "tuning", "-10", "mix-map" }, { Op::modify, "space", "+8", "mix-map" } } },
        { "make it rage", { { Op::modify, "tuning", "-20", "mix-map" }, { Op::modify, "aggression", "+15", "mix-map" }, { Op::modify, "brightness", "+8", "mix-map" }, { Op::modify, "width", "+10", "mix-map" } } },
        { "make it melodic", { { Op::modify, "tuning", "+10", "mix-map" }, { Op::modify, "aggression", "-10", "mix-map" }, { Op::modify, "space", "+10", "mix-map" }, { Op::modify, "air", "+8", "mix-map" } } },
        { "make it pretty", { { Op::modify, "tuning", "+10", "mix-map" }, { Op::modify, "aggression", "-10", "mix-map" }, { Op::modify, "space", "+10", "mix-map" }, { Op::modify, "air", "+8", "mix-map" } } },
        { "mix it", { { Op::modify, "clarity", "+12", "mix-map" }, { Op::modify, "punch", "+10", "mix-map" }, { Op::modify, "air", "+6", "mix-map" }, { Op::modify, "space", "+6", "mix-map" } } },
        { "finish it", { { Op::modify, "clarity", "+12", "mix-map" }, { Op::modify, "punch", "+10", "mix-map" }, { Op::modify, "air", "+6", "mix-map" }, { Op::modify, "space", "+6", "mix-map" } } },

        { "less aggressive", { { Op::modify, "comp_input_db", "-2", "mix-map" }, { Op::modify, "out_gain_db", "-1", "mix-map" } } },
        { "More aggressive", { { Op::modify, "comp_input_db", "+2", "mix-map" }, { Op::modify, "out_gain_db", "+1", "mix-map" } } },
        { "make the doubler wider", { { Op::modify, "width_amount", "+0.1", "mix-map" }, { Op::modify, "width_doubler_mix", "+0.1", "mix-map" } } },
        { "double narrower", { { Op::modify, "width_amount", "-0.1", "mix-map" }, { Op::modify, "width_doubler_mix", "-0.1", "mix-map" } } },
        { "turn noise reduction off", { { Op::set, "gate_on", "0", "noise-reduction" } } },
        { "disable the noise gate", { { Op::set, "gate_on", "0", "noise-reduction" } } },
        { "add noise reduction", { { Op::set, "fx_gate_suppression", "80", "noise-reduction" }, { Op::set, "fx_gate_aggressive", "80", "noise-reduction" }, { Op::set, "fx_gate_mix", "100", "noise-reduction" }, { Op::set, "gate_on", "1", "noise-reduction" } } },
        { "remove the noise", { { Op::set, "fx_gate_suppression", "80", "noise-reduction" }, { Op::set, "fx_gate_aggressive", "80", "noise-reduction" }, { Op::set, "fx_gate_mix", "100", "noise-reduction" }, { Op::set, "gate_on", "1", "noise-reduction" } } },

        { "take the low end out", { { Op::set, "curve_on", "1", "low-cut" }, { Op::set, "curve_b1_on", "1", "low-cut" }, { Op::set, "curve_b1_freq", "140", "low-cut" } } },
        { "remove the rumble", { { Op::set, "curve_on", "1", "low-cut" }, { Op::set, "curve_b1_on", "1", "low-cut" }, { Op::set, "curve_b1_freq", "140", "low-cut" } } },
        { "cut the low end", { { Op::set, "curve_on", "1", "low-cut" }, { Op::set, "curve_b1_on", "1", "low-cut" }, { Op::set, "curve_b1_freq", "140", "low-cut" } } },
        { "reduce the lows", { { Op::set, "curve_on", "1", "low-cut" }, { Op::set, "curve_b1_on", "1", "low-cut" }, { Op::set, "curve_b1_freq", "140", "low-cut" } } },
        { "take low-end out", { { Op::set, "curve_on", "1", "low-cut" }, { Op::set, "curve_b1_on", "1", "low-cut" }, { Op::set, "curve_b1_freq", "140", "low-cut" } } },

        { "trap preset but more reverb", { { Op::apply_style, "trap", "", "style" }, { Op::modify, "verb224_mix", "+0.05", "named-effect" } } },
        { "more reverb and less delay", { { Op::modify, "verb224_mix", "+0.05", "named-effect" }, { Op::modify, "echo201_echo_vol", "-0.05", "named-effect" } } },
        { "brighter, too harsh; more air and undo",
          { { Op::modify, "brightness", "more", "more-concept" }, { Op::modify, "smoothness", "more", "complaint" }, { Op::modify, "tair_high", "+0.1", "named-effect" }, { Op::undo, "", "", "undo" } } },
    };
    for (const auto& c : cases)
    {
        const auto got = PhraseParser::parse (c.sentence);
        // Both sides become lists of text, so a missing, extra or reordered request fails here
        // just as a wrong value does.
        EXPECT_EQ (describeAll (got), describeAll (c.requests)) << c.sentence;
        // Each returned entry has to be an accepted match with no reason text; parse must not pass
        // on a failed clause.
        for (const auto& m : got)
        {
            EXPECT_TRUE (m.matched);
            EXPECT_TRUE (m.reason.isEmpty());
        }
    }
}

// Checks the fields that the table above does not list: the utterance of each request and the
// intensity of a style.
TEST (PhraseParsing, RulesCarryTheSentenceAndTheStyleAtFullIntensity)
{
    const auto canned = PhraseParser::parse ("Make it Slap");
    // Stops before index 2 is read if the phrase gave fewer requests.
    ASSERT_EQ (canned.size(), 3u);
    // One canned phrase yields three requests, and even the last carries the full sentence with
    // its capitals, not its share of it or the canonical phrase.
    EXPECT_EQ (canned[2].request.utterance, "Make it Slap");

    const auto split = PhraseParser::parse ("Trap preset but more reverb");
    ASSERT_EQ (split.size(), 2u);
    // An exact comparison is fine here, as 1.0 has an exact float value and no arithmetic is
    // expected on it.
    EXPECT_EQ (split[0].request.intensity, 1.0f);
    // When a sentence is split, each request keeps only its own part, and "but" belongs to
    // neither. The capital in "Trap" survives, so the utterance is taken from the typed text and
    // not from a lowered copy.
    EXPECT_EQ (split[0].request.utterance, "Trap preset");
    EXPECT_EQ (split[1].request.utterance, "more reverb");
}

TEST (PhraseParsing, WhatBlocksARule)
{
    // An empty result means that parse found no rule for the whole sentence. It is all or nothing:
    // in "more reverb and banana" the first clause would classify, but it is dropped along with
    // the second, so a user never gets half of a request.
    const char* empty[] {
        "less noise reduction",            // the noise rule wants neither "less" nor "more"
        "don't cut the low end",           // a negation blocks the low cut
        "boost the low end",
        "keep the low end but cut it out", // "keep" blocks the low cut
        "make it aggressive",              // no "more" or "less"
        "not more aggressive",
        "don't make the doubler wider",
        "more reverb",                     // the classifier's alone: parse leaves it to it
        "undo",
        "more reverb but less delay",      // no style before "but", and no split at it
        "more reverb, less delay, more air, less chorus, undo", // five clauses, each of which classifies
        "more reverb and banana",          // one clause fails
        "more reverb or less delay",
        "",
        "   ",
    };
    // The second call to parse only feeds the failure message with the number of requests, and
    // runs only when the check fails.
    for (const auto* sentence : empty)
        EXPECT_TRUE (PhraseParser::parse (sentence).empty()) << sentence << ": " << describeAll (PhraseParser::parse (sentence)).size();

    // Four clauses are the most that split.
    EXPECT_EQ (PhraseParser::parse ("more reverb, less delay, more air, less chorus").size(), 4u);
}

TEST (PhraseParsing, BadInputGivesNothing)
{
    // The repeated piece is 16 characters long, so 130 copies make 2080.
    const juce::String longSentence = juce::String::repeatedString ("more reverb and ", 130);
    // Guards the test's own input: if the limit is ever raised to 2080 or more, the test stops
    // here and the repeat count has to grow.
    ASSERT_GT (longSentence.length(), PhraseParser::maxSentenceLength);
    EXPECT_TRUE (PhraseParser::parse (longSentence).empty());
    // Two emoji and nothing else: cleaning leaves no text, so this has to end like an empty
    // sentence.
    EXPECT_TRUE (PhraseParser::parse (utf8 ("\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xb6")).empty());
    // Accented letters survive cleaning, so this reaches the later stages as real words. "plus" is
    // also one of the joining words, yet what remains after it names nothing the tables know.
    EXPECT_TRUE (PhraseParser::parse (utf8 ("plus de r\xc3\xa9verb\xc3\xa9ration")).empty());
    // Clause separators mixed with other punctuation must not produce clauses out of nothing.
    EXPECT_TRUE (PhraseParser::parse ("?!,;.").empty());
}

} // namespace phrase_parser_test
