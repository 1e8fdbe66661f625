/*
 * Checks that the command grammar of the speech recogniser accepts what the rest of the program
 * can answer, and rejects fragments and ordinary talk. Phrases go through spokenWords, which turns
 * typed text into lower-case words, and then to accepts, which judges the whole sentence. The
 * phrase lists come partly from the program's own tables, so a new row there is tested without a
 * change here. One test also compares the grammar and dictionary written by the build with the
 * grammar in the code.
 */
#include "speech/SpeechGrammar.h"

#include "ai/PhraseParser.h"
#include "ai/VoiceRules.h"
#include "presets/ArtistCatalog.h"
#include "presets/BasicPresets.h"

#include <gtest/gtest.h>

#include <set>

using namespace zarvik;
using speech::SpeechGrammar;

TEST (SpeechGrammar, SaysPhrasesAsWords)
{
    // The cases cover digits beside letters, numbers read in pairs, a decimal point, an accented
    // letter and a curly apostrophe. The percent sign is dropped, and text without words gives an
    // empty string.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "LA-2A", "la two a" },
        { "1176", "eleven seventy six" },
        { "2.5 ms", "two point five ms" },
        { "Zo\xc3\xab Amberline", "zoe amberline" },
        { "Don\xe2\x80\x99t stop!", "don't stop" },
        { "100%", "one hundred" },
        { "x2", "x two" },
        { "1905", "nineteen oh five" },
        { "", "" },
        { "?!", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpeechGrammar::spokenWords (juce::String::fromUTF8 (c.in)), c.out) << c.in;
}

// Every phrase the rack's tables answer must be sayable: a table row that the grammar lacks is
// a command the recogniser can never hear.
TEST (SpeechGrammar, HoldsEveryPhraseTheTablesAnswer)
{
    const auto& grammar = SpeechGrammar::commands();
    juce::StringArray phrases;
    for (const auto& row : ai::commandPhrases())
        phrases.add (row.phrase);
    for (const auto& row : ai::quickPhrases())
        phrases.add (row.sentence);
    // Each alias is tried in three sentence shapes, so an alias missing from one rule is found
    // even if another rule has it.
    for (int row = 0; row < (int) ai::moduleTable().size(); ++row)
        for (const auto& alias : ai::moduleAliasList (row))
        {
            phrases.add ("less " + alias);
            phrases.add ("turn off the " + alias);
            phrases.add (alias + " on");
        }
    // getArray returns null if the catalogue is not an array, and the loop is then skipped.
    if (const auto* entries = artistCatalog().getArray())
        for (const auto& entry : *entries)
            phrases.add ("load " + entry["name"].toString());
    for (const auto& preset : basicPresetCatalog())
        phrases.add (juce::String ("load the ") + preset.name);
    for (const auto& row : ai::numberWords())
        phrases.add (juce::String ("set the delay to ") + row.word + " percent");
    phrases.add ("set the reverb mix to twenty five point five percent");
    phrases.add ("key of f sharp minor");
    phrases.add ("load zelvo in the key of f sharp minor");
    phrases.add ("load the oru preset in b flat major");
    phrases.add ("a little more reverb");

    for (const auto& phrase : phrases)
        EXPECT_TRUE (grammar.accepts (SpeechGrammar::spokenWords (phrase))) << phrase;

    // These are already plain words and go to accepts directly. Most are commands cut short: "load
    // zelvo in b" names a key without its mode, while the longer forms above are accepted.
    for (const char* outside : { "the weather was lovely", "more", "load", "undo undo", "set the reverb to", "load zelvo in b", "load zelvo in the key of" })
        EXPECT_FALSE (grammar.accepts (outside)) << outside;
}

