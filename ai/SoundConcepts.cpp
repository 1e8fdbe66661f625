/*
 * Looks up sound concepts, turns their amounts into parameter move values and describes them as
 * text. Index and word look-ups both lead into one shared table, and the references and pointers
 * they return point at its rows. For a value, a caller passes one move of a row and an amount in
 * percent to conceptMoveValue; applying the result according to the move's kind is left to the
 * caller. Non-finite amounts pass through one helper, so the neutral test, the sparse list and the
 * move value all treat them alike.
 */
#include "ai/SoundConcepts.h"

#include "params/ParamSpec.h"

#include <cmath>
#include <sstream>

namespace zarvik::ai
{
namespace
{
/** Amounts no writer would produce are read as neutral, so one bad value cannot stick. */
float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}

const char* curveName (int curve) noexcept
{
    switch (curve)
    {
        case curveLinear: return "linear";
        case curveEaseIn: return "easeIn";
        case curveSCurve: return "sCurve";
        // Names any unknown curve number easeOut, matching the default branch in conceptMoveValue;
        // the two switches have to change together.
        default: return "easeOut";
    }
}

bool sideIsNone (float v) noexcept
{
    // The bound is looser than conceptMoveNone (-1e9), which avoids testing floats for equality. A
    // real side value must therefore not go below -1e8.
    return v < -1.0e8f;
}
} // namespace

juce::String formatGeneralNumber (float value)
{
    std::ostringstream s;
    s << value;
    return s.str();
}

const SoundConcept& conceptAt (int index)
{
    // An index outside the table is pulled to the nearest end: -1 gives row 0 and 40 gives row 18.
    return conceptTable()[(size_t) juce::jlimit (0, numConcepts - 1, index)];
}

juce::String conceptIdAt (int index)
{
    return conceptAt (index).id;
}

juce::String conceptLabelAt (int index)
{
    return conceptAt (index).label;
}

const SoundConcept* findConcept (const juce::String& word)
{
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return nullptr;
    const auto& rows = conceptTable();
    // Every row's id and label is tried before the aliases, so an alias cannot take a word away
    // from a concept's own name.
    for (const auto& row : rows)
        if (w.equalsIgnoreCase (row.id) || w.equalsIgnoreCase (row.label))
            return &row;
    // The word is lower-cased but the alias is compared as stored, so aliases must be written in
    // lower case. Their index must be a valid row, as it is used directly.
    for (const auto& alias : conceptAliases())
        if (w == alias.word)
            return &rows[(size_t) alias.conceptIndex];
    return nullptr;
}

bool conceptsNeutral (const ConceptAmounts& amounts) noexcept
{
    for (const auto a : amounts)
        if (std::abs (finiteOrZero (a)) > 1.0e-4f)
            return false;
    return true;
}

std::vector<std::pair<int, float>> sparseConceptAmounts (const ConceptAmounts& amounts)
{
    std::vector<std::pair<int, float>> pairs;
    // Uses the same bound as conceptsNeutral, so the list is empty exactly when the amounts are
    // neutral.
    for (int i = 0; i < numConcepts; ++i)
        if (const auto a = finiteOrZero (amounts[(size_t) i]); std::abs (a) > 1.0e-4f)
            pairs.emplace_back (i, a);
    return pairs;
}

float conceptMoveValue (const ConceptMove& move, float amount) noexcept
{
    // Percent becomes a signed fraction: 50 gives 0.5, and 250 is held at 1.
    const float c = juce::jlimit (-1.0f, 1.0f, finiteOrZero (amount) / 100.0f);
    if (std::abs (c) < 1.0e-6f)
        return 0.0f;
    // The amount's sign only picks the side; the result's sign comes from the side value. With
    // minusValue -6 and easeOut, an amount of -50 gives -6 * 0.75 = -4.5.
    const float side = c > 0.0f ? move.plusValue : move.minusValue;
    if (sideIsNone (side))
        return 0.0f;
    const float x = std::abs (c);
    // A set move has no in-between: with a threshold of 0.4, an amount of 30 gives 0 and 60 gives
    // the whole side value.
    if (move.kind == moveSet)
        return move.threshold <= x ? side : 0.0f;

    float s = 0.0f;
    // Every curve reaches 1 at x = 1, so a full amount gives the full side value. At x = 0.5
    // linear and sCurve give 0.5, easeIn 0.25 and easeOut 0.75.
    switch (move.curve)
    {
        case curveLinear: s = x; break;
        case curveEaseIn: s = x * x; break;
        case curveSCurve: s = (3.0f - 2.0f * x) * x * x; break;
        default: s = 1.0f - (1.0f - x) * (1.0f - x); break;
    }
    return side * s;
}

juce::String describeConcept (int index)
{
    const auto& c = conceptAt (index);
    juce::String text;
    text << c.label << "  (" << c.lessWord << " <- 0 -> " << c.moreWord << ")\n";
    text << "  " << c.description << "\n";
    for (const auto& m : c.moves)
    {
        // An id without a spec still gets its line, with "?" as the module and the raw id as the
        // name, so it stays visible in the text.
        const auto* spec = findParamSpec (m.paramId);
        const juce::String module = spec != nullptr ? spec->module : "?";
        const juce::String name = spec != nullptr ? spec->name : m.paramId;
        text << "    " << module.paddedRight (' ', 8) << " " << name.paddedRight (' ', 22) << " ";
        if (m.kind == moveSet)
        {
            text << "set ";
            if (! sideIsNone (m.plusValue))
                text << "+:" << formatGeneralNumber (m.plusValue) << " ";
            if (! sideIsNone (m.minusValue))
                text << "-:" << formatGeneralNumber (m.minusValue) << " ";
            text << "above " << juce::roundToInt (m.threshold * 100.0f) << "%";
        }
        else
        {
            if (m.kind == moveOctaves)
                text << "x2^(" << juce::String (m.plusValue, 2) << " / " << juce::String (m.minusValue, 2) << " oct)";
            else
            {
                text << juce::String (m.plusValue, 2) << " / " << juce::String (m.minusValue, 2);
                if (spec != nullptr && juce::String (spec->unit).isNotEmpty())
                    text << " " << spec->unit;
            }
            text << "  [" << curveName (m.curve) << "]";
        }
        text << "\n";
    }
    return text;
}

juce::String describeConcepts()
{
    juce::String text;
    for (int i = 0; i < numConcepts; ++i)
        text << describeConcept (i) << "\n";
    return text;
}

} // namespace zarvik::ai
