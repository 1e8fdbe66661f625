/*
 * Hands out the style recipes as text and as a parsed object: parsing pulls in the unpacked text,
 * and each result is made once and then shared by reference.
 */
#include "presets/StyleRecipes.h"

#include "processor/ModelInstructions.h"

namespace zarvik
{

const juce::String& styleRecipesText()
{
    static const juce::String text = detail::unpackModelInstructions (detail::styleRecipesPacked, detail::styleRecipesPackedSize, detail::styleRecipesSeed, -1);
    return text;
}

const juce::var& styleRecipes()
{
    static const juce::var parsed = [] {
        auto v = juce::JSON::parse (styleRecipesText());
        return v.isObject() ? v : juce::var (new juce::DynamicObject());
    }();
    return parsed;
}

} // namespace zarvik
