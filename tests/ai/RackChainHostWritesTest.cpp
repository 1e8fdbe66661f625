/*
 * Drives a chain host the way a chat turn would and checks what ends up in the parameters. Text
 * goes in through setBuiltinParam, setBuiltinParamNumber, setKey or callTool, and the result is
 * read back as a plain value or as an error text. Several tests open a turn with beginTurn first,
 * because the words of the turn can bend a write and changes are recorded per turn. State carries
 * over between steps inside one test, so some expectations rest on a value left by an earlier
 * block.
 */
#include "ChainHostEnv.h"

#include <cmath>

using namespace zarvik;
using test::ScriptedParam;

namespace
{
class BuiltinWrites : public test::ChainHostEnv
{
protected:
    // Writes through the host and returns the value read back from the parameters, so a caller
    // compares what was stored and not what the host reported. An error fails the test but the
    // value is still returned. Writes that should be refused therefore call setBuiltinParam
    // directly.
    float write (const char* id, const juce::String& text)
    {
        const auto result = host->setBuiltinParam (id, text);
        EXPECT_FALSE (result.hasProperty ("error")) << id << " " << text << ": " << errorOf (result);
        return params.plain (id);
    }
};
} // namespace

TEST_F (BuiltinWrites, SwitchesChoicesAndNumbersAreReadByType)
{
    host->beginTurn ("set things");
    for (const char* on : { "On", "ON!", "yes", "enabled", "1" })
    {
        // Starts from the opposite state, so a write that did nothing would leave 0 and be caught.
        params.setPlain ("comp_on", 0.0f);
        EXPECT_EQ (write ("comp_on", on), 1.0f) << on;
    }
    for (const char* off : { "off", "0", "enable", "maybe" })
    {
        params.setPlain ("comp_on", 1.0f);
        EXPECT_EQ (write ("comp_on", off), 0.0f) << off;
    }

    // A choice can be given by name or by index. An index outside the list is clamped to the
    // nearest end: "70" lands on 9 and "-1" on 0.
    const struct { const char* text; float index; } choices[] = { { "bell", 0 }, { "low", 1 }, { "3", 3 }, { "70", 9 }, { "-1", 0 }, { "High Shelf", 3 } };
    for (const auto& c : choices)
    {
        // The start value differs from the expected index: 5 when 0 is expected, otherwise 0.
        // Without this, "bell" and "-1" would pass even if nothing were written.
        params.setPlain ("curve_b1_shape", c.index == 0 ? 5.0f : 0.0f);
        EXPECT_EQ (write ("curve_b1_shape", c.text), c.index) << c.text;
    }
    // Unlike an index out of range, text that matches no choice is refused, and the error quotes
    // it exactly as given, blanks included.
    for (const char* bad : { "1/4", "xyz", "", "  " })
        EXPECT_EQ (errorOf (host->setBuiltinParam ("curve_b1_shape", bad)), "'" + juce::String (bad) + "' is not a choice for curve_b1_shape") << bad;

    // For demon_growl a bare 30 and "30%" both mean 0.3, while the percent sign makes "0.5%" 0.005
    // instead of one half. Values past the range are clamped: "2.5k" reads as 2500 and stops at
    // 24, and -70 dB stops at -30.
    const struct { const char* id; const char* text; float value; } numbers[] = {
        { "demon_growl", "0.3", 0.3f },  { "demon_growl", "30", 0.3f },       { "demon_growl", "30%", 0.3f }, { "demon_growl", "0.5%", 0.005f },
        { "tlim_threshold", "-70 dB", -30.0f }, { "clip_amount", "2.5k", 24.0f }, { "clip_amount", "+3 dB", 3.0f },
    };
    for (const auto& n : numbers)
        EXPECT_NEAR (write (n.id, n.text), n.value, 0.006f) << n.id << " " << n.text;
    // "nan" and "inf" are turned away as text that is not a number, so they are not clamped to the
    // end of the range as 2.5k is.
    for (const char* bad : { "loud", "", "nan", "inf", "-inf" })
        EXPECT_EQ (errorOf (host->setBuiltinParam ("clip_amount", bad)), "'" + juce::String (bad) + "' is not a number for clip_amount") << bad;
    EXPECT_EQ (errorOf (host->setBuiltinParam ("comp_on", "")), "'' is not a choice for comp_on");
}

