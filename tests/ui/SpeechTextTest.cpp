/*
 * Table-driven tests for the text that passes between speech and the rack. On the way in,
 * transcripts are normalised, judged for meaning against their level and corrected for misheard
 * words. On the way out, a reply is trimmed, its units and note names are spelled and names get a
 * spoken form; speechTextForReply chains these steps, as the last test shows. Many rows come in
 * pairs, one that must change and a close one that must not.
 */
#include "presets/ArtistCatalog.h"
#include "ui/SpeechText.h"

#include <gtest/gtest.h>

using namespace zarvik;
using namespace zarvik::ui;

namespace
{
// Decodes the bytes explicitly, because the tables write characters outside ASCII as escaped
// UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct TextCase
{
    const char* in;
    const char* out;
};
} // namespace

TEST (SpeechTextNormalisation, FoldsTheEdgeCases)
{
    // Single letters in a row are joined, but digits stay apart: "a b 2 c" becomes "ab 2 c".
    // Hyphens and apostrophes vanish without leaving a gap, so "D-J" ends as "dj".
    const TextCase cases[] = {
        { "Hey, D-J Set!", "hey dj set" },
        { "Don\xe2\x80\x99t stop", "dont stop" },
        { "No\xc3\xabl", "noel" },
        { "caf\xc3\xa9", "caf" },
        { "a b 2 c", "ab 2 c" },
        { "1 2 3", "1 2 3" },
        { "x", "x" },
        { "", "" },
        { "?!.,;:", "" },
        { "  two   spaces  ", "two spaces" },
        { "tab\tand\nline", "tabandline" },
        { "\xf0\x9f\x8e\xa4 mic \xf0\x9f\x94\xa5", "mic" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalizeSpeechText (utf8 (c.in)), c.out) << c.in;
}

TEST (SpeechTextMeaning, DropsNoiseAndLoneFillers)
{
    // The level decides in two stages. Ordinary words pass from about 0.12, while a lone filler
    // such as "Thank you." needs more: it fails at 0.2 and passes at 0.4. Empty text and a single
    // letter fail even at 0.9, and a level that is not a number is rejected.
    const struct
    {
        const char* text;
        float level;
        bool meaningful;
    } cases[] = {
        { "Thank you.", 0.2f, false },
        { "Thank you.", 0.4f, true },
        { "[BLANK_AUDIO]", 0.2f, true },
        { "ok", 0.5f, true },
        { "A.", 0.9f, false },
        { "more reverb", 0.1f, false },
        { "more reverb", 0.12f, true },
        { "  (Music)  ", 0.3f, false },
        { "  (Music)  ", 0.35f, true },
        { "BYE  BYE!", 0.2f, false },
        { "", 0.9f, false },
        { " \t\n ", 0.9f, false },
        { "\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xa4", 0.9f, false },
        { "\xff\xfe\x80 la", 0.9f, true },
        { "more reverb", std::numeric_limits<float>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isMeaningfulTranscript (c.text, c.level), c.meaningful) << c.text << " at " << c.level;
}

TEST (SpeechTextCorrection, RepairsMisheardRackWords)
{
    // Several repairs depend on the words around them. "yet" becomes the name when alone or after
    // "load", but "not yet" stays; "the yacht" changes and "a yacht" does not. Rows such as "low
    // end" and "green light" protect common phrases that resemble a name.
    const TextCase cases[] = {
        { "load the Focal Chain preset.", "load the vocal chain preset." },
        { "focal train and BOOMBAP", "vocal chain and boom bap" },
        { "add a present.", "add a preset." },
        { "two presents", "two presets" },
        { "a pre-set, please", "a preset, please" },
        { "the precept", "the preset" },
        { "more  air   please", "more air please" },
        { "load Kate Marlo", "load Kade Marlo" },
        { "Cade Marlow now", "Kade Marlo now" },
        { "kademarlo.", "Kade Marlo" },
        { "like grimlow!", "like Grimlo!" },
        { "kid low", "kid Grimlo" },
        { "low end", "low end" },
        { "grim low.", "Grimlo." },
        { "green light", "green light" },
        { "load oroo.", "load Oru." },
        { "yet", "Oru" },
        { "Yet.", "Oru." },
        { "not yet", "not yet" },
        { "load yet", "load Oru" },
        { "the yacht", "the Oru" },
        { "a yacht", "a yacht" },
        { "", "" },
        { "   ", "" },
        { "\xf0\x9f\x94\xa5 more reverb", "\xf0\x9f\x94\xa5 more reverb" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (correctTranscript (utf8 (c.in)), utf8 (c.out)) << c.in;
}

TEST (SpeechTextReply, TrimsAsidesSentencesAndLead)
{
    // Bracketed asides are removed up to a limit of eight, so the ninth, "(i)", survives; an
    // unclosed one is cut to the end. Of three sentences the middle one goes and the closing
    // question stays. "lead" is respelled as a whole word with its case kept, so "leader" is
    // untouched.
    const TextCase cases[] = {
        { "Done (see the rack). It sounds warm.", "Done. It sounds warm." },
        { "Loaded the warm preset. It adds air. Want more?", "Loaded the warm preset. Want more?" },
        { "Boosted it (a lot", "Boosted it" },
        { "Cut the low end , gently .", "Cut the low end, gently." },
        { "Loaded the warm preset. Want more?", "Loaded the warm preset. Want more?" },
        { "Raised the lead. Leads, \"LEAD\" and leader.", "Raised the leed." },
        { "Leads, \"LEAD\" and leader", "Leeds, \"LEED\" and leader" },
        { "(a)(b)(c)(d)(e)(f)(g)(h)(i) left", "(i) left" },
        { "", "" },
        { "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trimReplyForSpeech (utf8 (c.in)), utf8 (c.out)) << c.in;
}

TEST (SpeechTextReply, SpellsUnitsNotesAndNames)
{
    // A unit is spelled out only after a number and a space, so "3dB" and "many dB" stay. A letter
    // from A to G counts as a note only in a musical context: "in A minor" changes, "in A second"
    // does not.
    const TextCase spelled[] = {
        { "Cut 3 dB at 200 Hz.", "Cut 3 decibels at 200 hertz." },
        { "-6 dB", "-6 decibels" },
        { "+2.5 ms, then", "+2.5 milliseconds, then" },
        { "3dB", "3dB" },
        { "many dB", "many dB" },
        { "key of A", "key of Ay" },
        { "in A minor", "in Ay minor" },
        { "in A second", "in A second" },
        { "in F.", "in Eff." },
        { "(C sharp", "(C sharp" },
        { "try \"G\" major", "try \"G\" major" },
        { "root B and E flat", "root Bee and Ee flat" },
        { "H minor", "H minor" },
    };
    for (const auto& c : spelled)
        EXPECT_EQ (spellUnitsAndNotes (utf8 (c.in)), utf8 (c.out)) << c.in;

    // Names match as whole words, so the "oru" inside "forum" is left alone. The literal is split
    // before "bright" because b is a hex digit and would be read as part of the escape.
    const TextCase pronounced[] = {
        { "la-2a and 1176", "L A two A and eleven seventy-six" },
        { "Warm\xe2\x80\x94" "bright", "Warm, bright" },
        { "ORU loaded, forum", "Oh-roo loaded, forum" },
        { "Zo\xc3\xab" " Amberline it is", "Zoey Amberline it is" },
    };
    for (const auto& c : pronounced)
        EXPECT_EQ (applySpokenPronunciations (utf8 (c.in)), utf8 (c.out)) << c.in;
}

TEST (SpeechTextReply, SpeaksTheTrimmedReply)
{
    // In the first row the aside goes, then "3 dB" becomes "3 decibels" and "lead" becomes "leed".
    // The second also turns the dash into a comma and drops its last sentence.
    const TextCase cases[] = {
        { "Cut 3 dB (at 200 Hz) on the lead. Anything else?", "Cut 3 decibels on the leed. Anything else?" },
        { "Loaded Oru\xe2\x80\x94key of A. It is warm.", "Loaded Oh-roo, key of Ay." },
        { "\xf0\x9f\x8e\xa4 Done", "\xf0\x9f\x8e\xa4 Done" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (speechTextForReply (utf8 (c.in)), utf8 (c.out)) << c.in;

    // A very long reply without sentence ends stays whole and is handled in linear time.
    const auto longReply = juce::String::repeatedString ("more reverb 3 dB ", 20000);
    // 20,000 repeats of 17 characters make 340,000 in all. The compared start reaches into the
    // second repeat, which shows that the text goes on after the first unit.
    EXPECT_TRUE (speechTextForReply (longReply).startsWith ("more reverb 3 decibels more"));
}
