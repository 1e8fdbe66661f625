/*
 * Pins the vocabulary of the voice rules: the module table with its aliases, the scale table, and
 * the functions that find modules, scales and note names in text. Row numbers tie it together,
 * since aliases, display names and mentions all refer to a module by its row, and keyName takes a
 * scale row of the kind parseScale returns. Lookups that find nothing return -1 or empty text. The
 * tests only read tables and call free functions, so none depends on another.
 */
#include "ai/VoiceRules.h"

#include <gtest/gtest.h>

#include <set>

using namespace zarvik;
using namespace zarvik::ai;

// The order of the rows is part of the contract, because code addresses them through constants
// such as rowLimiter. Moving a row without its constant would silently point aliases and names at
// another module.
TEST (VoiceRulesVocabulary, ModuleTableKeepsItsRowsAndCounts)
{
    const auto& rows = moduleTable();
    // This has to be an assertion that stops the test: the loop below runs over the real table and
    // would read past the end of the expected array if a row were added.
    ASSERT_EQ (rows.size(), 10u);

    const struct
    {
        const char* id;
        // Empty for rows that have no module of their own in the chain, such as the output gain.
        const char* chain;
        size_t controls;
        size_t intensity;
        const char* mainParam;
        // Signed: for tune and the limiter the main step lowers the parameter, by 20 and 0.5.
        float mainStep;
    } expected[] {
        { "tune", "pitch", 10, 2, "pitch_retune_ms", -20.0f },
        { "1176", "comp", 13, 1, "fx_comp_compress", 10.0f },
        { "la2a", "comp2", 13, 1, "fx_comp2_compress", 10.0f },
        { "limiter", "limiter", 9, 1, "lim_ceiling_db", -0.5f },
        { "demon", "demon", 14, 2, "fx_demon_mix", 10.0f },
        { "double", "width", 9, 2, "fx_width_mix", 10.0f },
        { "compression", "", 0, 0, nullptr, 10.0f },
        { "output", "", 0, 0, "out_gain_db", 2.0f },
        { "input", "", 0, 0, "in_gain_db", 1.0f },
        { "rack mix", "", 0, 0, "fx_mix", 10.0f },
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& e = expected[i];
        EXPECT_STREQ (row.id, e.id);
        // Looking up the id must lead back to the same position.
        EXPECT_EQ (moduleRowIndex (e.id), (int) i);
        EXPECT_STREQ (row.chainModuleId, e.chain);
        EXPECT_EQ (row.controls.size(), e.controls) << e.id;
        EXPECT_EQ (row.intensity.size(), e.intensity) << e.id;
        if (e.mainParam == nullptr)
        {
            EXPECT_EQ (row.mainParam, nullptr);
        }
        else
        {
            EXPECT_STREQ (row.mainParam, e.mainParam);
        }
        EXPECT_FLOAT_EQ (row.mainStep, e.mainStep) << e.id;
    }

    // The limiter's switch is a bypass parameter, so it works the other way round from an on
    // switch and the row carries the inverted flag.
    EXPECT_TRUE (rows[rowLimiter].inverted);
    EXPECT_STREQ (rows[rowLimiter].onSwitch, "fx_limiter_bypass");
    EXPECT_TRUE (rows[rowDemon].mixStyle && rows[rowDouble].mixStyle);
    EXPECT_EQ (rows[rowCompression].onSwitch, nullptr);
    EXPECT_STREQ (rows[rowOpto].controls[11].label, "HF emphasis");
    EXPECT_EQ (rows[rowTune].controls[0].kind, 'v');
    EXPECT_FLOAT_EQ (rows[rowTune].intensity[1].step, -10.0f);
    EXPECT_STREQ (rows[rowRackMix].description, "Zuri mix blends the whole rack against your dry vocal.");
    EXPECT_STREQ (rows[rowDemon].helpText, "I can change the Demon's mix, low octave, high octave, width or tone.");
    EXPECT_EQ (moduleAliasList (rowTune)[3], "pitch correction");
    EXPECT_EQ (moduleMisheardList (rowLimiter).size(), 2);
    EXPECT_EQ (controlAliasList (rowDemon, 1).size(), 9);
    EXPECT_EQ (commandWords().size(), 26u);
    EXPECT_EQ (moduleRowIndex ("nothing"), -1);
}

// The tables name parameters by plain strings that no compiler checks. An id renamed in the specs
// but not here fails in this test.
TEST (VoiceRulesVocabulary, EveryParameterOfTheTablesExists)
{
    for (const auto& row : moduleTable())
    {
        // Null is allowed, as the compression row has neither a switch nor a main parameter.
        if (row.onSwitch != nullptr)
        {
            EXPECT_NE (findParamSpec (row.onSwitch), nullptr) << row.onSwitch;
        }
        if (row.mainParam != nullptr)
        {
            EXPECT_NE (findParamSpec (row.mainParam), nullptr) << row.mainParam;
        }
        for (const auto& control : row.controls)
            EXPECT_NE (findParamSpec (control.param), nullptr) << control.param;
        for (const auto& step : row.intensity)
            EXPECT_NE (findParamSpec (step.param), nullptr) << step.param;
    }
}

