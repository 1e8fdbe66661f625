/*
 * Checks the concept table, the word lookup into it, and the arithmetic that turns a concept
 * amount into a parameter value. Rows are found by word or by index, and their moves are then
 * evaluated with conceptMoveValue over amounts from -100 to 100. The same small dead zone around
 * zero and the same handling of non-finite input are expected from the neutrality test and the
 * sparse pairs. The last test fixes the printed form of a row, taking parameter names and units
 * from the parameter specs.
 */
#include "ai/SoundConcepts.h"

#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarvik::ai;

namespace
{
// Fetches one move of a concept by parameter id. The concept must exist, since the lookup result
// is dereferenced unchecked, but an unknown parameter throws, which fails the calling test. The
// ids are compared as juce::String because comparing the char pointers would test addresses
// instead of text.
const ConceptMove& moveOf (const char* conceptId, const char* paramId)
{
    for (const auto& m : findConcept (conceptId)->moves)
        if (juce::String (m.paramId) == paramId)
            return m;
    throw std::runtime_error ("no such move");
}
} // namespace

TEST (SoundConcepts, TableSizesAndRows)
{
    const auto& rows = conceptTable();
    ASSERT_EQ (rows.size(), 19u);
    size_t moves = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // A row's index must equal its position, because ConceptAmounts and the style macros refer
        // to concepts by that number.
        EXPECT_EQ (rows[i].index, (int) i);
        moves += rows[i].moves.size();
        // Every parameter id in the table has to resolve to a spec, so renaming a parameter
        // without updating its moves fails here.
        for (const auto& m : rows[i].moves)
            EXPECT_NE (zarvik::findParamSpec (m.paramId), nullptr) << m.paramId;
    }
    EXPECT_EQ (moves, 70u);
    EXPECT_EQ (conceptAliases().size(), 67u);

    EXPECT_EQ (conceptIdAt (0), "brightness");
    EXPECT_EQ (conceptLabelAt (13), "Dry/Wet");
    EXPECT_EQ (conceptIdAt (18), "tuning");
    EXPECT_STREQ (conceptAt (14).lessWord, "further away");
    EXPECT_STREQ (conceptAliases().front().word, "bright");
    EXPECT_STREQ (conceptAliases().back().word, "humanize");
    EXPECT_EQ (conceptAliases().back().conceptIndex, 18);

    const auto& first = rows[0].moves[0];
    EXPECT_STREQ (first.paramId, "tair_high");
    EXPECT_FLOAT_EQ (first.plusValue, 0.25f);
    EXPECT_FLOAT_EQ (first.minusValue, -0.2f);
    const auto& last = rows[18].moves.back();
    EXPECT_STREQ (last.paramId, "pitch_retune_ms");
    EXPECT_FLOAT_EQ (last.plusValue, 140.0f);
    EXPECT_EQ (moveOf ("warmth", "tape_input").curve, curveEaseIn);
    // A hugely negative minusValue marks a move that has no minus side; the -80 case further down
    // shows it yielding 0 instead of this number.
    EXPECT_LT (moveOf ("aggression", "lim_auto_release").minusValue, -1.0e8f);
}

TEST (SoundConcepts, WordLookup)
{
    // Matching ignores case and outer spaces but takes the whole text: "harsh" and "harshness"
    // lead to different concepts. "brighter" resolves although its opposite "darker" does not.
    const struct
    {
        const char* word;
        const char* id; // nullptr: none
    } cases[] {
        { "  BRIGHT ", "brightness" }, { "Dry/Wet", "wetness" }, { "dry/wet", "wetness" }, { "in your face", "forward" },
        { "", nullptr }, { "   ", nullptr }, { "darker", nullptr }, { "brighter", "brightness" },
        { "harsh", "aggression" }, { "harshness", "smoothness" }, { "Tuning", "tuning" }, { "auto-tune", "tuning" },
    };
    for (const auto& c : cases)
    {
        const auto* row = findConcept (c.word);
        if (c.id == nullptr)
            EXPECT_EQ (row, nullptr) << c.word;
        else
        {
            ASSERT_NE (row, nullptr) << c.word;
            EXPECT_STREQ (row->id, c.id) << c.word;
        }
    }
}

