#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

namespace zarvik::ai
{

/** How many sound concepts there are; concept amounts are arrays of this size in index order. */
constexpr int numConcepts = 19;

/** Amounts of the nineteen concepts in percent (-100..100, 0 neutral), in index order. */
using ConceptAmounts = std::array<float, (size_t) numConcepts>;

/** A side value below this means the side has no move. */
constexpr float conceptMoveNone = -1.0e9f;

enum ConceptCurve : int
{
    curveLinear = 0,
    curveEaseOut = 1,
    curveEaseIn = 2,
    curveSCurve = 3
};

enum ConceptMoveKind : int
{
    moveAdd = 0,
    moveOctaves = 1,
    moveSet = 2
};

/** How far one parameter moves at full positive and negative amount of a concept. */
struct ConceptMove
{
    const char* paramId;
    float plusValue;
    float minusValue; // conceptMoveNone when this side does not move
    int curve;
    int kind;
    float threshold; // fraction of full scale at which a set move fires
};

/** One named direction of the sound and the parameter moves it owns. */
struct SoundConcept
{
    int index;
    const char* id;
    const char* label;
    const char* moreWord;
    const char* lessWord;
    const char* description;
    std::vector<ConceptMove> moves;
};

/** A word that finds a concept besides its id and label. */
struct ConceptAlias
{
    const char* word;
    int conceptIndex;
};

/** The nineteen concepts in index order; built on first use. */
const std::vector<SoundConcept>& conceptTable();

/** The alias words in lookup order. */
const std::vector<ConceptAlias>& conceptAliases();

/** The row at an index 0..18. */
const SoundConcept& conceptAt (int index);
juce::String conceptIdAt (int index);
juce::String conceptLabelAt (int index);

/** The concept a word names by id, label or alias (trimmed, any case); nullptr when none. */
const SoundConcept* findConcept (const juce::String& word);

/** True when every amount is within 1e-4 of zero (a non-finite amount counts as zero). */
bool conceptsNeutral (const ConceptAmounts& amounts) noexcept;

/** (index, amount) of every amount beyond 1e-4 in magnitude, in index order. */
std::vector<std::pair<int, float>> sparseConceptAmounts (const ConceptAmounts& amounts);

/** The move's value at an amount in percent; 0 for a non-finite amount. */
float conceptMoveValue (const ConceptMove& move, float amount) noexcept;

/** Inspection text of one concept, and of all nineteen separated by empty lines. */
juce::String describeConcept (int index);
juce::String describeConcepts();

/** A float in the default stream notation: at most six significant digits, no trailing zeros. */
juce::String formatGeneralNumber (float value);

} // namespace zarvik::ai
