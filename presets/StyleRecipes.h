#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik
{

/** The house-style recipes as JSON text: "styles" (style id -> label, roles in chain order,
    overrides, curve name), "roles" (role -> weight, candidates, built-in fallback) and
    "eq_curves". Unpacked on first use (thread-safe) and kept for the process. */
const juce::String& styleRecipesText();

/** The recipes parsed once (thread-safe) and kept; an empty object when the text does not parse. */
const juce::var& styleRecipes();

namespace detail
{
/** The recipes, zlib-compressed and scrambled; made by tools/make_style_recipes.py. */
extern const unsigned char styleRecipesPacked[];
extern const int styleRecipesPackedSize;
extern const std::uint32_t styleRecipesSeed;
} // namespace detail

} // namespace zarvik