// An alias found in two rows would leave open which module was meant. The set is shared across the
// loop, so a repeat inside one row fails as well.
TEST (VoiceRulesVocabulary, NoAliasBelongsToTwoRows)
{
    std::set<juce::String> seen;
    for (int row = 0; row < (int) moduleTable().size(); ++row)
    {
        auto all = moduleAliasList (row);
        // Misheard spellings join the proper aliases, so a spelling can't be a real name in one
        // row and a mishearing in another.
        all.addArray (moduleMisheardList (row));
        // insert reports false in its second member when the alias is already there.
        for (const auto& alias : all)
            EXPECT_TRUE (seen.insert (alias).second) << alias;
    }
    // Each unit's own product label stands alone and after the product initials.
    for (const auto* label : { "tunesmith", "peakcatcher", "silkleveler", "ceilingguard", "twinvoice" })
    {
        // A set holds an entry once at most, so a count of 1 simply means that the alias is
        // listed.
        EXPECT_EQ (seen.count (label), 1u) << label;
        EXPECT_EQ (seen.count (juce::String ("kiv ") + label), 1u) << label;
    }
}

// A misheard name needs support: "the diamond" counts, "diamond" alone doesn't, and a proper name
// in the same text displaces it. A general word right after a module belongs to that module, so
// "tune output up" finds only tune, while "la2a then output" finds both. A module named twice is
// reported once.
TEST (VoiceRulesVocabulary, FindsModuleMentions)
{
    const struct
    {
        const char* text;
        // The position is that of the space before the name in the padded text, and the length
        // includes the space on either side. In " turn the limit her down " the name starts after
        // index 9 and measures 9 + 2 = 11.
        std::vector<Found> found;
    } cases[] {
        { "turn the limit her down", { { rowLimiter, 9, 11, true } } },
        { "the diamond", { { rowDemon, 4, 9, true } } },
        { "diamond", {} },
        { "the diamond demon", { { rowDemon, 12, 7, false } } },
        { "pitch correction", { { rowTune, 0, 18, false } } },
        { "tune output up", { { rowTune, 0, 6, false } } },
        { "1176 compression", { { rowFet, 0, 6, false } } },
        { "tune rack mix", { { rowTune, 0, 6, false } } },
        { "output output", { { rowOutput, 0, 8, false } } },
        { "demon and the demon", { { rowDemon, 0, 7, false } } },
        { "demon output", { { rowDemon, 0, 7, false } } },
        { "turn up the demon", { { rowDemon, 12, 7, false } } },
        { "1176 and la2a", { { rowFet, 0, 6, false }, { rowOpto, 9, 6, false } } },
        { "la2a then output", { { rowOpto, 0, 6, false }, { rowOutput, 10, 8, false } } },
        { "more kiv peakcatcher", { { rowFet, 5, 17, false } } },
        { "brighter please", {} },
        // Positions count characters, also after letters that take two bytes.
        { "\xc3\xbc" "ber demon", { { rowDemon, 5, 7, false } } },
        { "demon \xc3\xa9t\xc3\xa9 output", { { rowDemon, 0, 7, false }, { rowOutput, 10, 8, false } } },
    };
    for (const auto& c : cases)
    {
        // The padding gives the first and last words the spaces that a match needs. In the case
        // with the two-byte u the position is 5; counting bytes would make it 6.
        const auto found = findModules (" " + juce::String::fromUTF8 (c.text) + " ");
        // Stops before the loop can index past the end of either list.
        ASSERT_EQ (found.size(), c.found.size()) << c.text;
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].row, c.found[i].row) << c.text;
            EXPECT_EQ (found[i].position, c.found[i].position) << c.text;
            EXPECT_EQ (found[i].length, c.found[i].length) << c.text;
            EXPECT_EQ (found[i].misheard, c.found[i].misheard) << c.text;
        }
    }
}

// markModules takes padded text and returns it trimmed, with one tilde for each mention, however
// many words the name had.
TEST (VoiceRulesVocabulary, MarksModuleMentions)
{
    EXPECT_EQ (markModules (" turn up the demon "), "turn up the ~");
    EXPECT_EQ (markModules (" 1176 and la2a up "), "~ and ~ up");
    EXPECT_EQ (moduleMarkedText ("pitch correction faster"), "~ faster");
    // Text without a module gives an empty string, not the text itself.
    EXPECT_EQ (moduleMarkedText ("brighter"), "");
}

