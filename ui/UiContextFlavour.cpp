/*
 * Turns a wish such as "dark and wide, no delay" into a request for a random preset with parameter
 * overrides. The clause is normalised, phrases that leave an effect out are cut from it, and the
 * rest is matched against a table of recipes. Cutting comes before matching because the name of a
 * left-out effect could otherwise trigger the recipe that adds it. Matched recipes supply labels
 * and values, which go to loadRandomPreset together with the exclusions. If that load fails, the
 * turn is logged and ended here.
 */
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"

#include <algorithm>

namespace zarvik::ui
{

namespace flavouredpreset
{
/** "a, b and c": the items joined by commas, the last one by `lastJoiner`. */
juce::String joinWithLast (const juce::StringArray& items, const juce::String& lastJoiner)
{
    // An empty list gives an empty string and a single item comes back unchanged, so the joiner
    // appears only between two or more items.
    if (items.size() <= 1)
        return items.joinIntoString ({});
    juce::StringArray head (items);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + lastJoiner + items[items.size() - 1];
}
} // namespace flavouredpreset

std::vector<FlavourRecipe> flavourRecipes()
{
    // Triggers start with a space so they match only at the start of a word, and an open end
    // accepts longer forms: " spac" finds "space" and "spacious". " big " is closed on both sides,
    // so "bigger" does not match it. Row order matters, because a later row overrides an earlier
    // one on a shared parameter: "dark" with "lofi" ends with tair_high at 0.35, not 0.3.
    return {
        { "a darker top", { " dark", " moody", " gloomy" }, { { "tair_high", 0.3f }, { "lumen_mode", 9.0f }, { "spool_lp", 3000.0f } } },
        { "more air on top", { " bright", " airy", " crisp", " clear" },
          { { "tair_high", 0.7f }, { "tair_mid", 0.55f }, { "lumen_mode", 1.0f } } },
        { "KIV Voices stacked wide",
          { " wide", " stack", " double", " thick" },
          { { "voices_on", 1.0f },
            { "width_on", 0.0f },
            { "voices_v1_on", 1.0f },
            { "voices_v2_on", 1.0f },
            { "voices_v3_on", 0.0f },
            { "voices_v4_on", 0.0f },
            { "voices_v1_pan", -0.85f },
            { "voices_v2_pan", 0.85f },
            { "voices_v1_detune", 8.0f },
            { "voices_v2_detune", -8.0f },
            { "voices_v1_gain", -5.0f },
            { "voices_v2_gain", -5.0f },
            { "voices_mix", 80.0f } } },
        { "a bigger, longer reverb",
          { " spac", " ambient", " wet", " dreamy", " reverb", " big " },
          { { "lumen_mode", 2.0f }, { "lumen_decay", 0.5f }, { "send2_level", -15.0f }, { "spool_feedback", 50.0f } } },
        { "clipped, harder peaks",
          { " aggressive", " hard", " rage", " distort", " grit", " crunch" },
          { { "clip_on", 1.0f }, { "clip_amount", 4.0f }, { "clip_mode", 1.0f }, { "clip_ceiling", -0.5f }, { "distress_input", 7.4f } } },
        { "KIV Limiter pushing it louder",
          { " loud", " punchy", " in your face" },
          { { "tlim_on", 1.0f }, { "tlim_threshold", -4.0f }, { "tlim_ceiling", -0.5f }, { "tlim_auto", 1.0f } } },
        { "harder tune and more chorus", { " melodic", " sing", " autotune", " auto tune" }, { { "pitch_retune_ms", 0.0f }, { "ce1x2_mix", 0.45f } } },
        { "lo-fi tape on it",
          { " lofi", " lo fi", " vintage" },
          { { "tape_on", 1.0f }, { "tape_input", 7.0f }, { "spool_lofi", 1.0f }, { "tair_high", 0.35f } } },
    };
}

// Joined forms such as " or delay" catch the second effect in "no reverb or delay". They also
// match plain lists of wanted effects, which buildFlavouredPreset sorts out after the search.
const FlavourExclusionWords& flavourExclusionWords()
{
    static const FlavourExclusionWords words {
        { " no reverb", " no verb", " without reverb", " without the reverb", " without any reverb", " no reverbs", " and reverb", " or reverb" },
        { " no delay", " without delay", " without the delay", " without any delay", " no delays", " no echo", " and delay", " or delay",
          " nor delay" },
        { " no chorus", " without chorus", " without the chorus", " and chorus", " or chorus" },
        { " dry ", " no effects", " no fx ", " without effects", " nothing on it" },
    };
    return words;
}

// Edits text in place, so later phrases and the recipe search no longer see what was matched. The
// effect is noted once, however many of its phrases occur.
void addExclusionPhrases (juce::String& text, juce::StringArray& exclusions, const UnitWordList& phrases, const juce::String& effect)
{
    for (const auto* phrase : phrases)
    {
        if (! text.contains (phrase))
            continue;
        // A space stays behind so that the next word keeps the leading space its trigger needs: "
        // no reverb dark " becomes "  dark ".
        text = text.replace (phrase, " ");
        exclusions.addIfNotAlreadyThere (effect);
    }
}

//==============================================================================
void UiContext::buildFlavouredPreset (const juce::String& clause, std::uint32_t turn)
{
    using namespace flavouredpreset;
    const auto& words = flavourExclusionWords();

    auto text = clause.toLowerCase();
    // Punctuation becomes spaces so that "dark,wide" still offers " wide" to the triggers.
    for (const char c : { ',', '.', '!', '?', '-' })
        text = text.replaceCharacter ((juce::juce_wchar) c, ' ');
    // Padding lets the first word match a trigger with a leading space, and lets " dry " match as
    // the last word.
    text = " " + text + " ";

    bool dry = false;
    for (const auto* phrase : words.dry)
        dry = dry || text.contains (phrase);

    juce::StringArray exclusions;
    addExclusionPhrases (text, exclusions, words.reverb, "reverb");
    addExclusionPhrases (text, exclusions, words.delay, "delay");
    addExclusionPhrases (text, exclusions, words.chorus, "chorus");

    if (dry)
    {
        // Effects already excluded keep their place in the list, so "dry, no delay" reads "no
        // delay, reverb, chorus or doubling".
        for (const char* effect : { "reverb", "delay", "chorus", "doubling" })
            exclusions.addIfNotAlreadyThere (effect);
        text = text.replace (" dry ", " ");
    }
    else if (! exclusions.isEmpty())
    {
        // "with reverb and delay" names effects without leaving them out.
        const auto lower = clause.toLowerCase();
        // The matched phrases are already gone from text, so the original clause is searched for a
        // negation too. "Bright with reverb and delay" matches " and delay" but holds no negation,
        // so the list is emptied and " reverb" can still pick its recipe.
        if (! (text.contains (" no ") || text.contains (" without") || lower.contains (" no ") || lower.contains ("without")))
            exclusions.clear();
    }

    const auto exclusionText = exclusions.isEmpty() ? juce::String() : "no " + joinWithLast (exclusions, " or ");

    std::vector<ParamValue> overrides;
    juce::StringArray labels;
    for (const auto& recipe : flavourRecipes())
    {
        bool chosen = false;
        for (const auto* trigger : recipe.triggers)
            chosen = chosen || text.contains (trigger);
        if (! chosen)
            continue;
        labels.add (recipe.label);
        for (const auto& [id, value] : recipe.overrides)
        {
            // Ids without a parameter spec are skipped, while the recipe's label and its other
            // values still count.
            if (findParamSpec (id) == nullptr)
                continue;
            // Two flavours may set the same parameter: the later one's value is the one written,
            // and each parameter is written once.
            auto same = std::find_if (overrides.begin(), overrides.end(), [&id = id] (const ParamValue& p) { return p.id == id; });
            if (same != overrides.end())
                same->value = value;
            else
                overrides.push_back ({ id, value });
        }
    }

    bool loaded = false;
    if (labels.isEmpty())
    {
        // No flavour matched, so a plain random preset is loaded without overrides, and only here
        // does the clause decide the adlib flag.
        const bool adlib = text.contains (" adlib") || text.contains (" ad lib");
        loaded = loadRandomPreset (clause, adlib, turn, {}, exclusionText, exclusions);
    }
    else
    {
        // The exclusions go last in the list, so "dark and wide, no delay" is described as "a
        // darker top, KIV Voices stacked wide and no delay".
        if (exclusionText.isNotEmpty())
            labels.add (exclusionText);
        loaded = loadRandomPreset (clause, false, turn, overrides, joinWithLast (labels, " and "), exclusions);
    }

    // Only the failed load is answered and closed here; after a successful one this method leaves
    // the turn alone.
    if (! loaded)
    {
        logTurn (processor.getTextPipeline(), clause, "I couldn't build one right now. Try again in a sec.", true);
        pendingProposal.clear();
        finishAssistant (turn);
    }
}

} // namespace zarvik::ui
