/*
 * Assembles the list of styles, finds rows in it by word and turns a row into concept amounts.
 * Building runs in stages whose order matters: base rows, then store variations copied from them,
 * then the replacement of some macro lists. The finished list is constant and shared, so pointers
 * returned by the look-ups stay valid while the program runs.
 */
#include "ai/StyleCatalogue.h"

#include <algorithm>
#include <cmath>

namespace zarvik::ai
{
namespace
{
constexpr const char* storeDescription = "Editable starting variation for this store preset.";

/** The concepts the replacement lists name, in their order; a ninth amount is brightness. */
constexpr int replacementOrder[] { 10, 3, 15, 18, 2, 5, 7, 6, 0 };

// A concept the row does not name yet starts from 0. An offset of 0 is appended as well, so
// describeStyle lists it too.
void applyOffset (std::vector<StyleMacro>& macros, int conceptIndex, int offset)
{
    for (auto& m : macros)
        if (m.conceptIndex == conceptIndex)
        {
            m.amount += (float) offset;
            return;
        }
    macros.push_back ({ conceptIndex, (float) offset });
}
} // namespace

void addStoreVariation (StyleCatalogue& catalogue, const StoreVariation& variation)
{
    // Searches every row added so far, so a variation can also build on an earlier store row.
    const auto base = std::find_if (catalogue.begin(), catalogue.end(),
                                    [&] (const StyleEntry& row) { return row.id == variation.baseId; });
    if (base == catalogue.end())
        return;
    // Copied before the push_back below, which may move the vector's storage and leave the
    // iterator dangling.
    auto row = *base;
    row.id = juce::String::fromUTF8 (variation.id);
    row.name = juce::String::fromUTF8 (variation.name);
    row.description = storeDescription;
    // Replaces the copied aliases, so the new row does not answer to its base's words.
    row.aliases = { row.name };
    // Offsets are percentage points: from trap's macros, brightness 2 turns 20 into 22 and space
    // -1 turns 18 into 17. Limits are applied later, in styleConceptAmounts.
    applyOffset (row.macros, 0, variation.brightness);
    applyOffset (row.macros, 7, variation.space);
    applyOffset (row.macros, 6, variation.width);
    applyOffset (row.macros, 3, variation.punch);
    catalogue.push_back (std::move (row));
}

StyleCatalogue buildStyleCatalogue()
{
    StyleCatalogue catalogue;
    catalogue.reserve ((size_t) (genreStyleCount + artistStyleCount + storeStyleCount));
    for (const auto& row : genreStyleRows())
        catalogue.push_back (row);
    for (const auto& row : artistStyleRows())
        catalogue.push_back (row);
    for (const auto& variation : storeVariationRows())
        addStoreVariation (catalogue, variation);

    // Runs after the variations, so store rows keep the amounts their base had before its own
    // replacement. Replacing a store row discards its offsets too.
    for (const auto& replacement : styleReplacementRows())
        for (auto& row : catalogue)
            if (row.id == replacement.id)
            {
                row.macros.clear();
                // Amounts pair with replacementOrder by position: a list starting 30, 20 gives
                // concept 10 the 30 and concept 3 the 20. Eight amounts leave brightness out, and
                // any past the ninth are ignored.
                for (size_t i = 0; i < replacement.amounts.size() && i < std::size (replacementOrder); ++i)
                    row.macros.push_back ({ replacementOrder[i], replacement.amounts[i] });
                break;
            }
    return catalogue;
}

const StyleCatalogue& styleCatalogue()
{
    static const StyleCatalogue catalogue = buildStyleCatalogue();
    return catalogue;
}

const StyleEntry* findStyle (const juce::String& word)
{
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return nullptr;
    for (const auto& row : styleCatalogue())
        if (row.id.equalsIgnoreCase (w) || row.name.equalsIgnoreCase (w))
            return &row;
    return nullptr;
}

const StyleEntry* findStyleByWord (const juce::String& word)
{
    // Ids and names come first, so "radio" finds the Radio row although Modern Pop, an earlier
    // row, has it as an alias.
    if (const auto* row = findStyle (word))
        return row;
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return nullptr;
    const auto& rows = styleCatalogue();
    // Exact aliases are tried over all rows before any partial match. In a single pass "radio
    // effect" would stop at Modern Pop, whose alias "radio" it contains, and not reach Telephone.
    for (const auto& row : rows)
        for (const auto& alias : row.aliases)
            if (w == alias)
                return &row;
    // Lets a longer phrase find a style by an alias within it; row order decides, not alias
    // length. Empty aliases are skipped because every text contains them.
    for (const auto& row : rows)
        for (const auto& alias : row.aliases)
            if (alias.isNotEmpty() && w.contains (alias))
                return &row;
    return nullptr;
}

ConceptAmounts styleConceptAmounts (const StyleEntry& style, float intensity)
{
    ConceptAmounts amounts {};
    const float k = std::isfinite (intensity) ? juce::jlimit (0.0f, 1.0f, intensity) : 0.0f;
    // Assigns rather than adds, so the later of two macros for one concept wins. An amount of 45
    // at intensity 0.5 gives 22.5, and concepts the style does not name stay 0.
    for (const auto& m : style.macros)
        if (m.conceptIndex >= 0 && m.conceptIndex < numConcepts && std::isfinite (m.amount))
            amounts[(size_t) m.conceptIndex] = juce::jlimit (-100.0f, 100.0f, m.amount * k);
    return amounts;
}

juce::String describeStyle (const StyleEntry& style)
{
    juce::String text;
    text << style.name << " (" << style.id << ")\n  " << style.description << "\n  ";
    juce::StringArray parts;
    for (const auto& m : style.macros)
        parts.add (conceptLabelAt (m.conceptIndex) + " " + (m.amount > 0.0f ? "+" : "") + formatGeneralNumber (m.amount));
    text << parts.joinIntoString (", ") << "\n";
    return text;
}

} // namespace zarvik::ai