TEST (VoiceRulesVocabulary, DisplayNames)
{
    const char* names[] { "tune", "1176", "LA-2A", "limiter", "demon", "double", "compression", "output", "input", "rack mix" };
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ (moduleDisplayName (row), names[row]);
    // A row outside the table gives an empty name, so the -1 of a failed moduleRowIndex can be
    // passed straight in.
    EXPECT_EQ (moduleDisplayName (-1), "");
    EXPECT_EQ (moduleDisplayName (10), "");
}

TEST (VoiceRulesVocabulary, ScaleTableAndScaleNames)
{
    const auto& scales = scaleTable();
    ASSERT_EQ (scales.size(), 13u);
    // Both arrays run parallel to the scale table; a new scale needs its entry at the same index
    // in each.
    const int masks[] { 0x295, -1, 0x9ad, 0xaad, -1, -1, 0x6ad, 0x5ab, 0xad5, 0x6b5, 0x56b, 0x4e9, -1 };
    const int values[] { 1, 3, 2, 2, 2, 1, 2, 2, 1, 1, 2, 3, 0 };
    for (size_t i = 0; i < scales.size(); ++i)
    {
        EXPECT_EQ (scales[i].mask, masks[i]) << i;
        EXPECT_EQ (scales[i].scaleValue, values[i]) << i;
    }
    EXPECT_STREQ (scales[11].name, "blues");

    // Longer names must win over the shorter ones they contain: "a minor pentatonic" is row 1, not
    // the plain minor of row 4. Short forms ("maj") and mishearings ("mine or") lead to the same
    // rows as the full words.
    const struct
    {
        const char* text;
        int row;
    } cases[] {
        { "a minor pentatonic", 1 }, { "c major pentatonic", 0 }, { "e minor", 4 }, { "harmonic minor", 2 },
        { "d dorian", 6 }, { "f sharp maj", 5 }, { "in c mine or", 4 }, { "blues scale", 11 }, { "brighter", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseScale (" " + juce::String (c.text) + " "), c.row) << c.text;
}

// Letters may arrive as the words they sound like, so "be flat" and "key of see" are notes. A word
// that merely starts with a note letter, such as "bright", is not.
TEST (VoiceRulesVocabulary, ReadsNoteNames)
{
    const struct
    {
        const char* text;
        // Semitones above C, from 0 to 11, or -1 for no note. An accidental wraps round the
        // octave: "c flat" is 0 - 1, giving 11, and "b sharp" is 11 + 1, giving 0.
        int pitchClass;
        // Kept beside the pitch class because 10 alone can't tell B flat from A sharp; keyName
        // takes the flat flag to choose the spelling.
        bool flat;
        bool sharp;
    } cases[] {
        { "a", 9, false, false },
        { "be flat", 10, true, false },
        { "f sharp", 6, false, true },
        { "f shark", 6, false, true },
        { "bb", 10, true, false },
        { "c sharp minor", 1, false, true },
        { "in the key of c", 0, false, false },
        { "bright", -1, false, false },
        { "dark", -1, false, false },
        { "d flat", 1, true, false },
        { "eflat", 3, true, false },
        { "csharp", 1, false, true },
        { "key of see", 0, false, false },
        { "g#", 8, false, true },
        { "c flat", 11, true, false },
        { "b sharp", 0, false, true },
        { "", -1, false, false },
    };
    for (const auto& c : cases)
    {
        const auto note = parseNoteName (c.text);
        EXPECT_EQ (note.pitchClass, c.pitchClass) << c.text;
        EXPECT_EQ (note.flat, c.flat) << c.text;
        EXPECT_EQ (note.sharp, c.sharp) << c.text;
    }
}

TEST (VoiceRulesVocabulary, SpellsKeys)
{
    EXPECT_EQ (keyName (10, 4, true), "B flat minor");
    EXPECT_EQ (keyName (10, 4, false), "A sharp minor");
    EXPECT_EQ (keyName (1, 5, false), "C sharp major");
    // Pitch classes outside 0 to 11 wrap by octaves: 14 - 12 = 2 is D, and -13 + 24 = 11 is B.
    // C++'s remainder keeps the sign of a negative number, so a bare % 12 would not be enough.
    EXPECT_EQ (keyName (14, 5, false), "D major");
    EXPECT_EQ (keyName (-1, 5, false), "B major");
    EXPECT_EQ (keyName (-13, 8, true), "B lydian");
    // A scale row outside the table reads as minor. That covers -1, parseScale's answer when no
    // scale was named, and 13, one past the last row.
    EXPECT_EQ (keyName (0, -1, false), "C minor");
    EXPECT_EQ (keyName (0, 13, false), "C minor");
}