TEST_F (BuiltinWrites, TheConsoleKnobsReadTheirUnits)
{
    host->beginTurn ("console");
    // These knobs store a position from 0 to 1, so the unit decides whether the text is a position
    // or a real quantity. "0.2" and "0.1" are taken as positions, while "300" matches "300 ms" at
    // log 3 / log 40, about 0.298. "3" gives log 30, ten times the 300 ms figure, so it is read as
    // 3 seconds. "1" is the position 1.0 but "1:1" is the ratio at position 0.
    const struct { const char* id; const char* text; double value; } cases[] = {
        { "e4000_hpf", "80 Hz", 0.03 + 0.97 * std::log (4.0) / std::log (17.5) },
        { "e4000_hpf", "off", 0.0 },
        { "e4000_hpf", "0.2", 0.2 },
        { "e4000_hpf", "50%", 0.5 },
        { "e4000_lpf", "6", 0.03 + 0.97 * std::log (2.0) / std::log (4.0) },
        { "e4000_lpf", "6 hz", 1.0 },
        { "e4000_comp_ratio", "4:1", 0.75 },
        { "e4000_comp_ratio", "inf", 1.0 },
        { "e4000_comp_ratio", "1:1", 0.0 },
        { "e4000_comp_ratio", "1", 1.0 },
        { "e4000_comp_release", "300 ms", std::log (3.0) / std::log (40.0) },
        { "e4000_comp_release", "0.1", 0.1 },
        { "e4000_comp_release", "300", std::log (3.0) / std::log (40.0) },
        { "e4000_comp_release", "3", std::log (30.0) / std::log (40.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (write (c.id, c.text), c.value, 0.0015) << c.id << " " << c.text;
    // No value comes back for empty text, for a lone sign, or for a parameter such as comp_ratio
    // that this parser does not cover.
    EXPECT_FALSE (host::parseModuleValue ("e4000_hpf", "").has_value());
    EXPECT_FALSE (host::parseModuleValue ("e4000_hpf", "-").has_value());
    EXPECT_FALSE (host::parseModuleValue ("comp_ratio", "4:1").has_value());
    // The x2 id is read with the same scale, and 0.3 s gives the same position as 300 ms above.
    EXPECT_NEAR (*host::parseModuleValue ("e4000x2_comp_release", "0.3 s"), std::log (3.0) / std::log (40.0), 1e-6);
}

TEST_F (BuiltinWrites, MoreAndLessCorrectTheDirectionAndHarderGuardsRepeats)
{
    params.setPlain ("lumen_mix", 0.5f);
    host->beginTurn ("make the lumen more wet");
    // The turn says more but 0.4 lies below the current 0.5, so the write goes up to 0.6 instead.
    EXPECT_NEAR (write ("lumen_mix", "0.4"), 0.6f, 0.002f);
    host->endTurn ({});

    params.setPlain ("lumen_mix", 0.5f);
    host->beginTurn ("less lumen, please");
    // The asked 0.7 is 0.2 too high, yet the result is 0.4 and not the mirrored 0.3. The
    // correction goes 0.1 the right way here.
    EXPECT_NEAR (write ("lumen_mix", "0.7"), 0.4f, 0.002f);
    host->endTurn ({});

    params.setPlain ("lumen_mix", 0.5f);
    host->beginTurn ("less of that");
    EXPECT_NEAR (write ("lumen_mix", "0.7"), 0.7f, 0.002f); // the module is not named
    host->endTurn ({});

    host->beginTurn ("hit it harder");
    write ("clip_amount", "4");
    // In a "harder" turn a second write to the same parameter is held back, so one request does
    // not stack up. The clip stays at 4, which the next block relies on.
    const auto again = host->setBuiltinParam ("clip_amount", "8");
    EXPECT_TRUE ((bool) again["unchanged"]);
    EXPECT_EQ (again["note"].toString(), "Already changed this turn: done.");
    host->endTurn ({});

    host->beginTurn ("set the clip");
    write ("clip_amount", "6");
    write ("clip_amount", "7");
    // Two writes to one parameter in a turn fold into a single change. Its before value is the 4
    // from before the first write, not the 6 in between, so undo can go back to where the turn
    // began.
    ASSERT_EQ (host->getTurns().back().paramChanges.size(), 1u);
    EXPECT_NEAR (host->getTurns().back().paramChanges[0].before, 4.0f, 0.01f);
    const auto same = host->setBuiltinParam ("clip_amount", "7");
    // The value's display text is taken from the result itself, so this fixes the wording and key
    // order of the answer without fixing how 7 is formatted.
    EXPECT_EQ (juce::JSON::toString (same, true),
               R"({"param": "clip_amount", "value": ")" + same["value"].toString()
                   + R"(", "unchanged": true, "note": "It was already )" + same["value"].toString()
                   + R"(: nothing changed. For 'more/harder/less' go past the current value."})");
}

TEST_F (BuiltinWrites, NumbersBecomeTexts)
{
    host->beginTurn ("numbers");
    params.setPlain ("comp_on", 1.0f);
    // The comma runs the write first and then yields the value read back. A switch given 0.49
    // rounds down to off, and 1.6 on the choice below rounds to index 2.
    EXPECT_EQ ((host->setBuiltinParamNumber ("comp_on", 0.49f), params.plain ("comp_on")), 0.0f);
    EXPECT_EQ ((host->setBuiltinParamNumber ("distress_audio", 1.6f), params.plain ("distress_audio")), 2.0f);
    // The tolerance accepts roughly 3.05 to 3.15, so the number of decimals kept is left open.
    EXPECT_NEAR ((host->setBuiltinParamNumber ("clip_amount", 3.14159f), params.plain ("clip_amount")), 3.1f, 0.051f);
    EXPECT_EQ (errorOf (host->setBuiltinParamNumber ("nope", 1.0f)), "Unknown built-in parameter nope");
    EXPECT_TRUE (host->setBuiltinParamNumber ("clip_amount", std::nanf ("")).hasProperty ("error"));
}

TEST (ChainHostText, OnOffWordsAndNoteValues)
{
    // The answer is 1 for on, -1 for off and 0 for no such word. Digits count only when the flag
    // is set, so "1" gives 1 or 0. In "no gate on" the negative wins over the later "on".
    const struct { const char* text; bool digits; int word; } words[] = {
        { "turn it off", false, -1 }, { "enable the gate", false, 1 }, { "no gate on", false, -1 }, { "1", true, 1 },
        { "1", false, 0 },            { "0", true, -1 },                { "bypass-it", false, -1 }, { "whatever", false, 0 },
    };
    for (const auto& w : words)
        EXPECT_EQ (host::onOffWord (w.text, w.digits), w.word) << w.text;

    // The result is a note fraction with d for dotted or t for triplet, wherever that word stands
    // in the text. Text without a usable note gives an empty string, and the gap in "1/ 4" is
    // enough for that.
    const struct { const char* text; const char* note; } notes[] = {
        { "dotted eighth", "1/8d" }, { "quarter note triplet", "1/4t" }, { "sixteenth", "1/16" }, { "1/16", "1/16" },
        { "8th dotted", "1/8d" },    { "1/8 delay", "1/8" },             { "1/4.", "1/4d" },       { "1/ 4", "" },
        { "slow", "" },              { "thirty-second", "1/32" },        { "1/2 t", "1/2t" },
    };
    for (const auto& n : notes)
        EXPECT_EQ (host::parseNoteValue (n.text), n.note) << n.text;
}

//==============================================================================
TEST_F (BuiltinWrites, KeysSetTheBuiltInTune)
{
    // Roots count semitones from C, and flats are answered under their sharp name: Bb becomes A#
    // at 10. Cb and B# wrap round the octave to 11 and 0. A trailing m sets minor by itself. An
    // unknown scale such as dorian reports "unchanged", while the root is still set and the call
    // succeeds.
    const struct { const char* key; const char* scale; const char* name; const char* scaleOut; float root; } cases[] = {
        { "F#", "", "F#", "unchanged", 6 },            { "Bb", "major", "A#", "major", 10 },   { "Am", "", "A", "minor", 9 },
        { "C#m", "", "C#", "minor", 1 },               { "E flat major", "", "D#", "major", 3 }, { "Cb", "", "B", "unchanged", 11 },
        { "B#", "", "C", "unchanged", 0 },             { "G", "Minor Pentatonic", "G", "minor", 7 }, { "D", "dorian", "D", "unchanged", 2 },
        { "ebmin", "", "D#", "unchanged", 3 },         { "f sharp", "chromatic", "F#", "chromatic", 6 },
    };
    for (const auto& c : cases)
    {
        const auto result = host->callTool ("set_key", args ({ { "key", c.key }, { "scale", c.scale } }));
        EXPECT_EQ (result["key"].toString(), c.name) << c.key;
        EXPECT_EQ (result["scale"].toString(), c.scaleOut) << c.key;
        EXPECT_TRUE ((bool) result["ok"]) << c.key;
        EXPECT_EQ (params.plain ("pitch_root"), c.root) << c.key;
        // With no corrector loaded, the built-in Tune is the sole result. The assertion stops here
        // if the list is empty, before entry 0 is read.
        ASSERT_EQ (result["results"].size(), 1);
        EXPECT_EQ (result["results"][0]["plugin"].toString(), "KIV Tune (built-in)");
    }
    for (const char* bad : { "H", "4", "", "  " })
        EXPECT_EQ (errorOf (host->setKey (bad, "major", {})), "Key must be a note name such as 'F#', 'Bb' or 'C'") << bad;
}

TEST_F (BuiltinWrites, KeysReachAHostedCorrectorAndAreUndone)
{
    const auto tuner = plugin ("Auto-Tune Pro", { { "key", "Key", "", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0.0f },
                                                  { "scale", "Scale", "", { "Chromatic", "Major", "Minor" }, 0.0f } });
    ASSERT_TRUE (load (3, tuner));
    ASSERT_TRUE (load (9, tuner));
    // The same plugin sits in slots 3 and 9, and the anchor is what ties slot 9 to the built-in
    // pitch effect's place. Slot 3 is there to show that a corrector elsewhere keeps its key.
    rack.setAnchor (9, effectKeyIndex ("pitch"), false);
    params.setPlain ("pitch_root", 0.0f);

    host->beginTurn ("the song is in A minor");
    const auto result = host->setKey ("A", "minor", {});
    host->endTurn ("Set.");
    ASSERT_EQ (result["results"].size(), 2);
    EXPECT_EQ ((int) result["results"][0]["slot"], 9); // the one in the built-in Tune's place
    EXPECT_TRUE ((bool) result["results"][0]["ok"]);
    EXPECT_EQ (hostedParam (9, 0).getCurrentValueAsText(), "A");
    EXPECT_EQ (hostedParam (3, 0).getCurrentValueAsText(), "C");
    EXPECT_EQ (params.plain ("pitch_root"), 9.0f);

    // One undo takes back both the built-in root and the hosted key, since they were set in the
    // same turn.
    host->undoLastTurn();
    EXPECT_EQ (params.plain ("pitch_root"), 0.0f);
    EXPECT_EQ (hostedParam (9, 0).getCurrentValueAsText(), "C");

    // "builtin" leaves the hosted tuners alone.
    const auto builtinOnly = host->setKey ("D", "", "builtin");
    EXPECT_EQ (builtinOnly["results"].size(), 1);
    EXPECT_EQ (hostedParam (9, 0).getCurrentValueAsText(), "C");
}