TEST (SoundConcepts, MoveValuesAtTheirEdges)
{
    const auto& bright = moveOf ("brightness", "tair_high");
    // Half way along the ease-out curve is 1 - 0.5 * 0.5 = 0.75, and 0.75 * 0.25 gives 0.1875.
    EXPECT_FLOAT_EQ (conceptMoveValue (bright, 50.0f), 0.1875f);
    EXPECT_FLOAT_EQ (conceptMoveValue (bright, -100.0f), -0.2f);
    // Amounts past 100 are clamped, so 250 gives the full plus value.
    EXPECT_FLOAT_EQ (conceptMoveValue (bright, 250.0f), 0.25f);
    EXPECT_EQ (conceptMoveValue (bright, 0.00009f), 0.0f);
    // Non-finite amounts count as no move. Infinity is therefore not clamped to the full value as
    // 250 is.
    EXPECT_EQ (conceptMoveValue (bright, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (conceptMoveValue (bright, std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_FLOAT_EQ (conceptMoveValue (moveOf ("warmth", "tape_input"), 50.0f), 1.0f);

    // With ends of 10 and -10 the expected numbers show the curve directly, scaled by ten. Ease-in
    // squares the fraction, so 50 gives 0.25 * 10 = 2.5. The S-curve at 25 gives (3 * 0.0625 - 2 *
    // 0.015625) * 10 = 1.5625. The unknown curve number 7 behaves as ease-out.
    ConceptMove move { "tair_high", 10.0f, -10.0f, curveLinear, moveAdd, 0.0f };
    const struct
    {
        int curve;
        float amount;
        float expected;
    } curves[] {
        { curveLinear, 50.0f, 5.0f }, { curveLinear, -25.0f, -2.5f }, { curveEaseIn, 50.0f, 2.5f },
        { curveSCurve, 50.0f, 5.0f }, { curveSCurve, 25.0f, 1.5625f }, { curveEaseOut, 50.0f, 7.5f },
        { 7, 50.0f, 7.5f }, { curveSCurve, 100.0f, 10.0f }, { curveEaseIn, -100.0f, -10.0f },
    };
    for (const auto& c : curves)
    {
        move.curve = c.curve;
        EXPECT_FLOAT_EQ (conceptMoveValue (move, c.amount), c.expected) << c.curve << " " << c.amount;
    }

    const auto& autoRelease = moveOf ("aggression", "lim_auto_release");
    EXPECT_EQ (conceptMoveValue (autoRelease, 59.0f), 0.0f);
    EXPECT_EQ (conceptMoveValue (autoRelease, 60.0f), 0.0f); // fires, and sets 0
    EXPECT_EQ (conceptMoveValue (autoRelease, -80.0f), 0.0f); // no minus side
    const auto& widthOn = moveOf ("width", "width_on");
    // This switch fires in both directions once the size of the amount reaches 8, that value
    // included, so -7 leaves it at 0.
    EXPECT_EQ (conceptMoveValue (widthOn, -10.0f), 1.0f);
    EXPECT_EQ (conceptMoveValue (widthOn, -7.0f), 0.0f);
    EXPECT_EQ (conceptMoveValue (widthOn, 8.0f), 1.0f);
    EXPECT_EQ (conceptMoveValue (moveOf ("air", "tair_on"), -50.0f), 0.0f);
    EXPECT_FLOAT_EQ (conceptMoveValue (moveOf ("air", "tair_high"), -50.0f), -0.35f * 0.75f);
}

TEST (SoundConcepts, NeutralityAndSparsePairs)
{
    ConceptAmounts amounts {};
    // The edge of the dead zone is inclusive: exactly 1.0e-4 in either direction is still neutral,
    // while 0.0002 is not and produces a pair of index and amount.
    amounts[4] = 1.0e-4f;
    amounts[7] = -1.0e-4f;
    EXPECT_TRUE (conceptsNeutral (amounts));
    EXPECT_TRUE (sparseConceptAmounts (amounts).empty());

    amounts[11] = 0.0002f;
    EXPECT_FALSE (conceptsNeutral (amounts));
    const auto pairs = sparseConceptAmounts (amounts);
    ASSERT_EQ (pairs.size(), 1u);
    EXPECT_EQ (pairs[0].first, 11);

    ConceptAmounts broken {};
    // NaN and infinity are treated as zero, so a damaged amount neither makes the set active nor
    // reaches the sparse list.
    broken[2] = std::numeric_limits<float>::quiet_NaN();
    broken[3] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (conceptsNeutral (broken));
    EXPECT_TRUE (sparseConceptAmounts (broken).empty());
}

TEST (SoundConcepts, InspectionText)
{
    const auto text = describeConcept (0);
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (lines[0], "Brightness  (darker <- 0 -> brighter)");
    EXPECT_EQ (lines[1], "  High end from KIV Air (High Air), with marginally tighter tuning.");
    const auto* high = zarvik::findParamSpec ("tair_high");
    // The expected line is built from the live spec, so a changed name or unit does not break the
    // test while the column widths of 8 and 22 stay fixed.
    juce::String expected = "    " + juce::String ("tair").paddedRight (' ', 8) + " " + juce::String (high->name).paddedRight (' ', 22)
                          + " 0.25 / -0.20";
    if (juce::String (high->unit).isNotEmpty())
        expected << " " << high->unit;
    expected << "  [easeOut]";
    EXPECT_EQ (lines[2], expected);
    EXPECT_TRUE (lines[3].endsWith ("set +:1 above 15%"));

    EXPECT_TRUE (describeConcept (6).contains ("set +:1 -:1 above 8%\n"));
    const auto all = describeConcepts();
    // Each description is followed by one extra newline, which separates the rows in the full
    // listing.
    EXPECT_TRUE (all.startsWith (text + "\n"));
    EXPECT_TRUE (all.endsWith (describeConcept (18) + "\n"));
}