TEST (SpeechGrammar, TheBuildWritesTheGrammarWithAPronunciationForEveryWord)
{
    const juce::File gram (ZURI_SPEECH_GRAMMAR);
    ASSERT_TRUE (gram.existsAsFile());
    // The texts must match exactly, so a change to the grammar in code without a new build of the
    // file fails here.
    EXPECT_EQ (gram.loadFileAsString(), SpeechGrammar::commands().toJsgf());

    juce::StringArray lines;
    gram.withFileExtension ("dict").readLines (lines);
    std::set<juce::String> pronounced;
    for (const auto& line : lines)
        if (line.isNotEmpty())
        {
            // The word ends at the first space, and a bracketed number for a further pronunciation
            // is cut off. A line starting "word(2)" thus counts for "word".
            pronounced.insert (line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("(", false, false));
            EXPECT_TRUE (line.fromFirstOccurrenceOf (" ", false, false).trim().isNotEmpty()) << line;
        }
    // Looks from the grammar to the dictionary: a grammar word without an entry fails, while extra
    // dictionary entries do no harm.
    for (const auto& word : SpeechGrammar::commands().words())
        EXPECT_EQ (pronounced.count (word), 1u) << word;
    // Invented names are read by espeak-ng rather than spelled out letter by letter.
    EXPECT_TRUE (lines.contains ("grimlo G R IH M L OW")) << "grimlo";
}

// The unit commands are heard as they are typed: a topic with what to do, spoken values and note
// values; stems of the word lists are heard as whole words.
TEST (SpeechGrammar, HoldsTheUnitCommands)
{
    const auto& grammar = SpeechGrammar::commands();
    // Names such as 4000e and values such as "4 to 1" are typed with digits here, so the test also
    // depends on spokenWords giving the same words as the grammar.
    for (const char* phrase : { "make the tune harder", "harder tune", "tune even harder", "stabilize the tune", "make the reverb longer",
                                "darker reverb", "pan me left", "pan it right", "turn it down", "add some distortion", "add saturation",
                                "make it sound like a phone", "make the phone effect off", "ping pong delay", "dotted eighth delay",
                                "faster delay", "more repeats delay", "add another 4000e", "take the 4000 out", "bypass the 4000e",
                                "open the 4000", "set the 4000 threshold to minus 20 decibels", "set the 4000 ratio to 4 to 1",
                                "more air on the 4000", "4000 high pass at 80 hertz", "4000 louder", "4000 ratio", "what does the 1176 do",
                                "zelvo tune" })
        EXPECT_TRUE (grammar.accepts (SpeechGrammar::spokenWords (phrase))) << phrase;

    // Includes bare stems, a value without a topic, a repeated topic, and complete commands with
    // one word too many.
    for (const char* outside : { "saturat", "stabiliz", "left", "the 4000 the 4000", "minus twenty decibels", "less delay airy", "harder tune airy" })
        EXPECT_FALSE (grammar.accepts (SpeechGrammar::spokenWords (outside))) << outside;
}

// Random, flavoured and artist-kind preset requests, recommendations and dry requests are heard.
TEST (SpeechGrammar, HoldsThePresetConversationRequests)
{
    const auto& grammar = SpeechGrammar::commands();
    for (const char* phrase : { "surprise me", "give me a random preset", "make me a new adlib preset", "another one", "something different",
                                "make me a dark wide preset without reverb", "make me a spacey preset", "make me a preset without effects",
                                "make me sound like a rapper", "give me a sad vibe", "what preset would you recommend for drill",
                                "recommend a preset for hollow ward type beat", "make it dry", "dry it out" })
        EXPECT_TRUE (grammar.accepts (SpeechGrammar::spokenWords (phrase))) << phrase;

    // These hold words the grammar knows, but "make me sound like" lacks its name and "dark wide"
    // lacks a request, so known words alone must not be enough.
    for (const char* outside : { "make me a preset preset", "give me a", "make me sound like", "dark wide" })
        EXPECT_FALSE (grammar.accepts (SpeechGrammar::spokenWords (outside))) << outside;
}
