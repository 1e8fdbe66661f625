/*
 * Turns a named style into a working effect chain: the recipe gives the roles, an installed
 * plug-in or a built-in unit is picked for each, and the rack is rebuilt from those picks. Picking
 * comes first and leaves the rack alone, so an unknown style returns an error before anything has
 * changed. After that the order matters: built-in effects are reordered, the slots emptied, unused
 * units switched off, and then the picks applied in role order. The picks carry match and score
 * through to the end, where they and the count of refused settings give the closeness.
 */
#include "presets/StyleChain.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "params/Rounding.h"
#include "presets/PluginMatching.h"
#include "presets/StyleRecipes.h"
#include "processor/EffectKeys.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zarvik
{

// Both comp1 and console point at comp2, but console does not replace it, so a channel strip can
// sit at that position without pushing out the unit there.
const std::map<juce::String, StyleRolePosition>& styleRolePositions()
{
    static const std::map<juce::String, StyleRolePosition> positions {
        { "tune", { "pitch", true } },     { "clean", { "gate", true } },      { "eq", { "curve", true } },
        { "comp1", { "comp2", true } },    { "console", { "comp2", false } },  { "comp76", { "comp", true } },
        { "deess", { "tdeess", true } },   { "air", { "tair", true } },        { "limit", { "limiter", true } },
        { "delay", { "echo201", true } },  { "verb", { "verb224", true } },
    };
    return positions;
}

namespace
{
constexpr int mostStylePlugins = 16;
// Anchor for a plug-in that goes ahead of the effects; being negative it cannot be mistaken for an
// effect index, and it is not kept as the last anchor.
constexpr int styleFirstInChain = -2;
constexpr double styleSubstituteScore = 0.8;

/** A number of the recipes; anything else (a text, a switch, a non-finite or negative value)
    reads as 0, so a damaged recipe cannot push the closeness out of 0..1. */
double recipeNumber (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return 0.0;
    const double number = value;
    return std::isfinite (number) && number > 0.0 ? number : 0.0;
}

/** Lists count as arrays only: JUCE calls them objects too. */
bool isRecipeObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::String recipeText (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

/** A setting's value as the plug-in or the parameter table reads it; empty for a list or an object. */
juce::String recipeValueText (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString();
    return {};
}

const juce::NamedValueSet* recipeProperties (const juce::var& object)
{
    if (auto* o = object.getDynamicObject())
        return &o->getProperties();
    return nullptr;
}

/** The default order with the LA-2A stage moved right in front of the 1176, where the styles
    level before they catch peaks. */
juce::StringArray styleEffectOrder()
{
    // comp2 has to go before comp is looked up, because its removal can shift comp. From a, comp2,
    // comp the removal leaves comp at 1, and inserting at 1 gives a, comp2, comp; the old index 2
    // would have put it behind comp.
    auto order = host::defaultEffectOrderKeys();
    order.removeString ("comp2");
    order.insert (order.indexOf ("comp"), "comp2");
    return order;
}

juce::var styleOrderVar (const juce::StringArray& keys)
{
    juce::Array<juce::var> items;
    for (const auto& key : keys)
        items.add (key);
    return items;
}
} // namespace

} // namespace zarvik

namespace zarvik::host
{

// On a name both hold, the second wins: a=1, b=2 joined with b=3 gives a=1, b=3. Anything that is
// not an object adds nothing, so the result is an object even from two void values. The copy is
// one level deep; nested objects stay shared with the recipe.
juce::var makeVarObjectJoined (const juce::var& first, const juce::var& second)
{
    auto* joined = new juce::DynamicObject();
    for (const auto* source : { &first, &second })
        if (const auto* properties = recipeProperties (*source))
            for (const auto& property : *properties)
                joined->setProperty (property.name, property.value);
    return juce::var (joined);
}

void RackChainHost::resetEffectOrder()
{
    if (! orderHooks.getEffectOrder)
        return;
    const auto defaults = defaultEffectOrderKeys();
    if (orderHooks.getEffectOrder() != defaults)
        reorderBuiltin (styleOrderVar (defaults));
}

juce::var RackChainHost::buildStyleChain (const juce::String& style, bool useHosted)
{
    return buildStyleChain (styleRecipes(), style, useHosted);
}

juce::var RackChainHost::buildStyleChain (const juce::var& recipes, const juce::String& style, bool useHosted)
{
    const auto id = style.isEmpty() ? juce::String ("zelvo") : style;
    const auto st = recipes["styles"][id.toRawUTF8()];
    if (! isRecipeObject (st))
        return errorResult ("Unknown style '" + style + "'");

    // Overrides use three kinds of key: the role itself for another candidate list, role.params
    // for settings, and role.builtin.params for settings of the built-in fallback alone.
    const auto overrides = st["override"];
    const auto& roleTable = recipes["roles"];

    // Picks, one per role in chain order.
    std::vector<StyleRolePick> picks;
    if (const auto* roles = st["roles"].getArray())
        for (const auto& roleName : *roles)
        {
            StyleRolePick pick;
            pick.role = roleName.toString();
            const auto def = roleTable[pick.role.toRawUTF8()];
            // A missing weight reads as 0: the role is still played, but counts for nothing in the
            // closeness and is among the first to lose its plug-in when slots run out.
            pick.weight = recipeNumber (def["weight"]);

            const auto override = overrides[pick.role.toRawUTF8()];
            // An override object replaces the role's list as a whole; one without candidates
            // leaves the role no hosted plug-in.
            const auto candidates = isRecipeObject (override) ? override["candidates"] : def["candidates"];
            // These go into both the hosted and the built-in settings. When they are applied,
            // findParamSpec sorts them: known parameter ids go to the built-in unit, the other
            // names to the plug-in.
            const auto extra = overrides[(pick.role + ".params").toRawUTF8()];

            // Later layers win: the fallback's own params, then the role's, then the built-in
            // ones. Without a fallback pick.builtin stays void, which is what the later checks
            // test.
            if (const auto fallback = def["builtin"]; isRecipeObject (fallback))
                pick.builtin = makeVarObject ({ { "module", fallback["module"] },
                                                { "score", fallback["score"] },
                                                { "params", makeVarObjectJoined (makeVarObjectJoined (fallback["params"], extra),
                                                                                 overrides[(pick.role + ".builtin.params").toRawUTF8()]) } });

            // Candidates in the recipe's order of preference; one not marked exact is taken too,
            // as a substitute, since a near plug-in plays the role better than none.
            if (useHosted)
                if (const auto* list = candidates.getArray())
                    for (const auto& candidate : *list)
                    {
                        // The assignment is the test: the first name with an installed plug-in
                        // ends the search, and a miss leaves pick.plugin empty for the next one.
                        for (const auto& name : candidatePluginNames (recipeText (candidate["plugin"])))
                            if ((pick.plugin = zarvik::findInstalledPlugin (name)))
                                break;
                        if (! pick.plugin)
                            continue;
                        // Only a true switch counts as exact; the number 1 or the text true makes
                        // a substitute.
                        const bool isExact = candidate["exact"].isBool() && (bool) candidate["exact"];
                        pick.candidate = candidate;
                        pick.params = makeVarObjectJoined (candidate["params"], extra);
                        pick.match = isExact ? "exact" : "substitute";
                        pick.score = isExact ? 1.0 : styleSubstituteScore;
                        break;
                    }
            picks.push_back (std::move (pick));
        }

    // Sixteen slots: the heaviest roles keep their plug-ins, the earlier of equal weights first.
    std::vector<size_t> hosted;
    for (size_t i = 0; i < picks.size(); ++i)
        if (picks[i].plugin)
            hosted.push_back (i);
    std::stable_sort (hosted.begin(), hosted.end(), [&picks] (size_t a, size_t b) { return picks[a].weight > picks[b].weight; });
    // With 18 hosted picks, entries 16 and 17 of the sorted list lose their plug-ins. This has to
    // come before the fallback loop, which can then give those roles a built-in unit.
    for (size_t n = mostStylePlugins; n < hosted.size(); ++n)
    {
        auto& pick = picks[hosted[n]];
        pick.plugin.reset();
        pick.match = "none";
        pick.score = 0.0;
    }

    for (auto& pick : picks)
        if (! pick.plugin && isRecipeObject (pick.builtin))
        {
            pick.match = "builtin";
            pick.score = juce::jmin (1.0, recipeNumber (pick.builtin["score"]));
        }

    if (orderHooks.getEffectOrder)
        if (const auto target = styleEffectOrder(); orderHooks.getEffectOrder() != target)
            reorderBuiltin (styleOrderVar (target));

    int lastAnchor = effectKeyIndex ("pitch");
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        removeSlot (slot);

    // Built-in units the style does not play are switched off.
    std::set<juce::String> usedModules;
    // Only fallback picks count as used, so the unit of a role taken by a plug-in is switched off
    // too, unless another role plays it.
    for (const auto& pick : picks)
        if (pick.match == "builtin" && pick.builtin["module"].isString())
            usedModules.insert (pick.builtin["module"].toString());
    for (const auto& info : moduleInfos())
    {
        if (info.enableParam == nullptr || usedModules.count (info.id) != 0)
            continue;
        const auto* raw = paramTree.getRawParameterValue (info.enableParam);
        const auto* spec = findParamSpec (info.enableParam);
        // An enable that is a 0/1 number rather than a switch reads no off word.
        if (raw != nullptr && spec != nullptr && raw->load() > 0.5f)
            setBuiltinParam (info.enableParam, spec->type == paramBool ? "off" : "0");
    }

    int attempted = 0, failed = 0;
    const auto curve = recipes["eq_curves"][recipeText (st["eq"]).toRawUTF8()];
    std::set<int> replaced;
    juce::Array<juce::var> notes, chain;
    const auto& positions = styleRolePositions();

    for (auto& pick : picks)
    {
        juce::StringArray failedNames;
        juce::String used;

        if (pick.plugin)
        {
            int anchor = lastAnchor;
            bool replace = false;
            if (const auto row = positions.find (pick.role); row != positions.end())
            {
                anchor = effectKeyIndex (row->second.effectKey);
                // A built-in unit can be replaced once; a later plug-in for the same position is
                // inserted there without replacing, since the first already stands in for the
                // unit.
                replace = row->second.replace && replaced.count (anchor) == 0;
                // The noise clean-up has no unit among the effect positions; it cleans the voice
                // before anything else hears it.
                if (anchor < 0)
                {
                    anchor = styleFirstInChain;
                    replace = false;
                }
            }

            const int slot = firstFreeSlot();
            juce::String message;
            // The slot test comes first, so insertPlugin is not called with a negative slot. A
            // failed load scores 0 and goes into the notes, and continue leaves it out of the
            // chain list.
            if (slot < 0 || ! insertPlugin (slot, *pick.plugin, anchor, replace, message))
            {
                notes.add (pick.plugin->name + " failed to load: " + (slot < 0 ? juce::String ("no free slot") : message));
                pick.match = "none";
                pick.score = 0.0;
                continue;
            }

            // Noted after the load has succeeded, so a failed plug-in leaves the position open for
            // the next to replace.
            if (replace)
                replaced.insert (anchor);
            used = pick.plugin->name;

            // The curve is written just for candidates marked for it, with bands numbered from 1
            // in recipe order, and before the single settings, which are therefore applied last.
            if (recipeText (pick.candidate["eq"]) == "proq" && curve.isArray())
            {
                juce::Array<juce::var> bands;
                int number = 0;
                for (const auto& band : *curve.getArray())
                {
                    auto entry = makeVarObject ({ { "band", ++number },
                                                  { "Enabled", "Enabled" },
                                                  { "Shape", recipeValueText (band["shape"]) },
                                                  { "Frequency", recipeValueText (band["freq"]) },
                                                  { "Q", recipeValueText (band["q"]) } });
                    if (band.hasProperty ("gain"))
                        entry.getDynamicObject()->setProperty ("Gain", recipeValueText (band["gain"]));
                    bands.add (entry);
                }
                failed += applyEqBands (slot, bands, failedNames, attempted);
            }

            if (const auto* properties = recipeProperties (pick.params))
                for (const auto& property : *properties)
                {
                    const auto name = property.name.toString();
                    if (findParamSpec (name) != nullptr)
                        continue;
                    ++attempted;
                    const auto value = recipeValueText (property.value);
                    if (value.isEmpty() || setHostedParam (slot, name, value).hasProperty ("error"))
                    {
                        failedNames.add (name);
                        ++failed;
                    }
                }

            if (pick.role == "tune")
                notes.add ("Set the key and scale in " + used + " (its state is not readable, so Zuri leaves it at its defaults).");
            // Skipped for the clean-up: its negative anchor would otherwise pull following roles
            // without a row to the front too.
            if (anchor >= 0)
                lastAnchor = anchor;
        }
        else if (pick.match == "builtin")
        {
            const auto module = recipeText (pick.builtin["module"]);
            // A fallback without a module stands for the limiter, which gets no module switched on
            // here; its settings are still applied.
            used = module.isEmpty() ? juce::String ("built-in limiter") : "built-in " + module;
            if (module.isNotEmpty())
                setModuleOn (module, true);
            if (const auto* properties = recipeProperties (pick.builtin["params"]))
                for (const auto& property : *properties)
                {
                    const auto id = property.name.toString();
                    if (findParamSpec (id) == nullptr)
                        continue;
                    ++attempted;
                    const auto value = recipeValueText (property.value);
                    if (value.isEmpty() || setBuiltinParam (id, value).hasProperty ("error"))
                    {
                        failedNames.add (id);
                        ++failed;
                    }
                }
        }
        else
        {
            used = "skipped";
            if (pick.role == "comp1")
                notes.add ("No RComp/CLA-2A: the built-in 1176 stage does all the levelling.");
            else if (pick.role == "console")
                notes.add ("No channel strip: its tone moves are folded into the EQ curve.");
        }

        juce::Array<juce::var> failedList;
        for (const auto& name : failedNames)
            failedList.add (name);
        chain.add (makeVarObject ({ { "role", pick.role }, { "used", used }, { "match", pick.match }, { "params_failed", failedList } }));
    }

    double weights = 0.0, weighted = 0.0;
    for (const auto& pick : picks)
    {
        weights += pick.weight;
        weighted += juce::jmax (pick.score, 0.0) * pick.weight;
    }
    double closeness = weights > 0.0 ? weighted / weights : 0.0;
    // Refused settings cost at most half the score. Weights 3 and 1 with scores 1.0 and 0.8 give
    // 3.8 / 4 = 0.95; with 1 of 10 settings refused that becomes 0.95 * 0.95 = 0.9025, so 90%. The
    // guard avoids dividing by zero when nothing was attempted.
    if (attempted > 0)
        closeness *= 1.0 - 0.5 * (double) failed / (double) attempted;
    const int percent = (int) roundHalfEven (closeness * 100.0);

    const auto label = recipeText (st["label"]);
    ensureTurn().changeLines.add ("Built " + label + " chain (closeness " + juce::String (percent) + "%)");

    return makeVarObject ({ { "style", label },
                            { "chain", chain },
                            { "closeness", percent },
                            { "params_set", attempted - failed },
                            { "params_failed", failed },
                            { "notes", notes } });
}

} // namespace zarvik::host
