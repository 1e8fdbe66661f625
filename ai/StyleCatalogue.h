#pragma once

#include "ai/SoundConcepts.h"

#include <vector>

namespace zarvik::ai
{

/** One target amount of a style: a concept index and an amount in percent. */
struct StyleMacro
{
    int conceptIndex;
    float amount;
};

/** One style: a named starting point stated as concept amounts. */
struct StyleEntry
{
    juce::String id;
    juce::String name;
    juce::String description;
    std::vector<juce::String> aliases;
    std::vector<StyleMacro> macros;
};

/** Genre rows, then artist rows, then store rows; also the search order of every lookup. */
using StyleCatalogue = std::vector<StyleEntry>;

/** A store preset made from a base row with whole-number offsets from -3 to +3. */
struct StoreVariation
{
    const char* id;
    const char* name;
    const char* baseId;
    int brightness;
    int space;
    int width;
    int punch;
};

/** A row whose macros are replaced outright: eight amounts in the order clarity, punch,
    smoothness, tuning, aggression, air, space, width, and for some rows a ninth for brightness. */
struct StyleReplacement
{
    const char* id;
    std::vector<float> amounts;
};

//==============================================================================
/** Constant rows the catalogue is built from. */
const std::vector<StyleEntry>& genreStyleRows();
const std::vector<StyleEntry>& artistStyleRows();
const std::vector<StoreVariation>& storeVariationRows();
const std::vector<StyleReplacement>& styleReplacementRows();

/** The person's name among the aliases of "melodic_rap". */
const char* melodicRapPersonAlias();

/** Counts the catalogue holds by kind once its invented rows are in. */
constexpr int genreStyleCount = 13;
constexpr int artistStyleCount = 12;
constexpr int storeStyleCount = 63;
constexpr int styleReplacementCount = 38;

//==============================================================================
/** Builds the whole catalogue; `styleCatalogue` keeps the one built on first use. */
StyleCatalogue buildStyleCatalogue();

/** Appends a copy of the base row under a new id and name with the four offsets applied;
    adds nothing when no row has the base id. */
void addStoreVariation (StyleCatalogue& catalogue, const StoreVariation& variation);

const StyleCatalogue& styleCatalogue();

/** The first row whose id or name equals the word ignoring case and blanks; nullptr otherwise. */
const StyleEntry* findStyle (const juce::String& word);

/** findStyle, then an exact alias, then an alias inside the word; nullptr otherwise. */
const StyleEntry* findStyleByWord (const juce::String& word);

/** The built-in default row, kept outside the catalogue. */
const StyleEntry& defaultStyle();

/** The style's amounts at an intensity 0..1 (non-finite counts as 0), each within -100..100. */
ConceptAmounts styleConceptAmounts (const StyleEntry& style, float intensity);

/** Name, id, description and macros, on three lines. */
juce::String describeStyle (const StyleEntry& style);

} // namespace zarvik::ai
