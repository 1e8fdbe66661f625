#include "ai/StyleCatalogue.h"

// HOOK: the artist rows, the store variations, the replacement lists and the person's alias
// come from the invented artist register; until it exists these tables are empty and the
// catalogue holds the genre rows only.

namespace zarvik::ai
{

const std::vector<StyleEntry>& artistStyleRows()
{
    static const std::vector<StyleEntry> rows {};
    return rows;
}

const std::vector<StoreVariation>& storeVariationRows()
{
    static const std::vector<StoreVariation> rows {};
    return rows;
}

const std::vector<StyleReplacement>& styleReplacementRows()
{
    static const std::vector<StyleReplacement> rows {};
    return rows;
}

const char* melodicRapPersonAlias()
{
    return "";
}

} // namespace zarvik::ai
